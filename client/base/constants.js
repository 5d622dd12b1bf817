// The client's constants, enums and the Project namespace: loaded first,
// uses nothing.
//
// The browser client: views of commits, files, blame and comparisons, a
// controller that stacks them behind a breadcrumb, keyboard shortcuts and
// two drop zones. Every reply comes as JSON from the program that serves
// this page; every view is built from the page's templates.
//
// Repository text (names, messages, paths) is data: it reaches the page
// through the templates' escaping or as text nodes, reaches handlers
// through data-* attributes read back with getAttribute, and never goes
// into a selector, into .html() or into a script.
'use strict';

/** @typedef {string} */
var ref;

/** @const {string} The key that stands for no commit. */
var null_ref = '0000000000000000000000000000000000000000';
/** @const {string} What the page shows in place of null_ref. */
var display_null_ref = 'Working directory';
/** @const {string} What a request sends to mean the working directory. */
var working_dir_request_token = '__WORKING_DIR__';
/** @const {string} */
var sub_focus = 'focused_diff';
/** @const {string} */
var global_focus = 'focused_commit';
/** @const */
var blame_gradient = {
    beg: { r: 0x00, g: 0x00, b: 0x00 },
    end: { r: 0x80, g: 0x80, b: 0x80 }
};

var Project = {};

/** @enum {number} */
Project.ViewMode = {
    VIEW_FULL: 1,
    VIEW_COMPACT: 0
};

/** @enum {string} */
Project.DiffChar = {
    DIFF_ADD: '+',
    DIFF_DEL: '-',
    DIFF_DELADD: '~',
    DIFF_ADDDEL: '!'
};

/** @enum {string} */
Project.DiffKind = {
    KIND_MODIFICATION: 'modification',
    KIND_ADDITION: 'addition',
    KIND_DELETION: 'deletion'
};

/** @enum {number} */
Project.GuiMessage = {
    FETCH_TREE: 0,
    FETCH_DETAIL: 1,
    MOVE_LEFT: 2,
    MOVE_RIGHT: 3,
    MOVE_UP: 4,
    MOVE_DOWN: 5,
    MOVE_FIRST: 6,
    MOVE_LAST: 7,
    MOVE_INNER: 8,
    COMMAND_REQUEST: 9,
    ESCAPE: 10,
    SELECT_AS_LEFT: 11,
    SELECT_AS_RIGHT: 12,
    SWITCH_BLAME: 13
};
