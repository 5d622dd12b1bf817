// The blame view: a file's lines in blocks by the commit that last
// changed them. Uses the requests, the controller and the file views'
// line keys.
'use strict';

/** How many characters of a message line a blame block shows per line. */
var blame_chunk_size = 30;
/** How many digits of its commit's id a block shows; the tooltip has them all. */
var blame_key_size = 12;
/** How many blame blocks are built in one task (the first with the page, the rest a piece a frame). */
var blame_blocks_per_piece = 200;

/**
 * @constructor
 * @extends {ResultSet}
 * @param {BlameInfo} data
 */
function BlameShower(data) {
    this.data = data;
    /** How many ranges have their block on the page. */
    this.blocks_drawn = 0;
    this.line_index = 0;
    this.aligner = new FileAlign();
    this.orig_node = null;
    /** @type {NumberColumn} */
    this.numbers = new NumberColumn([]);
    this.highlighted = null;
    /** The line command drawing up to its line, the moves asked meanwhile waiting for it. */
    this.jump = new LineJump();
    var ranges = data.ranges || [];
    for (var i = 0; i < ranges.length; i++) {
        ranges[i].padd_string = this.split_cut_lines(ranges[i]);
        ranges[i].short_key = String(ranges[i].tag.key).substring(0, blame_key_size);
    }
    this.create_all_dom();
    this.render_all();
}
BlameShower.prototype = new ResultSet();
BlameShower.prototype.gui_descr = {
    compact_view: false,
    fetch_previous: false,
    context_size: false,
    syntax_toggle: false
};

/**
 * The block text after its key line: the author, then the message cut in
 * chunks, then filler, so that the block has as many lines as the range.
 * @param {BlameRangeSource} range
 * @return {string} markup, its texts escaped
 */
BlameShower.prototype.split_cut_lines = function (range) {
    var n = range.size - 1;
    var chunks = [];
    var lines = String(range.tag.message || '').split('\n');
    for (var l = 0; l < lines.length; l++) {
        var pieces = [];
        var parts = lines[l].split(/[\r\u2028\u2029]/);
        for (var p = 0; p < parts.length; p++) {
            for (var at = 0; at < parts[p].length; at += blame_chunk_size) {
                pieces.push(parts[p].substr(at, blame_chunk_size));
            }
        }
        if (pieces.length === 1) {
            chunks.push(pieces[0]);
        } else {
            for (var c = 0; c < pieces.length; c++) chunks.push(pieces[c] + ' ...');
        }
    }
    var text = '';
    if (n > 0) text += '\n(' + html_escape_all(String(range.tag.author)) + ')';
    var shown = 0;
    for (; shown < n - 1 && shown < chunks.length; shown++) text += '\n' + html_escape_all(chunks[shown]);
    for (; shown < n - 1; shown++) text += '\n&nbsp;';
    return text;
};

BlameShower.prototype.create_all_dom = function () {
    // The first blocks come with the page, the rest a piece a frame: a file
    // of thousands of ranges would otherwise build them all in one task.
    var ranges = this.data.ranges || [];
    var node = ich.blamefile($.extend({}, this.data, { ranges: ranges.slice(0, blame_blocks_per_piece) }));
    this.orig_node = node[0];
    this.blocks_drawn = Math.min(ranges.length, blame_blocks_per_piece);
    $('.container').append(node);
};

/** Draws the next piece of blocks in the next frame, until every range has its block. */
BlameShower.prototype.draw_next_blocks = function () {
    var self = this;
    var ranges = this.data.ranges || [];
    if (this.blocks_drawn >= ranges.length) return;
    window.requestAnimationFrame(function () {
        if (!self.orig_node.isConnected) return;
        var beg = self.blocks_drawn;
        var end = Math.min(ranges.length, beg + blame_blocks_per_piece);
        var markup = [];
        for (var i = beg; i < end; i++) markup.push(template_markup('blame_range', ranges[i]));
        self.orig_node.getElementsByClassName('blame_ranges')[0].insertAdjacentHTML('beforeend', markup.join(''));
        self.blocks_drawn = end;
        self.color_blocks(beg, end);
        self.draw_next_blocks();
    });
};

BlameShower.prototype.render_all = function () {
    this.jump.drop();
    var box = $(this.orig_node);
    var text = String(this.data.data || '').replace(/\r/g, '');
    this.numbers = DiffManipulator.generateFullHtml(this.data.filename, false, text, [],
        box.find('.line_number_column')[0], box.find('.syntax_highlighted')[0]);
    this.highlighted = null;
    this.set_backgrounds_colors();
};

/**
 * Colours the blocks of ranges beg to end by their age.
 * @param {number} beg
 * @param {number} end
 */
BlameShower.prototype.color_blocks = function (beg, end) {
    var blocks = this.orig_node.getElementsByClassName('blame_range');
    var ranges = this.data.ranges || [];
    var earliest = this.data.earliest;
    var span = this.data.latest - earliest;
    for (var i = beg; i < end && i < blocks.length && span !== 0 && i < ranges.length; i++) {
        var f = (ranges[i].tag.timestamp - earliest) / span;
        /** @type {Element} */ (blocks[i]).style.backgroundColor = color_lerp(blame_gradient.beg, blame_gradient.end, f);
    }
};

BlameShower.prototype.set_backgrounds_colors = function () {
    this.color_blocks(0, this.blocks_drawn);
    this.draw_next_blocks();
    // One listener for every block: a file of thousands of ranges binds
    // nothing per block.
    $(this.orig_node).on('mouseenter', '.blame_range', function () {
        $(this).addClass('blame_hover');
    }).on('mouseleave', '.blame_range', function () {
        $(this).removeClass('blame_hover');
    });
};

/** @param {number} line */
BlameShower.prototype.align_abs = function (line) {
    this.numbers.reach(line);
    var span = this.numbers.spans[line];
    if (!span) return;
    scroll_to_line(span, 20, { top: -150, left: -320 });
    $(this.highlighted).removeClass('highlighted_line');
    this.highlighted = span;
    $(span).addClass('highlighted_line');
};

/** @param {number} line @return {number} */
BlameShower.prototype.check_line = function (line) {
    return Math.max(0, Math.min(line, this.numbers.size() - 1));
};

BlameShower.prototype.move_line_down = function () {
    if (this.jump.defer(this.move_line_down.bind(this))) return this.line_index;
    this.numbers.reach(this.line_index + 1);
    this.line_index = FileAlign.move_line_down(this.line_index, this.numbers.spans);
    this.align_abs(this.line_index);
    return this.line_index;
};

BlameShower.prototype.move_line_up = function () {
    if (this.jump.defer(this.move_line_up.bind(this))) return this.line_index;
    this.line_index = FileAlign.move_line_up(this.line_index, this.numbers.spans);
    this.align_abs(this.line_index);
    return this.line_index;
};

BlameShower.prototype.send_message = function (msg) {
    var self = this;
    send_line_message(this, msg, function (line) {
        // A far line is drawn up to in pieces, and selected once it is there.
        var target = self.check_line(line);
        var jump = self.jump.begin();
        self.numbers.reach_then(target, function () {
            if (!self.jump.current(jump)) return;
            self.line_index = target;
            self.align_abs(target);
            self.jump.end(jump);
        });
    });
};

BlameShower.prototype.fetch_previous = fetch_previous_unavailable;

/** @param {BlameInfo} data */
BlameShower.create_from_data = function (data) {
    return new BlameShower(data);
};

/**
 * @param {string} key
 * @param {string} file
 * @param {function(BlameInfo)} f called with the reply, when it is one
 */
BlameShower.fetch = function (key, file, f) {
    get_json('/blame/' + request_path.enc(key) + '/' + request_path.segs(file),
        'Communication error with the server while fetching blame', record_reply(f));
};
