// One commit box: its header, its file rows and their diffs, drawn from a
// commit reply, rows and diffs as they come near the window (its tree is in
// commit_tree.js). Uses the records, the helpers, the controller and the
// diff range rendering (at run time).
'use strict';

/**
 * The server counts "sub" ranges in code points, the highlighter in UTF-16
 * units: convert so that a character outside the BMP is marked whole.
 * @param {string} line
 * @param {Array.<{beg: number, end: number}>} ranges
 * @return {Array.<{beg: number, end: number}>}
 */
function code_point_ranges_to_utf16(line, ranges) {
    var units = [0];
    for (var i = 0; i < line.length; i++) {
        var code = line.charCodeAt(i);
        var pair = code >= 0xd800 && code <= 0xdbff && i + 1 < line.length &&
            (line.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
        if (pair) i++;
        units.push(i + 1);
    }
    function at(cp) {
        return units[Math.max(0, Math.min(cp, units.length - 1))];
    }
    return $.map(ranges, function (r) {
        return { beg: at(r.beg), end: at(r.end) };
    });
}

/**
 * The template engine drops every empty line of what it renders, so a value
 * holding two line feeds in a row comes out changed. The attributes and
 * hidden texts that carry a file path are set again from the path itself.
 * @param {jQuery} node
 * @param {string} file_path
 * @return {jQuery} node
 */
function keep_exact_path(node, file_path) {
    node.find('[data-file]').attr('data-file', file_path);
    node.find('.file_widget .path').text(file_path);
    return node;
}

/** How many diff lines a box draws at once: about a screenful. */
var first_screen_lines = 100;

/** How many file rows a box draws at once, and then per piece. */
var first_screen_rows = 60;
var rows_per_piece = 100;

/**
 * The height of a file row without its lines, in pixels, in the table and
 * inside its frame: guesses until a box has measured its first row. A row
 * away from the window is not laid out (see the style sheet) and is taken
 * to be as tall as its guess says until it has been.
 */
var row_height_estimate = 58;
var row_inner_height_estimate = 32;

var kind_formater = {};

// The renderers give markup, so that a box joins the rows of thousands of
// changes and inserts them at once; a modification's lines come later
// (draw_modification_lines).
function commit_file_markup(change) {
    return template_markup('commit_file', change);
}
kind_formater[Project.DiffKind.KIND_ADDITION] = commit_file_markup;
kind_formater[Project.DiffKind.KIND_DELETION] = commit_file_markup;
kind_formater[Project.DiffKind.KIND_MODIFICATION] = function (change) {
    return template_markup('commit_file_modification_detailed', change);
};

/**
 * The nodes of markup made from rows of the templates, each given back its
 * exact path where the template engine could have changed it (a path
 * holding a line feed, see keep_exact_path).
 * @param {string} markup
 * @param {Array.<string>} paths the path of each top-level node, in order
 * @param {function(Element): Element} row_of the row node inside a top-level node
 * @return {{fragment: !DocumentFragment, rows: Array.<Element>}}
 */
function template_rows(markup, paths, row_of) {
    var fragment = markup_fragment(markup);
    var rows = [];
    var i = 0;
    for (var node = fragment.firstElementChild; node; node = node.nextElementSibling, i++) {
        var row = row_of(node);
        if (paths[i].indexOf('\n') >= 0) keep_exact_path($(row), paths[i]);
        rows.push(row);
    }
    return { fragment: fragment, rows: rows };
}

/**
 * @param {CommitTreeDiff} change
 * @return {string} why a modification listed without lines has none, if
 *     the server left them out for its size; '' otherwise
 */
function too_large_text(change) {
    return change.too_large > 0 ? 'too large to show (' + change.too_large + ' bytes)' : '';
}

/**
 * @param {CommitTreeDiff} change
 * @return {number} how many rows (lines and gaps) the line diff of a
 *     modification draws, 0 for a change without
 */
function modification_line_rows(change) {
    if (change.kind !== Project.DiffKind.KIND_MODIFICATION || change.binary) return 0;
    var blocks = change.diff || [];
    var rows = 0;
    for (var b = 0; b < blocks.length; b++) {
        rows += (blocks[b].data || []).length;
        if (b + 1 < blocks.length && blocks[b].dest_idx + blocks[b].size < blocks[b + 1].dest_idx) rows += 1;
    }
    return rows;
}

/**
 * Draws the line diff of a modification into its row: its blocks planned
 * as a line drawing, drawn whole.
 * @param {CommitTreeDiff} change
 * @param {Element} row
 * @return {number} the number of lines drawn
 */
function draw_modification_lines(change, row) {
    var lines = [];
    var drawing = new LineDrawing(Hilitra.from_filename(false, change.name), lines);
    var blocks = change.diff || [];
    var prev_end = -1;
    for (var b = 0; b < blocks.length; b++) {
        var block = blocks[b];
        var data = block.data || [];
        var element = document.createElement('div');
        element.className = block.way === '+' ? 'diff_addition' : block.way === '-' ? 'diff_deletion' : 'diff_context';
        if (element.className === 'diff_context' && block.dest_idx !== prev_end) drawing.plan_reset();
        drawing.plan_number(block.dest_idx + 1);
        prev_end = block.dest_idx + data.length;
        drawing.plan_wrapper(element);
        var detailed = block.sub && block.sub.length > 0;
        var cuts = block.cut || [];
        var next_cut = 0;
        for (var l = 0; l < data.length; l++) {
            lines.push(data[l]);
            if (detailed) {
                drawing.plan_marked_line(lines.length - 1, element, code_point_ranges_to_utf16(data[l], block.sub[l] || []));
            } else {
                drawing.plan_line(lines.length - 1, element);
            }
            if (next_cut < cuts.length && cuts[next_cut].line === l) drawing.plan_cut(cuts[next_cut++].bytes);
        }
        if (b + 1 < blocks.length && block.dest_idx + block.size < blocks[b + 1].dest_idx) drawing.plan_gap();
    }
    return drawing.draw_whole(row.getElementsByClassName('line_number_column')[0],
                              row.getElementsByClassName('syntax_highlighted')[0]);
}

/**
 * One commit record drawn as a box.
 * @constructor
 * @param {string} key the record's key
 * @param {CommitDetail} data
 * @param {boolean=} off_page the box is built for a page that is gone:
 *     leave the toolbar alone
 * @param {string=} label what the box's key chip shows, if not its key
 */
function Commit(key, data, off_page, label) {
    this.key = key === null_ref ? display_null_ref : key;
    this.label = label || this.key;
    this.is_key_real = key !== null_ref;
    this.commit_date = timestamp_to_string(data.timestamp);
    this.parents_sha = data.parents_sha || [];
    // The tree the file search looks in: the commit's own, or for the
    // working copy the commit it is compared with; none for a comparison of
    // two revisions.
    this.tree_key = this.is_key_real ? key : this.parents_sha.length ? this.parents_sha[0].key : null;
    this.author = data.author;
    this.message = data.message || '';

    var lines = this.message.split('\n');
    var first = 0;
    while (first < lines.length && lines[first] === '') first++;
    this.head_message = first < lines.length ? html_encodize(lines[first]) : '';
    this.sub_message = first < lines.length ?
        html_encodize(lines.slice(first + 1).join('\n')).replace(/\n/g, '<br/>') : '';
    this.split_message = html_encodize(this.message).replace(/\n/g, '<br/>');

    this.file_changes = data.file_changes || [];
    this.orig_node = null;
    this.diff_nodes = [];
    // The plan of the drawing: the rows its lines take in each file row,
    // and how many of them the rows still to draw take. Rows far from the
    // window wait until they come near it (or a key moves to them), and so
    // do a drawn row's lines, a placeholder of their height meanwhile.
    /** @type {Array.<number>} */
    this.line_rows = [];
    this.line_rows_total = 0;
    this.line_rows_to_come = 0;
    this.rows_measured = false;
    /** @type {?Element} the first row, waited on to be laid out to be measured */
    this.row_to_measure = null;
    // The height of a line of this box's diffs: the page's guess until
    // the box has measured its first row's lines.
    this.line_height = line_height_estimate;
    this.line_height_measured = false;
    /** @type {Array.<boolean>} whether each row's lines are drawn */
    this.lines_drawn = [];
    /** @type {?NearWindowWatcher} watches the spacer and the rows whose lines wait */
    this.watcher = null;
    /** @type {?ToComeSpacer} stands for the rows still to draw, below the table */
    this.spacer = null;
    /** @type {Element} the table the rows go into */
    this.row_table = null;
    this.focused_diff = 0;
    this.tree = null;
    this.tree_fetched = false;
    this.tree_opened = false;
    // Callbacks of the tree request under way, if one is.
    this.tree_waiters = null;

    if (!off_page) this.show_parent_buttons();
}

Commit.prototype.show_parent_buttons = function () {
    var tooltips = $.map(this.parents_sha, function (p) {
        return [p.key + ' : ' + p.message];
    });
    Project.state.set_previous_button_count(this.parents_sha.length, tooltips);
};

Commit.prototype.template_data = function () {
    return {
        key: this.label,
        commit_date: this.commit_date,
        message: this.message,
        head_message: this.head_message,
        sub_message: this.sub_message,
        split_message: this.split_message,
        author: this.author,
        is_key_real: this.is_key_real
    };
};

Commit.prototype.create_dom = function () {
    var full = Project.state.active_view_mode() === Project.ViewMode.VIEW_FULL;
    this.orig_node = (full ? ich.commit_detailed(this.template_data()) : ich.commit_compact(this.template_data()))[0];
    // The engine drops the message's empty lines (see keep_exact_path).
    $(this.orig_node).find('h4').attr('title', this.message);
    this.tree_opened = false;
    return this.orig_node;
};

Commit.prototype.render = function () {
    if (Project.state.active_view_mode() === Project.ViewMode.VIEW_FULL) {
        this.render_full();
    } else {
        this.render_compact();
    }
};

Commit.prototype.render_full = function () {
    var self = this;
    this.stop_drawing();
    this.diff_nodes = [];
    this.focused_diff = 0;
    this.row_table = $(this.orig_node).find('.commit_content')[0];
    make_draggable_elems(this.orig_node);
    this.line_rows = $.map(this.file_changes, function (change) { return [modification_line_rows(change)]; });
    this.line_rows_total = 0;
    for (var r = 0; r < this.line_rows.length; r++) this.line_rows_total += this.line_rows[r];
    this.line_rows_to_come = this.line_rows_total;
    this.spacer = new ToComeSpacer('div');
    this.row_table.parentNode.insertBefore(this.spacer.node, this.row_table.nextSibling);
    var watcher = new NearWindowWatcher(function (near, frame) {
        self.draw_near(near, frame);
    });
    this.watcher = watcher;
    // Measured once the first rows are laid out, before the frame is painted.
    window.requestAnimationFrame(function () {
        if (self.watcher === watcher) self.measure_rows();
    });
    this.draw_rows(first_screen_rows);
    if (this.diff_nodes.length) $(this.diff_nodes[0]).addClass(sub_focus);
    var lines = 0;
    for (var i = 0; i < this.diff_nodes.length && lines < first_screen_lines; i++) lines += this.draw_lines(i);
    this.size_spacer();
};

/**
 * Takes the changes added at the end of its list: their rows are drawn as
 * the first ones are, those the first screen holds at once, the rest as
 * they come near the window.
 * @param {number} count how many changes were added
 * @param {boolean} shown whether the box is on the page shown
 */
Commit.prototype.more_changes = function (count, shown) {
    var from = this.file_changes.length - count;
    for (var i = from; i < this.file_changes.length; i++) {
        var rows = modification_line_rows(this.file_changes[i]);
        this.line_rows.push(rows);
        this.line_rows_total += rows;
        this.line_rows_to_come += rows;
    }
    if (!shown || !this.watcher) return;
    if (!this.spacer) {
        this.spacer = new ToComeSpacer('div');
        this.row_table.parentNode.insertBefore(this.spacer.node, this.row_table.nextSibling);
    }
    var first = this.diff_nodes.length === 0;
    if (this.diff_nodes.length < first_screen_rows) this.draw_rows(first_screen_rows - this.diff_nodes.length);
    if (first && this.diff_nodes.length) $(this.diff_nodes[0]).addClass(sub_focus);
    this.size_spacer();
};

Commit.prototype.render_compact = function () {
    this.stop_drawing();
    this.diff_nodes = [];
};

/** Forgets the rows of the previous drawing, drawn or waiting. */
Commit.prototype.stop_drawing = function () {
    if (this.watcher) this.watcher.stop();
    this.watcher = null;
    if (this.spacer) this.spacer.remove();
    this.spacer = null;
    this.lines_drawn = [];
};

/** Sizes the spacer for the rows still to draw and watches it, or drops it once every row is drawn. */
Commit.prototype.size_spacer = function () {
    if (!this.spacer) return;
    var left = this.file_changes.length - this.diff_nodes.length;
    if (!left) {
        this.spacer.remove();
        this.spacer = null;
        return;
    }
    this.spacer.set_height(left * row_height_estimate + this.line_rows_to_come * this.line_height);
    this.watcher.watch(this.spacer.node);
};

/**
 * Draws, within what the frame's budget has left (shared with every other
 * drawing of the page), what has come near the window: the rows the
 * window reaches below the drawn ones, then the lines of the drawn rows
 * near it, top first. What the budget leaves is watched again.
 * @param {Array.<Element>} near
 * @param {number} frame the frame's time
 */
Commit.prototype.draw_near = function (near, frame) {
    var self = this;
    this.measure_rows();
    if (!frame_budget.open(frame)) {
        for (var w = 0; w < near.length; w++) this.watcher.watch(near[w]);
        return;
    }
    var rows = [];
    var spacer_near = false;
    for (var n = 0; n < near.length; n++) {
        if (this.spacer && near[n] === this.spacer.node) {
            spacer_near = true;
        } else {
            rows.push(Number($.data(near[n], 'commit_row')));
        }
    }
    keeping_page_end(function () {
        if (spacer_near) {
            self.correct_row_height();
            var wanted = self.spacer.wanted();
            var reach = 0;
            var until = self.diff_nodes.length;
            while (until < self.file_changes.length && reach < wanted) {
                reach += row_height_estimate + self.line_rows[until] * self.line_height;
                until += 1;
            }
            // A row without its lines costs about a line to draw.
            while (self.diff_nodes.length < until && frame_budget.left() > 0) {
                var before = self.diff_nodes.length;
                self.draw_rows(Math.min(rows_per_piece, frame_budget.left()));
                frame_budget.spend(self.diff_nodes.length - before);
            }
            self.size_spacer();
        }
        rows.sort(function (a, b) { return a - b; });
        for (var i = 0; i < rows.length; i++) {
            if (frame_budget.left() > 0) {
                frame_budget.spend(self.draw_lines(rows[i]));
            } else if (self.lines_wait(rows[i])) {
                self.watcher.watch(self.diff_nodes[rows[i]]);
            }
        }
    });
};

/**
 * Corrects the box's guess of a line's height (measure_line_height), the
 * guess of a row's inner height from the first row, which the page has laid
 * out (it opens in the window, and a row keeps the size it was last laid
 * out with), and of a row's height in the table from the rows drawn.
 */
Commit.prototype.measure_rows = function () {
    var self = this;
    this.measure_line_height();
    var row = this.diff_nodes[0];
    if (this.rows_measured || !row) return;
    // Until the browser has laid the row out it stands at its guessed
    // height, which would only be measured back, off by as much as the
    // guess of its lines was: it is measured once it is laid out.
    if (!row.firstElementChild.checkVisibility({ contentVisibilityAuto: true })) {
        if (this.row_to_measure !== row) {
            this.row_to_measure = row;
            var watcher = this.watcher;
            row.addEventListener('contentvisibilityautostatechange', function (event) {
                if (!event.skipped && self.watcher === watcher) self.measure_rows();
            });
        }
        return;
    }
    this.rows_measured = true;
    var numbers = row.getElementsByClassName('line_number_column')[0];
    var lines = numbers ? numbers.getBoundingClientRect().height : 0;
    var frame = window.getComputedStyle(row);
    var inner = row.getBoundingClientRect().height - lines - parseFloat(frame.paddingTop) -
        parseFloat(frame.paddingBottom) - parseFloat(frame.borderTopWidth) - parseFloat(frame.borderBottomWidth);
    if (inner > 0) row_inner_height_estimate = inner;
    if (this.spacer) this.correct_row_height();
    this.size_spacer();
};

/**
 * Measures the height of this box's lines from the first row of the first
 * screen whose lines are drawn (the first rows may have none: an addition,
 * a binary file), once.
 */
Commit.prototype.measure_line_height = function () {
    if (this.line_height_measured) return;
    for (var i = 0; i < this.diff_nodes.length && i < first_screen_rows; i++) {
        if (!this.lines_drawn[i] || !this.line_rows[i]) continue;
        var numbers = this.diff_nodes[i].getElementsByClassName('line_number_column')[0];
        var height = numbers ? numbers.getBoundingClientRect().height : 0;
        if (height > 0) {
            this.line_height = height / this.line_rows[i];
            this.line_height_measured = true;
            if (this.rows_measured) this.size_spacer();
        }
        return;
    }
};

/** Corrects the guess of a row's height from the height of the rows drawn. */
Commit.prototype.correct_row_height = function () {
    var drawn = this.diff_nodes.length;
    var line_rows = this.line_rows_total - this.line_rows_to_come;
    var height = this.spacer.row_height(this.row_table, 1) - line_rows * this.line_height;
    if (drawn && height > 0) row_height_estimate = height / drawn;
};

/**
 * Draws the next count file rows (without their lines), in one insertion;
 * the rows whose lines wait are watched for coming near the window, a
 * placeholder of their lines' height in their number column.
 * @param {number} count
 */
Commit.prototype.draw_rows = function (count) {
    var beg = this.diff_nodes.length;
    var end = Math.min(this.file_changes.length, beg + count);
    if (beg >= end) return;
    var markup = [];
    var paths = [];
    for (var i = beg; i < end; i++) {
        var change = this.file_changes[i];
        change.key = this.key;
        change.full_path = change.name;
        // The working copy has no commit to blame, nor has a binary file lines.
        change.blameable = this.is_key_real && !change.binary;
        change.too_large_text = too_large_text(change);
        var render = kind_formater[change.kind] || commit_file_markup;
        markup.push('<tr><td>' + render(change) + '</td></tr>');
        paths.push(change.name);
        this.line_rows_to_come -= this.line_rows[i];
    }
    var drawn = template_rows(markup.join(''), paths, function (tr) {
        return tr.firstElementChild.firstElementChild;
    });
    for (var k = 0; k < drawn.rows.length; k++) {
        var row = drawn.rows[k];
        var lines = this.line_rows[beg + k] * this.line_height;
        this.diff_nodes.push(row);
        row.style.setProperty('contain-intrinsic-height', 'auto ' + Math.round(row_inner_height_estimate + lines) + 'px');
        if (this.lines_wait(beg + k)) {
            $.data(row, 'commit_row', beg + k);
            var numbers = row.getElementsByClassName('line_number_column')[0];
            if (numbers) numbers.style.height = Math.round(lines) + 'px';
            this.watcher.watch(row);
        }
    }
    this.row_table.appendChild(drawn.fragment);
};

/** @param {number} last draws the rows up to row last, if they are not yet */
Commit.prototype.draw_rows_through = function (last) {
    if (this.watcher && last >= this.diff_nodes.length) {
        this.draw_rows(last + 1 - this.diff_nodes.length);
        this.size_spacer();
    }
};

/** @param {number} i @return {boolean} whether row i has lines still to draw */
Commit.prototype.lines_wait = function (i) {
    var change = this.file_changes[i];
    return !this.lines_drawn[i] && i < this.diff_nodes.length &&
        change.kind === Project.DiffKind.KIND_MODIFICATION && !change.binary;
};

/** @param {number} i @return {number} the lines drawn into row i */
Commit.prototype.draw_lines = function (i) {
    if (!this.lines_wait(i)) return 0;
    this.lines_drawn[i] = true;
    var row = this.diff_nodes[i];
    if (this.watcher) this.watcher.forget(row);
    var numbers = row.getElementsByClassName('line_number_column')[0];
    if (numbers) numbers.style.height = '';
    return draw_modification_lines(this.file_changes[i], row);
};

/** Draws every row up to row last with its lines, so that what a key scrolls to stands where it stays. */
Commit.prototype.draw_lines_through = function (last) {
    this.draw_rows_through(last);
    for (var i = 0; i <= last && i < this.diff_nodes.length; i++) this.draw_lines(i);
};

Commit.prototype.post_insert = function () {
    if (Project.state.active_view_mode() !== Project.ViewMode.VIEW_FULL || !this.tree_fetched) return;
    var area = $(this.orig_node).find('.commit_tree');
    this.render_tree(area[0], 0, '', /** @type {CommitTreeDiff} */ (this.tree));
    this.tree_opened = false;
    area.slideUp(400);
};

function scroll_to_row(node) {
    $.scrollTo(node, 300, { offset: Project.state.chrome_scroll_offset() });
}

Commit.prototype.send_message = function (msg) {
    var rows = this.diff_nodes;
    switch (msg.action) {
    case Project.GuiMessage.MOVE_UP:
        if (this.focused_diff === 0 || !rows.length) {
            scroll_to_row(this.orig_node);
        } else {
            $(rows[this.focused_diff]).removeClass(sub_focus);
            this.focused_diff -= 1;
            $(rows[this.focused_diff]).addClass(sub_focus);
            this.draw_lines_through(this.focused_diff);
            scroll_to_row(rows[this.focused_diff]);
        }
        break;
    case Project.GuiMessage.MOVE_DOWN:
        if (!rows.length || this.focused_diff >= this.file_changes.length - 1) return;
        this.draw_lines_through(this.focused_diff + 1);
        $(rows[this.focused_diff]).removeClass(sub_focus);
        this.focused_diff += 1;
        $(rows[this.focused_diff]).addClass(sub_focus);
        scroll_to_row(rows[this.focused_diff]);
        break;
    case Project.GuiMessage.MOVE_INNER:
        var change = this.file_changes[this.focused_diff];
        if (change) Project.state.switch_file(change.name, change.hash, this.key);
        break;
    default:
        explain_unavailable_key(msg);
        break;
    }
};
