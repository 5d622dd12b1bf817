#!/usr/bin/env node
// Builds every file the program serves as the client into the folder given
// as the only argument: kelvora.js (the client's scripts joined in the order
// below), third_party.js (the browser libraries from node_modules, in the
// page's load order), composed.js (the client's scripts and the highlighter
// minified together), favicon.ico, and copies of the page, the style sheets
// and the highlighter, so that the folder can be served with -d. It also
// checks the hand-written client files, since the program embeds them as
// bytes and the page relies on their encoding.
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const clientDir = __dirname;
const root = path.resolve(clientDir, '..');
const modules = path.join(root, 'node_modules');

// The client's scripts in the order the page runs them, one global namespace:
// each file may use what the files before it define (and, inside functions
// called after start-up, what any file defines).
const clientScripts = [
  'base/constants.js',
  'base/records.js',
  'base/helpers.js',
  'requests.js',
  'breadcrumb.js',
  'controller.js',
  'compare_zones.js',
  'views/commit_box.js',
  'views/commit_tree.js',
  'views/commit_history.js',
  'views/commit_comparison.js',
  'views/branch_panel.js',
  'keys.js',
  'diff/line_drawing.js',
  'diff/diff_ranges.js',
  'diff/line_alignment.js',
  'views/file_version.js',
  'views/file_history.js',
  'views/blame.js',
  'views/file_comparison.js',
];

// Served as they are written.
const copiedFiles = ['base_page.html', 'kelvora.css', 'syntax-highlight.css', 'hilitra.js'];

function fail(message) {
  process.stderr.write('build_client: ' + message + '\n');
  process.exit(1);
}

function read(relative) {
  return fs.readFileSync(path.join(modules, relative), 'utf8');
}

// A patch that no longer finds its text means the library changed under us:
// stop rather than ship the unpatched fault.
function patchOnce(text, from, to, what) {
  const first = text.indexOf(from);
  if (first < 0 || text.indexOf(from, first + 1) >= 0) {
    fail('patch "' + what + '" must match exactly once');
  }
  return text.slice(0, first) + to + text.slice(first + from.length);
}

function withFinalLf(text) {
  return text.endsWith('\n') ? text : text + '\n';
}

function closure(args) {
  const compiler = path.join(modules, 'google-closure-compiler-linux', 'compiler');
  if (!fs.existsSync(compiler)) fail('closure compiler missing: run npm ci');
  return execFileSync(compiler, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
}

// The npm package of jQuery UI ships each component as a CommonJS module:
// a few require lines, a blank line, then the plain browser source.
function jqueryUiComponent(name) {
  const text = read('jquery-ui/' + name + '.js');
  const blank = text.indexOf('\n\n');
  if (!text.startsWith('var jQuery = require(') || blank < 0) {
    fail('unexpected module prefix in jquery-ui/' + name + '.js');
  }
  return text.slice(blank + 2);
}

function thirdParty(tmp) {
  const jquery = read('jquery/jquery.min.js')
    .split('\n')
    .filter((line) => !line.includes('sourceMappingURL'))
    .join('\n');

  const uiSources = ['core', 'widget', 'mouse', 'draggable', 'droppable'].map((name) => {
    const file = path.join(tmp, 'jquery.ui.' + name + '.js');
    fs.writeFileSync(file, jqueryUiComponent(name));
    return file;
  });
  const ui = closure(['--compilation_level=SIMPLE', '--warning_level=QUIET',
    ...uiSources.map((f) => '--js=' + f)]);

  const hotkeys = read('jquery-hotkeys/jquery-hotkeys.js');

  // Chromium scrolls the document through document.scrollingElement (the
  // html element); the plugin picks body for every WebKit browser and so
  // never scrolls at all.
  const scrollTo = patchOnce(read('jquery.scrollto/jquery.scrollTo.js'),
    "return /webkit/i.test(navigator.userAgent) || doc.compatMode == 'BackCompat' ?\n" +
    '\t\t\t\t\tdoc.body :\n' +
    '\t\t\t\t\tdoc.documentElement;',
    'return doc.scrollingElement || doc.documentElement;',
    'scrollTo scrolling element');

  // The template engine left "&" alone before anything that looks like an
  // entity, so a file named a&amp;b.c showed as a&b.c and "&apos;" became a
  // quote inside attributes: escape every ampersand.
  const icanhaz = patchOnce(read('icanhaz/ICanHaz.min.js'),
    '/&(?!\\w+;)|[<>"\']/g', '/[&<>"\']/g', 'mustache escape');

  const parts = [jquery, ui, hotkeys, scrollTo, icanhaz].map((p) => withFinalLf(p.replace(/\r\n?/g, '\n')));
  return parts.join('');
}

// The two client scripts carry exactly two non-ASCII characters between
// them; every other embedded text file is ASCII.
const allowedNonAscii = {
  'kelvora.css': ['\u25cf'],
  'kelvora.js': ['\u25bc'],
};

function checkText(name, bytes) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch (e) {
    fail(name + ' is not valid UTF-8');
  }
  if (text.charCodeAt(0) === 0xfeff) fail(name + ' starts with a byte-order mark');
  if (text.includes('\r')) fail(name + ' holds a carriage return');
  if (!text.endsWith('\n')) fail(name + ' does not end with a line feed');
  const allowed = allowedNonAscii[name] || [];
  for (const ch of text) {
    if (ch.codePointAt(0) > 0x7f && !allowed.includes(ch)) {
      fail(name + ' holds the non-ASCII character U+' + ch.codePointAt(0).toString(16).toUpperCase());
    }
  }
  if (text.includes('sourceMappingURL')) fail(name + ' refers to a source map');
}

// A 16 by 16 icon: a light-blue arrow pointing left on transparency.
function favicon() {
  const size = 16;
  const header = Buffer.alloc(6 + 16);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(1, 4);
  const pixelBytes = size * size * 4;
  const maskBytes = size * 4;
  const bitmapHeader = 40;
  const imageBytes = bitmapHeader + pixelBytes + maskBytes;
  header.writeUInt8(size, 6);
  header.writeUInt8(size, 7);
  header.writeUInt8(0, 8);
  header.writeUInt8(0, 9);
  header.writeUInt16LE(0, 10);
  header.writeUInt16LE(0, 12);
  header.writeUInt32LE(imageBytes, 14);
  header.writeUInt32LE(header.length, 18);

  const bmp = Buffer.alloc(imageBytes);
  bmp.writeUInt32LE(bitmapHeader, 0);
  bmp.writeInt32LE(size, 4);
  bmp.writeInt32LE(size * 2, 8);
  bmp.writeUInt16LE(1, 12);
  bmp.writeUInt16LE(32, 14);
  bmp.writeUInt32LE(0, 16);
  bmp.writeUInt32LE(pixelBytes, 20);
  const inArrow = (x, y) => {
    const head = x >= 1 && x <= 7 && Math.abs(y - 7.5) <= x - 0.5;
    const shaft = x > 7 && x <= 14 && y >= 6 && y <= 9;
    return head || shaft;
  };
  for (let row = 0; row < size; row++) {
    const y = size - 1 - row; // bitmaps run from the bottom row up
    for (let x = 0; x < size; x++) {
      const at = bitmapHeader + (row * size + x) * 4;
      if (inArrow(x, y)) {
        bmp.writeUInt8(0xf0, at);     // blue
        bmp.writeUInt8(0xc8, at + 1); // green
        bmp.writeUInt8(0x8c, at + 2); // red
        bmp.writeUInt8(0xff, at + 3); // alpha
      }
    }
  }
  return Buffer.concat([header, bmp]);
}

function main() {
  const out = process.argv[2];
  if (!out) fail('usage: build.js OUTPUT_FOLDER');
  fs.mkdirSync(out, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(out, '.tmp-'));
  try {
    const outputs = {};
    for (const name of copiedFiles) {
      const bytes = fs.readFileSync(path.join(clientDir, name));
      checkText(name, bytes);
      outputs[name] = bytes;
    }
    const scripts = clientScripts.map((name) => {
      const bytes = fs.readFileSync(path.join(clientDir, name));
      checkText(name, bytes);
      return bytes.toString('utf8');
    });
    outputs['kelvora.js'] = scripts.join('\n');
    checkText('kelvora.js', Buffer.from(outputs['kelvora.js'], 'utf8'));

    outputs['third_party.js'] = thirdParty(tmp);
    checkText('third_party.js', Buffer.from(outputs['third_party.js'], 'utf8'));

    outputs['composed.js'] = withFinalLf(closure(['--compilation_level=SIMPLE', '--warning_level=QUIET',
      ...clientScripts.map((name) => '--js=' + path.join(clientDir, name)),
      '--js=' + path.join(clientDir, 'hilitra.js')]));
    checkText('composed.js', Buffer.from(outputs['composed.js'], 'utf8'));

    outputs['favicon.ico'] = favicon();

    // Written through a temporary name so that an interrupted build never
    // leaves a half file that a later build would take as up to date.
    for (const [name, content] of Object.entries(outputs)) {
      const file = path.join(out, name);
      fs.writeFileSync(file + '.part', content);
      fs.renameSync(file + '.part', file);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

module.exports = { clientScripts };

if (require.main === module) main();
