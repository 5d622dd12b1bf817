// One commit box: its header, its file rows and their diffs, drawn from
// a commit reply. Uses the records, the helpers, the controller and the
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

var kind_formater = {};

function render_commit_file(change) {
    return keep_exact_path(ich.commit_file(change), change.name)[0];
}
kind_formater[Project.DiffKind.KIND_ADDITION] = render_commit_file;
kind_formater[Project.DiffKind.KIND_DELETION] = render_commit_file;

kind_formater[Project.DiffKind.KIND_MODIFICATION] = function (change) {
    var highlighter = Hilitra.from_filename(false, change.name);
    var row = keep_exact_path(ich.commit_file_modification_detailed(change), change.name)[0];
    if (change.binary) return row;

    var numbers = $(row).find('.line_number_column')[0];
    var lines = $(row).find('.syntax_highlighted')[0];
    var blocks = change.diff || [];
    var prev_end = -1;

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
        lines.appendChild(element);

        if (b + 1 < blocks.length && block.dest_idx + block.size < blocks[b + 1].dest_idx) {
            numbers.appendChild(document.createTextNode('...\n'));
            lines.appendChild(document.createTextNode('...\n'));
        }
    }
    return row;
};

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
    this.diff_nodes = [];
    this.focused_diff = 0;
    var table = $(this.orig_node).find('.commit_content')[0];
    for (var i = 0; i < this.file_changes.length; i++) {
        var change = this.file_changes[i];
        change.key = this.key;
        change.full_path = change.name;
        // The working copy has no commit to blame, nor has a binary file lines.
        change.blameable = this.is_key_real && !change.binary;
        var render = kind_formater[change.kind] || render_commit_file;
        var node = render(change);
        var cell = document.createElement('td');
        var row = document.createElement('tr');
        cell.appendChild(node);
        row.appendChild(cell);
        table.appendChild(row);
        this.diff_nodes.push(node);
    }
    make_draggable_elems(this.orig_node);
    if (this.diff_nodes.length) $(this.diff_nodes[0]).addClass(sub_focus);
};

Commit.prototype.render_compact = function () {
    this.diff_nodes = [];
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
            scroll_to_row(rows[this.focused_diff]);
        }
        break;
    case Project.GuiMessage.MOVE_DOWN:
        if (!rows.length || this.focused_diff >= rows.length - 1) return;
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
        break;
    }
};

/** Gives every element of the stored tree its key and full path. */
Commit.prototype.label_tree = function () {
    var key = String(this.tree_key);
    this.tree.key = key;
    this.tree.full_path = this.tree.name;
    var stack = [this.tree];
    while (stack.length) {
        var parent = stack.pop();
        var children = parent.children || [];
        for (var i = 0; i < children.length; i++) {
            children[i].key = key;
            children[i].full_path = parent.full_path + '/' + children[i].name;
            stack.push(children[i]);
        }
    }
};

function tree_indicator(opened) {
    return opened ? '\u25b2' : '\u25bc';
}

/**
 * Draws a tree element and what lies below it into node.
 * @param {Element} node
 * @param {number} depth
 * @param {string} parent_path
 * @param {CommitTreeDiff} elem
 */
Commit.prototype.render_tree = function (node, depth, parent_path, elem) {
    var key = String(this.tree_key);
    // An explicit stack: trees may be deep, and each entry remembers where
    // its page node goes.
    var stack = [{ elem: elem, into: node, depth: depth, parent_path: parent_path }];
    while (stack.length) {
        var item = stack.pop();
        var e = item.elem;
        e.key = key;
        e.full_path = item.depth === 0 ? e.name : item.parent_path + '/' + e.name;
        var children = e.children || [];
        var pending = [];
        if (children.length && item.depth === 0) {
            for (var i = 0; i < children.length; i++) {
                pending.push({ elem: children[i], into: item.into, depth: 1, parent_path: e.full_path });
            }
        } else if (children.length) {
            var folder = ich.tree_folder(e);
            var box = folder.find('.children');
            var title = folder.find('.node_name');
            item.into.appendChild(folder[0]);
            box.hide();
            title.on('click', (function (box, button) {
                return function (event) {
                    event.stopPropagation();
                    var opening = !box.is(':visible');
                    box.slideToggle(400);
                    button.text(tree_indicator(opening));
                };
            })(box, title.find('.button')));
            for (var j = 0; j < children.length; j++) {
                pending.push({ elem: children[j], into: box[0], depth: item.depth + 1, parent_path: e.full_path });
            }
        } else {
            var leaf = keep_exact_path(ich.tree_elem(e), e.full_path);
            make_draggable_elems(leaf);
            item.into.appendChild(leaf[0]);
        }
        // Reversed so that the pops come in reply order.
        for (var k = pending.length - 1; k >= 0; k--) stack.push(pending[k]);
    }
};

/**
 * Fetches the tree once and draws it closed; callback runs when it first
 * arrives. Once fetched, opens or closes it instead. One request at a time:
 * asks made while it is under way wait for its reply.
 * @param {function()} callback
 */
Commit.prototype.fetch_tree_raw = function (callback) {
    var self = this;
    if (this.tree_fetched) {
        var area = $(this.orig_node).find('.commit_tree');
        area.slideToggle(400);
        this.tree_opened = !this.tree_opened;
        $(this.orig_node).find('.btn_indicator').text(tree_indicator(this.tree_opened));
        return;
    }
    if (this.tree_waiters) {
        this.tree_waiters.push(callback);
        return;
    }
    if (this.tree_key === null) return;
    this.tree_waiters = [callback];
    get_json('/ask_commit_tree/' + this.tree_key,
        'Communication error with the server while fetching commit tree',
        function (tree) {
            self.tree = tree;
            self.tree_fetched = true;
            self.label_tree();
            var area = $(self.orig_node).find('.commit_tree');
            if (area.length) {
                remove_children(area[0]);
                self.render_tree(area[0], 0, '', tree);
                area.slideUp(400);
            }
            self.tree_opened = false;
            var waiters = self.tree_waiters;
            self.tree_waiters = null;
            for (var i = 0; i < waiters.length; i++) waiters[i]();
        },
        function () {
            if (!self.tree_fetched) self.tree_waiters = null;
        });
};

Commit.prototype.fetch_tree = function () {
    var self = this;
    this.fetch_tree_raw(function () {
        self.tree_opened = true;
        $(self.orig_node).find('.commit_tree').slideDown(400);
        $(self.orig_node).find('.btn_indicator').text(tree_indicator(true));
    });
};

/**
 * @param {RegExp} regexp
 * @return {Array.<CommitTreeDiff>} the leaves whose full path matches
 */
Commit.prototype.find_matching_file_list = function (regexp) {
    var found = [];
    if (!this.tree) return found;
    var stack = [this.tree];
    while (stack.length) {
        var e = stack.pop();
        var children = e.children || [];
        if (children.length) {
            for (var i = children.length - 1; i >= 0; i--) stack.push(children[i]);
        } else if (regexp.test(e.full_path)) {
            found.push(e);
        }
    }
    return found;
};

/**
 * @param {RegExp} regexp
 * @param {function(Array.<CommitTreeDiff>)} callback
 */
Commit.prototype.find_matching_files = function (regexp, callback) {
    var self = this;
    if (this.tree_fetched) {
        callback(this.find_matching_file_list(regexp));
    } else {
        this.fetch_tree_raw(function () {
            callback(self.find_matching_file_list(regexp));
        });
    }
};
