// A repository for the side-by-side views at real size: a C file of 3000
// lines in three versions, each a few hundred lines changed in place (so
// that its versions face each other line for line), some lines carrying
// characters the code font lacks (CJK comments, emoji) as real sources do;
// and a file of 30,000 lines in three versions, for far line commands.
// A line of each file and the subject of each commit are wider than a
// narrow window.
'use strict';

const fs = require('fs');
const { scratchRepository } = require('./fixture');

const sideLines = 3000;
const farLines = 30000;

/** A line of C-like code for line i (1-based) of version v, different for every i. */
function codeLine(i, v) {
  const names = ['conn', 'data', 'state', 'handle', 'url', 'host', 'buffer', 'result'];
  const a = names[i % names.length];
  const b = names[(i * 7 + v) % names.length];
  switch ((i * 13 + v) % 11) {
    case 0: return '';
    case 1: return '  /* ' + a + ' keeps the ' + b + ' of step ' + i + ' */';
    case 2: return '  if(' + a + '->' + b + '_' + i + ' && !' + b + ') {';
    case 3: return '    return ' + a + '_free(' + b + ', "' + b + ' %d", ' + i + ');';
    case 4: return '  /* ' + a + ' \u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8 ' + i + ' */';
    case 5: return '  }';
    case 6: return '    ' + a + '_' + i + ' = ' + b + '; /* \u{1F600} ' + v + ' */';
    default: return '    ' + a + '_set(' + b + ', ' + i + ', ' + v + ');';
  }
}

/** Version v of a file of count lines: lines of version 1, with every step-th line from offset redone. */
function version(count, changes) {
  const lines = Array.from({ length: count }, (_, i) => codeLine(i + 1, 1));
  lines[2] += ' /* ' + 'a line far wider than a narrow window '.repeat(12) + '*/';
  for (const [v, offset, step, run] of changes) {
    for (let i = offset; i < count; i += step) {
      for (let k = 0; k < run && i + k < count; k++) lines[i + k] = codeLine(i + k + 1, v) + ' /* v' + v + ' */';
    }
  }
  return lines;
}

const sideChanges = [[2, 5, 37, 3], [3, 11, 43, 2]];
const farChanges = [[2, 100, 997, 2], [3, 300, 1499, 1]];

function makeSideFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-side-', 1740000000);
  git(['init', '-q', '-b', 'main']);
  const versions = { side: [], far: [] };
  const keys = [];
  for (let v = 1; v <= 3; v++) {
    versions.side.push(version(sideLines, sideChanges.slice(0, v - 1)));
    versions.far.push(version(farLines, farChanges.slice(0, v - 1)));
    write('side.c', versions.side[v - 1].join('\n') + '\n');
    write('far.c', versions.far[v - 1].join('\n') + '\n');
    keys.push(commit('Version ' + v + ' of side.c and far.c, whose first line runs on for as long as the subjects of some real projects do\n\nBody.'));
  }
  return {
    dir,
    keys,
    versions,
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makeSideFixture, sideLines, farLines };
