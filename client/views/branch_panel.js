// The branch panel: the repository's branches and tags by group, dragged
// onto the compare zone or opened. Uses the requests and the controller.
'use strict';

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
