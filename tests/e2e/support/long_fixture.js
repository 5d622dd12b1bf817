// A repository whose views are long: a C file of 2600 lines edited a line
// at a time by 130 commits (its blame has some 260 ranges, its history
// many versions), a C file of 120,000 lines, and 1600 files that one
// commit edits at once.
'use strict';

const fs = require('fs');
const { scratchRepository } = require('./fixture');

const blameLines = 2600;
const blameEdits = 130;
const wideFiles = 1600;
const hugeLines = 120000;

const widePath = (i) => 'many/d' + String(Math.floor(i / 100)).padStart(2, '0') + '/f' + String(i).padStart(4, '0') + '.txt';

function makeLongFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-long-', 1720000000);
  git(['init', '-q', '-b', 'main']);

  const code = Array.from({ length: blameLines }, (_, i) => 'int value_' + (i + 1) + ' = ' + (i + 1) + ';');
  write('big.c', code.join('\n') + '\n');
  for (let i = 0; i < wideFiles; i++) write(widePath(i), 'one\ntwo ' + i + '\nthree\n');
  write('huge.c', Array.from({ length: hugeLines }, (_, i) => 'int value_' + (i + 1) + ' = ' + (i + 1) + ';\n').join(''));
  const root = commit('Root');

  for (let k = 1; k <= blameEdits; k++) {
    code[k * 20 - 1] = 'int value_' + k * 20 + ' = ' + k + ';  /* edit ' + k + ' */';
    write('big.c', code.join('\n') + '\n');
    commit('Edit ' + k + ' of big.c');
  }
  const beforeWide = git(['rev-parse', 'HEAD']);

  for (let i = 0; i < wideFiles; i++) write(widePath(i), 'one\ntwo ' + i + ' changed\nthree\n');
  const wide = commit('Edit ' + wideFiles + ' files at once');

  return {
    dir,
    keys: { root, beforeWide, wide, head: wide },
    lastWidePath: '/' + widePath(wideFiles - 1),
    git: (args) => git(args),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makeLongFixture, blameLines, wideFiles, hugeLines };
