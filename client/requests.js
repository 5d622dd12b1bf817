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

/**
 * Where the change list of a commit detail's JSON starts: the elements of
 * "file_changes" are the only objects of the reply that open with its
 * "kind" member. A JSON text holds this only where it stands for itself:
 * in a string its quotes would be escaped.
 */
var change_list_start = '"file_changes":[';
var change_start = '{"kind":"';

/**
 * GET path as a commit detail (CommitDetail), taken in as it comes: the
 * record without its later members and with the changes of the first part
 * of the reply goes to on_first, before the rest is in; each later run of
 * changes to on_more, appended to the record's "file_changes" already; the
 * members after the change list are set on the record once the reply
 * ends. A view of thousands of files thus shows its first rows while most
 * of the reply is still on its way, and no part costs a long task to
 * parse. on_first returns whether it still wants the rest; an error reply
 * or a failed request is shown as get_json shows them. The work sign
 * stands for the request until its first part is drawn.
 * @param {string} path
 * @param {string} failure_message
 * @param {function(CommitDetail): boolean} on_first
 * @param {function(Array.<CommitTreeDiff>)} on_more
 */
function get_detail_in_parts(path, failure_message, on_first, on_more) {
    var end_wait = work_sign.begin();
    var decoder = new TextDecoder('utf-8');
    // The text before the first change ("file_changes":[ included), once seen.
    var head = null;
    // What has come and is not parsed yet: from a change's start on, once head is known.
    var pending = '';
    var record = null;
    var wanted = true;
    var failed = false;
    // Set while a view takes a part: what it throws is its own fault, not the request's.
    var drawing = false;

    function fail() {
        failed = true;
        end_wait();
        show_error({ error: failure_message });
    }
    function hand_over(changes) {
        if (!record) {
            record = /** @type {CommitDetail} */ (JSON.parse(head + ']}'));
            record.file_changes = changes;
            end_wait();
            drawing = true;
            wanted = on_first(record);
        } else {
            for (var i = 0; i < changes.length; i++) record.file_changes.push(changes[i]);
            drawing = true;
            on_more(changes);
        }
        drawing = false;
    }
    // The whole changes that have come, parsed; the last one, which may
    // not be whole, waits for the next piece.
    function take(text) {
        pending += text;
        if (head === null) {
            var at = pending.indexOf(change_start);
            if (at < 0) return;
            if (pending.lastIndexOf(change_list_start, at) !== at - change_list_start.length) {
                // Not the shape of a commit detail: read whole at the end.
                head = '';
                return;
            }
            head = pending.substring(0, at);
            pending = pending.substring(at);
        }
        if (head === '') return;
        var cut = pending.lastIndexOf(',' + change_start);
        if (cut <= 0) return;
        var changes = JSON.parse('[' + pending.substring(0, cut) + ']');
        pending = pending.substring(cut + 1);
        hand_over(changes);
    }
    // The last changes and the members after them.
    function finish() {
        pending += decoder.decode();
        var whole = /** @type {Object} */ (JSON.parse(head ? head + pending : pending));
        if (!record) {
            end_wait();
            if (is_error_reply(whole)) {
                show_error(/** @type {{error: string}} */ (whole));
            } else {
                drawing = true;
                on_first(/** @type {CommitDetail} */ (whole));
                drawing = false;
            }
            return;
        }
        var changes = /** @type {CommitDetail} */ (whole).file_changes || [];
        for (var key in whole) {
            if (key !== 'file_changes' && Object.prototype.hasOwnProperty.call(whole, key)) {
                /** @type {Object} */ (record)[key] = whole[key];
            }
        }
        if (changes.length) hand_over(changes);
    }

    fetch(path, { credentials: 'same-origin', cache: 'no-store' }).then(function (response) {
        if (!response.ok || !response.body) return fail();
        var reader = response.body.getReader();
        function next() {
            return reader.read().then(function (piece) {
                if (failed) return;
                if (!wanted) {
                    // Another view took the page: the rest is read, not parsed.
                    if (!piece.done) next();
                    return;
                }
                if (piece.done) {
                    finish();
                    return;
                }
                take(decoder.decode(piece.value, { stream: true }));
                next();
            });
        }
        return next();
    })['catch'](function (e) {
        if (drawing) {
            window.setTimeout(function () { throw e; }, 0);
        } else if (!failed && wanted) {
            fail();
        }
    });
}
