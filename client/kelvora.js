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

/**
 * The views of one version (a comparison, a blame) have nothing older to fetch.
 * @param {number} id
 */
function fetch_previous_unavailable(id) {
    show_error({ error: 'Does not exists in this mode' });
}

/**
 * The line keys of the views that show one text by its lines: up, down and
 * the typed line number or offset, which `go_to` shows.
 * @param {{move_line_down: function(), move_line_up: function(), aligner: FileAlign, line_index: number}} view
 * @param {{action: number}} msg
 * @param {function(number)} go_to
 */
function send_line_message(view, msg, go_to) {
    switch (msg.action) {
    case Project.GuiMessage.MOVE_DOWN:
        view.move_line_down();
        break;
    case Project.GuiMessage.MOVE_UP:
        view.move_line_up();
        break;
    case Project.GuiMessage.COMMAND_REQUEST:
        view.aligner.command_request(go_to, function (offset) {
            go_to(view.line_index + offset);
        });
        break;
    default:
        break;
    }
}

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

/**
 * The reply handler for questions whose answer is a record: a bare null is
 * the server failing, shown as such, and never reaches on_reply.
 * @param {function(?)} on_reply
 * @return {function(?)}
 */
function record_reply(on_reply) {
    return function (reply) {
        if (reply === null) {
            show_error({ error: 'Communication error with the server' });
            return;
        }
        on_reply(reply);
    };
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

CommitComparer.prototype.fetch_previous = fetch_previous_unavailable;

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

////////////////////////////////////////////////////////////////////////////
// Diff range rendering
////////////////////////////////////////////////////////////////////////////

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

////////////////////////////////////////////////////////////////////////////
// Line alignment and the line command box
////////////////////////////////////////////////////////////////////////////

/** @constructor */
function FileAlign() {}

/**
 * Text for a padder: exactly k lines, each one blank (a pre shows one more
 * line than it has line breaks).
 * @param {number} line_diff
 * @return {string}
 */
FileAlign.prototype.create_padding = function (line_diff) {
    var lines = [];
    for (var i = 0; i < line_diff; i++) lines.push(' ');
    return lines.join('\n');
};

/**
 * A click on a number of the i-th number column under node calls
 * callback(i, the number - 1).
 * @param {Element|jQuery} node
 * @param {function(number, number)} callback
 */
FileAlign.prototype.make_number_clickable = function (node, callback) {
    $(node).find('.line_number_column').each(function (position, column) {
        $(column).on('click', function (event) {
            var span = $(event.target).closest('.syntax_line_number');
            if (!span.length) return;
            var line = parseInt(span.text(), 10);
            if (!isNaN(line)) callback(position, line - 1);
        });
    });
};

/**
 * Opens the line command box: ":n" or "n" goes to line n, "+n" and "-n"
 * move from the selected line.
 * @param {function(number)} absolute_callback given a 0-based line
 * @param {function(number)} relative_callback given a signed offset
 * @return {boolean}
 */
FileAlign.prototype.command_request = function (absolute_callback, relative_callback) {
    var self = this;
    var box = $('.command_line');
    var input = box.find('input');
    var form = box.find('form');
    var first_release = true;
    this.clear_command();
    box.css('visibility', 'visible');
    box.show();

    input.on('keyup.line_command', function (event) {
        if (first_release) {
            // The release of the key that opened the box, whose character
            // the input has just received.
            first_release = false;
            input.val('');
            return false;
        }
        if (event.keyCode === 27) {
            self.clear_command();
            return undefined;
        }
        return false;
    });

    form.on('submit.line_command', function (event) {
        event.preventDefault();
        var text = String(input.val());
        if (text.charAt(0) === ':') text = text.substring(1);
        self.clear_command();
        if (/^[0-9]+$/.test(text)) {
            absolute_callback(parseInt(text, 10) - 1);
        } else if (/^[+-][0-9]+$/.test(text)) {
            relative_callback(parseInt(text, 10));
        }
        return false;
    });

    input.focus();
    return false;
};

FileAlign.prototype.clear_command = function () {
    var box = $('.command_line');
    var input = box.find('input');
    input.blur();
    box.css('visibility', 'hidden');
    box.hide();
    box.find('form').off('submit.line_command');
    input.off('keyup.line_command');
};

/**
 * @param {number} line_index
 * @param {Array.<Element>} spans the number spans of the column
 * @return {number} the new index
 */
FileAlign.move_line_up = function (line_index, spans) {
    if (line_index <= 0) return 0;
    $(spans[line_index]).removeClass('highlighted_line');
    $(spans[line_index - 1]).addClass('highlighted_line');
    return line_index - 1;
};

/**
 * @param {number} line_index
 * @param {Array.<Element>} spans the number spans of the column
 * @return {number} the new index
 */
FileAlign.move_line_down = function (line_index, spans) {
    if (line_index >= spans.length - 1) return line_index;
    $(spans[line_index]).removeClass('highlighted_line');
    $(spans[line_index + 1]).addClass('highlighted_line');
    return line_index + 1;
};

/** The characters that text put into markup must not carry as such. */
function html_escape_all(text) {
    return text.replace(/[&<>"']/g, function (c) {
        return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
}

/** The triangle of a pane's toggle: up while open, down while closed. */
function pane_indicator(opened) {
    return opened ? '\u25b2' : '\u25bc';
}

////////////////////////////////////////////////////////////////////////////
// File version
////////////////////////////////////////////////////////////////////////////

/**
 * One version of one file, from a ParentFile reply.
 * @constructor
 * @param {ParentFile} data
 * @param {boolean=} off_page the version arrived for a page that is gone:
 *     leave the toolbar alone
 */
function FileBlob(data, off_page) {
    this.file = data.filename;
    this.name = data.filename;
    // The version at HEAD names its file with a leading "/", older ones
    // without: the chip's path has exactly one.
    this.full_path = '/' + without_leading_slash(data.filename);
    this.binary = data.binary;
    this.diff = data.diff || [];
    this.data = data.data;
    this.commit_date = timestamp_to_string(data.timestamp);
    this.filekey = data.filekey;
    // The working copy is shown and carried under its label, as the commit
    // box does, so that a comparison zone turns it into the request token.
    this.key = data.key === null_ref ? display_null_ref : data.key;
    this.message = data.message || '';
    this.parent_commit = data.parent_commit || [];
    this.path = data.path || [];
    this.ellipsis_size = this.path.length - 15;
    this.line_index = 0;
    this.detail_fetched = false;
    this.details_pending = false;
    /** @type {Array.<CommitTreeDiff>} */
    this.details = [];
    this.orig_node = null;
    this.short_message = '';
    this.path_beg = [];
    this.path_end = [];
    /** @type {NumberColumn} */
    this.numbers = new NumberColumn([]);
    this.highlighted = null;

    for (var i = 0; i < this.path.length; i++) {
        var entry = this.path[i];
        entry.commit_date = timestamp_to_string(entry.timestamp);
        entry.splited_message = html_encodize(entry.message).replace('\n', '<br/>');
    }
    if (!off_page) {
        var tooltips = $.map(this.parent_commit, function (p) { return [p.key + ' - ' + p.message]; });
        Project.state.set_previous_button_count(this.parent_commit.length, tooltips);
    }
}

/** The longest path shown whole. */
var longest_shown_path = 15;

FileBlob.prototype.create_dom = function () {
    var newline = this.message.indexOf('\n');
    this.short_message = newline < 0 ? this.message : this.message.substring(0, newline);
    var node;
    if (this.path.length > longest_shown_path) {
        this.path_beg = this.path.slice(0, 7);
        this.path_end = this.path.slice(this.path.length - 8);
        node = ich.commitfile_huge_path(this);
    } else {
        node = ich.commitfile(this);
    }
    keep_exact_path(node, this.file);
    node.find('h4').attr('title', this.message);
    this.orig_node = node[0];
    this.numbers = new NumberColumn([]);
    this.highlighted = null;
    if (this.detail_fetched) {
        this.create_dom_details(this.orig_node);
        node.find('.commit_detail').hide();
        node.find('.more_info').text(pane_indicator(false));
    }
    make_draggable_elems(node);
    return this.orig_node;
};

/** @param {Array.<DiffInfo>} next_diff */
FileBlob.prototype.render = function (next_diff) {
    var box = $(this.orig_node);
    var code = box.find('.syntax_highlighted');
    var numbers = box.find('.line_number_column')[0];
    code.detach();
    remove_children(code[0]);
    remove_children(numbers);
    var ranges = DiffManipulator.calculateFoldSet(DiffManipulator.filterRems(next_diff),
                                                  DiffManipulator.filterAdds(this.diff));
    var text = (this.data || '').replace(/\r/g, '');
    var spans = [];
    if (this.binary) {
        code.text('Binary element');
    } else if (Project.state.active_view_mode() === Project.ViewMode.VIEW_COMPACT) {
        spans = DiffManipulator.generateCompactHtml(this.file, Project.state.active_context_size(), false, text,
                                                    ranges, numbers, code[0]);
    } else {
        spans = DiffManipulator.generateFullHtml(this.file, false, text, ranges, numbers, code[0]);
    }
    box.find('.syntax_cell').last().append(code);
    this.numbers = new NumberColumn(spans);
    this.highlighted = null;
};

/** @param {number} line @return {number} the index set */
FileBlob.prototype.set_line = function (line) {
    var spans = this.numbers.spans;
    this.line_index = Math.max(0, Math.min(line, spans.length - 1));
    $(this.highlighted).removeClass('highlighted_line');
    this.highlighted = spans[this.line_index] || null;
    $(this.highlighted).addClass('highlighted_line');
    return this.line_index;
};

/** @param {number} offset @return {number} */
FileBlob.prototype.offset_line = function (offset) {
    return this.set_line(this.line_index + offset);
};

FileBlob.prototype.move_line_up = function () {
    $(this.highlighted).removeClass('highlighted_line');
    this.line_index = FileAlign.move_line_up(this.line_index, this.numbers.spans);
    return this.set_line(this.line_index);
};

FileBlob.prototype.move_line_down = function () {
    $(this.highlighted).removeClass('highlighted_line');
    this.line_index = FileAlign.move_line_down(this.line_index, this.numbers.spans);
    return this.set_line(this.line_index);
};

/** @param {number} offset the number of blank lines above the text */
FileBlob.prototype.set_line_offset = function (offset) {
    $(this.orig_node).find('.align_padder pre').text(FileAlign.prototype.create_padding(offset));
};

FileBlob.prototype.compute_matching_line_from_past = function (line) {
    return DiffManipulator.toNextDiff(line, this.diff);
};

FileBlob.prototype.compute_matching_line_from_future = function (line) {
    return DiffManipulator.toPrevDiff(line, this.diff);
};

/** @param {number} speed */
FileBlob.prototype.focus_line = function (speed) {
    if (this.line_index === 0 || !this.highlighted) {
        $.scrollTo(this.orig_node, speed, { offset: Project.state.chrome_scroll_offset() });
    } else {
        $.scrollTo(this.highlighted, speed, { offset: { top: -320, left: -150 } });
    }
};

FileBlob.prototype.fetch_details = function () {
    var self = this;
    if (this.detail_fetched) {
        this.toggle_detail_pane(this.orig_node);
        return;
    }
    if (this.details_pending) return;
    this.details_pending = true;
    get_json('/ask_commit/' + this.key, 'Communication error with the server while fetching commit details',
        record_reply(function (reply) {
            self.detail_fetched = true;
            self.details = reply;
            $(self.orig_node).find('.commit_detail').animate({ height: 'toggle' }, 0);
            self.create_dom_details(self.orig_node);
            self.toggle_detail_pane(self.orig_node);
        }),
        function () {
            self.details_pending = false;
        });
};

/** @param {Element} node */
FileBlob.prototype.create_dom_details = function (node) {
    var pane = $(node).find('.commit_detail');
    pane.children().remove();
    for (var i = 0; i < this.details.length; i++) {
        var change = this.details[i];
        var row = { kind: change.kind, name: change.name, hash: change.hash, key: this.key, full_path: change.name };
        pane.append(keep_exact_path(ich.commit_file(row), change.name));
    }
    make_draggable_elems(node);
};

/** @param {Element} node */
FileBlob.prototype.toggle_detail_pane = function (node) {
    var toggle = $(node).find('.more_info');
    var opening = String(toggle.text()).charAt(0) === '\u25bc';
    toggle.text(pane_indicator(opening));
    $(node).find('.commit_detail').animate({ height: 'toggle' }, Project.state.apparition_duration());
};

/** @param {string} zone the class of the comparison zone */
FileBlob.prototype.select_as = function (zone) {
    var target = $('.' + zone);
    target.children().remove();
    target.append(keep_exact_path(ich.file_widget({ name: this.name, full_path: this.full_path, key: this.key }),
                                  this.full_path));
    Project.state.update_diff();
};

FileBlob.prototype.select_as_left = function () {
    this.select_as('global_compare_recipient_a');
};

FileBlob.prototype.select_as_right = function () {
    this.select_as('global_compare_recipient_b');
};

FileBlob.prototype.switch_blame = function () {
    Project.state.switch_blame(this.key, this.file);
};

////////////////////////////////////////////////////////////////////////////
// File history view
////////////////////////////////////////////////////////////////////////////

/**
 * @param {string} file
 * @param {string} commit a commit key or the working-directory token
 * @param {string} filekey not sent
 * @param {function(?)} f
 * @param {function()=} on_done
 */
function fetch_file(file, commit, filekey, f, on_done) {
    get_json('/ask_parent/' + commit + '/' + request_path.segs(file),
        'Communication error with the server while fetching file', f, on_done);
}

/**
 * @constructor
 * @extends {ResultSet}
 * @param {ParentFile} init_data
 */
function FileRendererBase(init_data) {
    this.page = Project.state.page_token();
    var version = new FileBlob(init_data);
    /** @type {Array.<FileBlob>} */
    this.collection = [version];
    /** @type {Object.<string, FileBlob>} */
    this.keys = {};
    this.keys[version.key] = version;
    this.focused_index = 0;
    this.fetching = false;
    this.insert_node(version.create_dom());
    this.aligner = new FileAlign();
    $(version.orig_node).addClass(global_focus);
    version.render([]);
}
FileRendererBase.prototype = new ResultSet();
FileRendererBase.prototype.gui_descr = {
    compact_view: true,
    fetch_previous: true,
    context_size: true,
    syntax_toggle: false
};

FileRendererBase.prototype.on_page = function () {
    return Project.state.is_current_page(this.page);
};

FileRendererBase.prototype.focused = function () {
    return this.collection[this.focused_index];
};

FileRendererBase.prototype.insert_node = function (node) {
    $('.container').prepend(node);
};

FileRendererBase.prototype.create_all_dom = function () {
    this.page = Project.state.page_token();
    for (var i = this.collection.length - 1; i >= 0; i--) this.insert_node(this.collection[i].create_dom());
    $(this.focused().orig_node).addClass(global_focus);
};

FileRendererBase.prototype.render_all = function () {
    var last = this.collection.length - 1;
    for (var i = 0; i <= last; i++) this.collection[i].render(i < last ? this.collection[i + 1].diff : []);
};

FileRendererBase.prototype.send_message = function (msg) {
    var GM = Project.GuiMessage;
    var self = this;
    switch (msg.action) {
    case GM.FETCH_DETAIL:
        this.fetch_details(String(msg.key));
        break;
    case GM.MOVE_LEFT:
        this.move_left();
        break;
    case GM.MOVE_RIGHT:
        this.move_right();
        break;
    case GM.MOVE_DOWN:
        this.move_line_down();
        break;
    case GM.MOVE_UP:
        this.move_line_up();
        break;
    case GM.COMMAND_REQUEST:
        this.aligner.command_request(function (line) {
            self.synchronize_lines(self.focused().set_line(line));
        }, function (offset) {
            self.synchronize_lines(self.focused().offset_line(offset));
        });
        break;
    case GM.SELECT_AS_LEFT:
        this.focused().select_as_left();
        break;
    case GM.SELECT_AS_RIGHT:
        this.focused().select_as_right();
        break;
    case GM.SWITCH_BLAME:
        this.focused().switch_blame();
        break;
    default:
        break;
    }
};

/** @param {string} commit_id */
FileRendererBase.prototype.fetch_details = function (commit_id) {
    if (Object.prototype.hasOwnProperty.call(this.keys, commit_id)) this.keys[commit_id].fetch_details();
};

FileRendererBase.prototype.move_left = function () {
    if (this.focused_index === 0) {
        if (this.request_previous(0)) $(this.focused().orig_node).removeClass(global_focus);
        return;
    }
    $(this.focused().orig_node).removeClass(global_focus);
    this.focused_index -= 1;
    $(this.focused().orig_node).addClass(global_focus);
    this.focused().focus_line(200);
};

FileRendererBase.prototype.move_right = function () {
    if (this.focused_index >= this.collection.length - 1) return;
    $(this.focused().orig_node).removeClass(global_focus);
    this.focused_index += 1;
    $(this.focused().orig_node).addClass(global_focus);
    this.focused().focus_line(200);
};

/** @param {number} targetted_line a line index in the focused version */
FileRendererBase.prototype.synchronize_lines = function (targetted_line) {
    var c = this.focused_index;
    var n = this.collection.length;
    var m = [];
    var i;
    m[c] = targetted_line;
    for (i = c; i < n - 1; i++) m[i + 1] = this.collection[i + 1].compute_matching_line_from_past(m[i]);
    for (i = c; i > 0; i--) m[i - 1] = this.collection[i].compute_matching_line_from_future(m[i]);
    var top = Math.max.apply(Math, m);
    for (i = 0; i < n; i++) {
        this.collection[i].set_line_offset(top - m[i]);
        this.collection[i].set_line(m[i]);
    }
    this.focused().focus_line(5);
};

FileRendererBase.prototype.move_line_up = function () {
    this.synchronize_lines(this.focused().move_line_up());
};

FileRendererBase.prototype.move_line_down = function () {
    this.synchronize_lines(this.focused().move_line_down());
};

/** @param {number} id the parent number of the oldest shown version */
FileRendererBase.prototype.fetch_previous = function (id) {
    this.request_previous(id);
};

/**
 * @param {number} id the parent number of the oldest shown version
 * @return {boolean} whether a request went out
 */
FileRendererBase.prototype.request_previous = function (id) {
    var self = this;
    var oldest = this.collection[0];
    if (this.fetching) return false;
    if (!oldest.parent_commit.length) {
        show_error({ error: 'The commit has no parents' });
        return false;
    }
    if (id >= oldest.parent_commit.length) return false;
    this.fetching = true;

    fetch_file(oldest.file, oldest.parent_commit[id].key, oldest.filekey, record_reply(function (reply) {
        var drawn = self.on_page();
        var version = new FileBlob(reply, !drawn);
        self.collection.unshift(version);
        self.keys[version.key] = version;
        if (!drawn) {
            // Kept for when the view comes back; the focus stays where the
            // move would have left it.
            return;
        }
        self.focused_index += 1;
        var node = $(version.create_dom());
        self.insert_node(node[0]);
        node.hide();
        version.render(self.collection[1].diff);
        node.animate({ width: 'show' }, 2 * Project.state.apparition_duration());
        self.move_left();
    }), function () {
        self.fetching = false;
        if (!self.on_page()) return;
        for (var i = 0; i < self.collection.length; i++) {
            if ($(self.collection[i].orig_node).hasClass(global_focus)) return;
        }
        $(self.focused().orig_node).addClass(global_focus);
    });
    return true;
};

var FileRenderer = {
    /** @param {ParentFile} init_data */
    create_from_data: function (init_data) {
        return new FileRendererBase(init_data);
    },
    /**
     * @param {string} file
     * @param {string} filekey
     * @param {string} commit
     * @param {function(FileRendererBase)} callback
     */
    create_from_arg: function (file, filekey, commit, callback) {
        var page = Project.state.page_token();
        fetch_file(file, commit, filekey, record_reply(function (reply) {
            // Another view opened meanwhile: this one draws nothing.
            if (!Project.state.is_current_page(page)) return;
            callback(new FileRendererBase(reply));
        }));
    }
};

////////////////////////////////////////////////////////////////////////////
// Blame view
////////////////////////////////////////////////////////////////////////////

/** How many characters of a message line a blame block shows per line. */
var blame_chunk_size = 30;

/**
 * @constructor
 * @extends {ResultSet}
 * @param {BlameInfo} data
 */
function BlameShower(data) {
    this.data = data;
    this.line_index = 0;
    this.aligner = new FileAlign();
    this.orig_node = null;
    /** @type {NumberColumn} */
    this.numbers = new NumberColumn([]);
    this.highlighted = null;
    var ranges = data.ranges || [];
    for (var i = 0; i < ranges.length; i++) ranges[i].padd_string = this.split_cut_lines(ranges[i]);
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
    var node = ich.blamefile(this.data);
    this.orig_node = node[0];
    $('.container').append(node);
};

BlameShower.prototype.render_all = function () {
    var box = $(this.orig_node);
    var text = String(this.data.data || '').replace(/\r/g, '');
    this.numbers = new NumberColumn(DiffManipulator.generateFullHtml(this.data.filename, false, text, [],
        box.find('.line_number_column')[0], box.find('.syntax_highlighted')[0]));
    this.highlighted = null;
    this.set_backgrounds_colors();
};

BlameShower.prototype.set_backgrounds_colors = function () {
    var blocks = $(this.orig_node).find('.blame_range');
    var ranges = this.data.ranges || [];
    var earliest = this.data.earliest;
    var span = this.data.latest - earliest;
    blocks.each(function (i, block) {
        if (span !== 0 && i < ranges.length) {
            var f = (ranges[i].tag.timestamp - earliest) / span;
            $(block).css('background-color', color_lerp(blame_gradient.beg, blame_gradient.end, f));
        }
        $(block).hover(function () {
            $(this).addClass('blame_hover');
        }, function () {
            $(this).removeClass('blame_hover');
        });
    });
};

/** @param {number} line */
BlameShower.prototype.align_abs = function (line) {
    var span = this.numbers.spans[line];
    if (!span) return;
    $.scrollTo(span, 20, { offset: { top: -150, left: -320 } });
    $(this.highlighted).removeClass('highlighted_line');
    this.highlighted = span;
    $(span).addClass('highlighted_line');
};

/** @param {number} line @return {number} */
BlameShower.prototype.check_line = function (line) {
    return Math.max(0, Math.min(line, this.numbers.spans.length - 1));
};

BlameShower.prototype.move_line_down = function () {
    this.line_index = FileAlign.move_line_down(this.line_index, this.numbers.spans);
    this.align_abs(this.line_index);
    return this.line_index;
};

BlameShower.prototype.move_line_up = function () {
    this.line_index = FileAlign.move_line_up(this.line_index, this.numbers.spans);
    this.align_abs(this.line_index);
    return this.line_index;
};

BlameShower.prototype.send_message = function (msg) {
    var self = this;
    send_line_message(this, msg, function (line) {
        self.line_index = self.check_line(line);
        self.align_abs(self.line_index);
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
 * @param {function(BlameShower)} f
 */
BlameShower.create_from_arg = function (key, file, f) {
    var page = Project.state.page_token();
    get_json('/blame/' + request_path.enc(key) + '/' + request_path.segs(file),
        'Communication error with the server while fetching blame',
        record_reply(function (reply) {
            if (!Project.state.is_current_page(page)) return;
            f(new BlameShower(reply));
        }));
};

////////////////////////////////////////////////////////////////////////////
// File comparison view
////////////////////////////////////////////////////////////////////////////

/**
 * @constructor
 * @extends {ResultSet}
 * @param {string} key1
 * @param {string} file1
 * @param {string} key2
 * @param {string} file2
 */
function FileComparer(key1, file1, key2, file2) {
    this.key1 = key1;
    this.file1 = file1;
    this.key2 = key2;
    this.file2 = file2;
    /** @type {?FileComparison} */
    this.data = null;
    this.page = Project.state.page_token();
    this.node = null;
    /** @type {Array.<NumberColumn>} */
    this.columns = [new NumberColumn([]), new NumberColumn([])];
    this.highlighted = [null, null];
    this.aligner = new FileAlign();
    this.line_index = 0;
    this.refresh_diff();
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

FileComparer.prototype.refresh_diff = function () {
    var self = this;
    get_json('/compare_files/' + request_path.enc(this.key1) + '/' + request_path.enc(without_leading_slash(this.file1)) +
             '/' + request_path.enc(this.key2) + '/' + request_path.segs(this.file2),
        'Communication error with server while comparing files',
        record_reply(function (reply) {
            self.data = reply;
            if (!Project.state.is_current_page(self.page)) return;
            self.create_all_dom();
            self.render_all();
        }));
};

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
    if (!this.data || !this.node) return;
    var diff = this.data.diff || [];
    var removals = DiffManipulator.toDiffDelRange(DiffManipulator.filterRems(diff));
    var additions = DiffManipulator.toDiffAddRange(DiffManipulator.filterAdds(diff));
    var numbers = this.node.find('.line_number_column');
    var codes = this.node.find('.syntax_highlighted');
    var sides = [[this.file1, this.data.data_orig, removals], [this.file2, this.data.data_dest, additions]];
    var compact = Project.state.active_view_mode() === Project.ViewMode.VIEW_COMPACT;
    for (var s = 0; s < 2; s++) {
        var spans = compact ?
            DiffManipulator.generateCompactHtml(sides[s][0], Project.state.active_context_size(), false,
                                                sides[s][1], sides[s][2], numbers[s], codes[s]) :
            DiffManipulator.generateFullHtml(sides[s][0], false, sides[s][1], sides[s][2], numbers[s], codes[s]);
        this.columns[s] = new NumberColumn(spans);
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
    if (clicked) $.scrollTo(clicked, 20, { offset: Project.state.chrome_scroll_offset() });
    $(this.highlighted[0]).removeClass('highlighted_line');
    $(this.highlighted[1]).removeClass('highlighted_line');
    this.highlighted[side_id] = clicked || null;
    this.highlighted[other] = matching || null;
    $(clicked).addClass('highlighted_line');
    $(matching).addClass('highlighted_line');
};

/** @param {function(number, Array.<Element>): number} mover */
FileComparer.prototype.move_line = function (mover) {
    var left = this.columns[0];
    if (!left.spans.length) return this.line_index;
    var position = Math.max(0, left.position_of_line(this.line_index));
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
    function go_to(line) {
        var lines = self.columns[0].lines;
        if (!lines.length) return;
        self.line_index = Math.max(0, Math.min(line, lines[lines.length - 1]));
        self.align_abs(0, self.line_index);
    }
    send_line_message(this, msg, go_to);
};

FileComparer.prototype.fetch_previous = fetch_previous_unavailable;

FileComparer.create_from_args = function (key1, file1, key2, file2) {
    return new FileComparer(key1, file1, key2, file2);
};
