// The cross-check calibrations on the page's P–T diagram in headless
// Chromium: the box reached by keyboard draws, for the analysis shown, the
// six calibrations named by key and year in the legend, their marks where
// the batch command's --cross-check columns put them, and tooltips with the
// value and the range verdict; unticked, the diagram is what it was to the
// pixel; "All analyses" disables it; the SVG figure carries the legend; the
// legend fits a phone's width under the plot.
//
// Environment as browser_test.js: PELORIX_WEB, PELORIX_BATCH,
// PELORIX_WEB_SHOTS.
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { batchTableRows } = require('./tables.js');
const { serve, launch, openPage, runInput, waitForFile } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const shots = path.resolve(process.env.PELORIX_WEB_SHOTS || path.join(root, 'build', 'web-test'));
const amphibolite = path.join(root, 'examples', 'amphibolite.txt');
const probeExport = path.join(root, 'examples', 'probe_export.csv');

// The legend's names of the six: each key with the year of its paper.
const kLegends = ['GrtHbl84 (1984)', 'GrtHbl85a (1985)', 'GrtHbl85b (1985)', 'HblPl94A (1994)',
                  'HblPl94B (1994)', 'HblPl15 (2015)'];

let server, browser, profile, page, log, downloads;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-crosscheck-'));
  server = await serve(site);
  ({ browser, profile } = await launch());
  ({ page, log } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, downloads));
  await page.setViewport({ width: 1366, height: 768 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
});



// The column of a calibration's value: xc_T_GrtHbl84_C, xc_P_HblPl15_kbar.
const valueColumn = (c) => (c.kind === 'barometer' ? `xc_P_${c.key}_kbar` : `xc_T_${c.key}_C`);

const canvasBox = () => page.$eval('#diagram', (e) => {
  e.scrollIntoView({ block: 'center' });
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
});

async function openDiagram() {
  if (await page.$eval('#diagramPanel', (e) => e.hidden)) await page.click('#plot');
  await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
}

// Analysis `row` (from 1) shown, its note naming it.
async function chooseRow(row) {
  await page.$eval('#analysisList', (list, row) => { list.scrollTop = row * 22 - 44; }, row);
  await page.waitForSelector(`#analysisRow${row}`);
  await page.click(`#analysisRow${row}`);
  const name = await page.$eval(`#analysisRow${row}`, (e) => e.textContent.replace(/^◆/, ''));
  await page.waitForFunction((name) =>
    document.querySelector('#diagramNote').textContent.startsWith(name), {}, name);
  await page.waitForFunction((row) => diagram.one && !diagram.crossChecks === !document
    .querySelector('#crossChecks').checked && (!diagram.crossChecks ||
    diagram.crossChecks.index === row - 1), {}, row);
}

// The box ticked or unticked by keyboard: Tab from the box before it, Space;
// then the diagram drawn with or without the cross-checks.
async function toggleByKeyboard(on) {
  await page.focus('#ellipses');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'crossChecks',
               'Tab reaches the box');
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#crossChecks', (e) => e.checked), on);
  await page.waitForFunction((on) => !diagram.crossChecks === !on, {}, on);
}

const pixels = () => page.$eval('#diagram', (c) => c.toDataURL('image/png'));

// The mouse over (t °C, p kbar) of the diagram; the tooltip's text.
async function hoverAt(t, p) {
  const box = await canvasBox();
  const [x, y] = await page.evaluate((t, p) => diagram.toPixel(t, p), t, p);
  await page.mouse.move(box.x + x, box.y + y);
  return page.$eval('#tooltip', (e) => (e.hidden ? '' : e.textContent));
}

for (const [name, input] of [['a text input', amphibolite], ['a table', probeExport]]) {
  test(`${name}: the legend, the marks at the table's values, the tooltips, off again`, async () => {
    const rows = batchTableRows(batch, input, ['--cross-check']);
    await runInput(page, input);
    await openDiagram();
    if (await page.$eval('#crossChecks', (e) => e.checked)) await toggleByKeyboard(false);
    for (let row = 1; row <= Math.min(rows.length, 2); ++row) {
      const r = rows[row - 1];
      await chooseRow(row);
      await page.mouse.move(0, 0);
      const before = await pixels();
      await toggleByKeyboard(true);
      const x = await page.evaluate(() => diagram.crossChecks);
      assert.deepEqual(x.curves.map((c) => c.legend), kLegends);
      const drawn = await page.evaluate(() => diagram.frame.l.legend.placed.map((p) => p.entry.text));
      for (const legend of kLegends) assert.ok(drawn.includes(legend), `${legend} in ${drawn}`);
      // Each mark where the batch command's column puts it, with its verdict.
      for (const c of x.curves) {
        const value = Number(r[valueColumn(c)]);
        assert.equal(c.hasPoint, Number.isFinite(value), `${r.label}: ${c.key} ${value}`);
        if (!c.hasPoint) continue;
        assert.ok(Math.abs((c.kind === 'barometer' ? c.p : c.t) - value) <= 1e-9 * Math.abs(value),
                  `${r.label}: ${c.key} mark ${c.t}, ${c.p}; table ${value}`);
        const inRange = r[`xc_${valueColumn(c).slice(3).replace(/_(C|kbar)$/, '')}_in_range`];
        assert.equal(String(c.pointInRange), inRange, `${r.label}: ${c.key} verdict`);
      }
      // The note says each value, for a reader without a pointer.
      const noteText = await page.$eval('#diagramNote', (e) => e.textContent);
      for (const c of x.curves.filter((c) => c.hasPoint)) {
        const value = Number(r[valueColumn(c)]);
        const shown = c.kind === 'barometer' ? `${value.toFixed(1)} kbar` : `${value.toFixed(0)} °C`;
        assert.ok(noteText.includes(`${c.key} ${shown}`), `${c.key} ${shown} in ${noteText}`);
      }
      const g = x.garnetFree;
      const gt = Number(r.xc_T_HblPl94B_HblPl15_C), gp = Number(r.xc_P_HblPl94B_HblPl15_kbar);
      assert.equal(g.has, Number.isFinite(gt) && Number.isFinite(gp));
      if (g.has) {
        assert.ok(Math.abs(g.t - gt) <= 1e-9 * Math.abs(gt) && Math.abs(g.p - gp) <= 1e-9 * Math.abs(gp),
                  `${r.label}: garnet-free ${g.t}, ${g.p}; table ${gt}, ${gp}`);
      }
      // A mark's tooltip: its value and its verdict, the failing criterion
      // as the table words it.
      const marked = x.curves.filter((c) => c.hasPoint);
      assert.ok(marked.length > 0, `${r.label}: some mark`);
      for (const c of marked) {
        const tip = await hoverAt(c.t, c.p);
        // Marks may lie within a few pixels of each other: the tooltip is
        // the text of a mark there.
        const near = x.curves.filter((o) => o.hasPoint && o.text === tip);
        if (g.has && tip === g.text) continue;
        assert.equal(near.length >= 1, true, `${c.key}: ${tip}`);
        if (near[0] !== undefined && near[0].key !== c.key) continue;
        const value = Number(r[valueColumn(c)]);
        const shown = c.kind === 'barometer' ? value.toFixed(1) : value.toFixed(0);
        assert.ok(tip.startsWith(c.legend) && tip.includes(shown), `${c.key} ${shown}: ${tip}`);
        const note = r[`xc_${valueColumn(c).slice(3).replace(/_(C|kbar)$/, '')}_range_note`];
        if (c.pointInRange) assert.match(tip, /inside/, tip);
        else assert.ok(/outside/.test(tip) && tip.includes(note.split('; ')[0]), `${note}: ${tip}`);
      }
      // A line's tooltip: its value there and the verdict there, from the
      // model once the worker answered.
      // (A Float64Array reaches the test as an object: the point is picked
      // in the page.)
      const line = await page.evaluate(() => {
        const c = diagram.crossChecks.curves.find((c) => c.pieces.length && c.pieces[0].line.length >= 4);
        const flat = c.pieces[0].line, k = 2 * Math.floor(flat.length / 4);
        return { key: c.key, t: flat[k], p: flat[k + 1] };
      });
      await hoverAt(line.t, line.p);
      await page.waitForFunction(() => /calibrated range/.test(document.querySelector('#tooltip').textContent));
      const lineTip = await page.$eval('#tooltip', (e) => e.textContent);
      assert.ok(lineTip.includes(line.key), lineTip);
      if (row === 1) {
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(shots, `crosscheck_${path.basename(input)}.png`) });
      }
      // Unticked: the diagram drawn as before, pixel for pixel.
      await page.mouse.move(0, 0);
      await toggleByKeyboard(false);
      assert.equal(await pixels(), before, `${r.label}: the same pixels without the cross-checks`);
    }
  });
}

test('"All analyses" disables the box and draws no cross-check', async () => {
  await runInput(page, probeExport);
  await openDiagram();
  await chooseRow(1);
  if (!(await page.$eval('#crossChecks', (e) => e.checked))) await toggleByKeyboard(true);
  await page.click('#allAnalyses');
  await page.waitForFunction(() =>
    document.querySelector('#diagramNote').textContent.startsWith('All analyses'));
  assert.equal(await page.$eval('#crossChecks', (e) => e.disabled), true);
  assert.equal(await page.evaluate(() => diagram.crossChecks), null);
  // Back to one analysis, the box ticked still: drawn again.
  await page.click('#next');
  await page.waitForFunction(() => diagram.one && diagram.crossChecks);
  assert.equal(await page.$eval('#crossChecks', (e) => e.disabled), false);
});

test('the SVG figure with the box ticked carries the legend', async () => {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  await page.select('#diagramFigureWidth', '85');
  await page.$eval('#diagramFigureNote', (e) => { e.checked = false; });
  await page.click('#diagramFigureSvg');
  const svg = (await waitForFile(path.join(downloads, 'probe_export_pt.svg'))).toString('utf8');
  fs.writeFileSync(path.join(shots, 'figure_crosscheck_85.svg'), svg);
  const texts = [...svg.matchAll(/<text [^>]*>([^<]*)<\/text>/g)].map((m) => m[1]);
  for (const legend of kLegends) assert.ok(texts.includes(legend), `${legend} in the figure`);
  assert.ok(texts.includes('HblPl94B × HblPl15'), 'the garnet-free mark in the figure');
  // The legend lengthens the figure (the plot keeps its 0.7 of the width).
  const [, heightMm] = /<svg [^>]*height="([\d.]+)mm"/.exec(svg);
  assert.ok(Number(heightMm) > 85 * 0.7 + 5, `${heightMm} mm high`);
  // Out-of-range pieces dashed in the figure as on the screen.
  const x = await page.evaluate(() => diagram.crossChecks);
  if (x.curves.some((c) => c.pieces.some((p) => !p.inRange))) {
    assert.match(svg, /stroke-dasharray/);
  }
});

// On a phone the legend stays within the canvas, under the plot.
test('on a phone: the legend under the plot, within the width', async () => {
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  try {
    await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 60000 });
    await runInput(page, amphibolite);
    await openDiagram();
    await chooseRow(1);
    if (!(await page.$eval('#crossChecks', (e) => e.checked))) await page.click('#crossChecks');
    await page.waitForFunction(() => diagram.crossChecks);
    const fit = await page.evaluate(() => {
      const l = diagram.frame.l, m = document.createElement('canvas').getContext('2d');
      m.font = '12px sans-serif';
      return { width: diagram.canvas.clientWidth, height: diagram.canvas.clientHeight,
               bottom: l.bottom, top: l.h,
               rows: Math.max(...l.legend.placed.map((p) => p.row + p.lines.length)),
               right: Math.max(...l.legend.placed.flatMap((p) => p.lines.map((t) => p.x + 24 + m.measureText(t).width))) };
    });
    assert.ok(fit.right <= fit.width, JSON.stringify(fit));
    assert.ok(fit.top + 16 * fit.rows <= fit.height && fit.top > fit.bottom, JSON.stringify(fit));
    assert.ok(fit.bottom - 20 > fit.height / 2, `the plot keeps most of the height: ${JSON.stringify(fit)}`);
    // A tap on a mark gives its tooltip.
    const mark = await page.evaluate(() => {
      const c = diagram.crossChecks.curves.find((c) => c.hasPoint);
      return { t: c.t, p: c.p, texts: diagram.crossChecks.curves.map((o) => o.text)
          .concat([diagram.crossChecks.garnetFree.text]) };
    });
    const box = await canvasBox();
    const [x, y] = await page.evaluate((t, p) => diagram.toPixel(t, p), mark.t, mark.p);
    await page.touchscreen.tap(box.x + x, box.y + y);
    await page.waitForFunction(() => !document.querySelector('#tooltip').hidden);
    const tip = await page.$eval('#tooltip', (e) => e.textContent);
    assert.ok(mark.texts.includes(tip), tip);
    // The garnet-free mark's tooltip, whose lines are wider than the phone,
    // wraps within the canvas instead of running off the screen.
    const g = await page.evaluate(() => diagram.crossChecks.garnetFree);
    const [gx, gy] = await page.evaluate((t, p) => diagram.toPixel(t, p), g.t, g.p);
    await page.touchscreen.tap(box.x + gx, box.y + gy);
    await page.waitForFunction((text) => document.querySelector('#tooltip').textContent === text,
                               {}, g.text);
    const tipBox = await page.$eval('#tooltip', (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, screen: document.documentElement.clientWidth };
    });
    assert.ok(tipBox.left >= 0 && tipBox.right <= tipBox.screen, JSON.stringify(tipBox));
    await page.screenshot({ path: path.join(shots, 'crosscheck_phone.png') });
  } finally {
    await page.setViewport({ width: 1366, height: 768 });
  }
});

test('no error on the console', () => {
  assert.deepEqual(log.errors, []);
});
