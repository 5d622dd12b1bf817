// The comparison of two revisions: one commit box holding the tree diff
// between them. Uses the commit history view's renderer.
'use strict';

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
            var drawn = self.on_page();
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
