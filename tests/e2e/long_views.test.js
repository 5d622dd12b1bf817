// Long views drawn right: blame's code beside its blocks at any length,
// long lists as tall as all their rows so that End reaches the last,
// views that open at their top, and the top toolbar in a narrow window;
// run against the real program on a fixture big enough to show each.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { missing, withOpenPage, suiteWith, nextReply, sleep } = require('./support/harness');
const { makeLongFixture, blameLines, wideFiles, hugeLines } = require('./support/long_fixture');

const skip = missing();

/**
 * Counts, from the page's first script on, the line numbers put in within
 * each frame (a frame counter ticks first in every frame, so each frame's
 * drawings, and the node changes the observer is told of after each, fall
 * to that frame's count). A count, unlike a time, does not depend on how
 * busy the machine is.
 */
const watchDrawing = (page) => page.addInitScript(() => {
  window.__frame = 0;
  const tick = () => {
    window.__frame += 1;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  let frame = -1;
  let inFrame = 0;
  window.__mostLinesAtOnce = 0;
  new MutationObserver((records) => {
    let added = 0;
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (n.nodeType !== 1) continue;
        if (n.classList.contains('syntax_line_number')) added += 1;
        added += n.getElementsByClassName('syntax_line_number').length;
      }
    }
    if (frame !== window.__frame) {
      frame = window.__frame;
      inFrame = 0;
    }
    inFrame += added;
    window.__mostLinesAtOnce = Math.max(window.__mostLinesAtOnce, inFrame);
  }).observe(document, { childList: true, subtree: true });
});

/** The most line numbers one frame has put in since the last call. */
const mostLinesAtOnce = (page) => page.evaluate(() => {
  const most = window.__mostLinesAtOnce;
  window.__mostLinesAtOnce = 0;
  return most;
});

/** How many lines one frame draws at most, in all its drawings together. */
const linesPerFrame = 1000;

describe('long views', { skip: skip || false }, () => {
  const run = suiteWith(makeLongFixture);

  const withPage = (body, viewport) => withOpenPage(run, body, { viewport, beforeLoad: watchDrawing });

  /** Opens the comparison of the 1600 files and lets its first rows settle. */
  async function openWideComparison(page) {
    const reply = nextReply(page, /^\/compare_branches\//);
    await page.evaluate((k) => Project.state.switch_commit_comp(k[0], k[1]), [run.fx.keys.beforeWide, run.fx.keys.wide]);
    await reply;
    await page.waitForFunction(() => document.querySelectorAll('.container .commit_content > tr').length > 0);
    await sleep(200);
  }

  /** Waits for the comparison's last row to stand whole in the window. */
  const lastWideRowShown = (page) => page.waitForFunction((path) => {
    const rows = document.querySelectorAll('.container .commit_content > tr');
    const last = rows[rows.length - 1];
    const r = last.getBoundingClientRect();
    return last.querySelector('.path').textContent === path && r.top >= 0 && r.bottom <= window.innerHeight;
  }, run.fx.lastWidePath, { timeout: 10000 });

  /** Opens the blame of big.c at HEAD and gives its ranges as the server sent them. */
  async function openBlame(page) {
    const reply = nextReply(page, /^\/blame\//);
    await page.evaluate((k) => Project.state.switch_blame(k, 'big.c'), run.fx.keys.head);
    const ranges = (await (await reply).json()).ranges;
    await page.waitForFunction(() => document.querySelectorAll('.container .syntax_line_number').length > 0);
    return ranges;
  }

  /**
   * For each block whose first line is drawn, the top of the block and of
   * that line; and the drawn line numbers.
   */
  const blockTops = (page, ranges) => page.evaluate((ranges) => {
    const blocks = document.querySelectorAll('.container .blame_range');
    const spans = {};
    for (const s of document.querySelectorAll('.container .syntax_line_number')) spans[parseInt(s.textContent, 10)] = s;
    const pairs = [];
    for (let i = 0, line = 1; i < ranges.length && i < blocks.length; line += ranges[i].size, i++) {
      if (spans[line]) pairs.push([line, Math.round(blocks[i].getBoundingClientRect().top), Math.round(spans[line].getBoundingClientRect().top)]);
    }
    return pairs;
  }, ranges);

  /** The highlighted line's number, whether it is in the window, and whether it lies within its block. */
  const markedLine = (page, ranges) => page.evaluate((ranges) => {
    const mark = document.querySelector('.container .highlighted_line');
    const line = parseInt(mark.textContent, 10);
    const r = mark.getBoundingClientRect();
    let i = 0;
    let first = 1;
    while (first + ranges[i].size <= line) first += ranges[i++].size;
    const b = document.querySelectorAll('.container .blame_range')[i].getBoundingClientRect();
    return { line, inWindow: r.top >= 0 && r.bottom <= window.innerHeight, inBlock: b.top <= r.top + 1 && r.bottom <= b.bottom + 1 };
  }, ranges);

  it('1. blame draws each line beside the block of its range, from the first line, after the line command, j and End', () => withPage(async (p) => {
    const { page } = p;
    const ranges = await openBlame(page);
    assert.ok(ranges.length >= 2 * 130, String(ranges.length));

    const opened = await blockTops(page, ranges);
    assert.equal(opened[0][0], 1);
    assert.ok(opened.length > 5);
    for (const [line, block, text] of opened) assert.ok(Math.abs(block - text) <= 1, 'line ' + line + ': ' + block + ' / ' + text);
    // The first line is in the window, not somewhere down a tall cell.
    assert.ok(opened[0][2] > 0 && opened[0][2] < 400, String(opened[0][2]));

    await page.keyboard.press(':');
    await page.keyboard.type('2000');
    await page.keyboard.press('Enter');
    // A far line is drawn up to over a few frames, then marked.
    await page.waitForFunction(() => document.querySelector('.container .highlighted_line'));
    assert.deepEqual(await markedLine(page, ranges), { line: 2000, inWindow: true, inBlock: true });
    await page.keyboard.press('j');
    await sleep(100);
    assert.deepEqual(await markedLine(page, ranges), { line: 2001, inWindow: true, inBlock: true });
    for (const [line, block, text] of await blockTops(page, ranges)) assert.ok(Math.abs(block - text) <= 1, 'line ' + line);

    // One End: the last lines come into the window beside their blocks.
    await page.keyboard.press('End');

    await page.waitForFunction((last) => {
      const spans = document.querySelectorAll('.container .syntax_line_number');
      const s = spans[last - 1];
      return s && parseInt(s.textContent, 10) === last && s.getBoundingClientRect().bottom <= window.innerHeight;
    }, blameLines, { timeout: 10000 });
    const pairs = await blockTops(page, ranges);
    assert.equal(pairs[pairs.length - 1][0], blameLines + 1 - ranges[ranges.length - 1].size);
    for (const [line, block, text] of pairs) assert.ok(Math.abs(block - text) <= 1, 'line ' + line);
  }));

  it('2. a comparison of 1600 files is as tall as its rows from the start: one End shows its last row', () => withPage(async (p) => {
    const { page } = p;
    await openWideComparison(page);
    const rowsAtOpen = await page.locator('.container .commit_content > tr').count();
    assert.ok(rowsAtOpen < wideFiles, String(rowsAtOpen));
    const heightAtOpen = await page.evaluate(() => document.documentElement.scrollHeight);

    await page.keyboard.press('End');
    await lastWideRowShown(page);
    assert.equal(await page.locator('.container .commit_content > tr').count(), wideFiles);
    // The scrollbar stood for the whole list: the height guessed at the
    // opening is within a tenth of the height drawn.
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(Math.abs(height - heightAtOpen) < height / 10, heightAtOpen + ' / ' + height);

    // Half-way down the scrollbar, the window shows rows, not a blank page.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await page.waitForFunction(() => {
      const y = window.innerHeight / 2;
      return Array.from(document.querySelectorAll('.container .commit_content > tr')).some((tr) => {
        const r = tr.getBoundingClientRect();
        return r.top <= y && r.bottom >= y;
      });
    }, null, { timeout: 10000 });
  }));

  it('3. a comparison opened from versions scrolled away opens at its top, its first lines in the window', () => withPage(async (p) => {
    const { page } = p;
    const versions = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((k) => Project.state.switch_file('big.c', '', k), run.fx.keys.head);
    await versions;
    // The reply's headers come before the view: h goes to it once it is on the page.
    await page.waitForFunction(() => document.querySelector('.container > .commit .commit_list'));
    for (let n = 2; n <= 3; n++) {
      const older = nextReply(page, /^\/ask_parent\//);
      await page.keyboard.press('h');
      await older;
      await page.waitForFunction((n) => document.querySelectorAll('.container > .commit').length === n, n);
    }
    await page.evaluate(() => window.scrollTo(1133, 3653));
    await sleep(300);
    assert.ok(await page.evaluate(() => window.scrollX > 0 && window.scrollY > 0));

    await page.keyboard.press('1');
    await page.keyboard.press('l');
    await page.keyboard.press('l');
    const comparison = nextReply(page, /^\/compare_files\//);
    await page.keyboard.press('2');
    await comparison;
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#breadcrumb a')).pop().textContent === 'Compare file');
    await sleep(400);
    assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY]), [0, 0]);
    const firstLines = await page.$$eval('.container .line_number_column', (cs) => cs.map((c) => {
      const r = c.querySelector('.syntax_line_number').getBoundingClientRect();
      return r.left >= 0 && r.right <= window.innerWidth && r.top >= 0 && r.bottom <= window.innerHeight;
    }));
    assert.deepEqual(firstLines, [true, true]);
  }));

  for (const width of [700, 1000]) {
    it('4. at ' + width + ' px both Compare boxes stand whole on one line, and the Branches tab and panel cover neither', () => withPage(async (p) => {
      const { page } = p;
      const rect = (selector) => page.locator(selector).evaluate((n) => {
        const r = n.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      });
      const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const a = await rect('.global_compare_recipient_a');
      const b = await rect('.global_compare_recipient_b');
      const crumbs = await rect('#breadcrumb');
      assert.equal(a.top, b.top);
      assert.ok(a.right <= b.left);
      assert.ok(crumbs.top >= a.bottom, JSON.stringify([a, crumbs]));
      for (const box of [a, b]) {
        assert.ok(box.left >= 0 && box.right <= width, JSON.stringify(box));
        assert.equal(overlaps(box, await rect('.branch_list .toggler')), false, JSON.stringify(box));
      }
      await page.locator('.branch_list .toggler').click();
      await page.waitForFunction(() => document.querySelector('.branch_list .list').getBoundingClientRect().width > 50);
      await sleep(300);
      const panel = await rect('.branch_list');
      for (const box of [a, b]) assert.equal(overlaps(box, panel), false, JSON.stringify([box, panel]));
    }, { width, height: 800 }));
  }
  /** Opens the version of file at HEAD and waits until its first lines are drawn. */
  async function openVersion(page, file) {
    const versions = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((f) => Project.state.switch_file(f[0], '', f[1]), [file, run.fx.keys.head]);
    await versions;
    await page.waitForFunction(() => document.querySelectorAll('.container .syntax_highlighted .lines_piece').length > 0);
    await sleep(300);
  }

  it('5. a long file version draws its first lines of code beside their numbers, at the top of the window, before any scrolling', () => withPage(async (p) => {
    const { page } = p;
    await openVersion(page, 'big.c');
    const tops = await page.evaluate(() => {
      const number = document.querySelector('.container .line_number_column .syntax_line_number').getBoundingClientRect();
      const code = document.querySelector('.container .syntax_highlighted .lines_piece').getBoundingClientRect();
      return { number: Math.round(number.top), code: Math.round(code.top), height: window.innerHeight };
    });
    assert.ok(Math.abs(tops.number - tops.code) <= 1, JSON.stringify(tops));
    assert.ok(tops.code > 0 && tops.code < tops.height, JSON.stringify(tops));
  }));

  /** Opens the comparison of big.c at the root and at HEAD: two sides of 2600 lines. */
  async function openComparison(page) {
    const reply = nextReply(page, /^\/compare_files\//);
    await page.evaluate((k) => Project.state.switch_file_comp(k[0], 'big.c', k[1], 'big.c'), [run.fx.keys.root, run.fx.keys.head]);
    await reply;
    await page.waitForFunction(() => document.querySelectorAll('.container .line_number_column').length === 2 &&
      document.querySelectorAll('.container .line_number_column .syntax_line_number').length > 0);
    await sleep(300);
  }

  /** Types a line command (":" then text then Enter). */
  async function lineCommand(page, text) {
    await page.keyboard.press(':');
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  }

  /** The highlighted lines' numbers and whether each stands in the window, once there are count of them. */
  const marks = async (page, count) => {
    await page.waitForFunction((count) => document.querySelectorAll('.container .highlighted_line').length === count, count, { timeout: 10000 });
    await sleep(300);
    return page.$$eval('.container .highlighted_line', (hs) => hs.map((h) => {
      const r = h.getBoundingClientRect();
      return [parseInt(h.textContent, 10), r.top >= 0 && r.bottom <= window.innerHeight];
    }));
  };

  it('6. End in a comparison of two long sides draws both ends into the window, the two sides drawing within one budget a frame', () => withPage(async (p) => {
    const { page } = p;
    await openComparison(page);
    await mostLinesAtOnce(page);
    await page.keyboard.press('End');
    await page.waitForFunction((last) => Array.from(document.querySelectorAll('.container .line_number_column')).every((c) => {
      const spans = c.querySelectorAll('.syntax_line_number');
      const s = spans[spans.length - 1];
      return s && parseInt(s.textContent, 10) >= last && s.getBoundingClientRect().bottom <= window.innerHeight;
    }), blameLines, { timeout: 10000 });
    await sleep(300);
    assert.ok(await mostLinesAtOnce(page) <= linesPerFrame, 'lines drawn in one frame');
  }));

  it('7. the line command to a far line right after opening draws up to it in pieces, then shows and marks it', () => withPage(async (p) => {
    const { page } = p;
    // Blame: the last line, in the window, within its block.
    const ranges = await openBlame(page);
    await sleep(300);
    await mostLinesAtOnce(page);
    await lineCommand(page, '2600');
    await marks(page, 1);
    assert.deepEqual(await markedLine(page, ranges), { line: 2600, inWindow: true, inBlock: true });
    assert.ok(await mostLinesAtOnce(page) <= linesPerFrame, 'blame');
    // j goes on from there.
    await page.keyboard.press('k');
    await sleep(100);
    assert.deepEqual(await markedLine(page, ranges), { line: 2599, inWindow: true, inBlock: true });

    // A file version.
    const versions = nextReply(page, /^\/ask_parent\//);
    await page.evaluate((k) => Project.state.switch_file('big.c', '', k), run.fx.keys.head);
    await versions;
    await page.waitForFunction(() => document.querySelectorAll('.container .syntax_line_number').length > 0);
    await sleep(300);
    await mostLinesAtOnce(page);
    await lineCommand(page, '2600');
    assert.deepEqual(await marks(page, 1), [[2600, true]]);
    assert.ok(await mostLinesAtOnce(page) <= linesPerFrame, 'file');

    // The comparison: the line on the left and its counterpart on the right.
    await openComparison(page);
    await mostLinesAtOnce(page);
    await lineCommand(page, '2400');
    assert.deepEqual(await marks(page, 2), [[2400, true], [2400, true]]);
    assert.ok(await mostLinesAtOnce(page) <= linesPerFrame, 'comparison');
  }));

  it('8. End in a file of 120,000 lines shows the lines of its end at once, plain until their turn to be coloured comes', () => withPage(async (p) => {
    const { page } = p;
    await openVersion(page, 'huge.c');
    await page.keyboard.press('End');
    // What stands in the middle of the window, in each column: a line of
    // the last thousands, not a blank.
    const middle = () => page.evaluate(() => ['.line_number_column', '.syntax_highlighted'].map((column) => {
      const r = document.querySelector('.container ' + column).getBoundingClientRect();
      const at = document.elementFromPoint(r.left + 10, window.innerHeight / 2);
      return at && r.left + 10 < window.innerWidth ? at.textContent.length < 100000 && at.textContent : '';
    }));
    await page.waitForFunction((lines) => {
      const y = window.innerHeight / 2;
      return ['.line_number_column', '.syntax_highlighted'].every((column) => {
        const r = document.querySelector('.container ' + column).getBoundingClientRect();
        const at = document.elementFromPoint(r.left + 10, y);
        if (!at || at.textContent.length > 100000) return false;
        const numbers = (at.textContent.match(/\d+/g) || []).map(Number);
        return numbers.some((n) => n > lines - 200 && n <= lines);
      });
    }, hugeLines, { timeout: 3000 }).catch(async (e) => {
      throw new Error('after End, the middle of the window shows ' + JSON.stringify(await middle()) + ': ' + e.message);
    });
  }));

  it('9. End reaches the last row where the rows come out taller than guessed: the window is sent on when its glide ends', () => withPage(async (p) => {
    const { page } = p;
    await openWideComparison(page);
    // Every row a few pixels taller than measured: the page grows while the
    // browser glides to where its end stood at the key.
    await page.addStyleTag({ content: '.commit_content > tr > td { padding-bottom: 4px; }' });
    await page.keyboard.press('End');
    await lastWideRowShown(page);
    assert.equal(await page.locator('.container .commit_content > tr').count(), wideFiles);
  }));
});
