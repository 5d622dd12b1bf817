// The client reads the server's reply records by their field names; the
// program serves those records as Closure externs. Compiling the client
// scripts with type checks on, against those externs, catches a field that
// one side renamed.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { missing, startServer } = require('./support/harness');
const { makeFixture } = require('./support/fixture');
const { clientScripts } = require('../../client/build');

const root = path.resolve(__dirname, '../..');
const compiler = path.join(root, 'node_modules/google-closure-compiler-linux/compiler');
const jqueryExterns = path.join(root, 'node_modules/google-closure-compiler/contrib/externs/jquery-1.9.js');

describe('client scripts', { skip: missing() || false }, () => {
  let fx;
  let server;
  before(async () => {
    fx = makeFixture();
    server = await startServer(fx.dir);
  });
  after(async () => {
    if (server) await server.stop();
    if (fx) fx.remove();
  });

  it('type-check against the record externs the program serves', async () => {
    const reply = await server.fetch('/kelvora.extern.js');
    assert.equal(reply.status, 200);
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-externs-'));
    try {
      const externs = path.join(folder, 'kelvora.extern.js');
      fs.writeFileSync(externs, await reply.text());
      let output = '';
      try {
        output = execFileSync(compiler, [
          '--compilation_level=SIMPLE', '--jscomp_error=checkTypes', '--jscomp_error=strictMissingProperties',
          '--externs=' + externs, '--externs=' + jqueryExterns,
          '--externs=' + path.join(root, 'client/libraries.extern.js'),
          ...clientScripts.map((name) => '--js=' + path.join(root, 'client', name)),
          '--js=' + path.join(root, 'client/hilitra.js'),
          '--js_output_file=' + path.join(folder, 'out.js'),
        ], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
      } catch (e) {
        assert.fail('type errors:\n' + e.stderr + e.stdout);
      }
      assert.doesNotMatch(output, /ERROR/);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
