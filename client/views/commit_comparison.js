// The comparison of two revisions: one commit box holding the tree diff
// between them. Uses the commit history view's renderer.
'use strict';

/**
 * @constructor
 * @extends {ResultSet}
 * @param {string} b1
 * @param {string} b2
 * @param {string} label what the box is labelled with
 * @param {CommitDetail} record
 */
function CommitComparer(b1, b2, label, record) {
    this.branch_a = b1;
    this.branch_b = b2;
    this.page = Project.state.page_token();
    // Its "<" buttons come once the view is shown (see shown).
    this.last_comparison = new Commit(record.key, record, true, label);
}
CommitComparer.prototype = new ResultSet();
CommitComparer.prototype.gui_descr = {
    compact_view: false,
    fetch_previous: false,
    context_size: false,
    syntax_toggle: false
};

CommitComparer.prototype.create_all_dom = function () {
    this.page = Project.state.page_token();
    if (!this.last_comparison) return;
    var node = this.last_comparison.create_dom();
    name_compared_revisions(node, this.branch_a, this.branch_b);
    $('.container').append(node);
    this.last_comparison.post_insert();
};

/**
 * A revision as a comparison shows it: the working copy by its name.
 * @param {string} b
 * @return {string}
 */
function shown_revision(b) {
    return b === working_dir_request_token ? display_null_ref : b;
}

/**
 * A comparison has no date or author of its own: its header names the two
 * revisions instead. Its key chip shows them both, which no Compare box
 * could take for one revision, so it does not drag.
 * @param {Element} node the box
 * @param {string} b1
 * @param {string} b2
 */
function name_compared_revisions(node, b1, b2) {
    var header = $(node).find('.commitmsg').first();
    header.find('.time').text('From ' + shown_revision(b1) + ' to ' + shown_revision(b2));
    header.find('.author_line').remove();
    header.find('.branch_widget').attr(undraggable_attribute, 'true');
}

/** A comparison with the working copy carries a parent: its "<" button answers that there is nothing older. */
CommitComparer.prototype.shown = function () {
    this.last_comparison.show_parent_buttons();
};

CommitComparer.prototype.render_all = function () {
    if (this.last_comparison) this.last_comparison.render();
};

CommitComparer.prototype.send_message = function (msg) {
    if (this.last_comparison) this.last_comparison.send_message(msg);
};

CommitComparer.prototype.fetch_previous = fetch_previous_unavailable;

/**
 * A comparison of thousands of files is tens of megabytes: it is drawn
 * from the first part of its reply on, and the rows of the rest are added
 * as they come.
 * @param {string} b1
 * @param {string} b2
 * @param {function(CommitDetail): ?ResultSet} f called with the reply, when it is one,
 *     so far; gives the view that shows it, if any
 */
CommitComparer.fetch = function (b1, b2, f) {
    var view = null;
    get_detail_in_parts('/compare_branches/' + request_path.enc(b1) + '/' + request_path.enc(b2),
        'Communication error with server while comparing branches', function (record) {
            view = /** @type {?CommitComparer} */ (f(record));
            return view !== null;
        }, function (changes) {
            if (view) view.more_changes(changes);
        });
};

/** @param {Array.<CommitTreeDiff>} changes come after those it shows, in its record already */
CommitComparer.prototype.more_changes = function (changes) {
    if (this.last_comparison) this.last_comparison.more_changes(changes.length, this.on_page());
};

/**
 * @param {string} b1
 * @param {string} b2
 * @param {string} label
 * @param {CommitDetail} record
 * @return {CommitComparer} the view, drawn
 */
CommitComparer.create_from_data = function (b1, b2, label, record) {
    var view = new CommitComparer(b1, b2, label, record);
    view.create_all_dom();
    view.render_all();
    return view;
};
