// The browser client: views of commits, files, blame and comparisons, a
// controller that stacks them behind a breadcrumb, keyboard shortcuts and
// two drop zones. Every reply comes as JSON from the program that serves
// this page; every view is built from the page's templates.
//
// Repository text (names, messages, paths) is data: it reaches the page
// through the templates' escaping or as text nodes, reaches handlers
// through data-* attributes read back with getAttribute, and never goes
// into a selector, into .html() or into a script.
'use strict';

////////////////////////////////////////////////////////////////////////////
// Constants and enums
////////////////////////////////////////////////////////////////////////////

/** @typedef {string} */
var ref;

/** @const {string} The key that stands for no commit. */
var null_ref = '0000000000000000000000000000000000000000';
/** @const {string} What the page shows in place of null_ref. */
var display_null_ref = 'Working directory';
/** @const {string} What a request sends to mean the working directory. */
var working_dir_request_token = '__WORKING_DIR__';
/** @const {string} */
var sub_focus = 'focused_diff';
/** @const {string} */
var global_focus = 'focused_commit';
/** @const */
var blame_gradient = {
    beg: { r: 0x00, g: 0x00, b: 0x00 },
    end: { r: 0x80, g: 0x80, b: 0x80 }
};

var Project = {};

/** @enum {number} */
Project.ViewMode = {
    VIEW_FULL: 1,
    VIEW_COMPACT: 0
};

/** @enum {string} */
Project.DiffChar = {
    DIFF_ADD: '+',
    DIFF_DEL: '-',
    DIFF_DELADD: '~',
    DIFF_ADDDEL: '!'
};

/** @enum {string} */
Project.DiffKind = {
    KIND_MODIFICATION: 'modification',
    KIND_ADDITION: 'addition',
    KIND_DELETION: 'deletion'
};

/** @enum {number} */
Project.GuiMessage = {
    FETCH_TREE: 0,
    FETCH_DETAIL: 1,
    MOVE_LEFT: 2,
    MOVE_RIGHT: 3,
    MOVE_UP: 4,
    MOVE_DOWN: 5,
    MOVE_FIRST: 6,
    MOVE_LAST: 7,
    MOVE_INNER: 8,
    COMMAND_REQUEST: 9,
    ESCAPE: 10,
    SELECT_AS_LEFT: 11,
    SELECT_AS_RIGHT: 12,
    SWITCH_BLAME: 13
};

////////////////////////////////////////////////////////////////////////////
// Shared records and the view interface
////////////////////////////////////////////////////////////////////////////

/**
 * One line-diff command as the server sends it.
 * @constructor
 * @param {string} way
 * @param {number} orig_idx
 * @param {number} dest_idx
 * @param {number} size
 */
function DiffInfo(way, orig_idx, dest_idx, size) {
    this.way = way;
    this.orig_idx = orig_idx;
    this.dest_idx = dest_idx;
    this.size = size;
}

/**
 * The lines [beg, end) of one text, marked with a Project.DiffChar.
 * @constructor
 * @param {string} way
 * @param {number} beg
 * @param {number} end
 */
function DiffRange(way, beg, end) {
    this.way = way;
    this.beg = beg;
    this.end = end;
}

/**
 * What every view on the controller's stack offers. The defaults do
 * nothing, so a view states only what it handles.
 * @constructor
 */
function ResultSet() {}
ResultSet.prototype.gui_descr = {
    compact_view: false,
    fetch_previous: false,
    context_size: false,
    syntax_toggle: false
};
ResultSet.prototype.create_all_dom = function () {};
ResultSet.prototype.render_all = function () {};
/** @param {{action: number, key: (string|undefined)}} msg */
ResultSet.prototype.send_message = function (msg) {};
/** @param {number} id */
ResultSet.prototype.fetch_previous = function (id) {};

////////////////////////////////////////////////////////////////////////////
// Helpers
////////////////////////////////////////////////////////////////////////////

function nop() {}

/**
 * Makes the file and commit chips inside node draggable as copies.
 * @param {Element|jQuery} node
 */
function make_draggable_elems(node) {
    $(node).find('.file_widget, .branch_widget').draggable({
        helper: 'clone',
        appendTo: 'body',
        zIndex: 300,
        start: function () {
            $(this).css('z-index', 15);
        }
    });
}

/**
 * @param {{r: number, g: number, b: number}} c1
 * @param {{r: number, g: number, b: number}} c2
 * @param {number} v
 * @return {string}
 */
function color_lerp(c1, c2, v) {
    function channel(a, b) {
        return Math.floor(b * v + a * (1 - v));
    }
    return 'rgb(' + channel(c1.r, c2.r) + ', ' + channel(c1.g, c2.g) + ', ' + channel(c1.b, c2.b) + ')';
}

/** @param {Node} node */
function remove_children(node) {
    while (node.lastChild) node.removeChild(node.lastChild);
}

/**
 * @param {number} timestamp seconds since 1970-01-01 UTC
 * @return {string}
 */
function timestamp_to_string(timestamp) {
    var date = new Date(timestamp * 1000);
    return date.toLocaleDateString() + ' ' + date.toLocaleTimeString();
}

/**
 * @param {string} text
 * @return {string}
 */
function html_encodize(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** @param {{error: string}} err */
function show_error(err) {
    $('.message_carret').text(err.error);
}

// Browsers drop synchronous requests made while a page is dismissed; a
// keep-alive fetch outlives the page.
function leave_server() {
    try {
        fetch('/quit', { keepalive: true, cache: 'no-store' })['catch'](nop);
    } catch (e) {
        // The page is leaving: nothing to report to.
    }
}
window.addEventListener('pagehide', leave_server);

/**
 * Whether a key event comes from a field that takes typed text.
 * @param {Element} target
 * @return {boolean}
 */
function is_text_field(target) {
    return /^(input|textarea|select)$/i.test(target.nodeName) || target.isContentEditable === true;
}

////////////////////////////////////////////////////////////////////////////
// Requests
////////////////////////////////////////////////////////////////////////////

/**
 * Request paths. The server strips one dash from every piece made only of
 * dashes (its own paths use "-" for an empty piece), so each such piece
 * gets one more here.
 */
var request_path = {
    /** @param {string} text @return {string} one encoded path piece */
    enc: function (text) {
        var piece = encodeURIComponent(text);
        return /^-*$/.test(piece) ? '-' + piece : piece;
    },
    /** @param {string} path @return {string} the path's segments, each one piece */
    segs: function (path) {
        if (path.charAt(0) === '/') path = path.substring(1);
        return $.map(path.split('/'), request_path.enc).join('/');
    }
};

/**
 * @param {*} reply
 * @return {boolean} whether the reply is the server's error object
 */
function is_error_reply(reply) {
    return reply !== null && typeof reply === 'object' && !$.isArray(reply) &&
        typeof reply.error === 'string' && reply.error !== '';
}

/**
 * GET path as JSON. An error object is shown and goes no further; a failed
 * request shows failure_message. on_done runs last, whatever the outcome.
 * @param {string} path
 * @param {string} failure_message
 * @param {function(?)} on_reply
 * @param {function()=} on_done
 */
function get_json(path, failure_message, on_reply, on_done) {
    $.ajax({
        url: path,
        type: 'GET',
        dataType: 'json',
        success: function (reply) {
            if (is_error_reply(reply)) {
                show_error(reply);
            } else {
                on_reply(reply);
            }
            if (on_done) on_done();
        },
        error: function () {
            show_error({ error: failure_message });
            if (on_done) on_done();
        }
    });
}

////////////////////////////////////////////////////////////////////////////
// Breadcrumb
////////////////////////////////////////////////////////////////////////////

/** @constructor */
function BreadCrumb() {
    this.count = 0;
    this.current_index = 0;
}

/** @param {string} name */
BreadCrumb.prototype.append_breadcrumb = function (name) {
    var bar = $('#breadcrumb');
    if (this.current_index < this.count - 1) {
        bar.children().slice(this.current_index + 1).remove();
        this.count = this.current_index + 1;
    }
    bar.append(ich.breadcrumbelem({ name: name, id: this.count }));
    this.current_index = this.count;
    this.count += 1;
};

BreadCrumb.prototype.go_backward = function () {
    if (this.current_index === 0) return;
    this.current_index -= 1;
    Project.state.jump_context(this.current_index);
};

BreadCrumb.prototype.go_forward = function () {
    if (this.current_index >= this.count - 1) return;
    this.current_index += 1;
    Project.state.jump_context(this.current_index);
};

/** @param {number} idx */
BreadCrumb.prototype.click_index = function (idx) {
    this.current_index = idx;
    Project.state.jump_context(idx);
};

var breadcrumb = new BreadCrumb();

////////////////////////////////////////////////////////////////////////////
// View controller
////////////////////////////////////////////////////////////////////////////

Project.state = (function () {
    var view_mode = Project.ViewMode.VIEW_FULL;
    var context_size = 2;
    /** @type {Array.<ResultSet>} */
    var states = [];
    /** @type {Array.<ResultSet>} */
    var forward_states = [];
    var apparition_duration = 750;
    var btn_toggle_text = {};
    btn_toggle_text[Project.ViewMode.VIEW_FULL] = '&#x25bc;<br/>&#x25b2;';
    btn_toggle_text[Project.ViewMode.VIEW_COMPACT] = '&#x25b2;<br/>&#x25bc;';

    // Bumped whenever the container is emptied for another view. A reply
    // that was asked for under an older number belongs to a page that is
    // gone: it may keep its data but must not draw.
    var page_generation = 0;

    function top() {
        return states[states.length - 1];
    }

    function show_hide_toolbar_elements(descr) {
        var bar = $('.toolbar');
        bar.find('.btn_toggleview').toggle(descr.compact_view);
        bar.find('.btn_returnpast').toggle(descr.fetch_previous);
        bar.find('.context_size').toggle(descr.context_size);
        bar.find('.syntax_highlight_toggle').toggle(descr.syntax_toggle);
    }

    function set_previous_button_count(count, tooltips) {
        var column = $('.toolbar .return_past_container');
        column.children().remove();
        tooltips = tooltips || [];
        for (var i = 0; i < count; i++) {
            column.append(ich.fetch_previous({ id: i, tooltip: i < tooltips.length ? tooltips[i] : '' }));
        }
    }

    function clear_display() {
        page_generation += 1;
        set_previous_button_count(1, []);
        $('.container').children().remove();
    }

    function push_view(view, crumb) {
        states.push(view);
        show_hide_toolbar_elements(view.gui_descr);
        breadcrumb.append_breadcrumb(crumb);
    }

    function commit_crumb(key) {
        return key === null_ref ? 'HEAD' : key;
    }

    function write_context_size() {
        $('.toolbar .context_size textarea').val(String(context_size));
    }

    function as_request_key(key) {
        return key === display_null_ref ? working_dir_request_token : key;
    }

    return {
        active_view_mode: function () { return view_mode; },
        active_context_size: function () { return context_size; },
        apparition_duration: function () { return apparition_duration; },
        chrome_scroll_offset: function () { return { top: -120, left: -120 }; },

        /** @return {number} the number of the page now shown */
        page_token: function () { return page_generation; },
        /** @param {number} token @return {boolean} */
        is_current_page: function (token) { return token === page_generation; },

        send_state_message: function (msg) {
            if (states.length) top().send_message(msg);
        },
        create_all_dom: function () {
            if (!states.length) return;
            show_hide_toolbar_elements(top().gui_descr);
            top().create_all_dom();
        },
        render_all: function () {
            if (states.length) top().render_all();
        },
        get_previous: function (id) {
            if (states.length) top().fetch_previous(id);
        },

        set_previous_button_count: set_previous_button_count,
        clear_display: clear_display,

        switch_commit: function (id) {
            clear_display();
            var view = CommitRenderer.create_from_arg(id);
            push_view(view, commit_crumb(id));
        },

        switch_file: function (file, fkey, start_commit) {
            clear_display();
            var token = page_generation;
            FileRenderer.create_from_arg(file, fkey, as_request_key(start_commit), function (view) {
                // The user opened another view meanwhile: this one never
                // reached the page, so it does not take the stack either.
                if (token !== page_generation) return;
                push_view(view, file);
            });
        },

        switch_blame: function (start_commit, file) {
            clear_display();
            var token = page_generation;
            BlameShower.create_from_arg(start_commit, file, function (view) {
                if (token !== page_generation) return;
                push_view(view, 'Blame (' + file + ')');
            });
        },

        switch_commit_comp: function (b1, b2) {
            clear_display();
            push_view(CommitComparer.create_from_args(b1, b2), 'Compare commit');
        },

        switch_file_comp: function (key1, file1, key2, file2) {
            clear_display();
            push_view(FileComparer.create_from_args(key1, file1, key2, file2), 'Compare file');
        },

        start_commit: function (commit_obj) {
            push_view(CommitRenderer.create_from_data(commit_obj), commit_crumb(commit_obj.key));
        },
        start_file: function (file_obj) {
            push_view(FileRenderer.create_from_data(file_obj), file_obj.filename);
        },
        start_blame: function (blame_obj) {
            push_view(BlameShower.create_from_data(blame_obj), 'Blame (' + blame_obj.filename + ')');
        },

        jump_context: function (idx) {
            if (idx === states.length - 1) return;
            while (states.length - 1 > idx && states.length) forward_states.push(states.pop());
            while (states.length - 1 < idx && forward_states.length) states.push(forward_states.pop());
            clear_display();
            this.create_all_dom();
            this.render_all();
        },

        increase_context_size: function () {
            context_size += 1;
            write_context_size();
            if (view_mode === Project.ViewMode.VIEW_COMPACT) this.render_all();
        },
        decrease_context_size: function () {
            context_size = Math.max(0, context_size - 1);
            write_context_size();
            if (view_mode === Project.ViewMode.VIEW_COMPACT) this.render_all();
        },
        toggle_diff_full: function () {
            view_mode = view_mode === Project.ViewMode.VIEW_FULL ?
                Project.ViewMode.VIEW_COMPACT : Project.ViewMode.VIEW_FULL;
            $('.btn_toggleview').html(btn_toggle_text[view_mode]);
            this.render_all();
        },

        update_diff: function () {
            this.check_comparison($('.global_compare_recipient_a')[0], $('.global_compare_recipient_b')[0]);
        },

        check_comparison: function (node_a, node_b) {
            var commits_a = $(node_a).find('[class*="branch_widget"]');
            var commits_b = $(node_b).find('[class*="branch_widget"]');
            var files_a = $(node_a).children('.file_widget');
            var files_b = $(node_b).children('.file_widget');
            var with_commit = (commits_a.length ? 1 : 0) + (commits_b.length ? 1 : 0);
            var with_file = (files_a.length ? 1 : 0) + (files_b.length ? 1 : 0);

            if (with_commit === 2) {
                this.switch_commit_comp(as_request_key($.trim(String(commits_a.text()))),
                                        as_request_key($.trim(String(commits_b.text()))));
            } else if (with_commit >= 1 && with_file >= 1) {
                show_error({ error: "Can't compare file and commit" });
            } else if (with_file === 2) {
                this.switch_file_comp(as_request_key(files_a.find('.key').text()), files_a.find('.path').text(),
                                      as_request_key(files_b.find('.key').text()), files_b.find('.path').text());
            }
        }
    };
})();

// One delegated listener per action of the page and the templates; the
// values come back from data-* attributes exactly as the templates held them.
(function install_actions() {
    function on(action, handler) {
        $(document).on('click', '[data-action="' + action + '"]', function (event) {
            handler(this, event);
        });
    }
    function data(node, name) {
        return node.getAttribute('data-' + name);
    }
    on('switch_file', function (node) {
        Project.state.switch_file(data(node, 'file'), data(node, 'hash'), data(node, 'key'));
    });
    on('switch_blame', function (node) {
        Project.state.switch_blame(data(node, 'key'), data(node, 'file'));
    });
    on('switch_commit', function (node) {
        Project.state.switch_commit(data(node, 'commit'));
    });
    on('fetch_tree', function (node) {
        Project.state.send_state_message({ action: Project.GuiMessage.FETCH_TREE, key: data(node, 'key') });
    });
    on('fetch_detail', function (node) {
        Project.state.send_state_message({ action: Project.GuiMessage.FETCH_DETAIL, key: data(node, 'key') });
    });
    on('get_previous', function (node) {
        Project.state.get_previous(Number(data(node, 'id')));
    });
    on('click_index', function (node) {
        breadcrumb.click_index(Number(data(node, 'id')));
    });
    on('toggle_diff_full', function () { Project.state.toggle_diff_full(); });
    on('increase_context_size', function () { Project.state.increase_context_size(); });
    on('decrease_context_size', function () { Project.state.decrease_context_size(); });
})();

/** Scrolls the page to node, keeping it clear of the fixed toolbars. */
function scroll_to_node(node, duration) {
    $.scrollTo(node, duration, { offset: Project.state.chrome_scroll_offset() });
}

////////////////////////////////////////////////////////////////////////////
// Commit box
////////////////////////////////////////////////////////////////////////////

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
 */
function Commit(key, data, off_page) {
    this.key = key === null_ref ? display_null_ref : key;
    this.is_key_real = key !== null_ref;
    this.commit_date = timestamp_to_string(data.timestamp);
    this.parents_sha = data.parents_sha || [];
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
        key: this.key,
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
    var key = this.key;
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
    var key = this.key;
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
    this.tree_waiters = [callback];
    get_json('/ask_commit_tree/' + this.key,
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

////////////////////////////////////////////////////////////////////////////
// Commit history view
////////////////////////////////////////////////////////////////////////////

/** How many matches of the file search are listed. */
var listed_match_count = 10;

/**
 * @constructor
 * @extends {ResultSet}
 */
function CommitRendererBase() {
    this.collection = null;
    this.keys = {};
    this.focused_index = 0;
    this.fetching = false;
    this.current_mode = this.normal_mode;
    this.initial_view_mode = Project.state.active_view_mode();
    this.result_list = [];
    this.selection_index = 0;
    // The page this view last drew; replies for another page draw nothing.
    this.page = Project.state.page_token();
}
CommitRendererBase.prototype = new ResultSet();
CommitRendererBase.prototype.gui_descr = {
    compact_view: true,
    fetch_previous: true,
    context_size: false,
    syntax_toggle: false
};

CommitRendererBase.prototype.on_page = function () {
    return Project.state.is_current_page(this.page);
};

CommitRendererBase.prototype.insert_node = function (node) {
    var container = $('.container');
    if (Project.state.active_view_mode() === Project.ViewMode.VIEW_FULL) {
        container.prepend(node);
    } else {
        container.append(node);
    }
};

/** @param {CommitDetail} record */
CommitRendererBase.prototype.init = function (record) {
    var drawn = this.on_page();
    var box = new Commit(record.key, record, !drawn);
    this.collection = [box];
    this.keys[record.key] = box;
    this.focused_index = 0;
    if (!drawn) return;
    this.initial_view_mode = Project.state.active_view_mode();
    var node = box.create_dom();
    this.insert_node(node);
    $(node).addClass(global_focus);
    box.render();
};

/**
 * @param {string} key
 * @param {function(CommitDetail)} on_reply
 * @param {function()=} on_done
 */
CommitRendererBase.prototype.fetch_commit = function (key, on_reply, on_done) {
    get_json('/commit/' + key, 'Communication error with the server while fetching commit', on_reply, on_done);
};

CommitRendererBase.prototype.send_message = function (msg) {
    if (!this.collection) return;
    this.current_mode(msg);
};

CommitRendererBase.prototype.focused_box = function () {
    return this.collection[this.focused_index];
};

CommitRendererBase.prototype.mark_focus = function (scroll) {
    var box = this.focused_box();
    $(box.orig_node).addClass(global_focus);
    if (scroll) scroll_to_node(box.orig_node, 200);
};

CommitRendererBase.prototype.unmark_focus = function () {
    $(this.focused_box().orig_node).removeClass(global_focus);
};

CommitRendererBase.prototype.normal_mode = function (msg) {
    var GM = Project.GuiMessage;
    switch (msg.action) {
    case GM.FETCH_TREE:
        this.fetch_tree(msg.key);
        break;
    case GM.MOVE_LEFT:
        this.move_left();
        break;
    case GM.MOVE_RIGHT:
        this.move_right();
        break;
    case GM.MOVE_FIRST:
        if (this.collection.length < 2) {
            this.move_left();
        } else {
            this.unmark_focus();
            this.focused_index = this.collection.length - 1;
            this.mark_focus(true);
        }
        break;
    case GM.MOVE_LAST:
        this.unmark_focus();
        this.focused_index = 0;
        this.mark_focus(true);
        break;
    case GM.COMMAND_REQUEST:
        this.current_mode = this.command_mode;
        this.command_request();
        break;
    default:
        this.focused_box().send_message(msg);
        break;
    }
};

CommitRendererBase.prototype.command_mode = function (msg) {
    switch (msg.action) {
    case Project.GuiMessage.ESCAPE:
        this.clear_command();
        break;
    case Project.GuiMessage.MOVE_UP:
        this.move_command_selection(-1);
        break;
    case Project.GuiMessage.MOVE_DOWN:
        this.move_command_selection(1);
        break;
    default:
        break;
    }
};

CommitRendererBase.prototype.move_left = function () {
    this.unmark_focus();
    if (this.focused_index === this.collection.length - 1) {
        this.fetch_previous(0);
    } else {
        this.focused_index += 1;
        this.mark_focus(true);
    }
};

CommitRendererBase.prototype.move_right = function () {
    if (this.focused_index === 0) return;
    this.unmark_focus();
    this.focused_index -= 1;
    this.mark_focus(true);
};

/** @param {number} n the parent number of the oldest loaded commit */
CommitRendererBase.prototype.fetch_previous = function (n) {
    if (!this.collection) return;
    var self = this;
    var oldest = this.collection[this.collection.length - 1];
    var parent = oldest.parents_sha[n];
    var key = parent ? parent.key : null_ref;
    if (this.fetching) return;
    this.fetching = true;

    function restore_mark() {
        if (!self.on_page()) return;
        var marked = false;
        for (var i = 0; i < self.collection.length; i++) {
            if ($(self.collection[i].orig_node).hasClass(global_focus)) marked = true;
        }
        if (!marked) self.mark_focus(false);
    }

    this.fetch_commit(key, function (record) {
        var drawn = self.on_page();
        var focus_on_oldest = self.focused_index === self.collection.length - 1;
        var box = new Commit(record.key, record, !drawn);
        if (drawn) {
            var node = box.create_dom();
            self.insert_node(node);
            $(node).hide();
            box.render();
            $(node).animate({ width: 'show' }, Project.state.apparition_duration());
        }
        self.collection.push(box);
        self.keys[record.key] = box;
        if (!focus_on_oldest) return;
        if (drawn) {
            self.move_left();
        } else {
            self.focused_index = self.collection.length - 1;
        }
    }, function () {
        self.fetching = false;
        restore_mark();
    });
};

CommitRendererBase.prototype.fetch_tree = function (key) {
    var box = null;
    for (var i = 0; i < (this.collection || []).length; i++) {
        if (this.collection[i].key === key) box = this.collection[i];
    }
    if (box) box.fetch_tree();
};

CommitRendererBase.prototype.create_all_dom = function () {
    this.page = Project.state.page_token();
    if (!this.collection) return;
    this.initial_view_mode = Project.state.active_view_mode();
    for (var i = 0; i < this.collection.length; i++) {
        var box = this.collection[i];
        this.insert_node(box.create_dom());
        box.post_insert();
    }
    this.mark_focus(false);
};

CommitRendererBase.prototype.render_all = function () {
    if (!this.collection) return;
    if (Project.state.active_view_mode() !== this.initial_view_mode) {
        $('.container').children().remove();
        this.create_all_dom();
    }
    for (var i = 0; i < this.collection.length; i++) this.collection[i].render();
};

CommitRendererBase.prototype.command_box = function () {
    var box = $('.command_line_file');
    return { box: box, input: box.find('input[name="line_number"]'), form: box.find('form'), list: box.find('.match_list') };
};

CommitRendererBase.prototype.command_request = function () {
    var self = this;
    var cmd = this.command_box();
    cmd.list.children().remove();
    cmd.box.show();
    this.result_list = [];
    this.selection_index = 0;
    var first_release = true;

    cmd.input.on('keyup.file_search', function (event) {
        if (first_release) {
            first_release = false;
            cmd.input.val('');
            return;
        }
        switch (event.keyCode) {
        case 27:
            self.clear_command();
            return;
        case 38:
            self.move_command_selection(-1);
            return;
        case 40:
            self.move_command_selection(1);
            return;
        }
        var text = String(cmd.input.val());
        if (text.charAt(0) === ':') text = text.substring(1);
        var regexp;
        try {
            regexp = new RegExp(text, 'i');
        } catch (e) {
            return;
        }
        var page = Project.state.page_token();
        var oldest = self.collection[self.collection.length - 1];
        oldest.find_matching_files(regexp, function (matches) {
            if (!Project.state.is_current_page(page) || self.current_mode !== self.command_mode) return;
            self.result_list = matches;
            self.selection_index = 0;
            cmd.list.children().remove();
            for (var i = 0; i < matches.length && i < listed_match_count; i++) {
                var entry = keep_exact_path(ich.file_search_result(matches[i]), matches[i].full_path);
                if (i === 0) entry.addClass(global_focus);
                make_draggable_elems(entry);
                cmd.list.append(entry);
            }
        });
    });

    cmd.form.on('submit.file_search', function (event) {
        event.preventDefault();
        var match = self.result_list[self.selection_index];
        self.clear_command();
        if (match) Project.state.switch_file(match.full_path, match.hash, match.key);
        self.result_list = [];
        return false;
    });

    cmd.input.focus();
};

/** @param {number} offset */
CommitRendererBase.prototype.move_command_selection = function (offset) {
    // Only the listed matches can be seen, so the selection stays among them.
    var listed = Math.min(this.result_list.length, listed_match_count);
    this.selection_index = Math.max(0, Math.min(this.selection_index + offset, listed - 1));
    var entries = this.command_box().list.children();
    entries.removeClass(global_focus);
    entries.eq(this.selection_index).addClass(global_focus);
};

CommitRendererBase.prototype.clear_command = function () {
    var cmd = this.command_box();
    cmd.input.blur();
    cmd.box.hide();
    cmd.input.off('.file_search');
    cmd.form.off('.file_search');
    this.current_mode = this.normal_mode;
};

var CommitRenderer = {
    /** @param {CommitDetail} record */
    create_from_data: function (record) {
        var view = new CommitRendererBase();
        view.init(record);
        return view;
    },
    /** @param {string} key */
    create_from_arg: function (key) {
        var view = new CommitRendererBase();
        view.fetch_commit(key, function (record) {
            view.init(record);
        });
        return view;
    }
};

////////////////////////////////////////////////////////////////////////////
// Commit comparison view
////////////////////////////////////////////////////////////////////////////

/**
 * @constructor
 * @extends {ResultSet}
 * @param {string} b1
 * @param {string} b2
 */
function CommitComparer(b1, b2) {
    this.branch_a = b1;
    this.branch_b = b2;
    this.last_comparison = null;
    this.page = Project.state.page_token();
}
CommitComparer.prototype = new ResultSet();
CommitComparer.prototype.gui_descr = {
    compact_view: false,
    fetch_previous: false,
    context_size: false,
    syntax_toggle: false
};

CommitComparer.prototype.refresh_diff = function () {
    var self = this;
    get_json('/compare_branches/' + request_path.enc(this.branch_a) + '/' + request_path.enc(this.branch_b),
        'Communication error with server while comparing branches',
        function (record) {
            var drawn = Project.state.is_current_page(self.page);
            self.last_comparison = new Commit(record.key, record, !drawn);
            if (!drawn) return;
            self.create_all_dom();
            self.render_all();
        });
};

CommitComparer.prototype.create_all_dom = function () {
    this.page = Project.state.page_token();
    if (!this.last_comparison) return;
    $('.container').append(this.last_comparison.create_dom());
    this.last_comparison.post_insert();
};

CommitComparer.prototype.render_all = function () {
    if (this.last_comparison) this.last_comparison.render();
};

CommitComparer.prototype.send_message = function (msg) {
    if (this.last_comparison) this.last_comparison.send_message(msg);
};

CommitComparer.prototype.fetch_previous = function (id) {
    show_error({ error: 'Does not exists in this mode' });
};

CommitComparer.create_from_args = function (b1, b2) {
    var view = new CommitComparer(b1, b2);
    view.refresh_diff();
    return view;
};

////////////////////////////////////////////////////////////////////////////
// Branch list panel
////////////////////////////////////////////////////////////////////////////

/** @constructor */
function BranchLister() {
    this.is_opened = false;
    this.data = null;
    this.node = null;
    this.fetch_branch_list();
}

BranchLister.prototype.fetch_branch_list = function () {
    var self = this;
    get_json('/branches_list', 'Communication error with server while fetching branches', function (groups) {
        self.data = groups;
        var panel = ich.branch_list({ ref_list: groups });
        $('body').append(panel);
        make_draggable_elems(panel);
        self.node = panel[0];
        self.setup_branch_toggle();
        self.install_search_hook();
    });
};

BranchLister.prototype.setup_branch_toggle = function () {
    var self = this;
    var list = $(this.node).children('.list');
    var label = $(this.node).find('.toggler > div');
    list.animate({ width: 'hide' }, 0);
    $(this.node).children('.toggler').on('click', function () {
        list.animate({ width: 'toggle' }, 100);
        label.text((self.is_opened ? '\u25bc' : '\u25b2') + ' Branches');
        self.is_opened = !self.is_opened;
    });
};

BranchLister.prototype.install_search_hook = function () {
    var self = this;
    var input = $(this.node).find('input[name="txtBranchFilter"]');
    var rows = $(this.node).find('.global_branch');
    input.on('keyup', function () {
        var pattern;
        try {
            pattern = new RegExp(String(input.val()), 'i');
        } catch (e) {
            return;
        }
        var k = 0;
        for (var g = 0; g < self.data.length; g++) {
            var branches = self.data[g].branches || [];
            for (var b = 0; b < branches.length; b++, k++) {
                rows.eq(k).toggle(pattern.test(branches[b].name));
            }
        }
    });
};

////////////////////////////////////////////////////////////////////////////
// Keyboard shortcuts, drop zones and start-up
////////////////////////////////////////////////////////////////////////////

function send_action(action) {
    return function () {
        Project.state.send_state_message({ action: action });
    };
}

var keys = [
    { state: 'keydown', key: ['h'], comment: 'Move selection left', func: send_action(Project.GuiMessage.MOVE_LEFT) },
    { state: 'keydown', key: ['j', 'down'], comment: 'Move selection down', func: send_action(Project.GuiMessage.MOVE_DOWN) },
    { state: 'keydown', key: ['k', 'up'], comment: 'Move selection up', func: send_action(Project.GuiMessage.MOVE_UP) },
    { state: 'keydown', key: ['l'], comment: 'Move selection right', func: send_action(Project.GuiMessage.MOVE_RIGHT) },
    { state: 'keydown', key: ['0', 'Shift+0'], comment: 'Move selection to the first element', func: send_action(Project.GuiMessage.MOVE_FIRST) },
    { state: 'keydown', key: ['Shift+4'], comment: 'Move selection to the last element', func: send_action(Project.GuiMessage.MOVE_LAST) },
    { state: 'keydown', key: ['return'], comment: 'Jump to selected element, or validate command line', func: send_action(Project.GuiMessage.MOVE_INNER) },
    { state: 'keydown', key: [':', 's'], comment: 'Open the command line mode', func: send_action(Project.GuiMessage.COMMAND_REQUEST) },
    { state: 'keyup', key: ['esc'], comment: 'Close command line mode', func: send_action(Project.GuiMessage.ESCAPE) },
    { state: 'keydown', key: ['ctrl+left'], comment: 'Go to previous breadcrumb', func: function () { breadcrumb.go_backward(); } },
    { state: 'keydown', key: ['ctrl+right'], comment: 'Go to next breadcrumb', func: function () { breadcrumb.go_forward(); } },
    { state: 'keyup', key: ['1'], comment: 'Set as left for comparison', func: send_action(Project.GuiMessage.SELECT_AS_LEFT) },
    { state: 'keyup', key: ['2'], comment: 'Set as right for comparison', func: send_action(Project.GuiMessage.SELECT_AS_RIGHT) },
    { state: 'keyup', key: ['b'], comment: 'Got to file blame', func: send_action(Project.GuiMessage.SWITCH_BLAME) }
];

(function install_key_bindinges() {
    $.each(keys, function (i, entry) {
        $.each(entry.key, function (j, name) {
            if (name === ':') {
                // The key plugin reads ":" as shift and ";" from the key
                // code and never matches it; the event's own key name does.
                $(document).on(entry.state, function (event) {
                    if (event.originalEvent && event.originalEvent.key === ':' && !is_text_field(event.target)) {
                        entry.func();
                    }
                });
            } else {
                $(document).bind(entry.state, name, entry.func);
            }
        });
    });
})();

function setup_global_drop() {
    var zone_a = $('.global_compare_recipient_a');
    var zone_b = $('.global_compare_recipient_b');
    zone_a.add(zone_b).droppable({
        accept: '*',
        drop: function (event, ui) {
            $(this).children().remove();
            $(this).append(ui.draggable.clone().removeClass('ui-draggable-dragging'));
            ui.helper.remove();
            Project.state.check_comparison(zone_a[0], zone_b[0]);
        }
    });
}

ich.grabTemplates();

var branch_list = null;

$(function () {
    branch_list = new BranchLister();
    setup_global_drop();
    $.scrollTo({ top: 0, left: 0 }, 0);
    var help = ich.key_help({ keys: keys });
    help.hide();
    $('body').append(help);
    $('.keyboard_shower').hover(function () {
        help.fadeIn(100);
    }, function () {
        help.hide();
    });
});
