// The comparison of two files at two revisions, drawn as one diff. Uses
// the diff range rendering, the line alignment and the controller.
'use strict';

/**
 * @constructor
 * @extends {ResultSet}
 * @param {string} key1
 * @param {string} file1
 * @param {string} key2
 * @param {string} file2
 * @param {FileComparison} data
 */
function FileComparer(key1, file1, key2, file2, data) {
    this.key1 = key1;
    this.file1 = file1;
    this.key2 = key2;
    this.file2 = file2;
    /** @type {?FileComparison} */
    this.data = data;
    this.page = Project.state.page_token();
    this.node = null;
    /** @type {Array.<NumberColumn>} */
    this.columns = [new NumberColumn([]), new NumberColumn([])];
    this.highlighted = [null, null];
    this.aligner = new FileAlign();
    this.line_index = 0;
    /** The line command drawing up to its line, the moves asked meanwhile waiting for it. */
    this.jump = new LineJump();
    this.create_all_dom();
    this.render_all();
}
FileComparer.prototype = new ResultSet();
FileComparer.prototype.gui_descr = {
    compact_view: true,
    fetch_previous: false,
    context_size: true,
    syntax_toggle: false
};

function without_leading_slash(path) {
    return path.charAt(0) === '/' ? path.substring(1) : path;
}

FileComparer.prototype.create_all_dom = function () {
    var self = this;
    this.page = Project.state.page_token();
    var node = ich.compare_files(this);
    var headings = node.find('h4');
    headings.eq(0).text(this.file1);
    headings.eq(1).text(this.file2);
    $('.container').append(node);
    this.node = node;
    this.columns = [new NumberColumn([]), new NumberColumn([])];
    this.highlighted = [null, null];
    this.aligner.make_number_clickable(node, function (side, line) {
        self.align_abs(side, line);
    });
};

FileComparer.prototype.render_all = function () {
    this.jump.drop();
    if (!this.data || !this.node) return;
    var diff = this.data.diff || [];
    var removals = DiffManipulator.toDiffDelRange(DiffManipulator.filterRems(diff));
    var additions = DiffManipulator.toDiffAddRange(DiffManipulator.filterAdds(diff));
    var numbers = this.node.find('.line_number_column');
    var codes = this.node.find('.syntax_highlighted');
    var sides = [[this.file1, this.data.data_orig, removals], [this.file2, this.data.data_dest, additions]];
    var compact = Project.state.active_view_mode() === Project.ViewMode.VIEW_COMPACT;
    for (var s = 0; s < 2; s++) {
        this.columns[s] = compact ?
            DiffManipulator.generateCompactHtml(sides[s][0], Project.state.active_context_size(), false,
                                                sides[s][1], sides[s][2], numbers[s], codes[s]) :
            DiffManipulator.generateFullHtml(sides[s][0], false, sides[s][1], sides[s][2], numbers[s], codes[s]);
    }
    this.highlighted = [null, null];
};

/**
 * Aligns a line of one side with its counterpart on the other. Lines are
 * text lines; a column's span is found by the number it shows, which in
 * the compact view is not its position.
 * @param {number} side_id 0 left, 1 right
 * @param {number} line
 */
FileComparer.prototype.align_abs = function (side_id, line) {
    if (!this.data || !this.node) return;
    var other = 1 - side_id;
    var diff = this.data.diff || [];
    var next = side_id === 0 ? DiffManipulator.toNextDiff(line, diff) : DiffManipulator.toPrevDiff(line, diff);
    var d = Math.abs(next - line);
    var padders = this.node.find('.file_content .align_padder pre');
    var padding = this.aligner.create_padding(d);
    padders.eq(next >= line ? side_id : other).text(padding);
    padders.eq(next >= line ? other : side_id).text('');

    var clicked = this.columns[side_id].spans[this.columns[side_id].position_of_line(line)];
    var matching = this.columns[other].spans[this.columns[other].position_of_line(next)];
    if (clicked) scroll_to_line(clicked, 20, Project.state.chrome_scroll_offset());
    $(this.highlighted[0]).removeClass('highlighted_line');
    $(this.highlighted[1]).removeClass('highlighted_line');
    this.highlighted[side_id] = clicked || null;
    this.highlighted[other] = matching || null;
    $(clicked).addClass('highlighted_line');
    $(matching).addClass('highlighted_line');
};

/** @param {function(number, Array.<Element>): number} mover */
FileComparer.prototype.move_line = function (mover) {
    var self = this;
    if (this.jump.defer(function () { self.move_line(mover); })) return this.line_index;
    var left = this.columns[0];
    if (!left.spans.length) return this.line_index;
    var position = Math.max(0, left.position_of_line(this.line_index));
    left.reach(position + 1);
    position = mover(position, left.spans);
    this.line_index = left.lines[position];
    this.align_abs(0, this.line_index);
    return this.line_index;
};

FileComparer.prototype.move_line_down = function () {
    return this.move_line(FileAlign.move_line_down);
};

FileComparer.prototype.move_line_up = function () {
    return this.move_line(FileAlign.move_line_up);
};

FileComparer.prototype.send_message = function (msg) {
    var self = this;
    // A far line is drawn up to in pieces on both sides, and selected once
    // it and its counterpart are there.
    function go_to(line) {
        var left = self.columns[0];
        var jump = self.jump.begin();
        left.reach_line_then(line, function () {
            if (!self.jump.current(jump)) return;
            var lines = left.lines;
            if (!lines.length) {
                self.jump.end(jump);
                return;
            }
            var target = Math.max(0, Math.min(line, lines[lines.length - 1]));
            var diff = self.data ? self.data.diff || [] : [];
            self.columns[1].reach_line_then(DiffManipulator.toNextDiff(target, diff), function () {
                if (!self.jump.current(jump)) return;
                self.line_index = target;
                self.align_abs(0, target);
                self.jump.end(jump);
            });
        });
    }
    send_line_message(this, msg, go_to);
};

FileComparer.prototype.fetch_previous = fetch_previous_unavailable;

/**
 * @param {string} key1
 * @param {string} file1
 * @param {string} key2
 * @param {string} file2
 * @param {function(FileComparison)} f called with the reply, when it is one
 */
FileComparer.fetch = function (key1, file1, key2, file2, f) {
    get_json('/compare_files/' + request_path.enc(key1) + '/' + request_path.enc(without_leading_slash(file1)) +
             '/' + request_path.enc(key2) + '/' + request_path.segs(file2),
        'Communication error with server while comparing files', record_reply(f));
};

/**
 * @param {string} key1
 * @param {string} file1
 * @param {string} key2
 * @param {string} file2
 * @param {FileComparison} data
 * @return {FileComparer} the view, drawn
 */
FileComparer.create_from_data = function (key1, file1, key2, file2, data) {
    return new FileComparer(key1, file1, key2, file2, data);
};
