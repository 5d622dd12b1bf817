// Line highlighter: turns one line of text at a time into DOM nodes, and
// wraps the characters that a diff marks as changed in spans of class
// "sub" so the style sheets can show them on top of the syntax colours.
// Text only ever goes into text nodes: nothing here builds markup.
'use strict';

/**
 * A half-open range [beg, end) of UTF-16 offsets within one line.
 * @typedef {{beg: number, end: number}}
 */
var subrange;

/**
 * The intra-line range splitter. One instance is shared by every line
 * highlighter: ranges set through one highlighter cut the next line
 * coloured by any of them, so callers clear them right after the line.
 * @constructor
 */
function PositionnalHighlighter() {
    /** No range lies ahead of the cursor. */
    var huge_index = 999999;

    /** @type {Array.<subrange>} */
    var positionalHighlight = [];
    var currentPositionIndex = -1;
    var currentRealBeginning = huge_index;
    var currentEnd = huge_index;
    var previousIndex = 0;

    function select_range(index) {
        if (index < positionalHighlight.length) {
            currentPositionIndex = index;
            currentRealBeginning = positionalHighlight[index].beg;
            currentEnd = positionalHighlight[index].end;
        } else {
            currentPositionIndex = positionalHighlight.length;
            currentRealBeginning = huge_index;
            currentEnd = huge_index;
        }
    }

    function no_range_left() {
        return currentPositionIndex < 0 || currentPositionIndex >= positionalHighlight.length;
    }

    /** @param {Array.<subrange>} ranges */
    this.positional_setter = function (ranges) {
        positionalHighlight = ranges;
        this.reset();
    };

    this.reset = function () {
        previousIndex = 0;
        if (positionalHighlight.length > 0) {
            select_range(0);
        } else {
            currentPositionIndex = -1;
            currentRealBeginning = huge_index;
            currentEnd = huge_index;
        }
    };

    /**
     * Passes the next piece of the line to producer, cut at every range
     * border inside it: producer(kind, text) with kind "" outside every
     * range and "sub" inside one.
     * @param {function(string, string)} producer
     * @param {string} text
     */
    this.split_parts = function (producer, text) {
        var c = previousIndex;
        var size = text.length;
        var base = previousIndex;

        while (size > 0) {
            if (no_range_left()) {
                producer('', text.substr(c - base, size));
                break;
            }

            var d = Math.max(0, Math.min(size, currentRealBeginning - c));
            if (d > 0) {
                producer('', text.substr(c - base, d));
                c += d;
                size -= d;
            }
            if (size === 0) break;

            var s = Math.min(c + size, currentEnd);
            if (s < currentEnd) {
                currentRealBeginning = s;
            } else {
                select_range(currentPositionIndex + 1);
            }

            // A range that ends before the cursor (out of order, reversed)
            // marks nothing: the cursor never moves back, so no character
            // is produced twice.
            if (s > c) {
                producer('sub', text.substr(c - base, s - c));
                size -= s - c;
                c = s;
            }
        }
        previousIndex += text.length;
    };
}

var Hilitra = (function () {
    var pos_highlight = new PositionnalHighlighter();

    /** Rows of {pattern, def} choosing a language by file name. */
    var langAssoc = [];

    function text_node(text) {
        return document.createTextNode(text);
    }

    function span_of(kind, child) {
        var span = document.createElement('span');
        span.className = kind;
        span.appendChild(child);
        return span;
    }

    /** Plain text: a text node, or one inside a "sub" span. */
    function writeSubSplittedText(output, text) {
        pos_highlight.split_parts(function (kind, run) {
            output.push(kind === '' ? text_node(run) : span_of('sub', text_node(run)));
        }, text);
    }

    function create_empty_highlighter(with_line_number) {
        var self = {
            with_line_number: with_line_number,
            current_line: 1
        };

        self.set_current_line_number = function (n) {
            self.current_line = n;
        };

        self.compute_line_number = function () {
            self.current_line += 1;
            if (!self.with_line_number) return undefined;
            var span = document.createElement('span');
            span.className = 'syntax_line_number';
            span.appendChild(text_node(String(self.current_line - 1)));
            return span;
        };

        /** @param {Array.<subrange>} ranges */
        self.setPositionHighlight = function (ranges) {
            pos_highlight.positional_setter(ranges);
        };

        self.reset_context = function () {};

        self.colorLine = function (line) {
            var output = [];
            pos_highlight.reset();
            writeSubSplittedText(output, line);
            var number = self.compute_line_number();
            if (number) output.unshift(number);
            return output;
        };

        return self;
    }

    function from_filename(with_line_number, filename) {
        for (var i = 0; i < langAssoc.length; i++) {
            if (langAssoc[i].pattern.test(filename)) {
                return langAssoc[i].create(with_line_number);
            }
        }
        return create_empty_highlighter(with_line_number);
    }

    return {
        from_filename: from_filename,
        empty_highlighter: create_empty_highlighter
    };
})();
