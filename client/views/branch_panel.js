// The branch panel: the repository's branches and tags by group, dragged
// onto the compare zone or opened. Uses the requests, the helpers and the
// controller.
'use strict';

/** How many branch rows one piece of the panel's drawing holds. */
var branch_rows_per_piece = 400;

/** The height of a branch row, in pixels, as the style sheet guesses it for a piece not laid out yet. */
var branch_row_height_estimate = 20;

/** @constructor */
function BranchLister() {
    this.is_opened = false;
    this.data = null;
    this.node = null;
    // The rows are built on the first opening, not at load: a repository
    // with thousands of tags would freeze every page load for a panel that
    // starts closed. `rows` fills in reply order as the pieces come.
    this.rows_started = false;
    /** @type {Array.<Element>} */
    this.rows = [];
    /** @type {Array.<string>} */
    this.names = [];
    /** @type {?RegExp} the filter typed last, null for none */
    this.pattern = null;
    /** @type {?ToComeSpacer} stands for the rows still to draw, at the end of the list */
    this.spacer = null;
    /** How many of the rows still to draw the filter keeps. */
    this.kept_to_come = 0;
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
            for (var b = 0; b < branches.length; b++) self.names.push(branches[b].name);
        }
        self.setup_branch_toggle();
        self.install_search_hook();
    });
};

/**
 * The pieces of the list in reply order: a group's name and a run of its
 * branches; a group without branches is one piece, for its heading.
 * @return {Array.<{group: number, beg: number, end: number}>}
 */
BranchLister.prototype.pieces = function () {
    var pieces = [];
    for (var g = 0; g < this.data.length; g++) {
        var count = (this.data[g].branches || []).length;
        var beg = 0;
        do {
            pieces.push({ group: g, beg: beg, end: Math.min(count, beg + branch_rows_per_piece) });
            beg += branch_rows_per_piece;
        } while (beg < count);
    }
    return pieces;
};

/**
 * Draws one piece through the panel's template and puts it at the end of
 * the list, in one insertion; a piece that continues a group leaves out
 * the group's heading.
 * @param {{group: number, beg: number, end: number}} piece
 */
BranchLister.prototype.draw_piece = function (piece) {
    var group = this.data[piece.group];
    var branches = (group.branches || []).slice(piece.beg, piece.end);
    var drawn = markup_fragment(template_markup('branch_list', { ref_list: [{ name: group.name, branches: branches }] }));
    var source = drawn.querySelector('.list');
    var list = $(this.node).children('.list')[0];
    var made = source.getElementsByClassName('global_branch');
    var rows = [];
    for (var r = 0; r < made.length; r++) rows.push(made[r]);
    var moved = document.createDocumentFragment();
    for (var node = source.firstChild; node; ) {
        var next = node.nextSibling;
        var skipped = node.nodeName === 'FORM' || (piece.beg > 0 && node.nodeName === 'H4');
        if (!skipped) moved.appendChild(node);
        node = next;
    }
    for (var k = 0; k < rows.length; k++) {
        var at = this.rows.length;
        this.rows.push(rows[k]);
        if (this.pattern && !this.pattern.test(this.names[at])) {
            rows[k].style.display = 'none';
        } else {
            this.kept_to_come -= 1;
        }
    }
    // Each piece in a block of its own, which the style sheet lets the
    // browser skip while it is away from the window.
    var block = document.createElement('div');
    block.className = 'branch_rows';
    block.appendChild(moved);
    list.insertBefore(block, this.spacer ? this.spacer.node : null);
    this.size_spacer();
};

/**
 * Sizes the spacer for the rows still to draw that the filter keeps,
 * their headings left out; drops it once every row is drawn.
 */
BranchLister.prototype.size_spacer = function () {
    if (!this.spacer) return;
    if (this.rows.length >= this.names.length) {
        this.spacer.remove();
        this.spacer = null;
        return;
    }
    this.spacer.set_height(this.kept_to_come * branch_row_height_estimate);
};

/** The first piece at once, so that the opening list shows rows, the rest between frames. */
BranchLister.prototype.draw_rows = function () {
    if (this.rows_started) return;
    this.rows_started = true;
    var self = this;
    var pieces = this.pieces();
    var next = 0;
    // The list is as long as all its rows from the start: its scrollbar
    // and End reach as far as the rows will.
    this.spacer = new ToComeSpacer('div');
    this.kept_to_come = this.names.length;
    $(this.node).children('.list')[0].appendChild(this.spacer.node);
    if (pieces.length) this.draw_piece(pieces[next++]);
    run_between_frames(function () {
        if (next >= pieces.length) return false;
        self.draw_piece(pieces[next++]);
        return true;
    });
};

BranchLister.prototype.setup_branch_toggle = function () {
    var self = this;
    var list = $(this.node).children('.list');
    var label = $(this.node).find('.toggler > div');
    list.animate({ width: 'hide' }, 0);
    $(this.node).children('.toggler').on('click', function () {
        self.draw_rows();
        list.animate({ width: 'toggle' }, 100);
        label.text((self.is_opened ? '\u25bc' : '\u25b2') + ' Branches');
        self.is_opened = !self.is_opened;
    });
};

BranchLister.prototype.install_search_hook = function () {
    var self = this;
    var input = $(this.node).find('input[name="txtBranchFilter"]');
    input.on('keyup', function () {
        var pattern;
        try {
            pattern = new RegExp(String(input.val()), 'i');
        } catch (e) {
            return;
        }
        // Rows not drawn yet take the filter when they are drawn. Only the
        // display is written, without reading any layout, and the pieces
        // away from the window restyle only once they come into it.
        self.pattern = pattern;
        for (var k = 0; k < self.rows.length; k++) {
            self.rows[k].style.display = pattern.test(self.names[k]) ? '' : 'none';
        }
        self.kept_to_come = 0;
        for (var i = self.rows.length; i < self.names.length; i++) if (pattern.test(self.names[i])) self.kept_to_come++;
        self.size_spacer();
    });
};
