// Every request path the client asks the server for, and the one JSON
// fetch that turns an error reply or a failed connection into the
// message bar. Uses the helpers.
'use strict';

/**
 * Request paths. The server strips one dash from every piece made only of
 * dashes (its own paths use "-" for an empty piece), so each such piece
 * gets one more here.
 */
var request_path = {
    /** @param {string} text @return {string} one encoded path piece */
    enc: function (text) {
        var piece = encodeURIComponent(text);
        return /^-*$/.test(piece) ? '-' + piece : piece;
    },
    /** @param {string} path @return {string} the path's segments, each one piece */
    segs: function (path) {
        if (path.charAt(0) === '/') path = path.substring(1);
        return $.map(path.split('/'), request_path.enc).join('/');
    }
};

/**
 * @param {*} reply
 * @return {boolean} whether the reply is the server's error object
 */
function is_error_reply(reply) {
    return reply !== null && typeof reply === 'object' && !$.isArray(reply) &&
        typeof reply.error === 'string' && reply.error !== '';
}

/** How long a request may keep the page waiting before the page shows that it works, in ms. */
var work_sign_delay_ms = 300;

/**
 * The sign that the page waits on the server: a line where the view's box
 * comes and a busy cursor, shown once a request has taken longer than
 * work_sign_delay_ms, gone once every request it stands for is answered
 * and drawn, or has failed.
 */
var work_sign = (function () {
    var waiting = 0;
    var timer = null;
    function show() {
        timer = null;
        if (!waiting) return;
        $('body').addClass('page_working');
        $('.work_sign').show();
    }
    return {
        /** @return {function()} what ends this wait: call it once */
        begin: function () {
            waiting += 1;
            if (timer === null && !$('body').hasClass('page_working')) {
                timer = window.setTimeout(show, work_sign_delay_ms);
            }
            var ended = false;
            return function () {
                if (ended) return;
                ended = true;
                waiting -= 1;
                if (waiting) return;
                if (timer !== null) window.clearTimeout(timer);
                timer = null;
                $('body').removeClass('page_working');
                $('.work_sign').hide();
            };
        }
    };
})();

/**
 * GET path as JSON. An error object is shown and goes no further; a failed
 * request shows failure_message. on_done runs last, whatever the outcome.
 * The work sign stands for the request until its reply is drawn.
 * @param {string} path
 * @param {string} failure_message
 * @param {function(?)} on_reply
 * @param {function()=} on_done
 */
function get_json(path, failure_message, on_reply, on_done) {
    var end_wait = work_sign.begin();
    $.ajax({
        url: path,
        type: 'GET',
        dataType: 'json',
        success: function (reply) {
            try {
                if (is_error_reply(reply)) {
                    show_error(reply);
                } else {
                    on_reply(reply);
                }
            } finally {
                end_wait();
            }
            if (on_done) on_done();
        },
        error: function () {
            end_wait();
            show_error({ error: failure_message });
            if (on_done) on_done();
        }
    });
}

/**
 * The reply handler for questions whose answer is a record: a bare null is
 * the server failing, shown as such, and never reaches on_reply.
 * @param {function(?)} on_reply
 * @return {function(?)}
 */
function record_reply(on_reply) {
    return function (reply) {
        if (reply === null) {
            show_error({ error: 'Communication error with the server' });
            return;
        }
        on_reply(reply);
    };
}
