// Diff range rendering (DiffManipulator): the two columns of a file's
// diff, line numbers, folded context and character ranges. Uses the
// records, the line drawing and the highlighter.
'use strict';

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
     * @param {string} filename
     * @param {boolean} isLineNumberRequired
     * @param {string} data
     * @param {Array.<DiffRange>} diff
     * @param {Element} number_node
     * @param {Element} node
     * @return {NumberColumn} the number spans, drawn on as they are needed
     */
    function generateFullHtml(filename, isLineNumberRequired, data, diff, number_node, node) {
        var lines = data.split('\n');
        var drawing = new LineDrawing(Hilitra.from_filename(isLineNumberRequired, filename), lines);
        var cursor = 0;
        for (var r = 0; r < diff.length; r++) {
            var d = diff[r];
            for (; cursor < d.beg && cursor < lines.length; cursor++) drawing.plan_text_line(cursor, null);
            var wrapper = glob(d.way);
            drawing.plan_wrapper(wrapper.outer);
            for (var k = 0; k < d.end - d.beg && cursor < lines.length; k++, cursor++) {
                drawing.plan_text_line(cursor, wrapper.inner);
            }
        }
        for (; cursor < lines.length; cursor++) drawing.plan_text_line(cursor, null);
        return drawing.start(number_node, node);
    }

    /**
     * @param {string} filename
     * @param {number} contextSize
     * @param {boolean} isLineNumberRequired
     * @param {string} data
     * @param {Array.<DiffRange>} diff
     * @param {Element} number_node
     * @param {Element} node
     * @return {NumberColumn} the number spans, drawn on as they are needed
     */
    function generateCompactHtml(filename, contextSize, isLineNumberRequired, data, diff, number_node, node) {
        var lines = data.split('\n');
        var drawing = new LineDrawing(Hilitra.from_filename(isLineNumberRequired, filename), lines);
        // The piece after a final line break is empty and never shown as
        // context; a text without one ends with a real line, which is.
        var last_bound = /\n$/.test(data) ? lines.length - 1 : lines.length;
        var last_outputted_line = -1;
        var l;

        for (var i = 0; i < diff.length; i++) {
            var d = diff[i];
            var context_begin = Math.max(last_outputted_line + 1, d.beg - contextSize);
            if (i > 0 && context_begin > last_outputted_line + 1) drawing.plan_gap();

            drawing.plan_reset();
            drawing.plan_number(context_begin + 1);
            for (l = context_begin; l < d.beg && l < lines.length; l++) drawing.plan_text_line(l, null);

            drawing.plan_number(d.beg + 1);
            var wrapper = glob(d.way);
            drawing.plan_wrapper(wrapper.outer);
            for (l = d.beg; l < d.end && l < lines.length; l++) drawing.plan_text_line(l, wrapper.inner);

            var next_commit_begin = i + 1 < diff.length ? diff[i + 1].beg : last_bound;
            var context_end = Math.min(d.end + contextSize, next_commit_begin);
            drawing.plan_number(d.end + 1);
            for (l = d.end; l < context_end && l < lines.length; l++) drawing.plan_text_line(l, null);
            last_outputted_line = context_end - 1;
        }
        return drawing.start(number_node, node);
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
