// A repository for the file views: a file that keeps its content over
// twenty commits (its circles need the ellipsis), one edited three times
// with lines moving, one without a final line feed, one with CRLF line
// ends, one source file per highlighted language, a file whose blame has a
// plain history and a hostile author, a binary file, and two files whose
// highlighting once hung (a CSS block of 200000 letters, an OCaml text
// that opens 50000 comments), a file of four-digit line numbers whose
// second version has one very long line, and a file of a thousand lines
// changed near its end. The working copy changes lines.txt and two hostile
// names.
'use strict';

const fs = require('fs');
const { hostile, scratchRepository } = require('./fixture');

function numbered(count, prefix) {
  return Array.from({ length: count }, (_, i) => (prefix || 'line ') + (i + 1));
}

const mainC = [
  '#include <stdio.h>',
  '/* a comment',
  '   over two lines */',
  'int count = 0;',
  'int main(void) {',
  '    return count;',
  '}',
  '',
].join('\n');

const hostileNames = [hostile.files[0], '--/-'];

function makeFileFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-files-', 1710000000);

  // Lines wide enough that every box holds its fifteen circles on one row.
  const lines = numbered(30).map((l) => l + ' ' + '.'.repeat(70));
  const blame = numbered(6, 'blame ');
  const keys = [];

  git(['init', '-q', '-b', 'main']);
  write('ellipsis.txt', 'kept\n');
  write('lines.txt', lines.join('\n') + '\n');
  write('nolf.txt', numbered(10).join('\n'));
  write('crlf.txt', numbered(5).join('\r\n') + '\r\n');
  write('blame.txt', blame.join('\n') + '\n');
  write('main.c', mainC);
  write('style.css', 'a:hover, div.x #id { color: #fff; font: 12px; }\n');
  write('page.html', '<a href="x">t &amp; u</a>\n');
  write('Makefile', 'all: main.o\n\tcc -o all main.o\n');
  write('x.ml', 'let x = List.map Some (* note *)\n');
  write('x.hs', 'main = print 1 -- note\n');
  write('evil.css', '{' + 'a'.repeat(200000) + '\n');
  write('deep.ml', '(*'.repeat(50000) + '\nend\n');
  write('img.bin', Buffer.from([0, 1, 2, 0]));
  for (const f of hostileNames) write(f, 'one\ntwo\n');
  write('counter.txt', '0\n');
  const wide = numbered(1005);
  write('wide.txt', wide.join('\n') + '\n');
  const long = numbered(1000);
  write('long.txt', long.join('\n') + '\n');
  keys.push(commit('Root commit whose message line runs well past thirty characters'));

  lines.splice(2, 0, 'new a', 'new b', 'new c');
  write('lines.txt', lines.join('\n') + '\n');
  const nolf = numbered(10);
  nolf[7] = 'line 8 changed';
  write('nolf.txt', nolf.join('\n'));
  blame[1] = 'blame 2 by Bob';
  write('blame.txt', blame.join('\n') + '\n');
  write('main.c', mainC.replace('int count', 'long count'));
  write('crlf.txt', numbered(5).join('\r\n') + '\r\nline 6\r\n');
  wide[1002] = 'long ' + 'x'.repeat(3000);
  write('wide.txt', wide.join('\n') + '\n');
  long[899] = 'line 900 changed';
  write('long.txt', long.join('\n') + '\n');
  keys.push(commit('Second: lines move\n\nand more', 'Bob Builder'));

  lines.shift();
  write('lines.txt', lines.join('\n') + '\n');
  write('blame.txt', blame.concat(['added 1', 'added 2', 'added 3']).join('\n') + '\n');
  keys.push(commit(hostile.message, hostile.author));

  for (let i = 4; i <= 20; i++) {
    if (i === 6) {
      lines[9] = 'line ten edited';
      write('lines.txt', lines.join('\n') + '\n');
    }
    write('counter.txt', i + '\n');
    keys.push(commit('Tick ' + i + '\n\nbody of ' + i + '\nlast line'));
  }

  // The working copy.
  lines[0] = 'line 2 in the working copy';
  write('lines.txt', lines.join('\n') + '\n');
  for (const f of hostileNames) write(f, 'one\nTWO\n');

  return {
    dir,
    keys,
    head: keys[keys.length - 1],
    git: (args) => git(args),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makeFileFixture, hostileNames };
