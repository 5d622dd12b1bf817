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

/** How far beyond the window rows and their diffs are drawn before they show. */
var near_view_pixels = 1200;
var near_view_margin = near_view_pixels + 'px';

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
 * Draws the line diff of a modification into its row.
 * @param {CommitTreeDiff} change
 * @param {Element} row
 * @return {number} the number of lines drawn
 */
function draw_modification_lines(change, row) {
    var highlighter = Hilitra.from_filename(false, change.name);
    var number_column = row.getElementsByClassName('line_number_column')[0];
    var line_column = row.getElementsByClassName('syntax_highlighted')[0];
    var numbers = document.createDocumentFragment();
    var lines = document.createDocumentFragment();
    var blocks = change.diff || [];
    var prev_end = -1;
    var count = 0;

    for (var b = 0; b < blocks.length; b++) {
        var block = blocks[b];
        var data = block.data || [];
        var element = document.createElement('div');
        element.className = block.way === '+' ? 'diff_addition' : block.way === '-' ? 'diff_deletion' : 'diff_context';
        if (element.className === 'diff_context' && block.dest_idx !== prev_end) highlighter.reset_context();
        highlighter.set_current_line_number(block.dest_idx + 1);
        prev_end = block.dest_idx + data.length;

        var detailed = block.sub && block.sub.length > 0;
        for (var l = 0; l < data.length; l++) {
            if (detailed) highlighter.setPositionHighlight(code_point_ranges_to_utf16(data[l], block.sub[l] || []));
            var nodes = highlighter.colorLine(data[l] + '\n');
            if (detailed) highlighter.setPositionHighlight([]);

            var number = document.createElement('span');
            number.className = 'syntax_line_number';
            number.appendChild(document.createTextNode(String(highlighter.current_line - 1)));
            numbers.appendChild(number);
            numbers.appendChild(document.createTextNode('\n'));
            for (var n = 0; n < nodes.length; n++) element.appendChild(nodes[n]);
        }
        count += data.length;
        lines.appendChild(element);

        if (b + 1 < blocks.length && block.dest_idx + block.size < blocks[b + 1].dest_idx) {
            numbers.appendChild(document.createTextNode('...\n'));
            lines.appendChild(document.createTextNode('...\n'));
        }
    }
    number_column.appendChild(numbers);
    line_column.appendChild(lines);
    return count;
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
    // Whether each row's lines are drawn; rows far from the window wait
    // until they come near it (or a key moves to them).
    /** @type {Array.<boolean>} */
    this.lines_drawn = [];
    /** @type {?IntersectionObserver} watches the rows whose lines wait */
    this.row_watcher = null;
    /** @type {?IntersectionObserver} watches the last row drawn, while rows wait */
    this.end_watcher = null;
    this.rows_scheduled = false;
    /** @type {Array.<number>} rows near the window whose lines wait */
    this.near_rows = [];
    this.near_drawing = false;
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
    this.row_watcher = new IntersectionObserver(function (entries) {
        self.note_near_rows(entries);
    }, { rootMargin: near_view_margin });
    this.end_watcher = new IntersectionObserver(function (entries) {
        var entry = entries[entries.length - 1];
        var rect = entry.boundingClientRect;
        if (!entry.target.isConnected || (!rect.width && !rect.height)) return;
        if (rect.top < window.innerHeight + near_view_pixels) self.draw_next_rows();
    }, { rootMargin: near_view_pixels + 'px 100000px' });
    this.draw_rows(first_screen_rows);
    if (this.diff_nodes.length) $(this.diff_nodes[0]).addClass(sub_focus);
    var lines = 0;
    for (var i = 0; i < this.diff_nodes.length && lines < first_screen_lines; i++) lines += this.draw_lines(i);
};

/**
 * The next piece of rows, in the next frame: the last row drawn has come
 * near the bottom of the window (or the window has passed it).
 */
Commit.prototype.draw_next_rows = function () {
    var self = this;
    var watcher = this.end_watcher;
    if (this.rows_scheduled) return;
    this.rows_scheduled = true;
    window.requestAnimationFrame(function () {
        self.rows_scheduled = false;
        if (self.end_watcher === watcher && watcher) self.draw_rows(rows_per_piece);
    });
};

Commit.prototype.render_compact = function () {
    this.stop_drawing();
    this.diff_nodes = [];
};

/** Forgets the rows of the previous drawing, drawn or waiting. */
Commit.prototype.stop_drawing = function () {
    if (this.row_watcher) this.row_watcher.disconnect();
    if (this.end_watcher) this.end_watcher.disconnect();
    this.row_watcher = null;
    this.end_watcher = null;
    this.lines_drawn = [];
    this.near_rows = [];
};

/**
 * Draws the next count file rows (without their lines), in one insertion;
 * the rows whose lines wait are watched for coming near the window.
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
        var render = kind_formater[change.kind] || commit_file_markup;
        markup.push('<tr><td>' + render(change) + '</td></tr>');
        paths.push(change.name);
    }
    var drawn = template_rows(markup.join(''), paths, function (tr) {
        return tr.firstElementChild.firstElementChild;
    });
    for (var k = 0; k < drawn.rows.length; k++) {
        var row = drawn.rows[k];
        this.diff_nodes.push(row);
        if (this.lines_wait(beg + k)) {
            $.data(row, 'commit_row', beg + k);
            this.row_watcher.observe(/** @type {!Element} */ (row));
        }
    }
    this.row_table.appendChild(drawn.fragment);
    this.end_watcher.disconnect();
    if (end < this.file_changes.length) this.end_watcher.observe(/** @type {!Element} */ (this.diff_nodes[end - 1]));
};

/** @param {number} last draws the rows up to row last, if they are not yet */
Commit.prototype.draw_rows_through = function (last) {
    if (this.end_watcher && last >= this.diff_nodes.length) this.draw_rows(last + 1 - this.diff_nodes.length);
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
    if (this.row_watcher) this.row_watcher.unobserve(/** @type {!Element} */ (this.diff_nodes[i]));
    return draw_modification_lines(this.file_changes[i], this.diff_nodes[i]);
};

/** Draws every row up to row last with its lines, so that what a key scrolls to stands where it stays. */
Commit.prototype.draw_lines_through = function (last) {
    this.draw_rows_through(last);
    for (var i = 0; i <= last && i < this.diff_nodes.length; i++) this.draw_lines(i);
};

/**
 * Keeps the list of rows near the window whose lines wait, and draws
 * them a few per frame.
 * @param {Array.<IntersectionObserverEntry>} entries
 */
Commit.prototype.note_near_rows = function (entries) {
    for (var e = 0; e < entries.length; e++) {
        var row = Number($.data(entries[e].target, 'commit_row'));
        var at = this.near_rows.indexOf(row);
        if (entries[e].isIntersecting && at < 0) this.near_rows.push(row);
        if (!entries[e].isIntersecting && at >= 0) this.near_rows.splice(at, 1);
    }
    this.draw_near_rows();
};

/** Draws the waiting rows near the window, top first, between frames. */
Commit.prototype.draw_near_rows = function () {
    var self = this;
    if (this.near_drawing) return;
    this.near_drawing = true;
    run_between_frames(function () {
        self.near_rows.sort(function (a, b) { return a - b; });
        var row = self.near_rows.shift();
        if (row === undefined || !self.row_watcher) {
            self.near_drawing = false;
            return false;
        }
        self.draw_lines(row);
        return true;
    });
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
