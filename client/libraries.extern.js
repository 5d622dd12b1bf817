// What the client scripts use of the browser libraries beyond jQuery's own
// externs: the jQuery UI and ScrollTo plugins and the template functions
// that ICanHaz makes from the page's templates. Only for the type check of
// the client scripts; never served.

/**
 * @param {Object=} options
 * @return {!jQuery}
 */
jQuery.prototype.draggable = function (options) {};

/**
 * @param {Object=} options
 * @return {!jQuery}
 */
jQuery.prototype.droppable = function (options) {};

/**
 * @param {*} target
 * @param {number=} duration
 * @param {Object=} settings
 * @return {!jQuery}
 */
jQuery.scrollTo = function (target, duration, settings) {};

/** @const */
var ich = {};

ich.grabTemplates = function () {};

/** @typedef {function(Object=): !jQuery} */
var ich_template;

/** @type {ich_template} */ ich.file_widget;
/** @type {ich_template} */ ich.full_file_widget;
/** @type {ich_template} */ ich.file_search_result;
/** @type {ich_template} */ ich.commit_file;
/** @type {ich_template} */ ich.commit_file_modification_detailed;
/** @type {ich_template} */ ich.tree_elem;
/** @type {ich_template} */ ich.tree_folder;
/** @type {ich_template} */ ich.tree_node;
/** @type {ich_template} */ ich.commit_compact;
/** @type {ich_template} */ ich.commit_detailed;
/** @type {ich_template} */ ich.breadcrumbelem;
/** @type {ich_template} */ ich.commitcircle;
/** @type {ich_template} */ ich.file_table;
/** @type {ich_template} */ ich.blame_range;
/** @type {ich_template} */ ich.blamefile;
/** @type {ich_template} */ ich.compare_files;
/** @type {ich_template} */ ich.commitfile;
/** @type {ich_template} */ ich.commitfile_huge_path;
/** @type {ich_template} */ ich.branch_widget;
/** @type {ich_template} */ ich.commit_comparer;
/** @type {ich_template} */ ich.fetch_previous;
/** @type {ich_template} */ ich.key_help;
/** @type {ich_template} */ ich.branch_list;
