// The drawn columns of one text: its number column (NumberColumn) and the
// drawing that fills it (LineDrawing), a screenful at once and the rest as
// it comes near the window or as a key needs it. Uses the helpers.
'use strict';

/** How many lines a drawing puts in at once: about a screenful. */
var lines_drawn_first = 120;

/** How many more lines each later piece of a drawing puts in. */
var lines_drawn_per_piece = 200;

/** How far below the window a drawing keeps its text drawn, in pixels. */
var lines_drawn_ahead = 1000;

/**
 * The number spans of one drawn column, kept when it is drawn so that
 * moving a line needs no query of the page. A column still being drawn
 * draws on when asked for a span it does not hold yet (reach, reach_line).
 * @constructor
 * @param {Array.<Element>} spans
 */
function NumberColumn(spans) {
    /** @type {Array.<Element>} */
    this.spans = [];
    /** @type {Array.<number>} the 0-based text line of each span */
    this.lines = [];
    /** @type {Object.<string, number>} span position by text line */
    this.positions = {};
    /** How many spans the column has once drawn whole. */
    this.planned = 0;
    /** @type {?function(): boolean} draws some more, false once all is drawn */
    this.draw_more = null;
    for (var i = 0; i < spans.length; i++) this.push(spans[i], parseInt(spans[i].textContent, 10) - 1);
}

/** @param {Element} span @param {number} line the 0-based text line it shows */
NumberColumn.prototype.push = function (span, line) {
    this.positions[String(line)] = this.spans.length;
    this.spans.push(span);
    this.lines.push(line);
};

/** @param {number} line @return {number} the span showing line, or -1 */
NumberColumn.prototype.position_of_line = function (line) {
    this.reach_line(line);
    var key = String(line);
    return Object.prototype.hasOwnProperty.call(this.positions, key) ? this.positions[key] : -1;
};

/** @return {number} the number of spans of the whole column */
NumberColumn.prototype.size = function () {
    return Math.max(this.planned, this.spans.length);
};

/** Draws on until the span at position is there, or the text is drawn. */
NumberColumn.prototype.reach = function (position) {
    while (this.spans.length <= position && this.draw_more && this.draw_more()) {}
};

/** Draws on until text line line (or a later one) has its span, or the text is drawn. */
NumberColumn.prototype.reach_line = function (line) {
    while (this.draw_more && (!this.lines.length || this.lines[this.lines.length - 1] < line) && this.draw_more()) {}
};

NumberColumn.prototype.complete = function () {
    this.reach(Infinity);
};

/**
 * The plan of one drawing, step by step, and the steps done so far. Each
 * step is a line (into the text column or into a range's wrapper), a
 * wrapper put into the text column, a gap, or a change of the
 * highlighter's state, so that the drawing can stop after any line.
 * @constructor
 * @param {?} highlighter
 * @param {Array.<string>} lines
 */
function LineDrawing(highlighter, lines) {
    this.highlighter = highlighter;
    this.lines = lines;
    /** @type {Array.<number>} */
    this.kinds = [];
    /** @type {Array.<number>} */
    this.args = [];
    /** @type {Array.<Element>} */
    this.targets = [];
    this.next = 0;
    this.column = new NumberColumn([]);
    /** @type {Element} */
    this.number_node = null;
    /** @type {Element} */
    this.node = null;
    /** @type {?IntersectionObserver} */
    this.watcher = null;
    this.scheduled = false;
}

/** @enum {number} */
LineDrawing.Step = { LINE: 0, WRAPPER: 1, GAP: 2, RESET: 3, NUMBER: 4 };

/** @param {number} kind @param {number} arg @param {Element} target */
LineDrawing.prototype.plan = function (kind, arg, target) {
    this.kinds.push(kind);
    this.args.push(arg);
    this.targets.push(target);
    if (kind === LineDrawing.Step.LINE) this.column.planned += 1;
};

/** @param {number} index @param {Element} target null for the text column */
LineDrawing.prototype.plan_line = function (index, target) {
    this.plan(LineDrawing.Step.LINE, index, target);
};

/** @param {Element} wrapper */
LineDrawing.prototype.plan_wrapper = function (wrapper) {
    this.plan(LineDrawing.Step.WRAPPER, 0, wrapper);
};

LineDrawing.prototype.plan_gap = function () {
    this.plan(LineDrawing.Step.GAP, 0, null);
};

LineDrawing.prototype.plan_reset = function () {
    this.plan(LineDrawing.Step.RESET, 0, null);
};

/** @param {number} number the number the next line shows */
LineDrawing.prototype.plan_number = function (number) {
    this.plan(LineDrawing.Step.NUMBER, number, null);
};

/** @return {boolean} whether every step is done */
LineDrawing.prototype.done = function () {
    return this.next >= this.kinds.length;
};

/**
 * Runs the steps until the column holds until spans, writing numbers and
 * text-column nodes into the given nodes.
 * @param {number} until
 * @param {Node} numbers
 * @param {Node} text
 */
LineDrawing.prototype.run = function (until, numbers, text) {
    var Step = LineDrawing.Step;
    var h = this.highlighter;
    while (this.next < this.kinds.length && this.column.spans.length < until) {
        var i = this.next++;
        switch (this.kinds[i]) {
        case Step.LINE:
            var span = document.createElement('span');
            span.className = 'syntax_line_number';
            var number = h.current_line;
            span.appendChild(document.createTextNode(String(number) + '\n'));
            numbers.appendChild(span);
            this.column.push(span, number - 1);
            var target = this.targets[i] || text;
            var nodes = h.colorLine(this.lines[this.args[i]]);
            for (var k = 0; k < nodes.length; k++) target.appendChild(nodes[k]);
            target.appendChild(document.createTextNode('\n'));
            break;
        case Step.WRAPPER:
            text.appendChild(this.targets[i]);
            break;
        case Step.GAP:
            numbers.appendChild(document.createTextNode('...\n'));
            text.appendChild(document.createTextNode('...\n'));
            break;
        case Step.RESET:
            h.reset_context();
            break;
        default:
            h.set_current_line_number(this.args[i]);
            break;
        }
    }
};

/**
 * Empties both nodes, draws the first screenful into them and leaves the
 * rest for later.
 * @param {Element} number_node
 * @param {Element} node
 * @return {NumberColumn} the column, drawn on as needed
 */
LineDrawing.prototype.start = function (number_node, node) {
    var self = this;
    var previous = /** @type {LineDrawing} */ ($.data(node, 'line_drawing'));
    if (previous) previous.stop();
    $.data(node, 'line_drawing', this);
    remove_children(number_node);
    remove_children(node);
    this.number_node = number_node;
    this.node = node;
    this.column.draw_more = function () {
        self.more(lines_drawn_per_piece);
        return !self.done();
    };
    this.more(lines_drawn_first);
    return this.column;
};

/** Draws count more lines, in one insertion per column. */
LineDrawing.prototype.more = function (count) {
    var numbers = document.createDocumentFragment();
    var text = document.createDocumentFragment();
    this.run(this.column.spans.length + count, numbers, text);
    this.number_node.appendChild(numbers);
    this.node.appendChild(text);
    if (this.done()) {
        this.stop();
    } else {
        this.watch();
    }
};

/** Drops what is left: the nodes are drawn anew or gone. */
LineDrawing.prototype.stop = function () {
    this.next = this.kinds.length;
    this.column.draw_more = null;
    if (this.watcher) this.watcher.disconnect();
    this.watcher = null;
};

/**
 * Watches the last number drawn: once it stands less than a screen below
 * the window (or the window has passed it), the next piece is drawn in the
 * next frame. Only the height counts: a box beside the window draws as far
 * down as the window reaches.
 */
LineDrawing.prototype.watch = function () {
    var self = this;
    if (!this.watcher) {
        this.watcher = new IntersectionObserver(function (entries) {
            var entry = entries[entries.length - 1];
            var rect = entry.boundingClientRect;
            if (self.done() || !entry.target.isConnected || (!rect.width && !rect.height)) return;
            if (rect.top < window.innerHeight + lines_drawn_ahead) self.schedule();
        }, { rootMargin: lines_drawn_ahead + 'px 100000px' });
    }
    var spans = this.column.spans;
    this.watcher.disconnect();
    this.watcher.observe(/** @type {!Element} */ (spans.length ? spans[spans.length - 1] : this.number_node));
};

LineDrawing.prototype.schedule = function () {
    var self = this;
    if (this.scheduled) return;
    this.scheduled = true;
    window.requestAnimationFrame(function () {
        self.scheduled = false;
        if (!self.done()) self.more(lines_drawn_per_piece);
    });
};
