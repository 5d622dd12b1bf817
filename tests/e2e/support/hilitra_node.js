// Loads the highlighter into node with just enough of a document for it:
// text nodes and spans, which `shape` turns into plain values (a text node
// is its text, a span is [class, ...children]).
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

function loadHilitra() {
  const document = {
    createTextNode: (text) => ({ text }),
    createElement: () => ({ className: '', children: [], appendChild(c) { this.children.push(c); } }),
  };
  const context = vm.createContext({ document });
  const source = fs.readFileSync(path.resolve(__dirname, '../../../client/hilitra.js'), 'utf8');
  vm.runInContext(source + '\nthis.Hilitra = Hilitra;', context);
  // Lists made in the script's own realm would never deep-equal ours.
  const hilitra = {};
  for (const [name, make] of Object.entries(context.Hilitra)) {
    hilitra[name] = (...args) => {
      const h = make(...args);
      const colorLine = h.colorLine;
      h.colorLine = (line) => Array.from(colorLine(line));
      return h;
    };
  }
  return hilitra;
}

function shape(node) {
  return node.text !== undefined ? node.text : [node.className, ...Array.from(node.children, shape)];
}

module.exports = { loadHilitra, shape };
