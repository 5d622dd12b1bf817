// The two comparison drop zones of the top toolbar (CompareZone): each
// holds at most one chip, dropped on it or put there by a key, and says
// what that chip stands for (selection), so that no one else reads the
// zone's nodes. Uses jQuery only.
'use strict';

/**
 * What a zone holds: a commit chip (a commit key, "Working directory" or a
 * branch name in `key`) or a file chip (its commit key and its path).
 * @typedef {{kind: string, key: string, path: string}}
 */
var ZoneSelection;

/**
 * @constructor
 * @param {string} zone_class the class of the zone's element
 */
function CompareZone(zone_class) {
    this.zone_class = zone_class;
    /** @type {?ZoneSelection} */
    this.held = null;
}

/** The kinds of chip a zone holds. */
CompareZone.COMMIT = 'commit';
CompareZone.FILE = 'file';

/**
 * Puts chip in the zone in place of what it held, and learns what it
 * stands for: a commit or branch chip (an element whose class holds
 * "branch_widget", at any depth) gives its text without the white space
 * around it; a file chip (class "file_widget") the texts of its hidden
 * key and path, unchanged.
 * @param {jQuery} chip
 */
CompareZone.prototype.hold = function (chip) {
    var zone = $('.' + this.zone_class);
    zone.children().remove();
    zone.append(chip);
    var commits = zone.find('[class*="branch_widget"]');
    var files = zone.children('.file_widget');
    if (commits.length) {
        this.held = { kind: CompareZone.COMMIT, key: $.trim(String(commits.text())), path: '' };
    } else if (files.length) {
        this.held = { kind: CompareZone.FILE, key: String(files.find('.key').text()), path: String(files.find('.path').text()) };
    } else {
        this.held = null;
    }
};

/** @return {?ZoneSelection} what the zone holds, null while it is empty */
CompareZone.prototype.selection = function () {
    return this.held;
};

/** Zone A, the left side of a comparison, and zone B, its right side. */
var compare_zones = {
    a: new CompareZone('global_compare_recipient_a'),
    b: new CompareZone('global_compare_recipient_b')
};
