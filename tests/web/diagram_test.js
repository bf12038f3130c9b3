// The page's P–T diagram in headless Chromium as a user meets it: the list
// of analyses and a click on a point choose an analysis, the note explains
// an average outside the barometers where the batch command's table flags
// one, tooltips stay inside the canvas, a zoom gives round ticks, a Cancel
// leaves the diagram working, and on a phone a tap and a pinch do what a
// pause and a drag do.
//
// Environment as browser_test.js: PELORIX_WEB, PELORIX_BATCH,
// PELORIX_WEB_SHOTS.
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { batchTableRows } = require('./tables.js');
const { serve, launch, openPage, runInput } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const shots = path.resolve(process.env.PELORIX_WEB_SHOTS || path.join(root, 'build', 'web-test'));
const rawExport = path.join(root, 'examples', 'probe_raw_export.csv');
// Four analyses, one of them with its average outside the barometers.
const edge = path.join(root, 'tests', 'data', 'edge.txt');

let server, browser, profile, page, log;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  server = await serve(site);
  ({ browser, profile } = await launch());
  ({ page, log } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`));
  await page.setViewport({ width: 1366, height: 768 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
});



const note = () => page.$eval('#diagramNote', (e) => e.textContent);
// The canvas brought wholly into view first: the pointer reaches only what
// the viewport shows.
const canvasBox = () => page.$eval('#diagram', (e) => {
  e.scrollIntoView({ block: 'center' });
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
});

async function openDiagram() {
  if (await page.$eval('#diagramPanel', (e) => e.hidden)) await page.click('#plot');
  await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
  await page.$eval('#diagramPanel', (e) => e.scrollIntoView({ block: 'start' }));
}

// The analysis shown once its note names it.
async function chooseRow(row) {
  await page.$eval('#analysisList', (list, row) => { list.scrollTop = row * 22 - 44; }, row);
  await page.waitForSelector(`#analysisRow${row}`);
  await page.click(`#analysisRow${row}`);
  if (row === 0) {
    await page.waitForFunction(() =>
      document.querySelector('#diagramNote').textContent.startsWith('All analyses'));
  } else {
    await page.waitForFunction((name) =>
      document.querySelector('#diagramNote').textContent.startsWith(name),
    {}, await page.$eval(`#analysisRow${row}`, (e) => e.textContent.replace(/^◆/, '')));
  }
}

// A canvas pixel (CSS pixels from its corner) of a diagram value.
function pixelOf(t, p) {
  return page.evaluate((t, p) => diagram.toPixel(t, p), t, p);
}

test('the list, its keys and a click on a point choose an analysis', async () => {
  await runInput(page, rawExport);
  const rows = batchTableRows(batch, rawExport);
  await openDiagram();
  // A row of the list shows its analysis, and the index follows.
  await chooseRow(3);
  assert.ok((await note()).startsWith(rows[2].label), await note());
  assert.equal(await page.$eval('#analysisIndex', (e) => e.value), '3');
  // And by keyboard: the arrow keys move the choice.
  await page.focus('#analysisList');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((name) =>
    document.querySelector('#diagramNote').textContent.startsWith(name), {}, rows[3].label);
  assert.equal(await page.$eval('#analysisIndex', (e) => e.value), '4');
  // A point clicked in "All analyses" is chosen in the list, its values shown.
  await chooseRow(0);
  const target = rows.findIndex((r) => Number.isFinite(Number(r.intersection_T_C)));
  const [x, y] = await pixelOf(Number(rows[target].intersection_T_C),
                               Number(rows[target].intersection_P_kbar));
  const box = await canvasBox();
  await page.mouse.click(box.x + x, box.y + y);
  const chosen = await page.evaluate(() => ({
    marked: diagram.marked,
    row: document.querySelector('#analysisList .chosen').textContent.replace(/^◆/, ''),
    tooltip: document.querySelector('#tooltip').textContent,
    index: document.querySelector('#analysisIndex').value,
  }));
  // Points may overlap: the one chosen lies under the click, and the list
  // and the tooltip name it.
  const name = rows[chosen.marked].label;
  assert.equal(chosen.row, name);
  assert.ok(chosen.tooltip.startsWith(name), chosen.tooltip);
  assert.equal(chosen.index, String(chosen.marked + 1));
  const [mx, my] = await pixelOf(Number(rows[chosen.marked].intersection_T_C),
                                 Number(rows[chosen.marked].intersection_P_kbar));
  assert.ok(Math.hypot(mx - x, my - y) <= 8, 'the point chosen is under the click');
  await page.screenshot({ path: path.join(shots, 'diagram_chosen.png') });
});

// The explanation the window gives of an average outside the barometers,
// for an analysis the batch command's table flags and one it does not.
test('the note explains an average pressure outside the barometers where the table says so',
     async () => {
  await runInput(page, edge);
  const rows = batchTableRows(batch, edge);
  const outside = rows.findIndex((r) => r.avP_outside_barometers_600C === 'true');
  const inside = rows.findIndex((r) => r.avP_outside_barometers_600C === 'false');
  assert.ok(outside >= 0 && inside >= 0, 'the raw export has both');
  for (const [i, expected] of [[outside, true], [inside, false]]) {
    await chooseRow(i + 1);
    const text = await note();
    assert.equal(/The average pressure at 600 °C, [\d.]+ kbar, lies (below|above) the three barometers/
        .test(text), expected, `${rows[i].label}: ${text}`);
  }
  await runInput(page, rawExport);
});

test('a line\'s own value and the tooltips inside the canvas', async () => {
  await chooseRow(1);
  const line = await page.evaluate(() => {
    const c = diagram.one;
    const flat = c.barometers[0][0];
    const k = 2 * Math.floor(flat.length / 4);
    return { name: c.barometerNames[0], t: flat[k], p: flat[k + 1] };
  });
  let box = await canvasBox();
  const [lx, ly] = await pixelOf(line.t, line.p);
  await page.mouse.move(box.x + lx + 1, box.y + ly + 1);
  const text = await page.$eval('#tooltip', (e) => e.textContent);
  assert.ok(text.startsWith(`${line.name}\n`), text);
  assert.ok(text.includes(`${line.t.toFixed(0)} °C, ${line.p.toFixed(1)} kbar`), text);
  // Near every edge and corner the tooltip stays on the canvas.
  // (A few pixels inside the plot's frame, 60 px from the left, 20 from the
  // right and the top and 45 from the bottom of the canvas.)
  const places = { 'right edge': [box.w - 26, box.h / 2], 'bottom right': [box.w - 26, box.h - 52],
                   'top right': [box.w - 26, 26], 'bottom left': [66, box.h - 52] };
  for (const all of [false, true]) {
    // (Choosing in the list may scroll the page: the canvas measured again.)
    if (all) {
      await chooseRow(0);
      box = await canvasBox();
    }
    for (const [place, [x, y]] of Object.entries(places)) {
      await page.mouse.move(box.x + x, box.y + y);
      const tip = await page.$eval('#tooltip', (e) => {
        const r = e.getBoundingClientRect();
        return { hidden: e.hidden, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
      assert.ok(!tip.hidden, place);
      assert.ok(tip.left >= box.x && tip.right <= box.x + box.w + 0.5 &&
                tip.top >= box.y && tip.bottom <= box.y + box.h + 0.5,
                `${all ? 'all analyses' : 'one analysis'}, ${place}: ${JSON.stringify(tip)}`);
    }
  }
});

// Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten, written with
// the decimals of that step (once 657.143…); the tooltip of before is gone.
test('ticks are round after a zoom', async () => {
  const box = await canvasBox();
  for (const [from, to] of [[[0.23, 0.31], [0.71, 0.64]], [[0.4, 0.4], [0.47, 0.45]]]) {
    await page.mouse.move(box.x + box.w * from[0], box.y + box.h * from[1]);
    await page.mouse.down();
    await page.mouse.move(box.x + box.w * to[0], box.y + box.h * to[1], { steps: 5 });
    await page.mouse.up();
    const ticks = await page.evaluate(() => diagram.ticksDrawn);
    assert.equal(await page.$eval('#tooltip', (e) => e.hidden), true, 'no stale tooltip');
    for (const axis of ['t', 'p']) {
      const step = ticks[`${axis}Step`];
      const mantissa = step / 10 ** Math.floor(Math.log10(step));
      assert.ok([1, 2, 2.5, 5].some((m) => Math.abs(m - mantissa) < 1e-9), `${axis} step ${step}`);
      assert.ok(ticks[axis].length >= 2, `${axis} ticks ${ticks[axis]}`);
      for (const text of ticks[axis]) {
        assert.match(text, /^-?\d+(\.\d{1,3})?$/, `${axis} tick ${text}`);
        const k = Number(text) / step;
        assert.ok(Math.abs(k - Math.round(k)) < 1e-6, `${axis} tick ${text} of step ${step}`);
      }
    }
  }
  await page.screenshot({ path: path.join(shots, 'diagram_zoomed_ticks.png') });
  await page.click('#resetZoom');
});

test('the diagram stays, and answers, after a Cancel', async () => {
  await chooseRow(1);
  const input = path.join(os.tmpdir(), `pelorix-cancel-${process.pid}.txt`);
  fs.writeFileSync(input, execFileSync('/usr/bin/python3',
                                       [path.join(root, 'scripts', 'gen_analyses.py'), '20000'],
                                       { maxBuffer: 1 << 28 }));
  try {
    await (await page.$('#file')).uploadFile(input);
    await page.waitForFunction(() => !document.querySelector('#status').hidden, { timeout: 30000 });
    await page.click('#cancel');
    await page.waitForFunction(() => document.querySelector('#status').hidden);
  } finally {
    fs.rmSync(input);
  }
  assert.equal(await page.$eval('#plot', (e) => e.disabled), false);
  assert.equal(await page.$eval('#diagramPanel', (e) => e.hidden), false);
  // The next analysis comes from the new worker.
  const rows = batchTableRows(batch, rawExport);
  await page.click('#next');
  await page.waitForFunction((name) =>
    document.querySelector('#diagramNote').textContent.startsWith(name), { timeout: 30000 },
  rows[1].label);
  await chooseRow(0);
  assert.match(await note(), new RegExp(`of ${rows.length} intersections drawn`));
});

// On a phone: the diagram and the report within the width, a tap shows the
// values there, a pinch zooms.
test('on a phone: the width, a tap and a pinch', async () => {
  // A change to a touch screen reloads the page.
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  try {
    await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 60000 });
    await runInput(page, rawExport);
    await openDiagram();
    await chooseRow(1);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      report: document.querySelector('#report').getBoundingClientRect().right,
      canvas: document.querySelector('#diagram').getBoundingClientRect().right,
      list: document.querySelector('#analysisList').getBoundingClientRect().right,
    }));
    for (const [name, right] of Object.entries(widths)) assert.ok(right <= 390, `${name}: ${right}`);
    const box = await canvasBox();
    const cdp = await page.createCDPSession();
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: points.map(([x, y], id) => ({ x: box.x + x, y: box.y + y, id })),
    });
    await page.touchscreen.tap(box.x + box.w / 2, box.y + box.h / 2);
    await page.waitForFunction(() => !document.querySelector('#tooltip').hidden);
    assert.match(await page.$eval('#tooltip', (e) => e.textContent), /kbar/);
    await page.screenshot({ path: path.join(shots, 'diagram_phone_tap.png') });
    const before = await page.evaluate(() => diagram.range());
    const cx = box.w / 2, cy = box.h / 2;
    await touch('touchStart', [[cx - 40, cy - 40], [cx + 40, cy + 40]]);
    for (let k = 1; k <= 5; ++k) {
      await touch('touchMove', [[cx - 40 - 16 * k, cy - 40 - 16 * k], [cx + 40 + 16 * k, cy + 40 + 16 * k]]);
    }
    await touch('touchEnd', []);
    const zoomed = await page.evaluate(() => diagram.range());
    const ratio = (zoomed.tHi - zoomed.tLo) / (before.tHi - before.tLo);
    assert.ok(ratio > 0.25 && ratio < 0.6, `a pinch to three times the spread: ${ratio}`);
    await page.screenshot({ path: path.join(shots, 'diagram_phone_pinched.png') });
    await page.click('#resetZoom');
  } finally {
    await page.setViewport({ width: 1366, height: 768 });
  }
});

test('no error on the console', () => {
  assert.deepEqual(log.errors, []);
});
