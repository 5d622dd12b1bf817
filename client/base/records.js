// The records every view shares: one line-diff command and one drawn range
// as the server sends them, and ResultSet, the interface the controller
// drives each view through. Uses the constants only.
'use strict';

/**
 * One line-diff command as the server sends it.
 * @constructor
 * @param {string} way
 * @param {number} orig_idx
 * @param {number} dest_idx
 * @param {number} size
 */
function DiffInfo(way, orig_idx, dest_idx, size) {
    this.way = way;
    this.orig_idx = orig_idx;
    this.dest_idx = dest_idx;
    this.size = size;
}

/**
 * The lines [beg, end) of one text, marked with a Project.DiffChar.
 * @constructor
 * @param {string} way
 * @param {number} beg
 * @param {number} end
 */
function DiffRange(way, beg, end) {
    this.way = way;
    this.beg = beg;
    this.end = end;
}

/**
 * What every view on the controller's stack offers. The defaults do
 * nothing, so a view states only what it handles.
 * @constructor
 */
function ResultSet() {}
/** @type {number} The page this view last drew (Project.state.page_token()). */
ResultSet.prototype.page = 0;
ResultSet.prototype.gui_descr = {
    compact_view: false,
    fetch_previous: false,
    context_size: false,
    syntax_toggle: false
};
ResultSet.prototype.create_all_dom = function () {};
/** Called once the view is on the stack and the toolbar shows its controls. */
ResultSet.prototype.shown = function () {};
ResultSet.prototype.render_all = function () {};
/** @param {{action: number, key: (string|undefined)}} msg */
ResultSet.prototype.send_message = function (msg) {};
/** @param {number} id */
ResultSet.prototype.fetch_previous = function (id) {};
/**
 * Whether the page this view last drew (its `page` token) is still the
 * page shown; replies for another page draw nothing.
 * @return {boolean}
 */
ResultSet.prototype.on_page = function () {
    return Project.state.is_current_page(this.page);
};

/**
 * The views of one version (a comparison, a blame) have nothing older to fetch.
 * @param {number} id
 */
function fetch_previous_unavailable(id) {
    show_error({ error: 'Does not exist in this mode' });
}

/** Why b, 1 or 2 cannot act in a view that has no file version to blame or pick. */
var unavailable_key_texts = {};
unavailable_key_texts[Project.GuiMessage.SWITCH_BLAME] =
    "b blames a file version: open a file's history first (Enter on a file row), or use a row's Blame button";
unavailable_key_texts[Project.GuiMessage.SELECT_AS_LEFT] =
    "1 and 2 pick file versions in a file's history: to compare commits, drag their keys into the Compare boxes";
unavailable_key_texts[Project.GuiMessage.SELECT_AS_RIGHT] = unavailable_key_texts[Project.GuiMessage.SELECT_AS_LEFT];

/**
 * Says in the message line why a key cannot act here, when it is one of
 * those (b, 1, 2).
 * @param {{action: number}} msg
 */
function explain_unavailable_key(msg) {
    if (Object.prototype.hasOwnProperty.call(unavailable_key_texts, msg.action)) {
        show_error({ error: unavailable_key_texts[msg.action] });
    }
}

/**
 * The line keys of the views that show one text by its lines: up, down and
 * the typed line number or offset, which `go_to` shows.
 * @param {{move_line_down: function(), move_line_up: function(), aligner: FileAlign, line_index: number}} view
 * @param {{action: number}} msg
 * @param {function(number)} go_to
 */
function send_line_message(view, msg, go_to) {
    switch (msg.action) {
    case Project.GuiMessage.MOVE_DOWN:
        view.move_line_down();
        break;
    case Project.GuiMessage.MOVE_UP:
        view.move_line_up();
        break;
    case Project.GuiMessage.COMMAND_REQUEST:
        view.aligner.command_request(go_to, function (offset) {
            go_to(view.line_index + offset);
        });
        break;
    default:
        explain_unavailable_key(msg);
        break;
    }
}
