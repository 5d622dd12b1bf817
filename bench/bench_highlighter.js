#!/usr/bin/env node
// Highlighter time per megabyte of text, by language: each corpus repeats
// lines shaped like real source files up to 1 MB (plus one file of hostile
// long lines), colours it line by line as the views do, and prints the
// median of seven runs. Run: node bench/bench_highlighter.js
// With --browser it also draws each corpus in Chromium through the file
// view's full drawing (real DOM nodes, both columns), on the built program
// (KELVORA, default build/kelvora).
'use strict';

const { loadHilitra } = require('../tests/e2e/support/hilitra_node');

const Hilitra = loadHilitra();
const MB = 1 << 20;

const samples = {
  'main.c': [
    '#include <stdio.h>', '/* Reads the table and prints', '   each row once. */',
    'static int count_rows(const char *path, size_t limit) {', '    FILE *f = fopen(path, "r");',
    '    int rows = 0; // rows seen', '    while (fgets(buf, sizeof buf, f) != NULL && rows < 4096) rows++;',
    '    return rows;', '}', '',
  ],
  'style.css': [
    '/* layout */', 'div.commit #id, a:hover {', '  color: #e0e2e4; background-color: #1f2223;',
    '  margin: 10px 0 0 12px; font: 12px monospace;', '}', '',
  ],
  'page.html': [
    '<!DOCTYPE html>', '<div class="row" id="r1"><a href="/x?y=1">next &amp; more</a></div>',
    '<!-- a comment -->', '<p>Some text with <b>bold</b> and &lt;tags&gt;.</p>', '',
  ],
  'build.sh': [
    '#!/bin/sh', 'PREFIX=/usr/local', 'for f in $FILES; do', '  if [ "$f" != "x" ]; then echo `basename $f` >> log | tee; fi',
    'done', '',
  ],
  'x.ml': ['let rec map f = function (* a (* nested *) comment *)', '  | [] -> []', '  | x :: l -> f x :: List.map f l', ''],
  'long.css': ['{' + 'a'.repeat(200000), '{ ' + '1.'.repeat(100000)],
};

function corpus(lines) {
  const out = [];
  let size = 0;
  for (let i = 0; size < MB; i++) {
    const line = lines[i % lines.length];
    out.push(line);
    size += line.length + 1;
  }
  return out;
}

function run(file, lines) {
  const h = Hilitra.from_filename(false, file);
  const start = process.hrtime.bigint();
  for (const line of lines) h.colorLine(line);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function report(where, file, ms, mb, lines) {
  console.log(where + ' ' + file.padEnd(10) + ' ' + (ms / mb).toFixed(0).padStart(6) + ' ms/MB  (' + mb.toFixed(2) + ' MB, ' + lines + ' lines)');
}

function median(times) {
  return times.sort((a, b) => a - b)[times.length >> 1];
}

for (const [file, lines] of Object.entries(samples)) {
  const text = corpus(lines);
  const mb = text.reduce((n, l) => n + l.length + 1, 0) / MB;
  run(file, text);
  report('node   ', file, median(Array.from({ length: 7 }, () => run(file, text))), mb, text.length);
}

async function inBrowser() {
  const { missing, startServer, launchBrowser, openPage } = require('../tests/e2e/support/harness');
  const { makeFileFixture } = require('../tests/e2e/support/file_fixture');
  if (missing()) throw new Error(missing());
  const fx = makeFileFixture();
  const server = await startServer(fx.dir);
  const browser = await launchBrowser();
  try {
    const p = await openPage(browser, server);
    await p.page.waitForFunction(() => document.querySelectorAll('.container > .commit').length === 1);
    for (const [file, lines] of Object.entries(samples)) {
      const text = corpus(lines).join('\n') + '\n';
      const times = await p.page.evaluate(([name, data]) => Array.from({ length: 7 }, () => {
        const numbers = document.createElement('pre');
        const code = document.createElement('pre');
        const start = performance.now();
        DiffManipulator.generateFullHtml(name, false, data, [], numbers, code);
        return performance.now() - start;
      }), [file, text]);
      report('browser', file, median(times), text.length / MB, text.split('\n').length - 1);
    }
    await p.close();
  } finally {
    await browser.close();
    await server.stop();
    fx.remove();
  }
}

if (process.argv.includes('--browser')) {
  inBrowser().catch((e) => {
    console.error(e.message);
    process.exit(1);
  });
}
