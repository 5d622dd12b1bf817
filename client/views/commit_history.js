// The commit history view: the column of commit boxes, paging, the commit
// files tree and the file search. Uses the commit box, the requests and
// the controller.
'use strict';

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
        oldest.find_matching_files(regexp, function (found) {
            if (!Project.state.is_current_page(page) || self.current_mode !== self.command_mode) return;
            var matches = rank_file_matches(found, regexp);
            self.result_list = matches;
            self.selection_index = 0;
            cmd.list.children().remove();
            for (var i = 0; i < matches.length && i < listed_match_count; i++) {
                var entry = keep_exact_path(ich.file_search_result(matches[i]), matches[i].full_path);
                // A long path is cut inside the box; the tooltip holds it whole.
                entry.attr('title', matches[i].full_path);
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

/**
 * The matches of a file search in the order a user looks for them: those
 * whose file name itself matches first, then those that match only in
 * their folders; shorter paths first in each; tree order between equals.
 * @param {Array.<?>} matches tree leaves, each with its full_path
 * @param {RegExp} regexp
 * @return {Array.<?>}
 */
function rank_file_matches(matches, regexp) {
    // A counting sort on (name match, length): stable, so tree order stays
    // between equals, and linear, since an empty search matches every file
    // of a tree that may hold a million.
    var keys = [];
    var longest = 0;
    for (var i = 0; i < matches.length; i++) {
        var path = String(matches[i].full_path);
        var in_name = regexp.test(path.substring(path.lastIndexOf('/') + 1));
        longest = Math.max(longest, path.length);
        keys.push(path.length * 2 + (in_name ? 0 : 1));
    }
    var width = longest + 1;
    /** @type {Array.<number>} where each key's matches start */
    var starts = [];
    for (var k = 0; k < 2 * width; k++) starts.push(0);
    for (i = 0; i < keys.length; i++) starts[bucket_of(keys[i])] += 1;
    for (var b = 0, at = 0; b < starts.length; b++) {
        var count = starts[b];
        starts[b] = at;
        at += count;
    }
    var out = new Array(matches.length);
    for (i = 0; i < matches.length; i++) out[starts[bucket_of(keys[i])]++] = matches[i];
    return out;

    // Name matches (key odd bit 0) take the first half of the buckets, by length.
    function bucket_of(key) {
        return (key % 2) * width + Math.floor(key / 2);
    }
}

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
    /**
     * @param {string} key a commit key or a revision name
     * @param {function(CommitDetail)} f called with the reply, when it is one
     */
    fetch: function (key, f) {
        CommitRendererBase.prototype.fetch_commit(key, f);
    }
};
