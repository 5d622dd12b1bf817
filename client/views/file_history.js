// The file history view: the versions of one file, stepped through with
// the keys, each drawn as a file version. Uses the file version, the
// requests and the controller.
'use strict';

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
    /** The line command drawing up to its line, the moves asked meanwhile waiting for it. */
    this.jump = new LineJump();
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
    this.jump.drop();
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
            self.go_to_line(line);
        }, function (offset) {
            self.go_to_line(self.focused().line_index + offset);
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
    if (this.jump.defer(this.move_left.bind(this))) return;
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
    if (this.jump.defer(this.move_right.bind(this))) return;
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
    this.focused().focus_line(5, true);
};

/**
 * The line command: draws every version up to its line in pieces (a far
 * line drawn in one go would be a long task), then selects the lines.
 * @param {number} line a line index in the focused version
 */
FileRendererBase.prototype.go_to_line = function (line) {
    var self = this;
    var focused = this.focused();
    var jump = this.jump.begin();
    focused.numbers.reach_then(line, function () {
        if (!self.jump.current(jump)) return;
        // The versions as they stand now: one that arrives meanwhile is
        // drawn up to its line when the lines are selected.
        var versions = self.collection.slice();
        var c = versions.indexOf(focused);
        var n = versions.length;
        var m = [];
        var i;
        m[c] = Math.max(0, Math.min(line, focused.numbers.spans.length - 1));
        for (i = c; i < n - 1; i++) m[i + 1] = versions[i + 1].compute_matching_line_from_past(m[i]);
        for (i = c; i > 0; i--) m[i - 1] = versions[i].compute_matching_line_from_future(m[i]);
        var next = 0;
        (function reach_next() {
            if (!self.jump.current(jump)) return;
            if (next < n) {
                var version = versions[next];
                version.numbers.reach_then(m[next++], reach_next);
                return;
            }
            if (self.focused() === focused) self.synchronize_lines(focused.set_line(line));
            self.jump.end(jump);
        })();
    });
};

FileRendererBase.prototype.move_line_up = function () {
    if (this.jump.defer(this.move_line_up.bind(this))) return;
    this.synchronize_lines(this.focused().move_line_up());
};

FileRendererBase.prototype.move_line_down = function () {
    if (this.jump.defer(this.move_line_down.bind(this))) return;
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
     * @param {function(ParentFile)} f called with the reply, when it is one
     */
    fetch: function (file, filekey, commit, f) {
        fetch_file(file, commit, filekey, record_reply(f));
    }
};
