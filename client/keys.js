// What happens on a key press (the global shortcuts), the drop zones and
// start-up from the state the page was served with. Uses the controller
// and every view.
'use strict';

function send_action(action) {
    return function () {
        Project.state.send_state_message({ action: action });
    };
}

var keys = [
    { state: 'keydown', key: ['h'], comment: 'Move selection left', func: send_action(Project.GuiMessage.MOVE_LEFT) },
    { state: 'keydown', key: ['j', 'down'], comment: 'Move selection down', func: send_action(Project.GuiMessage.MOVE_DOWN) },
    { state: 'keydown', key: ['k', 'up'], comment: 'Move selection up', func: send_action(Project.GuiMessage.MOVE_UP) },
    { state: 'keydown', key: ['l'], comment: 'Move selection right', func: send_action(Project.GuiMessage.MOVE_RIGHT) },
    { state: 'keydown', key: ['0', 'Shift+0'], comment: 'Move selection to the first element', func: send_action(Project.GuiMessage.MOVE_FIRST) },
    { state: 'keydown', key: ['Shift+4'], comment: 'Move selection to the last element', func: send_action(Project.GuiMessage.MOVE_LAST) },
    { state: 'keydown', key: ['return'], comment: 'Jump to selected element, or validate command line', func: send_action(Project.GuiMessage.MOVE_INNER) },
    { state: 'keydown', key: [':', 's'], comment: 'Open the command line mode', func: send_action(Project.GuiMessage.COMMAND_REQUEST) },
    { state: 'keyup', key: ['esc'], comment: 'Close command line mode', func: send_action(Project.GuiMessage.ESCAPE) },
    { state: 'keydown', key: ['ctrl+left'], comment: 'Go to previous breadcrumb', func: function () { breadcrumb.go_backward(); } },
    { state: 'keydown', key: ['ctrl+right'], comment: 'Go to next breadcrumb', func: function () { breadcrumb.go_forward(); } },
    { state: 'keyup', key: ['1'], comment: 'Set as left for comparison', func: send_action(Project.GuiMessage.SELECT_AS_LEFT) },
    { state: 'keyup', key: ['2'], comment: 'Set as right for comparison', func: send_action(Project.GuiMessage.SELECT_AS_RIGHT) },
    { state: 'keyup', key: ['b'], comment: 'Go to file blame', func: send_action(Project.GuiMessage.SWITCH_BLAME) }
];

(function install_key_bindinges() {
    $.each(keys, function (i, entry) {
        $.each(entry.key, function (j, name) {
            if (name === ':') {
                // The key plugin reads ":" as shift and ";" from the key
                // code and never matches it; the event's own key name does.
                $(document).on(entry.state, function (event) {
                    if (event.originalEvent && event.originalEvent.key === ':' && !is_text_field(event.target)) {
                        entry.func();
                    }
                });
            } else {
                $(document).bind(entry.state, name, entry.func);
            }
        });
    });
})();

function setup_global_drop() {
    var zone_a = $('.global_compare_recipient_a');
    var zone_b = $('.global_compare_recipient_b');
    zone_a.add(zone_b).droppable({
        accept: '*',
        drop: function (event, ui) {
            var zone = this === zone_a[0] ? compare_zones.a : compare_zones.b;
            zone.hold(ui.draggable.clone().removeClass('ui-draggable-dragging'));
            ui.helper.remove();
            Project.state.update_diff();
        }
    });
}

ich.grabTemplates();

var branch_list = null;

$(function () {
    branch_list = new BranchLister();
    setup_global_drop();
    $.scrollTo({ top: 0, left: 0 }, 0);
    var help = ich.key_help({ keys: keys });
    help.hide();
    $('body').append(help);
    $('.keyboard_shower').hover(function () {
        help.fadeIn(100);
    }, function () {
        help.hide();
    });
});
