// The drawing of long views in pieces: the watcher that tells when the
// part still to draw comes near the window (NearWindowWatcher), the
// placeholder that stands for that part meanwhile (ToComeSpacer), and the
// drawn columns of one text: its number column (NumberColumn) and the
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
 * How long one frame's drawing may run, all its drawings together (the
 * two sides of a comparison, a line command's): a jump far into a long
 * view (End, the scrollbar dragged) draws what the window then shows in a
 * few frames, none of them a long task.
 */
var piece_budget_ms = 40;

/**
 * How many lines one frame draws at most, all its drawings together:
 * laying them out costs more than building them, and comes after the
 * budget is spent.
 */
var lines_drawn_per_frame = 1000;

/**
 * What the frame being drawn has left of the budget, shared by every
 * drawing that draws in it. A frame is known by the time its animation
 * frame callbacks are given, the same for all of them.
 * @constructor
 */
function FrameBudget() {
    this.frame = -1;
    this.started = 0;
    this.lines = 0;
}

/** @param {number} frame the callback's time @return {boolean} whether the frame may draw more */
FrameBudget.prototype.open = function (frame) {
    if (frame !== this.frame) {
        this.frame = frame;
        this.started = Date.now();
        this.lines = 0;
    }
    return this.left() > 0;
};

/** @return {number} how many more lines the frame may draw, 0 once its time is spent */
FrameBudget.prototype.left = function () {
    return Date.now() - this.started < piece_budget_ms ? Math.max(0, lines_drawn_per_frame - this.lines) : 0;
};

/** @param {number} lines drawn in the frame */
FrameBudget.prototype.spend = function (lines) {
    this.lines += lines;
};

/** The budget of the frame being drawn, for every drawing of the page. */
var frame_budget = new FrameBudget();

/**
 * The height of one drawn text line, in pixels: a guess until a drawing
 * has measured it. Every row of a drawn text has the same height (the
 * style sheet sets it), so one measure holds for all the rows to come.
 */
var line_height_estimate = 13;

/**
 * Watches nodes and calls on_near, in the next frame, with those that
 * stand near the window: less than lines_drawn_ahead above or below it,
 * beside it at any distance (a box beside the window draws as far down as
 * the window reaches). A node is told of once per watch; watch it again to
 * hear of it again (its watch then starts with where it stands now).
 * @constructor
 * @param {function(Array.<Element>, number)} on_near given the nodes in the order they became near
 *     and the frame's time (see frame_budget)
 */
function NearWindowWatcher(on_near) {
    var self = this;
    this.on_near = on_near;
    /** @type {Array.<Element>} */
    this.near = [];
    this.scheduled = false;
    this.observer = new IntersectionObserver(function (entries) {
        for (var i = 0; i < entries.length; i++) {
            var target = entries[i].target;
            var at = self.near.indexOf(target);
            if (entries[i].isIntersecting && target.isConnected) {
                if (at < 0) self.near.push(target);
            } else if (at >= 0) {
                self.near.splice(at, 1);
            }
        }
        if (self.near.length) self.schedule();
    }, { rootMargin: lines_drawn_ahead + 'px 100000px' });
}

/** @param {Element} node */
NearWindowWatcher.prototype.watch = function (node) {
    this.observer.unobserve(/** @type {!Element} */ (node));
    this.observer.observe(/** @type {!Element} */ (node));
};

/** @param {Element} node */
NearWindowWatcher.prototype.forget = function (node) {
    this.observer.unobserve(/** @type {!Element} */ (node));
    var at = this.near.indexOf(node);
    if (at >= 0) this.near.splice(at, 1);
};

NearWindowWatcher.prototype.stop = function () {
    this.observer.disconnect();
    this.near = [];
};

NearWindowWatcher.prototype.schedule = function () {
    var self = this;
    if (this.scheduled) return;
    this.scheduled = true;
    window.requestAnimationFrame(function (frame) {
        self.scheduled = false;
        var near = [];
        for (var i = 0; i < self.near.length; i++) {
            self.observer.unobserve(/** @type {!Element} */ (self.near[i]));
            if (self.near[i].isConnected) near.push(self.near[i]);
        }
        self.near = [];
        if (near.length) self.on_near(near, frame);
    });
};

/**
 * A block of the height of what a drawing has still to draw, put where
 * that will go, so that the page is as tall as the whole list from the
 * start: End, Page Down and the scrollbar reach the end, and the watcher
 * draws what the window then shows. The page never anchors its scrolling
 * to it: drawing before it must not push the window along.
 * @constructor
 * @param {string} tag
 */
function ToComeSpacer(tag) {
    this.node = document.createElement(tag);
    this.node.className = 'to_come';
}

/**
 * @param {number} height in pixels, unrounded: rounded, a spacer sized
 *     anew each frame would move what stands below it by a pixel to and fro
 */
ToComeSpacer.prototype.set_height = function (height) {
    this.node.style.height = Math.max(0, height) + 'px';
};

ToComeSpacer.prototype.remove = function () {
    if (this.node.parentNode) this.node.parentNode.removeChild(this.node);
};

/**
 * @param {Element} from where the drawn part starts
 * @param {number} rows how many rows are drawn from there
 * @return {number} the height of one row as drawn, or 0 if nothing is
 */
ToComeSpacer.prototype.row_height = function (from, rows) {
    var drawn = this.node.getBoundingClientRect().top - from.getBoundingClientRect().top;
    return rows > 0 && drawn > 0 ? drawn / rows : 0;
};

/**
 * Runs draw, which draws some of what a spacer stands for; a window at
 * the end of the page (End, the scrollbar dragged down) stays at its end,
 * whatever the guess of the height was.
 * @param {function()} draw
 */
function keeping_page_end(draw) {
    var at_end = window.scrollY > 0 && page_at_end();
    draw();
    if (at_end) send_to_page_end();
}

/**
 * Where the window stands when it is held at the page's end, -1 when it is
 * not: it stays at the end as the page grows. A row far from the window is
 * laid out at its guessed height and takes its real one only when the
 * browser lays it out, after the drawing that put it in, so a row taller
 * than its guess would otherwise leave the window short of the end, the
 * last rows below it. A scroll away from the end lets go, and so does the
 * window moved up by the page itself (a view shown from its top).
 */
var page_end_hold = -1;

/** Sends the window to the page's end, and holds it there. */
function send_to_page_end() {
    window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
    page_end_hold = window.scrollY;
}

window.addEventListener('scroll', function () {
    page_end_hold = window.scrollY > 0 && page_at_end() ? window.scrollY : -1;
});
// Called once the page is laid out, before it is painted: no frame shows
// the window short of the end.
new ResizeObserver(function () {
    if (page_end_hold > 0 && window.scrollY >= page_end_hold && !page_at_end()) send_to_page_end();
}).observe(document.documentElement);

/** @return {boolean} whether the window shows the page's end */
function page_at_end() {
    return window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2;
}

/**
 * Whether End has sent the window towards the page's end and may not be
 * there yet: the browser glides to where the end stood when the key was
 * pressed, so a drawing that makes the page taller meanwhile would leave
 * the window short of the end, the last rows below it. The window is sent
 * on once the glide ends: a scroll in the middle of it does not stop it.
 */
var page_end_asked = false;

window.addEventListener('keydown', function (event) {
    var e = /** @type {KeyboardEvent} */ (event);
    var target = /** @type {Element} */ (e.target);
    var typing = target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
    page_end_asked = e.key === 'End' && !e.defaultPrevented && !typing && !page_at_end();
});
// Any other way of scrolling takes over from the key.
['wheel', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function () { page_end_asked = false; }, true);
});
window.addEventListener('scrollend', function () {
    if (!page_end_asked) return;
    page_end_asked = false;
    if (!page_at_end()) send_to_page_end();
});

/** @return {number} how far the spacer reaches into the window and what is drawn ahead of it, in pixels */
ToComeSpacer.prototype.wanted = function () {
    return window.innerHeight + lines_drawn_ahead - this.node.getBoundingClientRect().top;
};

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
    /**
     * @type {?function(number): boolean} draws what the frame of that time
     *     has budget for, false if the column is off the page; null once all is drawn
     */
    this.draw_frame = null;
    /** Counts the calls of when, so that only the last one waiting is answered. */
    this.waits = 0;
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
 * Draws on a frame's budget at a time until the span at position is
 * there, or the text is drawn, then calls done: a far line drawn in one
 * go would be a long task. A later call drops the one still waiting.
 * @param {number} position
 * @param {function()} done
 */
NumberColumn.prototype.reach_then = function (position, done) {
    var self = this;
    this.when(function () {
        return self.spans.length > position;
    }, done);
};

/**
 * As reach_then, until text line line (or a later one) has its span.
 * @param {number} line
 * @param {function()} done
 */
NumberColumn.prototype.reach_line_then = function (line, done) {
    var self = this;
    this.when(function () {
        return self.lines.length > 0 && self.lines[self.lines.length - 1] >= line;
    }, done);
};

/**
 * @param {function(): boolean} reached
 * @param {function()} done
 */
NumberColumn.prototype.when = function (reached, done) {
    var self = this;
    var token = ++this.waits;
    function step(frame) {
        if (token !== self.waits) return;
        if (self.draw_frame && !reached() && !self.draw_frame(frame)) return;
        if (reached() || !self.draw_frame) {
            done();
        } else {
            window.requestAnimationFrame(step);
        }
    }
    if (reached() || !this.draw_frame) {
        done();
    } else {
        window.requestAnimationFrame(step);
    }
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
    /** @type {Array.<?Array.<{beg: number, end: number}>>} the marked ranges of each line step, if any */
    this.marks = [];
    /** @type {Object.<number, number>} the whole length in bytes of each line step shown cut */
    this.cuts = {};
    /** @type {Object.<string, number>} by line, the whole length in bytes of each long line cut here, 0 for one drawn whole */
    this.text_cuts = {};
    this.next = 0;
    this.column = new NumberColumn([]);
    /** @type {Element} */
    this.number_node = null;
    /** @type {Element} */
    this.node = null;
    /** @type {?NearWindowWatcher} */
    this.watcher = null;
    /** @type {?ToComeSpacer} stands for the rows still to draw, in the number column */
    this.spacer = null;
    /** @type {?ToComeSpacer} the same, in the text column: what the window shows of it is previewed there */
    this.text_spacer = null;
    /** @type {?Array.<number>} the step of each row, made when a preview first needs it */
    this.row_steps = null;
    /** How many rows (lines and gaps) the plan draws, and how many are drawn. */
    this.rows_planned = 0;
    this.rows_drawn = 0;
    /** Whether a piece of this drawing has measured the height of a row. */
    this.measured = false;
}

/** @enum {number} */
LineDrawing.Step = { LINE: 0, WRAPPER: 1, GAP: 2, RESET: 3, NUMBER: 4 };

/** @param {number} kind @param {number} arg @param {Element} target */
LineDrawing.prototype.plan = function (kind, arg, target) {
    this.kinds.push(kind);
    this.args.push(arg);
    this.targets.push(target);
    this.marks.push(null);
    if (kind === LineDrawing.Step.LINE) this.column.planned += 1;
    if (kind === LineDrawing.Step.LINE || kind === LineDrawing.Step.GAP) this.rows_planned += 1;
};

/** @param {number} index @param {Element} target null for the text column */
LineDrawing.prototype.plan_line = function (index, target) {
    this.plan(LineDrawing.Step.LINE, index, target);
};

/**
 * A line whose ranges are marked (the characters a change touched).
 * @param {number} index
 * @param {Element} target null for the text column
 * @param {Array.<{beg: number, end: number}>} ranges in UTF-16 units
 */
LineDrawing.prototype.plan_marked_line = function (index, target, ranges) {
    this.plan_line(index, target);
    this.marks[this.marks.length - 1] = ranges;
};

/**
 * The longest line drawn whole, in bytes of UTF-8: the server cuts the
 * lines of a diff it sends at this bound, and a whole file's text sent as
 * one string is cut at it here (plan_text_line). A longer line (a minified
 * script) would take seconds to draw, in one task.
 * @const {number}
 */
var shown_line_bytes = 16384;

/**
 * Where a line too long to draw is cut, counted as the server counts: the
 * longest start of at most shown_line_bytes bytes of UTF-8 that ends on a
 * character (a lone surrogate counts as the 3 bytes of its replacement).
 * @param {string} line
 * @return {?{kept: number, bytes: number}} null for a line drawn whole, else
 *     the UTF-16 units kept and the whole line's length in bytes
 */
function line_cut_of(line) {
    // Every unit is 1 to 3 bytes (a surrogate pair 4 for its two).
    if (line.length * 3 <= shown_line_bytes) return null;
    var bytes = 0;
    var kept = -1;
    for (var i = 0; i < line.length; i++) {
        var c = line.charCodeAt(i);
        var units = 1;
        var size = 3;
        if (c < 0x80) {
            size = 1;
        } else if (c < 0x800) {
            size = 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < line.length) {
            var low = line.charCodeAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                size = 4;
                units = 2;
            }
        }
        if (kept < 0 && bytes + size > shown_line_bytes) kept = i;
        bytes += size;
        i += units - 1;
    }
    return kept < 0 ? null : { kept: kept, bytes: bytes };
}

/**
 * A line of a whole text sent as one string: one too long to draw is cut
 * to its start, with the sign (lines is the drawing's own copy).
 * @param {number} index
 * @param {Element} target null for the text column
 */
LineDrawing.prototype.plan_text_line = function (index, target) {
    this.plan_line(index, target);
    // Most lines are short enough to need no count, nor a note of it.
    if (this.lines[index].length * 3 <= shown_line_bytes) return;
    var key = String(index);
    if (!Object.prototype.hasOwnProperty.call(this.text_cuts, key)) {
        var cut = line_cut_of(this.lines[index]);
        this.text_cuts[key] = cut ? cut.bytes : 0;
        if (cut) this.lines[index] = this.lines[index].substring(0, cut.kept);
    }
    if (this.text_cuts[key]) this.plan_cut(this.text_cuts[key]);
};

/**
 * The line planned last is shown cut: the server sent only its start.
 * @param {number} bytes the whole line's length
 */
LineDrawing.prototype.plan_cut = function (bytes) {
    this.cuts[this.kinds.length - 1] = bytes;
};

/**
 * The sign after a cut line's text, set apart from the file's own text.
 * @param {number} bytes
 * @return {Element}
 */
function line_cut_sign(bytes) {
    var sign = document.createElement('span');
    sign.className = 'line_cut';
    sign.appendChild(document.createTextNode('\u2026 (line cut: ' + String(bytes).replace(/\B(?=(\d{3})+$)/g, ',') + ' bytes)'));
    return sign;
}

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
            this.rows_drawn += 1;
            var span = document.createElement('span');
            span.className = 'syntax_line_number';
            var number = h.current_line;
            span.appendChild(document.createTextNode(String(number)));
            numbers.appendChild(span);
            numbers.appendChild(document.createTextNode('\n'));
            this.column.push(span, number - 1);
            var target = this.targets[i] || text;
            var marks = this.marks[i];
            if (marks) h.setPositionHighlight(marks);
            var nodes = h.colorLine(this.lines[this.args[i]]);
            if (marks) h.setPositionHighlight([]);
            for (var k = 0; k < nodes.length; k++) target.appendChild(nodes[k]);
            if (i in this.cuts) target.appendChild(line_cut_sign(this.cuts[i]));
            target.appendChild(document.createTextNode('\n'));
            break;
        case Step.WRAPPER:
            text.appendChild(this.targets[i]);
            break;
        case Step.GAP:
            this.rows_drawn += 1;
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
 * Draws the whole plan at once at the end of the two nodes, one insertion
 * each: a text short enough, or one whose drawing is itself put off (a
 * commit box's row waits until it comes near the window).
 * @param {Element} number_node
 * @param {Element} node
 * @return {number} the number of lines drawn
 */
LineDrawing.prototype.draw_whole = function (number_node, node) {
    var numbers = document.createDocumentFragment();
    var text = document.createDocumentFragment();
    this.run(Infinity, numbers, text);
    number_node.appendChild(numbers);
    node.appendChild(text);
    return this.column.spans.length;
};

/**
 * Empties both nodes, draws the first screenful into them and leaves the
 * rest for later, a spacer standing for it.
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
    this.column.draw_frame = function (frame) {
        // A view taken off the page draws nothing for what waits on it.
        if (!node.isConnected) return false;
        self.draw_frame(frame, Infinity);
        return true;
    };
    this.spacer = new ToComeSpacer('span');
    number_node.appendChild(this.spacer.node);
    this.text_spacer = new ToComeSpacer('span');
    node.appendChild(this.text_spacer.node);
    this.watcher = new NearWindowWatcher(function (near, frame) {
        self.draw_near(frame);
    });
    this.more(lines_drawn_first);
    return this.column;
};

/** Draws count more lines, in one insertion per column. */
LineDrawing.prototype.more = function (count) {
    var self = this;
    var until = this.column.spans.length + count;
    this.draw_piece(function (numbers, text) {
        self.run(until, numbers, text);
    });
};

/**
 * The spacer has come near the window: draws what the window and the
 * margin below it reach, within what is left of the frame's budget; a
 * jump far into the text draws on in the next frames.
 * @param {number} frame the frame's time
 */
LineDrawing.prototype.draw_near = function (frame) {
    if (!this.spacer) return;
    var measured = this.spacer.row_height(this.number_node, this.rows_drawn);
    if (measured) line_height_estimate = measured;
    var wanted = Math.ceil(this.spacer.wanted() / line_height_estimate);
    this.draw_frame(frame, this.rows_drawn + Math.max(lines_drawn_per_piece, wanted));
};

/**
 * Draws until rows are drawn, or the frame has no budget left; the
 * spacer waits for the next frame then.
 * @param {number} frame the frame's time
 * @param {number} until
 */
LineDrawing.prototype.draw_frame = function (frame, until) {
    var self = this;
    if (!this.spacer) return;
    var top = this.spacer.node.getBoundingClientRect().top;
    if (!frame_budget.open(frame)) {
        // Another drawing spent the frame: this one still shows what the
        // window reaches of it, level with the lines beside it.
        this.preview(top);
        this.watcher.watch(this.spacer.node);
        return;
    }
    var limit = Math.min(until, this.rows_drawn + frame_budget.left());
    var before = this.rows_drawn;
    keeping_page_end(function () {
        self.draw_piece(function (numbers, text) {
            while (!self.done() && self.rows_drawn < limit && frame_budget.left() > 0) {
                self.run(self.column.spans.length + Math.min(lines_drawn_per_piece, limit - self.rows_drawn), numbers, text);
            }
            frame_budget.spend(self.rows_drawn - before);
        });
    });
    // Where the spacer stands now, from where it stood before the frame's
    // lines: measuring again would lay the page out twice.
    if (this.spacer) this.preview(top + (this.rows_drawn - before) * line_height_estimate);
};

/**
 * Runs draw into fragments, puts them in, one insertion per column, and
 * sizes and watches the spacer for what is left.
 * @param {function(!Element, !Element)} draw
 */
LineDrawing.prototype.draw_piece = function (draw) {
    if (!this.spacer) return;
    // Each piece a block of its own in both columns: the page lays out
    // what a piece adds, not again every line drawn before it.
    var numbers = document.createElement('span');
    var text = document.createElement('span');
    numbers.className = 'lines_piece';
    text.className = 'lines_piece';
    var before = this.rows_drawn;
    draw(numbers, text);
    this.number_node.insertBefore(numbers, this.spacer.node);
    this.node.insertBefore(text, this.text_spacer.node);
    if (!this.measured) this.measure(numbers, this.rows_drawn - before);
    if (this.done()) {
        this.stop();
    } else {
        this.spacer.set_height((this.rows_planned - this.rows_drawn) * line_height_estimate);
        this.text_spacer.set_height((this.rows_planned - this.rows_drawn) * line_height_estimate);
        this.watcher.watch(this.spacer.node);
    }
};

/**
 * Measures the height of a row from the first piece drawn, before the
 * spacers are sized: sized from a guess, the part still to draw would be
 * too tall or too short, and each piece drawn would then move what the
 * window shows, and the two sides of a comparison apart. The page is laid
 * out once for it, with a screenful drawn.
 * @param {Element} piece the piece's number block, in the page
 * @param {number} rows how many rows it holds
 */
LineDrawing.prototype.measure = function (piece, rows) {
    if (rows <= 0 || !piece.isConnected) return;
    this.measured = true;
    var height = piece.getBoundingClientRect().height;
    if (height > 0) line_height_estimate = height / rows;
};

/** Drops what is left: the nodes are drawn anew or gone. */
LineDrawing.prototype.stop = function () {
    this.next = this.kinds.length;
    this.column.draw_more = null;
    this.column.draw_frame = null;
    if (this.watcher) this.watcher.stop();
    this.watcher = null;
    if (this.spacer) this.spacer.remove();
    if (this.text_spacer) this.text_spacer.remove();
    this.spacer = null;
    this.text_spacer = null;
    this.row_steps = null;
};

/**
 * Shows the rows of the part still to draw that the window reaches, as
 * plain text in the spacers, until the drawing in order (which the
 * highlighter needs: a line's colours hang on the lines before it) comes
 * to them: a jump to the end of a long text shows its lines at once, not
 * after it has all been drawn.
 * @param {number} top where the spacer stands in the window, in pixels
 */
LineDrawing.prototype.preview = function (top) {
    remove_children(this.spacer.node);
    remove_children(this.text_spacer.node);
    if (top >= window.innerHeight) return;
    var first = this.rows_drawn + Math.max(0, Math.floor(-top / line_height_estimate));
    var end = Math.min(this.rows_planned, first + Math.ceil(window.innerHeight / line_height_estimate) + 1);
    if (!this.row_steps) {
        this.row_steps = [];
        for (var i = 0; i < this.kinds.length; i++) {
            if (this.kinds[i] === LineDrawing.Step.LINE || this.kinds[i] === LineDrawing.Step.GAP) this.row_steps.push(i);
        }
    }
    var numbers = [];
    var texts = [];
    for (var row = first; row < end; row++) {
        var step = this.row_steps[row];
        var line = this.kinds[step] === LineDrawing.Step.LINE;
        numbers.push(line ? String(this.args[step] + 1) : '...');
        texts.push(line ? this.lines[this.args[step]] : '...');
    }
    var offset = (first - this.rows_drawn) * line_height_estimate + 'px';
    this.spacer.node.appendChild(preview_block(numbers, offset));
    this.text_spacer.node.appendChild(preview_block(texts, offset));
};

/**
 * @param {Array.<string>} lines
 * @param {string} offset how far down the spacer they go
 * @return {Element} the lines as one text, in a block that far down
 */
function preview_block(lines, offset) {
    var block = document.createElement('span');
    block.className = 'to_come_preview';
    block.style.paddingTop = offset;
    block.appendChild(document.createTextNode(lines.join('\n')));
    return block;
}
