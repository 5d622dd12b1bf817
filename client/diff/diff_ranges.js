// Diff range rendering (DiffManipulator): the two columns of a file's
// diff, line numbers, folded context and character ranges. Uses the
// records, the helpers and the highlighter.
'use strict';

/**
 * The number spans of one drawn column, kept when it is drawn so that
 * moving a line needs no query of the page.
 * @constructor
 * @param {Array.<Element>} spans
 */
function NumberColumn(spans) {
    this.spans = spans;
    /** @type {Array.<number>} the 0-based text line of each span */
    this.lines = [];
    /** @type {Object.<string, number>} span position by text line */
    this.positions = {};
    for (var i = 0; i < spans.length; i++) {
        var line = parseInt(spans[i].textContent, 10) - 1;
        this.lines.push(line);
        this.positions[String(line)] = i;
    }
}

/** @param {number} line @return {number} the span showing line, or -1 */
NumberColumn.prototype.position_of_line = function (line) {
    var key = String(line);
    return Object.prototype.hasOwnProperty.call(this.positions, key) ? this.positions[key] : -1;
};

var DiffManipulator = (function () {
    var begs = {};
    begs[Project.DiffChar.DIFF_ADD] = ['diff_addition'];
    begs[Project.DiffChar.DIFF_DEL] = ['diff_deletion'];
    begs[Project.DiffChar.DIFF_DELADD] = ['diff_addition', 'diff_deletion'];
    begs[Project.DiffChar.DIFF_ADDDEL] = ['diff_deletion', 'diff_addition'];

    /**
     * The wrapper of a range marker: its outer div and the div that holds
     * the lines.
     * @param {string} way
     * @return {{outer: Element, inner: Element}}
     */
    function glob(way) {
        var classes = begs[way] || [];
        var outer = document.createElement('div');
        var inner = outer;
        for (var i = 0; i < classes.length; i++) {
            var div = i === 0 ? outer : document.createElement('div');
            div.className = classes[i];
            if (i > 0) inner.appendChild(div);
            inner = div;
        }
        return { outer: outer, inner: inner };
    }

    /**
     * Everything a drawing writes, built off the page and put in at the end.
     * @constructor
     * @param {?} highlighter
     * @param {Array.<string>} lines
     */
    function Drawing(highlighter, lines) {
        this.highlighter = highlighter;
        this.lines = lines;
        this.numbers = document.createDocumentFragment();
        this.text = document.createDocumentFragment();
        /** @type {Array.<Element>} */
        this.spans = [];
    }

    /** Draws line index into target (the text column or a range's div). */
    Drawing.prototype.line = function (index, target) {
        var span = document.createElement('span');
        span.className = 'syntax_line_number';
        span.appendChild(document.createTextNode(String(this.highlighter.current_line) + '\n'));
        this.numbers.appendChild(span);
        this.spans.push(span);
        var nodes = this.highlighter.colorLine(this.lines[index]);
        for (var i = 0; i < nodes.length; i++) target.appendChild(nodes[i]);
        target.appendChild(document.createTextNode('\n'));
    };

    Drawing.prototype.gap = function () {
        this.numbers.appendChild(document.createTextNode('...\n'));
        this.text.appendChild(document.createTextNode('...\n'));
    };

    /** @return {Array.<Element>} the number spans, in order */
    Drawing.prototype.finish = function (number_node, node) {
        remove_children(number_node);
        remove_children(node);
        number_node.appendChild(this.numbers);
        node.appendChild(this.text);
        return this.spans;
    };

    /**
     * @param {string} filename
     * @param {boolean} isLineNumberRequired
     * @param {string} data
     * @param {Array.<DiffRange>} diff
     * @param {Element} number_node
     * @param {Element} node
     * @return {Array.<Element>} the number spans drawn
     */
    function generateFullHtml(filename, isLineNumberRequired, data, diff, number_node, node) {
        var lines = data.split('\n');
        var drawing = new Drawing(Hilitra.from_filename(isLineNumberRequired, filename), lines);
        var cursor = 0;
        for (var r = 0; r < diff.length; r++) {
            var d = diff[r];
            for (; cursor < d.beg && cursor < lines.length; cursor++) drawing.line(cursor, drawing.text);
            var wrapper = glob(d.way);
            for (var k = 0; k < d.end - d.beg && cursor < lines.length; k++, cursor++) {
                drawing.line(cursor, wrapper.inner);
            }
            drawing.text.appendChild(wrapper.outer);
        }
        for (; cursor < lines.length; cursor++) drawing.line(cursor, drawing.text);
        return drawing.finish(number_node, node);
    }

    /**
     * @param {string} filename
     * @param {number} contextSize
     * @param {boolean} isLineNumberRequired
     * @param {string} data
     * @param {Array.<DiffRange>} diff
     * @param {Element} number_node
     * @param {Element} node
     * @return {Array.<Element>} the number spans drawn
     */
    function generateCompactHtml(filename, contextSize, isLineNumberRequired, data, diff, number_node, node) {
        var lines = data.split('\n');
        var highlighter = Hilitra.from_filename(isLineNumberRequired, filename);
        var drawing = new Drawing(highlighter, lines);
        // The piece after a final line break is empty and never shown as
        // context; a text without one ends with a real line, which is.
        var last_bound = /\n$/.test(data) ? lines.length - 1 : lines.length;
        var last_outputted_line = -1;
        var l;

        for (var i = 0; i < diff.length; i++) {
            var d = diff[i];
            var context_begin = Math.max(last_outputted_line + 1, d.beg - contextSize);
            if (i > 0 && context_begin > last_outputted_line + 1) drawing.gap();

            highlighter.reset_context();
            highlighter.set_current_line_number(context_begin + 1);
            for (l = context_begin; l < d.beg && l < lines.length; l++) drawing.line(l, drawing.text);

            highlighter.set_current_line_number(d.beg + 1);
            var wrapper = glob(d.way);
            for (l = d.beg; l < d.end && l < lines.length; l++) drawing.line(l, wrapper.inner);
            drawing.text.appendChild(wrapper.outer);

            var next_commit_begin = i + 1 < diff.length ? diff[i + 1].beg : last_bound;
            var context_end = Math.min(d.end + contextSize, next_commit_begin);
            highlighter.set_current_line_number(d.end + 1);
            for (l = d.end; l < context_end && l < lines.length; l++) drawing.line(l, drawing.text);
            last_outputted_line = context_end - 1;
        }
        return drawing.finish(number_node, node);
    }

    function filter_way(way) {
        return function (list) {
            return $.grep(list, function (c) { return /** @type {DiffInfo} */ (c).way === way; });
        };
    }

    function combiner(left, right) {
        return left.way === Project.DiffChar.DIFF_ADD && right.way === Project.DiffChar.DIFF_DEL ?
            Project.DiffChar.DIFF_DELADD : Project.DiffChar.DIFF_ADDDEL;
    }

    /**
     * @param {Array.<DiffInfo>} removings
     * @param {Array.<DiffInfo>} addings
     * @return {Array.<DiffRange>}
     */
    function calculateFoldSet(removings, addings) {
        var lefts = /** @type {Array.<DiffRange>} */ ($.map(removings, function (c) { return new DiffRange('-', c.orig_idx, c.orig_idx + c.size); }));
        var rights = /** @type {Array.<DiffRange>} */ ($.map(addings, function (c) {
            return new DiffRange('+', c.dest_idx, c.dest_idx + c.size);
        }));
        var li = 0;
        var ri = 0;
        var out = [];
        function emit(way, beg, end) {
            out.push(new DiffRange(way, beg, end));
        }
        while (li < lefts.length && ri < rights.length) {
            var left = lefts[li];
            var right = rights[ri];
            if (right.beg >= right.end) {
                ri++;
            } else if (left.beg >= left.end) {
                li++;
            } else if (right.beg < left.beg) {
                var lists = lefts; lefts = rights; rights = lists;
                var pos = li; li = ri; ri = pos;
            } else if (left.beg < right.beg && left.end <= right.beg) {
                emit(left.way, left.beg, left.end);
                li++;
            } else if (left.beg < right.beg && left.end === right.end) {
                emit(left.way, left.beg, right.beg);
                emit(combiner(left, right), right.beg, left.end);
                li++;
                ri++;
            } else if (left.beg < right.beg && left.end < right.end) {
                emit(left.way, left.beg, right.beg);
                emit(combiner(left, right), right.beg, left.end);
                right.beg = left.end;
                li++;
            } else if (left.beg === right.beg) {
                if (left.end === right.end) {
                    emit(combiner(left, right), left.beg, left.end);
                    li++;
                    ri++;
                } else if (left.end < right.end) {
                    emit(combiner(left, right), left.beg, left.end);
                    right.beg = left.end;
                    li++;
                } else {
                    emit(combiner(left, right), left.beg, right.end);
                    left.beg = right.end;
                    ri++;
                }
            } else {
                emit(left.way, left.beg, right.beg);
                emit(combiner(left, right), right.beg, right.end);
                left.beg = right.end;
                ri++;
            }
        }
        for (; li < lefts.length; li++) out.push(lefts[li]);
        for (; ri < rights.length; ri++) out.push(rights[ri]);
        return out;
    }

    /** @param {Array.<DiffInfo>} list @return {Array.<DiffRange>} */
    function toDiffDelRange(list) {
        return $.map(list, function (c) { return new DiffRange(c.way, c.orig_idx, c.orig_idx + c.size); });
    }

    /** @param {Array.<DiffInfo>} list @return {Array.<DiffRange>} */
    function toDiffAddRange(list) {
        return $.map(list, function (c) { return new DiffRange(c.way, c.dest_idx, c.dest_idx + c.size); });
    }

    /**
     * Maps a line of one side of a diff to the other side: a line the diff
     * took away maps to where it went, a line beyond it moves by the lines
     * added and removed before it.
     * @param {number} line
     * @param {Array.<DiffInfo>} diffs
     * @param {boolean} forward from the old text to the new one
     * @return {number}
     */
    function map_line(line, diffs, forward) {
        var taken = forward ? '-' : '+';
        var offset = 0;
        for (var i = 0; i < diffs.length; i++) {
            var c = diffs[i];
            if (c.way === '=') continue;
            var from = forward ? c.orig_idx : c.dest_idx;
            if (line < from) break;
            if (c.way === taken) {
                if (line < from + c.size) return forward ? c.dest_idx : c.orig_idx;
                offset -= c.size;
            } else {
                offset += c.size;
            }
        }
        return line + offset;
    }

    /**
     * @param {number} line an index in the old text
     * @param {Array.<DiffInfo>} diffs
     * @return {number} the matching index in the new text
     */
    function toNextDiff(line, diffs) {
        return map_line(line, diffs, true);
    }

    /**
     * @param {number} line an index in the new text
     * @param {Array.<DiffInfo>} diffs
     * @return {number} the matching index in the old text
     */
    function toPrevDiff(line, diffs) {
        return map_line(line, diffs, false);
    }

    return {
        generateFullHtml: generateFullHtml,
        generateCompactHtml: generateCompactHtml,
        filterAdds: filter_way('+'),
        filterRems: filter_way('-'),
        calculateFoldSet: calculateFoldSet,
        toDiffDelRange: toDiffDelRange,
        toDiffAddRange: toDiffAddRange,
        toNextDiff: toNextDiff,
        toPrevDiff: toPrevDiff
    };
})();
