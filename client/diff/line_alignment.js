// Line alignment of two drawn columns (FileAlign), the line command box
// and the jump it starts (LineJump). Uses the diff range rendering's
// number columns.
'use strict';

/** @constructor */
function FileAlign() {}

/**
 * Text for a padder: exactly k lines, each one blank (a pre shows one more
 * line than it has line breaks).
 * @param {number} line_diff
 * @return {string}
 */
FileAlign.prototype.create_padding = function (line_diff) {
    var lines = [];
    for (var i = 0; i < line_diff; i++) lines.push(' ');
    return lines.join('\n');
};

/**
 * A click on a number of the i-th number column under node calls
 * callback(i, the number - 1).
 * @param {Element|jQuery} node
 * @param {function(number, number)} callback
 */
FileAlign.prototype.make_number_clickable = function (node, callback) {
    $(node).find('.line_number_column').each(function (position, column) {
        $(column).on('click', function (event) {
            var span = $(event.target).closest('.syntax_line_number');
            if (!span.length) return;
            var line = parseInt(span.text(), 10);
            if (!isNaN(line)) callback(position, line - 1);
        });
    });
};

/**
 * Opens the line command box: ":n" or "n" goes to line n, "+n" and "-n"
 * move from the selected line.
 * @param {function(number)} absolute_callback given a 0-based line
 * @param {function(number)} relative_callback given a signed offset
 * @return {boolean}
 */
FileAlign.prototype.command_request = function (absolute_callback, relative_callback) {
    var self = this;
    var box = $('.command_line');
    var input = box.find('input');
    var form = box.find('form');
    var first_release = true;
    this.clear_command();
    box.css('visibility', 'visible');
    box.show();

    input.on('keyup.line_command', function (event) {
        if (first_release) {
            // The release of the key that opened the box, whose character
            // the input has just received.
            first_release = false;
            input.val('');
            return false;
        }
        if (event.keyCode === 27) {
            self.clear_command();
            return undefined;
        }
        return false;
    });

    form.on('submit.line_command', function (event) {
        event.preventDefault();
        var text = String(input.val());
        if (text.charAt(0) === ':') text = text.substring(1);
        self.clear_command();
        if (/^[0-9]+$/.test(text)) {
            absolute_callback(parseInt(text, 10) - 1);
        } else if (/^[+-][0-9]+$/.test(text)) {
            relative_callback(parseInt(text, 10));
        }
        return false;
    });

    input.focus();
    return false;
};

FileAlign.prototype.clear_command = function () {
    var box = $('.command_line');
    var input = box.find('input');
    input.blur();
    box.css('visibility', 'hidden');
    box.hide();
    box.find('form').off('submit.line_command');
    input.off('keyup.line_command');
};

/**
 * A view's line command while it draws up to its line, a frame at a time:
 * a move asked meanwhile (a line or a version further) waits for the jump
 * and acts from the line jumped to, in the order asked; a newer line
 * command drops the older one and what waited on it, and so does drawing
 * the view anew.
 * @constructor
 */
function LineJump() {
    this.token = 0;
    /** @type {?Array.<function()>} the moves waiting, null while no jump draws */
    this.waiting = null;
}

/** @return {number} the new jump's token, for current and end */
LineJump.prototype.begin = function () {
    this.waiting = [];
    return ++this.token;
};

/** @param {number} token @return {boolean} whether that jump is the latest, still drawing */
LineJump.prototype.current = function (token) {
    return token === this.token && this.waiting !== null;
};

/** The jump of token has selected its line: the moves that waited for it act, in order. */
LineJump.prototype.end = function (token) {
    if (!this.current(token)) return;
    var waiting = this.waiting || [];
    this.waiting = null;
    for (var i = 0; i < waiting.length; i++) waiting[i]();
};

LineJump.prototype.drop = function () {
    this.token += 1;
    this.waiting = null;
};

/**
 * @param {function()} move
 * @return {boolean} whether move waits for a jump still drawing (and the
 *     caller does nothing now)
 */
LineJump.prototype.defer = function (move) {
    if (this.waiting === null) return false;
    this.waiting.push(move);
    return true;
};

/**
 * @param {number} line_index
 * @param {Array.<Element>} spans the number spans of the column
 * @return {number} the new index
 */
FileAlign.move_line_up = function (line_index, spans) {
    if (line_index <= 0) return 0;
    $(spans[line_index]).removeClass('highlighted_line');
    $(spans[line_index - 1]).addClass('highlighted_line');
    return line_index - 1;
};

/**
 * @param {number} line_index
 * @param {Array.<Element>} spans the number spans of the column
 * @return {number} the new index
 */
FileAlign.move_line_down = function (line_index, spans) {
    if (line_index >= spans.length - 1) return line_index;
    $(spans[line_index]).removeClass('highlighted_line');
    $(spans[line_index + 1]).addClass('highlighted_line');
    return line_index + 1;
};

/**
 * Scrolls the page, over speed milliseconds, so that node (a selected
 * line's number, or its box) stands offset.top below the window's top. The
 * page moves sideways only when node is out of view sideways, under the
 * left toolbar or the Branches tab or beyond the window, to stand
 * offset.left from the window's left then: a line key must not slide the
 * page under the toolbar for a line that is in view.
 * @param {Element} node
 * @param {number} speed
 * @param {{top: number, left: number}} offset
 */
function scroll_to_line(node, speed, offset) {
    var r = node.getBoundingClientRect();
    var toolbar = document.querySelector('.toolbar');
    var branches = document.querySelector('.branch_list');
    var from = toolbar ? toolbar.getBoundingClientRect().right : 0;
    var to = branches ? branches.getBoundingClientRect().left : document.documentElement.clientWidth;
    var left = window.scrollX;
    if (r.left < from || r.left + Math.min(r.width, to - from) > to) left = Math.max(0, left + r.left + offset.left);
    $.scrollTo({ top: Math.max(0, window.scrollY + r.top + offset.top), left: left }, speed);
}

/** The characters that text put into markup must not carry as such. */
function html_escape_all(text) {
    return text.replace(/[&<>"']/g, function (c) {
        return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
}

/** The triangle of a pane's toggle: up while open, down while closed. */
function pane_indicator(opened) {
    return opened ? '\u25b2' : '\u25bc';
}
