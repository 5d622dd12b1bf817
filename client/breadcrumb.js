// The breadcrumb: one entry per view on the controller's stack, clicked
// to go back to it. Uses the helpers; the controller drives it.
'use strict';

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
    this.reveal_current();
};

/** The bar keeps one line and scrolls: brings the current entry into sight. */
BreadCrumb.prototype.reveal_current = function () {
    var bar = document.getElementById('breadcrumb');
    var entry = bar.children[this.current_index];
    if (!entry) return;
    var shown = bar.getBoundingClientRect();
    var place = entry.getBoundingClientRect();
    if (place.right > shown.right) bar.scrollLeft += Math.ceil(place.right - shown.right);
    if (place.left < shown.left) bar.scrollLeft -= Math.ceil(shown.left - place.left);
};

BreadCrumb.prototype.go_backward = function () {
    if (this.current_index === 0) return;
    this.current_index -= 1;
    this.reveal_current();
    Project.state.jump_context(this.current_index);
};

BreadCrumb.prototype.go_forward = function () {
    if (this.current_index >= this.count - 1) return;
    this.current_index += 1;
    this.reveal_current();
    Project.state.jump_context(this.current_index);
};

/** @param {number} idx */
BreadCrumb.prototype.click_index = function (idx) {
    this.current_index = idx;
    this.reveal_current();
    Project.state.jump_context(idx);
};

var breadcrumb = new BreadCrumb();
