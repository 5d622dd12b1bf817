// The view controller (Project.state): the stack of views behind the
// breadcrumb, the focused view, the view mode and context size, and the
// messages views send one another. Uses the records and the breadcrumb.
'use strict';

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

    // Bumped for every view the user asks for: only the one asked last may
    // take the page when its reply comes.
    var asked_view = 0;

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
        // A message belongs to the view it was shown over.
        $('.message_carret').text('');
        $('.container').children().remove();
    }

    function push_view(view, crumb) {
        states.push(view);
        show_hide_toolbar_elements(view.gui_descr);
        breadcrumb.append_breadcrumb(crumb);
        view.shown();
    }

    /**
     * A view drawn anew opens at its top, not where the page before it was
     * scrolled to (where it may have nothing drawn), nor where a scroll of
     * the page before it still under way would take it.
     */
    function scroll_to_top() {
        $(document.scrollingElement || document.documentElement).stop(true);
        window.scrollTo(0, 0);
    }

    /**
     * Opens a view once its data is in. fetch(f) sends the request and calls
     * f with the reply only when it succeeds; then, unless another view was
     * asked for meanwhile, the page is cleared, make(reply) builds the view
     * and it is pushed under crumb(reply). f returns the view, or null when
     * another view was asked for. A request that fails shows its message
     * and leaves the page, the focus and the breadcrumb as they were.
     * @param {function(function(?): ?ResultSet)} fetch
     * @param {function(?): ResultSet} make
     * @param {function(?): string} crumb
     */
    function open_view(fetch, make, crumb) {
        asked_view += 1;
        var ticket = asked_view;
        fetch(function (reply) {
            if (ticket !== asked_view) return null;
            clear_display();
            var view = make(reply);
            push_view(view, crumb(reply));
            scroll_to_top();
            return view;
        });
    }

    /**
     * What a comparison's box is labelled with: its two revisions as the
     * user named them.
     * @param {string} b1
     * @param {string} b2
     * @return {string}
     */
    function comparison_label(b1, b2) {
        return shown_revision(b1) + ' \u2192 ' + shown_revision(b2);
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
            open_view(function (f) {
                CommitRenderer.fetch(id, f);
            }, CommitRenderer.create_from_data, function (record) {
                // The commit the box shows: a tag's name leads to its commit.
                return commit_crumb(record.key);
            });
        },

        switch_file: function (file, fkey, start_commit) {
            open_view(function (f) {
                FileRenderer.fetch(file, fkey, as_request_key(start_commit), f);
            }, FileRenderer.create_from_data, function () {
                return file;
            });
        },

        switch_blame: function (start_commit, file) {
            open_view(function (f) {
                BlameShower.fetch(start_commit, file, f);
            }, BlameShower.create_from_data, function () {
                return 'Blame (' + file + ')';
            });
        },

        switch_commit_comp: function (b1, b2) {
            open_view(function (f) {
                CommitComparer.fetch(b1, b2, f);
            }, function (record) {
                return CommitComparer.create_from_data(b1, b2, comparison_label(b1, b2), record);
            }, function () {
                return 'Compare commit';
            });
        },

        switch_file_comp: function (key1, file1, key2, file2) {
            open_view(function (f) {
                FileComparer.fetch(key1, file1, key2, file2, f);
            }, function (reply) {
                return FileComparer.create_from_data(key1, file1, key2, file2, reply);
            }, function () {
                return 'Compare file';
            });
        },

        start_commit: function (commit_obj) {
            push_view(CommitRenderer.create_from_data(commit_obj), commit_crumb(commit_obj.key));
        },
        /**
         * @param {CommitDetail} record
         * @param {string} b1
         * @param {string} b2
         */
        start_comparison: function (record, b1, b2) {
            push_view(CommitComparer.create_from_data(b1, b2, comparison_label(b1, b2), record), 'Compare commit');
        },
        start_file: function (file_obj) {
            push_view(FileRenderer.create_from_data(file_obj), file_obj.filename);
        },
        start_blame: function (blame_obj) {
            push_view(BlameShower.create_from_data(blame_obj), 'Blame (' + blame_obj.filename + ')');
        },

        jump_context: function (idx) {
            // The user went elsewhere: a view still on its way stays away.
            asked_view += 1;
            if (idx === states.length - 1) return;
            while (states.length - 1 > idx && states.length) forward_states.push(states.pop());
            while (states.length - 1 < idx && forward_states.length) states.push(forward_states.pop());
            clear_display();
            this.create_all_dom();
            this.render_all();
            scroll_to_top();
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
            this.check_comparison(compare_zones.a, compare_zones.b);
        },

        /**
         * Opens a comparison when the two zones hold two chips of one kind.
         * @param {CompareZone} zone_a
         * @param {CompareZone} zone_b
         */
        check_comparison: function (zone_a, zone_b) {
            var a = zone_a.selection();
            var b = zone_b.selection();
            function holding(kind) {
                return (a && a.kind === kind ? 1 : 0) + (b && b.kind === kind ? 1 : 0);
            }
            var with_commit = holding(CompareZone.COMMIT);
            var with_file = holding(CompareZone.FILE);

            if (with_commit === 2) {
                this.switch_commit_comp(as_request_key(a.key), as_request_key(b.key));
            } else if (with_commit >= 1 && with_file >= 1) {
                show_error({ error: "Can't compare file and commit" });
            } else if (with_file === 2) {
                this.switch_file_comp(as_request_key(a.key), a.path, as_request_key(b.key), b.path);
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
