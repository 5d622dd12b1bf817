// A commit box's tree ("Commit files"): fetched once, its top level drawn
// when it arrives and each folder when first opened, and the file search
// over its leaves. Uses the commit box, the requests and the templates.
'use strict';

/** Gives every element of the stored tree its key and full path. */
Commit.prototype.label_tree = function () {
    var key = String(this.tree_key);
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
 * Draws a tree element into node: the root as its children, a folder
 * closed, its children drawn when it is first opened, so that a tree of
 * thousands of files costs only its top level.
 * @param {Element} node
 * @param {number} depth
 * @param {string} parent_path
 * @param {CommitTreeDiff} elem
 */
Commit.prototype.render_tree = function (node, depth, parent_path, elem) {
    var self = this;
    make_draggable_elems(node);
    $(node).off('click.tree').on('click.tree', '.node_name', function (event) {
        event.stopPropagation();
        var folder = this.parentNode;
        var box = $(folder.getElementsByClassName('children')[0]);
        var waiting = /** @type {?{elem: ?, depth: number}} */ ($.data(folder, 'tree_folder'));
        if (waiting) {
            $.removeData(folder, 'tree_folder');
            self.draw_tree_items(box[0], waiting.elem.children || [], waiting.depth + 1, waiting.elem.full_path);
        }
        var opening = !box.is(':visible');
        box.slideToggle(400);
        $(this).children('.button').text(tree_indicator(opening));
    });
    var root = /** @type {?} */ (elem);
    if ((elem.children || []).length && depth === 0) {
        root.key = String(this.tree_key);
        root.full_path = elem.name;
        this.draw_tree_items(node, elem.children, 1, root.full_path);
    } else {
        this.draw_tree_items(node, [elem], depth, parent_path);
    }
};

/**
 * Draws tree elements of one folder level into node, in one insertion: a
 * folder as its closed title, keeping what its opening draws, a leaf as
 * its row.
 * @param {Element} node
 * @param {Array.<?>} items tree elements (CommitTreeDiff)
 * @param {number} depth
 * @param {string} parent_path
 */
Commit.prototype.draw_tree_items = function (node, items, depth, parent_path) {
    var markup = [];
    var paths = [];
    for (var i = 0; i < items.length; i++) {
        var e = items[i];
        e.key = String(this.tree_key);
        e.full_path = depth === 0 ? e.name : parent_path + '/' + e.name;
        var folder = (e.children || []).length > 0;
        markup.push(template_markup(folder ? 'tree_folder' : 'tree_elem', e));
        paths.push(folder ? '' : e.full_path);
    }
    var drawn = template_rows(markup.join(''), paths, function (row) { return row; });
    for (var k = 0; k < items.length; k++) {
        if (!(items[k].children || []).length) continue;
        drawn.rows[k].getElementsByClassName('children')[0].style.display = 'none';
        $.data(drawn.rows[k], 'tree_folder', { elem: items[k], depth: depth });
    }
    node.appendChild(drawn.fragment);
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
    if (this.tree_key === null) return;
    this.tree_waiters = [callback];
    get_json('/ask_commit_tree/' + this.tree_key,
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
