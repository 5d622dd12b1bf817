// The highlighter on its own, in node: the language chosen by file name,
// the tokens of each language, regions over lines, marked characters, and
// lines long or nested enough to have hung it.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadHilitra, shape } = require('./support/hilitra_node');

const Hilitra = loadHilitra();

/** The shapes of each line coloured in order by one highlighter for file. */
function colour(file, lines) {
  const h = Hilitra.from_filename(false, file);
  return lines.map((l) => h.colorLine(l).map(shape));
}

/** The tokens of a line that got a class, as [class, text]. */
function tokens(file, line) {
  const out = [];
  const walk = (s) => {
    if (typeof s === 'string') return;
    const [kind, ...children] = s;
    if (children.length === 1 && typeof children[0] === 'string') out.push([kind, children[0]]);
    else children.forEach(walk);
  };
  colour(file, [line])[0].forEach(walk);
  return out;
}

describe('highlighter', () => {
  it('chooses the language by the end of the file name, case-sensitively', () => {
    const table = [
      ['src/Makefile', 'all: x', [['syntax_function', 'all:']]],
      ['GNUmakefile', 'all: x', [['syntax_function', 'all:']]],
      ['main.C', 'int x', []],
      ['a.h', 'class x', [['syntax_structure', 'class']]],
      ['a.c', 'class x', []],
      ['page.htm', '<br/>', [['syntax_tag_name', 'br'], ['syntax_tag', '/>']]],
      ['page.html', '<br/>', [['syntax_tag_name', 'br'], ['syntax_tag', '/>']]],
      ['x.gz', 'digraph', [['syntax_statement', 'digraph']]],
      ['x.dot', 'digraph', [['syntax_statement', 'digraph']]],
      ['x.php3', '$x', [['syntax_identifier', '$x']]],
      ['README', 'int x', []],
      ['x.rb', 'undef in', [['syntax_keyword', 'undef'], ['syntax_repeat', 'in']]],
      ['x.py', 'def None', [['syntax_statement', 'def'], ['syntax_statement', 'None']]],
      ['x.js', 'var this', [['syntax_identifier', 'var'], ['syntax_identifier', 'this']]],
      ['x.sh', 'done', [['syntax_repeat', 'done']]],
      ['x.mli', 'Some', [['syntax_constant', 'Some']]],
      ['x.hs', 'newtype', [['syntax_typedef', 'newtype']]],
      ['x.vcxproj', '<a>', [['syntax_tag_name', 'a'], ['syntax_tag', '>']]],
    ];
    for (const [file, line, want] of table) assert.deepEqual(tokens(file, line), want, file);
  });

  it('colours C lines, with a comment over three lines', () => {
    assert.deepEqual(colour('x.c', ['int x = 1; /* note', '  still comment', 'end */ return x; // tail', '']), [
      [['syntax_comment', ['syntax_type', 'int'], ' x = ', ['syntax_number', '1'], '; ', '/* note']],
      [['syntax_comment', '  still comment']],
      [['syntax_comment', 'end */'], ' ', ['syntax_statement', 'return'], ' x; ', ['syntax_comment', '// tail']],
      [],
    ]);
    assert.deepEqual(colour('x.c', ['/* open', '']), [[['syntax_comment', '/* open']], [['syntax_comment']]]);
    const table = [
      ['#include <stdio.h>', [['syntax_preproc', '#include'], ' <stdio.h>']],
      ['# include <x.h>', [['syntax_preproc', '# include'], ' <x.h>']],
      ['#   ', ['#   ']],
      ["'a'", ["'a'"]],
      ['_if', ['_', ['syntax_conditional', 'if']]],
      ['0x1F', [['syntax_number', '0'], 'x1F']],
      ['"a\\" b"', [['syntax_string', '"a\\"'], ' b"']],
      ['" int', ['" ', ['syntax_type', 'int']]],
      ['constructor toString __proto__', ['constructor toString __proto__']],
    ];
    for (const [line, want] of table) assert.deepEqual(colour('x.c', [line])[0], want, line);
  });

  it('merges the C++ words into the C table, C winning', () => {
    assert.deepEqual(tokens('x.cpp', 'inline class bool virtual'), [
      ['syntax_storage_class', 'inline'], ['syntax_structure', 'class'], ['syntax_type', 'bool'], ['syntax_type', 'virtual'],
    ]);
    assert.deepEqual(tokens('x.c', 'inline'), [['syntax_storage_class', 'inline']]);
  });

  it('marks changed characters inside and across tokens', () => {
    const h = Hilitra.c_highlighter(false);
    h.setPositionHighlight([{ beg: 6, end: 9 }]);
    assert.deepEqual(h.colorLine('    return x;').map(shape),
      ['    ', ['syntax_statement', 're'], ['sub', ['syntax_statement', 'tur']], ['syntax_statement', 'n'], ' x;']);
    h.setPositionHighlight([{ beg: 0, end: 2 }, { beg: 5, end: 20 }]);
    assert.deepEqual(h.colorLine('int foo(bar) /* c */').map(shape), [
      ['sub', ['syntax_type', 'in']], ['syntax_type', 't'], ' f', ['sub', 'oo(bar) '], ['sub', ['syntax_comment', '/* c */']],
    ]);
    // The ranges hold for the next line of any highlighter until cleared.
    assert.deepEqual(Hilitra.empty_highlighter(false).colorLine('abcdefghij').map(shape), [['sub', 'ab'], 'cde', ['sub', 'fghij']]);
    h.setPositionHighlight([]);
    assert.deepEqual(h.colorLine('int').map(shape), [['syntax_type', 'int']]);
  });

  it('counts lines and numbers them when asked', () => {
    const h = Hilitra.c_highlighter(true);
    h.set_current_line_number(10);
    assert.deepEqual(h.colorLine('x').map(shape), [['syntax_line_number', '10'], 'x']);
    assert.equal(h.current_line, 11);
    const plain = Hilitra.empty_highlighter(false);
    plain.colorLine('a');
    plain.colorLine('b');
    assert.equal(plain.current_line, 3);
    const reset = Hilitra.c_highlighter(false);
    reset.colorLine('/* open');
    reset.reset_context();
    assert.deepEqual(reset.colorLine('int').map(shape), [['syntax_type', 'int']]);
  });

  it('colours CSS selectors and blocks', () => {
    assert.deepEqual(colour('x.css', ['a:hover, div.x #id { color: #fff; font: 12px; }'])[0], [
      ['syntax_statement', 'a'], ['syntax_preproc', ':hover'], ', ', ['syntax_statement', 'div'], ['syntax_structure', '.x'], ' ',
      ['syntax_function', '#id'], ' ', '{ ', ['syntax_storage_class', 'color'], ': ', ['syntax_constant', '#fff'], '; ',
      ['syntax_statement', 'font'], ': ', ['syntax_number', '12px'], ['', '; }'],
    ]);
    assert.deepEqual(colour('x.css', ['{ #ffff'])[0], [['', '{ ', ['syntax_constant', '#fff'], 'f']]);
    assert.deepEqual(colour('x.css', ['table {'])[0], [['', ['syntax_statement', 'table'], ' ', '{']]);
    assert.deepEqual(tokens('x.css', '{ width : 1.5em 12 }'), [['syntax_storage_class', 'width '], ['syntax_number', '1.5em'], ['', ' 12 }']]);
  });

  it('colours XML tags, entities and comments', () => {
    assert.deepEqual(colour('x.xml', ['<a href="x">t &amp; u</a>'])[0], [
      '<', ['syntax_tag_name', 'a'], ' ', ['syntax_tag_name', 'href'], '=', ['syntax_string', '"x"'], ['syntax_tag', '>'],
      't ', ['syntax_special', '&amp;'], ' u', '</', ['syntax_tag_name', 'a'], ['syntax_tag', '>'],
    ]);
    assert.deepEqual(colour('x.xml', ['<!DOCTYPE html> &#12;'])[0], ['<!DOCTYPE html> &#12;']);
    assert.deepEqual(colour('x.xml', ['<div', 'if>'])[0], [['syntax_tag', '<', ['syntax_tag_name', 'div']]]);
    assert.deepEqual(colour('x.xml', ['<!-- c --> x'])[0], [['syntax_comment', '<!-- c -->'], ' x']);
  });

  it('colours shell, makefile, OCaml, Ruby, PHP and Haskell', () => {
    const table = [
      ['x.sh', 'x=1', [['syntax_identifier', 'x'], ['syntax_number', '1']]],
      ['x.sh', 'a != b == c', [['syntax_identifier', '!'], ['syntax_operator', '==']]],
      ['x.sh', 'echo $# $HOME `ls` >> f | g # c', [
        ['syntax_identifier', '$#'], ['syntax_identifier', '$HOME'], ['syntax_special', '`ls`'],
        ['syntax_operator', '>>'], ['syntax_operator', '|'], ['syntax_comment', '# c']]],
      ['Makefile', 'all: main.o', [['syntax_function', 'all:']]],
      ['Makefile', '  all: x', []],
      ['Makefile', 'VAR := x', [['syntax_function', 'VAR :']]],
      ['Makefile', '$(filter-out a,b) import', [['syntax_statement', 'filter'], ['syntax_preproc', 'import']]],
      ['x.ml', 'List.map Some', [['syntax_structure', 'List.'], ['syntax_constant', 'Some']]],
      ['x.rb', 'undef in', [['syntax_keyword', 'undef'], ['syntax_repeat', 'in']]],
      ['x.php', 'switch $x E_ALL new', [
        ['syntax_label', 'switch'], ['syntax_identifier', '$x'], ['syntax_constant', 'E_ALL'], ['syntax_define', 'new']]],
      ['x.hs', 'newtype -- x', [['syntax_typedef', 'newtype'], ['syntax_comment', '-- x']]],
    ];
    for (const [file, line, want] of table) assert.deepEqual(tokens(file, line), want, file + ': ' + line);
    assert.deepEqual(colour('x.ml', ['(*)', 'x'])[1], [['syntax_comment', 'x']]);
  });

  it('nests comments: each opening needs its closing', () => {
    assert.deepEqual(colour('x.ml', ['x (* a (* b', 'c *) d', 'e *) f', 'g']), [
      [['syntax_comment', ['syntax_comment', 'x ', '(* a ', '(* b']]],
      [['syntax_comment', ['syntax_comment', 'c *)'], ' d']],
      [['syntax_comment', 'e *)'], ' f'],
      ['g'],
    ]);
    const [line, after] = colour('x.hs', ['{- a {- b -} c -}', 'x']);
    assert.deepEqual(line, ['{- a ', ['syntax_comment', '{- b -}'], ['syntax_comment', ' c -}']]);
    assert.deepEqual(after, ['x']);
  });

  it('draws at most eight comment spans however deep the nesting, and keeps the depth', () => {
    const h = Hilitra.from_filename(false, 'deep.ml');
    h.colorLine('(*'.repeat(1000));
    let depth = 0;
    for (let node = h.colorLine('x')[0]; Array.isArray(shape(node)) && node.children; node = node.children[0]) depth++;
    assert.equal(depth, 8);
    h.colorLine('*)'.repeat(999));
    assert.deepEqual(h.colorLine('y').map(shape), [['syntax_comment', 'y']]);
    h.colorLine('*)');
    assert.deepEqual(h.colorLine('z').map(shape), ['z']);
  });

  it('keeps a line longer than the sentinel offset whole', () => {
    const line = 'a'.repeat(1000005);
    const h = Hilitra.empty_highlighter(false);
    h.setPositionHighlight([{ beg: 2, end: 3 }]);
    const out = h.colorLine(line).map(shape);
    h.setPositionHighlight([]);
    assert.deepEqual(out.map((s) => (typeof s === 'string' ? s.length : s)), [2, ['sub', 'a'], 1000002]);
  });

  // Hang guards: each of these once took minutes. The timeout is generous;
  // speed itself is measured in bench/.
  it('colours hostile long lines without hanging', { timeout: 60000 }, () => {
    const letters = 'a'.repeat(200000);
    const table = [
      ['evil.css', '{' + letters],
      ['x.css', '{ ' + '1'.repeat(200000)],
      ['x.css', '{ ' + '1.'.repeat(100000)],
      ['x.sh', '.'.repeat(200000)],
      ['x.sh', 'a.'.repeat(100000)],
      ['deep.ml', '(*'.repeat(50000)],
      ['deep.hs', '{-'.repeat(50000)],
      ['Makefile', letters],
      ['x.html', '<a ' + '"'.repeat(200000)],
      ['x.c', '#' + ' '.repeat(200000)],
      ['x.c', letters],
      ['x.xml', '&' + letters],
    ];
    for (const [file, line] of table) {
      const h = Hilitra.from_filename(false, file);
      const out = h.colorLine(line);
      assert.ok(out.length > 0, file);
    }
  });
});
