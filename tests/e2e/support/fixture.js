// A small repository made by git in a temporary folder, shaped to show
// what the browser tests look for: a merge, a second branch, a remote
// branch, a binary change, a line with an emoji before its change, file
// names, a message, an author and a branch name that are hostile to a page
// that builds markup or scripts from them, and a working copy with a
// modified, an untracked and an ignored file. Its references lie as after
// a clone: packed, with the remote's HEAD as the only loose file in its
// folder, and one loose branch; an annotated tag; and one path longer than
// the file-search box. Dates are fixed, so the keys are the same on every run.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const hostile = {
  files: ["x'+(window.__x=1)+'.c", 'it\'s "q"\\.c', 'a#b c?.c', 'a&amp;b.c', '--/-', '\u00e9/\u00fc.txt'],
  message: '<img src=x onerror=window.__x=1>\n\n<style><style/><img src=x onerror=window.__x=2>\n&lt;b&gt;\n',
  author: 'O\'Brien & "Q" &lt;x&gt; Jr',
  branch: 'x"\'<svg/onload=window.__x=3>',
};

/** A path wider than the file-search box. */
const longPath = 'deep/' + 'a_rather_long_folder_name/'.repeat(5) + 'leaf_with_a_long_name.txt';

/** Twelve more files whose path holds "main", beside src/main.c. */
const manyMains = Array.from({ length: 12 }, (_, i) => 'many/main_' + String(i + 1).padStart(2, '0') + '.txt');

function numbered(count, change) {
  const lines = [];
  for (let i = 1; i <= count; i++) lines.push(change && change[i] !== undefined ? change[i] : 'line ' + i);
  return lines.join('\n') + '\n';
}

/**
 * A new repository in a temporary folder whose name starts with prefix:
 * `git` runs with fixed identities and a clock that moves one hour per
 * call from clock, `write` writes a file, `commit` commits everything.
 */
function scratchRepository(prefix, clock) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const git = (args, author) => {
    clock += 3600;
    const when = clock + ' +0000';
    const who = author || 'Alice Example';
    return execFileSync('git', args, {
      cwd: dir,
      encoding: 'utf8',
      maxBuffer: 64 << 20,
      env: {
        PATH: process.env.PATH,
        HOME: dir,
        GIT_CONFIG_NOSYSTEM: '1',
        GIT_AUTHOR_NAME: who,
        GIT_AUTHOR_EMAIL: 'alice@example.com',
        GIT_COMMITTER_NAME: who,
        GIT_COMMITTER_EMAIL: 'alice@example.com',
        GIT_AUTHOR_DATE: when,
        GIT_COMMITTER_DATE: when,
      },
    }).trim();
  };
  const write = (file, content) => {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), content);
  };
  const commit = (message, author) => {
    git(['add', '-A']);
    git(['commit', '-q', '--allow-empty-message', '-m', message], author);
    return git(['rev-parse', 'HEAD']);
  };
  return { dir, git, write, commit };
}

function makeFixture() {
  const { dir, git, write, commit } = scratchRepository('kelvora-e2e-', 1700000000);

  git(['init', '-q', '-b', 'main']);
  write('.gitignore', '*.log\n');
  write('src/main.c', numbered(30));
  write('README', 'Kelvora fixture\n');
  write('img.bin', Buffer.from([0, 1, 2, 3, 0, 5]));
  write('emoji.txt', 'first\n\u{1F600} ab cd\nlast\n');
  for (const f of manyMains) write(f, f + '\n');
  write(longPath, 'leaf\n');
  const root = commit('Root commit\n\nWith the first files.\n');

  // Two changes far apart in one file give two blocks with a gap.
  write('src/main.c', numbered(30, { 3: 'line three changed', 25: 'line twenty-five changed' }));
  write('img.bin', Buffer.from([0, 9, 9, 9, 0, 5]));
  write('emoji.txt', 'first\n\u{1F600} aX cd\nlast\n');
  const second = commit('Second commit');
  git(['tag', '-a', '-m', 'Release one', 'v1', second]);

  for (const f of hostile.files) write(f, 'one\ntwo\n');
  const hostileAdded = commit('Hostile names');

  git(['checkout', '-q', '-b', 'feature/x', second]);
  write('feature.txt', 'feature\n');
  const feature = commit('Feature work');

  git(['checkout', '-q', 'main']);
  git(['merge', '-q', '--no-ff', '-m', 'Merge feature/x', 'feature/x']);
  const merge = git(['rev-parse', 'HEAD']);

  for (const f of hostile.files) write(f, 'one\nTWO\n');
  const head = commit(hostile.message, hostile.author);

  git(['update-ref', 'refs/remotes/origin/main', merge]);
  git(['symbolic-ref', 'refs/remotes/origin/HEAD', 'refs/remotes/origin/main']);
  git(['pack-refs', '--all']);
  git(['branch', hostile.branch, root]);

  // The working copy: one modified, one untracked and one ignored file.
  write('src/main.c', numbered(30, { 3: 'line three changed', 25: 'line twenty-five changed', 28: 'work in progress' }));
  write('new.txt', 'untracked\n');
  write('debug.log', 'ignored\n');

  return {
    dir,
    keys: { root, second, hostileAdded, feature, merge, head },
    git: (args) => git(args),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makeFixture, scratchRepository, hostile, manyMains, longPath };
