// One version of one file (FileBlob): its header, its place in the
// history strip and its content or diff. Uses the diff range rendering,
// the line alignment and the commit box's row markup.
'use strict';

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
    // Blame needs a commit and lines: not the working copy, not a binary file.
    this.blameable = !data.binary && data.key !== null_ref;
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
    // A long path comes as its first 7 and last 8 entries and the count of
    // those between.
    this.ellipsis_size = this.path.length + (data.path_omitted || 0) - longest_shown_path;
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

    if (!off_page) {
        var tooltips = $.map(this.parent_commit, function (p) { return [p.key + ' - ' + p.message]; });
        Project.state.set_previous_button_count(this.parent_commit.length, tooltips);
    }
}

/**
 * Gives the path entries a box shows their date and message texts. Only
 * those: a version reached after thousands of commits that left the file
 * alone carries them all, and dates are slow to write.
 * @param {Array.<?>} entries the CommitPath entries
 */
function describe_path_entries(entries) {
    for (var i = 0; i < entries.length; i++) {
        var entry = entries[i];
        if (entry.splited_message !== undefined) continue;
        entry.commit_date = timestamp_to_string(entry.timestamp);
        entry.splited_message = html_encodize(entry.message).replace('\n', '<br/>');
    }
}

/** The longest path shown whole. */
var longest_shown_path = 15;

FileBlob.prototype.create_dom = function () {
    var newline = this.message.indexOf('\n');
    this.short_message = newline < 0 ? this.message : this.message.substring(0, newline);
    var node;
    if (this.ellipsis_size > 0) {
        this.path_beg = this.path.slice(0, 7);
        this.path_end = this.path.slice(this.path.length - 8);
        describe_path_entries(this.path_beg);
        describe_path_entries(this.path_end);
        node = ich.commitfile_huge_path(this);
    } else {
        describe_path_entries(this.path);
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
    var column = new NumberColumn([]);
    if (this.binary) {
        code.text('Binary element');
    } else if (Project.state.active_view_mode() === Project.ViewMode.VIEW_COMPACT) {
        column = DiffManipulator.generateCompactHtml(this.file, Project.state.active_context_size(), false, text,
                                                     ranges, numbers, code[0]);
    } else {
        column = DiffManipulator.generateFullHtml(this.file, false, text, ranges, numbers, code[0]);
    }
    box.find('.code_scroller').last().append(code);
    this.numbers = column;
    this.highlighted = null;
};

/** @param {number} line @return {number} the index set */
FileBlob.prototype.set_line = function (line) {
    this.numbers.reach(line);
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
    this.numbers.reach(this.line_index + 1);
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

/**
 * @param {number} speed
 * @param {boolean=} line_move the selected line moved within the version
 *     (a line key, the line command): the page scrolls sideways only if
 *     the line is out of view sideways; a move to the version scrolls to it
 */
FileBlob.prototype.focus_line = function (speed, line_move) {
    var box = this.line_index === 0 || !this.highlighted;
    var node = box ? this.orig_node : this.highlighted;
    var offset = box ? Project.state.chrome_scroll_offset() : { top: -320, left: -150 };
    if (line_move) {
        scroll_to_line(node, speed, offset);
    } else {
        $.scrollTo(node, speed, { offset: offset });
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
    var markup = [];
    var paths = [];
    for (var i = 0; i < this.details.length; i++) {
        var change = this.details[i];
        var row = { kind: change.kind, name: change.name, hash: change.hash, key: this.key, full_path: change.name };
        markup.push(commit_file_markup(row));
        paths.push(change.name);
    }
    pane[0].appendChild(template_rows(markup.join(''), paths, function (r) { return r; }).fragment);
    make_draggable_elems(node);
};

/** @param {Element} node */
FileBlob.prototype.toggle_detail_pane = function (node) {
    var toggle = $(node).find('.more_info');
    var opening = String(toggle.text()).charAt(0) === '\u25bc';
    toggle.text(pane_indicator(opening));
    $(node).find('.commit_detail').animate({ height: 'toggle' }, Project.state.apparition_duration());
};

/** @param {CompareZone} zone */
FileBlob.prototype.select_as = function (zone) {
    zone.hold(keep_exact_path(ich.file_widget({ name: this.name, full_path: this.full_path, key: this.key }),
                              this.full_path));
    Project.state.update_diff();
};

FileBlob.prototype.select_as_left = function () {
    this.select_as(compare_zones.a);
};

FileBlob.prototype.select_as_right = function () {
    this.select_as(compare_zones.b);
};

FileBlob.prototype.switch_blame = function () {
    if (this.blameable) {
        Project.state.switch_blame(this.key, this.file);
    } else {
        show_error({ error: this.binary ? "Can't perform blame on a binary file" :
            "Can't blame the working directory: move to a committed version (h) and press b there" });
    }
};
