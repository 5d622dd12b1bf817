// The branch panel: the repository's branches and tags by group, dragged
// onto the compare zone or opened. Only the rows the list's window holds
// are drawn, the rest stand as the height they take, so that opening,
// filtering and widening the filter over tens of thousands of tags cost a
// screenful. Uses the requests, the helpers and the controller.
'use strict';

/** How many rows beyond each edge of the list's window are drawn, so that a short scroll shows drawn rows. */
var branch_rows_beyond = 40;

/**
 * The heights of a branch row and of a group's heading, in pixels: guesses
 * until the panel has measured its first drawing.
 */
var branch_row_height_estimate = 22;
var branch_heading_height_estimate = 40;

/** @constructor */
function BranchLister() {
    this.is_opened = false;
    this.data = null;
    this.node = null;
    /** @type {Array.<string>} every branch name, in reply order */
    this.names = [];
    /**
     * The list's entries, in reply order: a group's heading (branch -1) or
     * one of its branches.
     * @type {Array.<{group: number, branch: number}>}
     */
    this.entries = [];
    /** @type {Array.<number>} the entries the filter keeps (every heading), by position in entries */
    this.kept = [];
    /** @type {Float64Array} where each kept entry starts in the list, and at the end its height */
    this.tops = new Float64Array(1);
    /** @type {?RegExp} the filter typed last, null for none */
    this.pattern = null;
    /** The source of the filter typed last, so that a key that changes nothing costs nothing. */
    this.filter_text = '';
    /** @type {HTMLElement} as tall as every kept row: holds the drawn ones where they stand */
    this.window_node = null;
    /** @type {Element} the drawn rows */
    this.drawn_node = null;
    /** The kept entries drawn, [drawn_beg, drawn_end). */
    this.drawn_beg = 0;
    this.drawn_end = 0;
    this.measured = false;
    this.redraw_asked = false;
    this.fetch_branch_list();
}

BranchLister.prototype.fetch_branch_list = function () {
    var self = this;
    get_json('/branches_list', 'Communication error with server while fetching branches', function (groups) {
        self.data = groups;
        var panel = ich.branch_list({ ref_list: [] });
        $('body').append(panel);
        make_draggable_elems(panel);
        self.node = panel[0];
        for (var g = 0; g < groups.length; g++) {
            var branches = groups[g].branches || [];
            self.entries.push({ group: g, branch: -1 });
            for (var b = 0; b < branches.length; b++) {
                self.names.push(branches[b].name);
                self.entries.push({ group: g, branch: b });
            }
        }
        self.setup_branch_toggle();
        self.install_search_hook();
    });
};

/** @return {Element} the list's scrolling box */
BranchLister.prototype.list_node = function () {
    return $(this.node).children('.list')[0];
};

/**
 * Keeps the headings and the branches whose name the filter matches, and
 * places them: only names are tested, nothing of the page is read.
 */
BranchLister.prototype.apply_filter = function () {
    var kept = [];
    var name_at = 0;
    for (var e = 0; e < this.entries.length; e++) {
        if (this.entries[e].branch < 0) {
            kept.push(e);
        } else {
            if (!this.pattern || this.pattern.test(this.names[name_at])) kept.push(e);
            name_at += 1;
        }
    }
    this.kept = kept;
    this.place_entries();
};

/** Sets where each kept entry starts from the heights measured, and the window's height. */
BranchLister.prototype.place_entries = function () {
    var tops = new Float64Array(this.kept.length + 1);
    var y = 0;
    for (var k = 0; k < this.kept.length; k++) {
        tops[k] = y;
        y += this.entries[this.kept[k]].branch < 0 ? branch_heading_height_estimate : branch_row_height_estimate;
    }
    tops[this.kept.length] = y;
    this.tops = tops;
    if (this.window_node) this.window_node.style.height = Math.ceil(y) + 'px';
};

/** @param {number} y @return {number} the kept entry standing at height y of the list */
BranchLister.prototype.entry_at = function (y) {
    var lo = 0;
    var hi = this.kept.length;
    while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (this.tops[mid + 1] <= y) lo = mid + 1; else hi = mid;
    }
    return lo;
};

/**
 * The markup of the kept entries [beg, end) through the panel's template,
 * as its runs of one group; a run that continues a group before beg leaves
 * out the group's heading.
 * @param {number} beg
 * @param {number} end
 * @return {{markup: string, continued: boolean}}
 */
BranchLister.prototype.entries_markup = function (beg, end) {
    var runs = [];
    var run = null;
    var continued = false;
    for (var k = beg; k < end; k++) {
        var entry = this.entries[this.kept[k]];
        if (!run || run.group !== entry.group) {
            run = { group: entry.group, name: this.data[entry.group].name, branches: [] };
            runs.push(run);
            if (k === beg && entry.branch >= 0) continued = true;
        }
        if (entry.branch >= 0) run.branches.push(this.data[entry.group].branches[entry.branch]);
    }
    return { markup: template_markup('branch_list', { ref_list: runs }), continued: continued };
};

/**
 * Nodes of the panel's template for the given markup: its headings and
 * rows, without the filter field; the first heading left out when the
 * first run continues a group.
 * @param {{markup: string, continued: boolean}} made
 * @return {!DocumentFragment}
 */
function branch_entry_nodes(made) {
    var source = markup_fragment(made.markup).querySelector('.list');
    var moved = document.createDocumentFragment();
    var skip_heading = made.continued;
    for (var node = source.firstChild; node; ) {
        var next = node.nextSibling;
        var skipped = node.nodeName === 'FORM' || (skip_heading && node.nodeName === 'H4');
        if (node.nodeName === 'H4') skip_heading = false;
        if (!skipped) moved.appendChild(node);
        node = next;
    }
    return moved;
}

/** Draws the kept entries the list's window shows, and some beyond, unless they are drawn. */
BranchLister.prototype.draw_window = function (force) {
    if (!this.window_node) return;
    var list = this.list_node();
    var top = list.scrollTop - this.window_node.offsetTop;
    var first = this.entry_at(Math.max(0, top));
    var last = this.entry_at(Math.max(0, top + list.clientHeight));
    var beg = Math.max(0, first - branch_rows_beyond);
    var end = Math.min(this.kept.length, last + 1 + branch_rows_beyond);
    // Drawn again only once the window comes within half the margin of an
    // edge of what is drawn.
    var need_beg = Math.max(0, first - (branch_rows_beyond >> 1));
    var need_end = Math.min(this.kept.length, last + 1 + (branch_rows_beyond >> 1));
    if (!force && need_beg >= this.drawn_beg && need_end <= this.drawn_end) return;
    remove_children(this.drawn_node);
    this.drawn_node.appendChild(branch_entry_nodes(this.entries_markup(beg, end)));
    this.drawn_node.style.top = Math.round(this.tops[beg]) + 'px';
    this.drawn_beg = beg;
    this.drawn_end = end;
    // A list still opening is narrower than it will be, and its rows wrap.
    if (!this.measured && !$(list).is(':animated')) this.measure(beg, end);
};

/**
 * Measures a row's and a heading's height on the first drawing, which
 * holds both, and places the entries again by them; and the row of the
 * longest name, which the list is kept as wide as, whichever rows its
 * window shows.
 * @param {number} beg
 * @param {number} end
 */
BranchLister.prototype.measure = function (beg, end) {
    var row = this.drawn_node.getElementsByClassName('global_branch')[0];
    if (!row) return;
    var headings = 0;
    var rows = 0;
    for (var k = beg; k < end; k++) {
        if (this.entries[this.kept[k]].branch < 0) headings++; else rows++;
    }
    var widest = this.widest_entry();
    var probe = widest >= 0 ? branch_entry_nodes(this.entries_markup_of(widest)).firstElementChild : null;
    if (probe) this.drawn_node.appendChild(probe);
    var row_height = row.getBoundingClientRect().height;
    var total = this.drawn_node.getBoundingClientRect().height - (probe ? probe.getBoundingClientRect().height : 0);
    // A row does not wrap (see the style sheet): its scroll width is its widest.
    var width = probe ? probe.scrollWidth : 0;
    if (probe) this.drawn_node.removeChild(probe);
    if (!(row_height > 0)) return;
    this.measured = true;
    this.window_node.style.minWidth = Math.ceil(width) + 'px';
    branch_row_height_estimate = row_height;
    if (headings) branch_heading_height_estimate = Math.max(0, (total - rows * row_height) / headings);
    this.place_entries();
    this.drawn_node.style.top = Math.round(this.tops[beg]) + 'px';
};

/** Redraws in the next frame, once however many scroll events come before it. */
BranchLister.prototype.ask_redraw = function () {
    var self = this;
    if (this.redraw_asked) return;
    this.redraw_asked = true;
    window.requestAnimationFrame(function () {
        self.redraw_asked = false;
        self.draw_window(false);
    });
};

/**
 * Builds the list on the first opening, not at load: a repository with
 * thousands of tags would slow every page load for a panel that starts
 * closed.
 */
BranchLister.prototype.draw_rows = function () {
    if (this.window_node) return;
    var self = this;
    var list = this.list_node();
    this.window_node = /** @type {HTMLElement} */ (document.createElement('div'));
    this.window_node.className = 'branch_rows';
    this.drawn_node = document.createElement('div');
    this.drawn_node.className = 'branch_rows_drawn';
    this.window_node.appendChild(this.drawn_node);
    list.appendChild(this.window_node);
    this.apply_filter();
    this.draw_window(true);
    $(list).on('scroll', function () {
        self.ask_redraw();
    });
    $(window).on('resize', function () {
        self.ask_redraw();
    });
};

/** @return {number} the entry of the longest name, -1 for none */
BranchLister.prototype.widest_entry = function () {
    var widest = -1;
    var length = -1;
    var name_at = 0;
    for (var e = 0; e < this.entries.length; e++) {
        if (this.entries[e].branch < 0) continue;
        if (this.names[name_at].length > length) {
            length = this.names[name_at].length;
            widest = e;
        }
        name_at += 1;
    }
    return widest;
};

/** @param {number} e an entry @return {{markup: string, continued: boolean}} its row alone */
BranchLister.prototype.entries_markup_of = function (e) {
    var entry = this.entries[e];
    var branch = this.data[entry.group].branches[entry.branch];
    return { markup: template_markup('branch_list', { ref_list: [{ name: '', branches: [branch] }] }), continued: true };
};

BranchLister.prototype.setup_branch_toggle = function () {
    var self = this;
    var list = $(this.node).children('.list');
    var label = $(this.node).find('.toggler > div');
    list.animate({ width: 'hide' }, 0);
    $(this.node).children('.toggler').on('click', function () {
        list.animate({ width: 'toggle' }, 100, function () {
            self.ask_redraw();
        });
        self.draw_rows();
        label.text((self.is_opened ? '\u25bc' : '\u25b2') + ' Branches');
        self.is_opened = !self.is_opened;
    });
};

/**
 * The filter follows the field on every change of its text, typed, pasted
 * or dropped; a text that is no expression leaves the rows as they are.
 */
BranchLister.prototype.install_search_hook = function () {
    var self = this;
    var input = $(this.node).find('input[name="txtBranchFilter"]');
    input.on('input keyup', function () {
        var text = String(input.val());
        if (text === self.filter_text) return;
        var pattern;
        try {
            pattern = new RegExp(text, 'i');
        } catch (e) {
            return;
        }
        self.filter_text = text;
        self.pattern = text === '' ? null : pattern;
        if (!self.window_node) return;
        self.apply_filter();
        self.draw_window(true);
    });
};
