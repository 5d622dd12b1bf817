// A repository made by git in a temporary folder for the page's feedback at
// size: a text of more lines than a view shows, changed in a commit and in
// the working copy; a head commit whose message is long enough that its
// tooltip would reach over the "<" button; four hundred small files it
// changes, after the others by name, for a comparison taken in parts; and
// twenty thousand branches, written as packed references, for the branch
// panel; and, off every branch, a commit that adds a minified one-line file
// of a few MB and one that replaces it by another.
'use strict';

const fs = require('fs');
const path = require('path');
const { scratchRepository } = require('./fixture');

/** More lines than any view shows: listed without its lines. */
const hugeLineCount = 1100000;
const hugeText = (last) => 'x\n'.repeat(hugeLineCount - 1) + last + '\n';

/** How many branches the panel lists, beside main. */
const branchCount = 20000;
const branchName = (i) => 'topic/' + String(i).padStart(5, '0');

/** The small files the head commit changes, in the order a change list gives them. */
const manyFiles = Array.from({ length: 400 }, (_, i) => 'z/f' + String(i).padStart(3, '0') + '.txt');

/** The two versions of the one-line file, each of 3,000,000 bytes. */
const longLineBytes = 3000000;
const longLines = ['var a=1;', 'b.c(d);'].map((piece) => piece.repeat(Math.ceil(longLineBytes / piece.length)).slice(0, longLineBytes));

const longMessage = 'Rework the reader of packed references so that a repository with many tags opens fast, ' +
  'and keep every older answer the same while doing so, as the users of the previous release asked';

function makePageFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-e2e-page-', 1700000000);
  git(['init', '-q', '-b', 'main']);
  write('huge.txt', hugeText('first'));
  write('a.c', 'int x;\n');
  write('small.c', 'int a;\nint b;\n');
  for (const f of manyFiles) write(f, 'one\ntwo\nthree\n');
  const root = commit('Root commit');
  write('huge.txt', hugeText('second'));
  write('a.c', 'int y;\n');
  write('small.c', 'int a;\nint c;\n');
  for (const f of manyFiles) write(f, 'one\n' + f + '\nthree\n');
  const head = commit(longMessage);

  write('min.js', longLines[0]);
  const minified = commit('Minified');
  write('min.js', longLines[1]);
  const longLine = commit('Minified again');
  git(['reset', '-q', '--hard', head]);

  write('huge.txt', hugeText('third'));
  write('small.c', 'int a;\nint d;\n');

  const lines = ['# pack-refs with: peeled fully-peeled sorted '];
  const names = [];
  for (let i = 0; i < branchCount; i++) names.push(branchName(i));
  names.sort();
  for (const n of names) lines.push(head + ' refs/heads/' + n);
  fs.writeFileSync(path.join(dir, '.git', 'packed-refs'), lines.join('\n') + '\n');

  return {
    dir,
    keys: { root, head, minified, longLine },
    longLines,
    hugeSize: Buffer.byteLength(hugeText('second')),
    workingHugeSize: Buffer.byteLength(hugeText('third')),
    rootHugeSize: Buffer.byteLength(hugeText('first')),
    longMessage,
    manyFiles,
    branchCount,
    branchName,
    git: (args) => git(args),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makePageFixture };
