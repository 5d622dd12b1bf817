// Small helpers of the page: draggable chips, colours, dates, escaping,
// the error bar and leaving the server. Uses the constants and jQuery.
'use strict';

function nop() {}

/** The data key that marks a node whose chips drag. */
var draggable_root_key = 'kelvora_draggable_root';

/** The attribute of a chip that must not drag (its text names no revision). */
var undraggable_attribute = 'data-undraggable';

/**
 * Makes the file and commit chips inside node draggable as copies. A view
 * of thousands of chips would spend seconds setting them all up, so the
 * node is only marked here and each chip becomes draggable when the
 * pointer first comes over it, before any press can start a drag.
 * @param {Element|jQuery} node
 */
function make_draggable_elems(node) {
    $(node).each(function () {
        $.data(this, draggable_root_key, true);
    });
}

(function install_draggable_chips() {
    var options = {
        helper: 'clone',
        appendTo: 'body',
        zIndex: 300,
        start: function () {
            $(this).css('z-index', 15);
        }
    };
    $(document).on('mouseover', '.file_widget, .branch_widget', function () {
        var chip = this;
        if ($.data(chip, 'ui-draggable') || chip.hasAttribute(undraggable_attribute)) return;
        for (var n = chip.parentNode; n && n.nodeType === 1; n = n.parentNode) {
            if ($.data(n, draggable_root_key)) {
                $(chip).draggable(options);
                return;
            }
        }
    });
})();

/**
 * @param {{r: number, g: number, b: number}} c1
 * @param {{r: number, g: number, b: number}} c2
 * @param {number} v
 * @return {string}
 */
function color_lerp(c1, c2, v) {
    function channel(a, b) {
        return Math.floor(b * v + a * (1 - v));
    }
    return 'rgb(' + channel(c1.r, c2.r) + ', ' + channel(c1.g, c2.g) + ', ' + channel(c1.b, c2.b) + ')';
}

/** @param {Node} node */
function remove_children(node) {
    while (node.lastChild) node.removeChild(node.lastChild);
}

/**
 * @param {number} timestamp seconds since 1970-01-01 UTC
 * @return {string}
 */
function timestamp_to_string(timestamp) {
    var date = new Date(timestamp * 1000);
    return date.toLocaleDateString() + ' ' + date.toLocaleTimeString();
}

/**
 * @param {string} text
 * @return {string}
 */
function html_encodize(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** @param {{error: string}} err */
function show_error(err) {
    $('.message_carret').text(err.error);
}

// Browsers drop synchronous requests made while a page is dismissed; a
// keep-alive fetch outlives the page.
function leave_server() {
    try {
        fetch('/quit', { keepalive: true, cache: 'no-store' })['catch'](nop);
    } catch (e) {
        // The page is leaving: nothing to report to.
    }
}
window.addEventListener('pagehide', leave_server);

/**
 * Whether a key event comes from a field that takes typed text.
 * @param {Element} target
 * @return {boolean}
 */
function is_text_field(target) {
    return /^(input|textarea|select)$/i.test(target.nodeName) || target.isContentEditable === true;
}

/**
 * The markup of a page template filled with data, every value escaped by
 * the template engine: views that draw thousands of rows join these and
 * insert them at once.
 * @param {string} name
 * @param {Object} data
 * @return {string}
 */
function template_markup(name, data) {
    var render = /** @type {function(Object, boolean): string} */ (ich[name]);
    return render(data, true);
}

/**
 * Parses markup made by template_markup into detached nodes, in one pass
 * and wherever it may stand (table rows too).
 * @param {string} markup
 * @return {!DocumentFragment}
 */
function markup_fragment(markup) {
    var holder = /** @type {!HTMLTemplateElement} */ (document.createElement('template'));
    holder.innerHTML = markup;
    return /** @type {!DocumentFragment} */ (holder.content);
}
