// Figures from the page in headless Chromium: the P–T diagram (one analysis
// and "All analyses") and the Samples view downloaded as PNG and SVG at a
// journal column's width, with and without the note. A PNG says 300 dpi in
// its pHYs chunk and is as many pixels wide as its width in mm at 300 dpi;
// an SVG parses, carries the axes' labels as text and one element per line,
// band and point drawn in the plot; the diagram's legend runs in rows below
// the plot, lengthening the figure.
//
// Environment as browser_test.js: PELORIX_WEB, PELORIX_WEB_SHOTS (the
// figures are kept there to be looked at).
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serve, launch, openPage, runInput, waitForFile } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const shots = path.resolve(process.env.PELORIX_WEB_SHOTS || path.join(root, 'build', 'web-test'));
const edge = path.join(root, 'tests', 'data', 'edge.txt');
const rawExport = path.join(root, 'examples', 'probe_raw_export.csv');

let server, browser, profile, page, downloads;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-figures-'));
  server = await serve(site);
  ({ browser, profile } = await launch());
  ({ page } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`, downloads));
  await page.setViewport({ width: 1366, height: 768 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
});

// Downloads a figure of the view (prefix "diagram" or "samples") and keeps a
// copy under shots, named after `shot`.
async function figure(prefix, name, format, widthMm, withNote, shot = name.replace(/-\d+/, '')) {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  await page.select(`#${prefix}FigureWidth`, String(widthMm));
  await page.$eval(`#${prefix}FigureNote`, (e, on) => { e.checked = on; }, withNote);
  await page.click(`#${prefix}Figure${format === 'png' ? 'Png' : 'Svg'}`);
  const bytes = await waitForFile(path.join(downloads, `${name}.${format}`));
  fs.writeFileSync(path.join(shots, `figure_${shot}_${widthMm}${withNote ? '_note' : ''}.${format}`),
                   bytes);
  return bytes;
}

// A PNG's size and pHYs: {width, height, phys: [x, y, unit] or null}; every
// chunk's CRC checked.
function pngInfo(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG signature');
  const info = { phys: null };
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    assert.equal(bytes.readUInt32BE(at + 8 + length), zlib.crc32(bytes.subarray(at + 4, at + 8 + length)),
                 `the CRC of ${type}`);
    if (type === 'IHDR') {
      info.width = bytes.readUInt32BE(at + 8);
      info.height = bytes.readUInt32BE(at + 12);
    }
    if (type === 'pHYs') {
      assert.equal(info.phys, null, 'one pHYs');
      info.phys = [bytes.readUInt32BE(at + 8), bytes.readUInt32BE(at + 12), bytes[at + 16]];
    }
    at += 12 + length;
  }
  return info;
}

// An SVG parsed by the browser: its size, its texts and the elements drawn
// inside the plot's clip, by name.
function svgInfo(bytes) {
  return page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    if (doc.querySelector('parsererror')) return { error: doc.querySelector('parsererror').textContent };
    const svg = doc.documentElement;
    const plot = svg.querySelector('g[clip-path]');
    const inPlot = {};
    for (const e of plot.children) inPlot[e.localName] = (inPlot[e.localName] || 0) + 1;
    return { width: svg.getAttribute('width'), height: parseFloat(svg.getAttribute('height')),
             texts: [...svg.querySelectorAll('text')].map((t) => t.textContent), inPlot };
  }, bytes.toString('utf8'));
}

// The figure's parts as the browser lays them out, in the SVG's own units:
// every text's extent, the viewBox's width and height, and the bottom of the
// plot's frame (the first stroked rectangle: the axes' box).
function svgLayout(bytes) {
  return page.evaluate((text) => {
    const holder = document.createElement('div');
    holder.style.cssText = 'position: absolute; left: -10000px; top: 0';
    holder.innerHTML = text.replace(/^<\?xml[^>]*>/, '');
    document.body.append(holder);
    try {
      const svg = holder.querySelector('svg');
      const box = svg.viewBox.baseVal;
      // On screen, a rotated title turned as drawn, scaled back to the units.
      const s = svg.getBoundingClientRect();
      const kx = box.width / s.width, ky = box.height / s.height;
      const texts = [...svg.querySelectorAll('text')].map((t) => {
        const r = t.getBoundingClientRect();
        return { text: t.textContent, left: (r.left - s.left) * kx, right: (r.right - s.left) * kx,
                 top: (r.top - s.top) * ky, bottom: (r.bottom - s.top) * ky };
      });
      const frame = svg.querySelector('rect[stroke]');
      const frameBottom = frame ? frame.getBBox().y + frame.getBBox().height : NaN;
      return { width: box.width, height: box.height, frameBottom, texts };
    } finally {
      holder.remove();
    }
  }, bytes.toString('utf8'));
}

const mmPixels = (mm) => Math.round(mm / 25.4 * 300);

// The diagram of the run shown, opened afresh at its first analysis.
async function openDiagram() {
  if (!await page.$eval('#diagramPanel', (e) => e.hidden)) await page.click('#closeDiagram');
  await page.evaluate(() => { diagram.one = null; diagram.all = null; });
  await page.click('#plot');
  await page.waitForFunction(() => diagram.one !== null || diagram.all !== null);
  if (await page.evaluate(() => diagram.all !== null)) {
    await page.click('#previous');
    await page.waitForFunction(() => diagram.one !== null);
  }
}

test('a PNG of the diagram: 300 dpi in its pHYs, as wide as its width in mm', async () => {
  await runInput(page, edge);
  await openDiagram();
  for (const mm of [85, 175]) {
    const heights = {};
    for (const withNote of [true, false]) {
      const png = pngInfo(await figure('diagram', 'edge_pt', 'png', mm, withNote));
      assert.equal(png.width, mmPixels(mm), `${mm} mm`);
      // 300 dpi as pixels per metre (unit 1).
      assert.deepEqual(png.phys, [11811, 11811, 1], `${mm} mm`);
      heights[withNote] = png.height;
    }
    assert.ok(heights[true] > heights[false], `the note adds lines under the plot: ${JSON.stringify(heights)}`);
  }
});

test('an SVG of one analysis: its labels as text, one element per line, band and point', async () => {
  await runInput(page, rawExport);
  await openDiagram();
  const expected = await page.evaluate(() => {
    const c = diagram.one;
    const flagged = c.hasPoint && c.notes && (c.notes.extrapolated || c.notes.poorFit);
    return {
      fills: c.thermometerBand.length + c.averageBand.length + (c.hasPoint ? 1 : 0),
      strokes: c.thermometer.length + c.barometers.reduce((n, b) => n + b.length, 0) +
               c.average.length + (c.ellipse.length ? 1 : 0) + (flagged ? 1 : 0),
      note: diagram.figureNote().split('\n')[0],
    };
  });
  for (const [mm, withNote] of [[85, true], [175, false]]) {
    const bytes = await figure('diagram', 'probe_raw_export_pt', 'svg', mm, withNote);
    const svg = await svgInfo(bytes);
    assert.equal(svg.error, undefined);
    // Every text whole and on the figure, the legend's at a journal's column
    // width included: none cut short, none running off its edges.
    const laid = await svgLayout(bytes);
    for (const t of laid.texts) {
      assert.ok(!/…|\.\.\./.test(t.text), `${t.text} is cut (${mm} mm)`);
      assert.ok(t.left >= -0.5 && t.right <= laid.width + 0.5 && t.top >= -0.5 &&
                t.bottom <= laid.height + 0.5, `${t.text} runs off the figure (${mm} mm): ${JSON.stringify(t)}`);
    }
    assert.equal(svg.width, `${mm}mm`);
    for (const label of ['T (°C)', 'P (kbar)', 'Thermometer ± 2 sd']) {
      assert.ok(svg.texts.includes(label), `${label} in ${svg.texts}`);
    }
    assert.deepEqual(svg.inPlot, { path: expected.fills + expected.strokes });
    assert.equal(svg.texts.includes(expected.note), withNote, `the note's first line, ${mm} mm`);
  }
});

// 400 analyses: more ellipses than the screen draws at once; a figure has
// them all.
test('an SVG of all analyses: a square per point in view, an ellipse each when ticked', async () => {
  const table = path.join(os.tmpdir(), `pelorix-figure-all-${process.pid}.csv`);
  fs.writeFileSync(table, execFileSync('/usr/bin/python3',
                                       [path.join(root, 'scripts', 'gen_table.py'), '400', '5']));
  const stem = path.basename(table, '.csv');
  try {
    await runInput(page, table);
    await openDiagram();
    await allAnalyses(stem);
  } finally {
    fs.rmSync(table, { force: true });
  }
});

async function allAnalyses(stem) {
  await page.click('#allAnalyses');
  await page.waitForFunction(() => diagram.all !== null && diagram.all.t.length === state.analyses);
  const count = () => page.evaluate(() => {
    const d = diagram.all, r = diagram.range();
    let points = 0, ellipses = 0;
    for (let i = 0; i < d.t.length; ++i) {
      if (!(d.t[i] >= r.tLo && d.t[i] <= r.tHi && d.p[i] >= r.pLo && d.p[i] <= r.pHi)) continue;
      ++points;
    }
    for (let i = 0; d.ellipses && i < d.t.length; ++i) {
      if ([0, 1, 2, 3].every((k) => Number.isFinite(d.ellipses[4 * i + k])) &&
          Number.isFinite(d.t[i]) && Number.isFinite(d.p[i])) ++ellipses;
    }
    return { points, ellipses, marked: diagram.marked >= 0 ? 1 : 0 };
  });
  const plain = await count();
  assert.ok(plain.points > 300, JSON.stringify(plain));
  let svg = await svgInfo(await figure('diagram', `${stem}_pt`, 'svg', 175, true));
  assert.equal(svg.error, undefined);
  assert.equal(svg.inPlot.rect, plain.points);
  assert.equal(svg.inPlot.path || 0, plain.marked);
  assert.ok(svg.texts.includes('T (°C)') && svg.texts.includes('P (kbar)'));

  await page.click('#ellipses');
  await page.waitForFunction(() => diagram.all && diagram.all.ellipses);
  const ticked = await count();
  assert.ok(ticked.ellipses > 300, JSON.stringify(ticked));
  svg = await svgInfo(await figure('diagram', `${stem}_pt`, 'svg', 85, false));
  assert.equal(svg.inPlot.rect, ticked.points);
  assert.equal(svg.inPlot.path, ticked.ellipses + ticked.marked);
  const png = pngInfo(await figure('diagram', `${stem}_pt`, 'png', 85, true));
  assert.equal(png.width, mmPixels(85));
  assert.deepEqual(png.phys, [11811, 11811, 1]);
  await page.click('#ellipses');
}

test('the Samples view as PNG and SVG', async () => {
  const table = path.join(os.tmpdir(), `pelorix-figure-${process.pid}.csv`);
  fs.writeFileSync(table, execFileSync('/usr/bin/python3',
                                       [path.join(root, 'scripts', 'gen_table.py'), '40', '3']));
  const stem = path.basename(table, '.csv');
  try {
    await runInput(page, table);
    await page.click('#showSamples');
    await page.waitForFunction(() => samplesView.data && !document.querySelector('#samplesPanel').hidden);
    const expected = await page.evaluate(() => {
      const d = samplesView.data;
      let faint = 0, marks = 0;
      for (let i = 0; i < d.t.length; ++i) if (Number.isFinite(d.t[i]) && Number.isFinite(d.p[i])) ++faint;
      for (const s of d.samples) {
        marks += (s.ellipse.length ? 1 : 0) + (s.ferric.length ? 1 : 0) +
                 (s.hasPoint ? 1 + (s.poorFit ? 1 : 0) : 0);
      }
      return { faint, marks, samples: d.samples.length, note: samplesView.figureNote().split('\n')[0] };
    });
    assert.ok(expected.samples > 1 && expected.faint > expected.samples, JSON.stringify(expected));
    const heights = {};
    for (const withNote of [true, false]) {
      const svg = await svgInfo(await figure('samples', `${stem}_samples`, 'svg', 85, withNote));
      assert.equal(svg.error, undefined);
      assert.ok(svg.texts.includes('T (°C)') && svg.texts.includes('P (kbar)'));
      // The faint analyses are squares; a sample's region, bracket, mark and
      // dashed ring are paths (an extrapolated sample's square mark too).
      assert.equal(svg.inPlot.rect, expected.faint);
      assert.equal(svg.inPlot.path, expected.marks);
      assert.equal(svg.texts.includes(expected.note), withNote);
      heights[withNote] = svg.height;
    }
    assert.ok(heights[true] > heights[false]);
    const png = pngInfo(await figure('samples', `${stem}_samples`, 'png', 175, true));
    assert.equal(png.width, mmPixels(175));
    assert.deepEqual(png.phys, [11811, 11811, 1]);
  } finally {
    fs.rmSync(table, { force: true });
  }
});

// The labels of a legend in the texts of a figure: each label, or the lines
// it was wrapped into, in order; null for a label missing or cut.
function legendTexts(texts, label) {
  for (let i = 0; i < texts.length; ++i) {
    let joined = texts[i].text, k = i;
    while (joined.length < label.length && label.startsWith(joined) && k + 1 < texts.length) {
      joined += ` ${texts[++k].text}`;
    }
    if (joined === label) return texts.slice(i, k + 1);
  }
  return null;
}

// The legend of each diagram in a figure: in rows below the plot, every label
// whole within the width (a sample's name longer than a row wrapped), the
// plot keeping its 0.7 of the width and the figure taller by the legend (and
// the note); the PNG laid out as the SVG. (In the plot's top left corner the
// legend covered a sixth of an 85 mm figure and the lines behind it.)
const kLongSample = 'S00001 from the upper shear zone by the river bend north of the old quarry';
const kLegendCases = [
  { name: 'one analysis', shot: 'legend_one', input: () => rawExport, crossChecks: false },
  { name: 'one analysis with its cross-checks', shot: 'legend_crosscheck', input: () => rawExport,
    crossChecks: true },
  { name: 'all analyses with their samples', shot: 'legend_all', crossChecks: false, input: (file) => {
    const table = execFileSync('/usr/bin/python3', [path.join(root, 'scripts', 'gen_table.py'), '40', '3'])
        .toString().replace(/,S00001,/g, `,"${kLongSample}",`);
    fs.writeFileSync(file, table);
    return file;
  }, all: true },
];

for (const c of kLegendCases) {
  test(`the legend below the plot of a figure: ${c.name}`, async () => {
    const table = path.join(os.tmpdir(), `pelorix-legend-${process.pid}.csv`);
    try {
      const input = c.input(table);
      await runInput(page, input);
      await openDiagram();
      if (await page.$eval('#crossChecks', (e) => e.checked) !== c.crossChecks) {
        await page.click('#crossChecks');
      }
      if (c.all) {
        await page.click('#allAnalyses');
        await page.waitForFunction(() => diagram.all !== null && diagram.all.t.length === state.analyses);
      } else {
        await page.waitForFunction((on) => diagram.one && !diagram.crossChecks === !on, {}, c.crossChecks);
      }
      const labels = await page.evaluate(() => {
        if (diagram.all) return diagram.all.groups;
        const x = diagram.crossChecks;
        return ['Thermometer ± 2 sd', ...diagram.one.barometerNames, 'Average P ± 2 sd',
                'Intersection, 95 % ellipse'].concat(x ? x.curves.map((k) => k.legend)
            .concat(x.garnetFree.has ? [x.garnetFree.legend] : [], ['outside calibrated range']) : []);
      });
      if (c.all) assert.ok(labels.includes(kLongSample), labels.join('; '));
      const stem = path.basename(input).replace(/\.[^.]*$/, '');
      const plain = await svgLayout(await figure('diagram', `${stem}_pt`, 'svg', 85, false, c.shot));
      const plotHeight = Math.round(plain.width * 0.7);
      const title = plain.texts.find((t) => t.text === 'T (°C)');
      let legendBottom = 0;
      for (const label of labels) {
        const lines = legendTexts(plain.texts, label);
        assert.ok(lines, `"${label}" whole in the figure: ${plain.texts.map((t) => t.text).join(' | ')}`);
        for (const t of lines) {
          assert.ok(t.top > plain.frameBottom && t.top > title.bottom && t.top >= plotHeight - 1,
                    `"${t.text}" below the plot (its frame ends at ${plain.frameBottom}): ${JSON.stringify(t)}`);
          assert.ok(t.left >= 0 && t.right <= plain.width, `"${t.text}" within the width: ${JSON.stringify(t)}`);
          legendBottom = Math.max(legendBottom, t.bottom);
        }
      }
      // The plot's own texts within its 0.7 of the width; the legend below
      // it ends the figure, less than a row of it left empty.
      assert.ok(title.bottom <= plotHeight, `the axis' title within the plot's part: ${title.bottom}`);
      assert.ok(legendBottom <= plain.height && plain.height - legendBottom < 16,
                `the figure ${plain.height} high, its legend ending at ${legendBottom}`);
      if (c.all) {
        const wrapped = legendTexts(plain.texts, kLongSample);
        assert.ok(wrapped && wrapped.length > 1, 'the long name wrapped');
      }
      // The note under the legend, lengthening the figure again.
      const noted = await svgLayout(await figure('diagram', `${stem}_pt`, 'svg', 85, true, c.shot));
      const noteFirst = (await page.evaluate(() => diagram.figureNote())).split('\n')[0];
      const note = noted.texts.find((t) => noteFirst.startsWith(t.text) && t.text.length > 4);
      assert.ok(note && note.top > legendBottom, `the note below the legend: ${JSON.stringify(note)}`);
      assert.ok(noted.height > plain.height);
      for (const t of noted.texts) {
        assert.ok(t.bottom <= noted.height + 0.5, `${t.text} on the figure: ${JSON.stringify(t)}`);
      }
      // The PNG laid out as the SVG: as high for its width.
      for (const [withNote, svg] of [[false, plain], [true, noted]]) {
        const png = pngInfo(await figure('diagram', `${stem}_pt`, 'png', 85, withNote, c.shot));
        assert.equal(png.height, Math.round(svg.height * png.width / svg.width), `note ${withNote}`);
      }
    } finally {
      fs.rmSync(table, { force: true });
      if (await page.$eval('#crossChecks', (e) => e.checked)) await page.click('#crossChecks');
    }
  });
}

test('a reload keeps each toolbar\'s width and note; a stored value it does not offer is the default', async () => {
  const choices = () => page.evaluate(() => Object.fromEntries(['diagram', 'samples'].map((p) => [
    p, { width: document.querySelector(`#${p}FigureWidth`).value,
         note: document.querySelector(`#${p}FigureNote`).checked }])));
  const reload = async () => {
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 60000 });
  };
  await page.select('#diagramFigureWidth', '175');
  await page.$eval('#diagramFigureNote', (e) => { e.checked = true; });
  await page.click('#diagramFigureNote');  // unticked, as a user does
  await page.select('#samplesFigureWidth', '85');
  await page.$eval('#samplesFigureNote', (e) => { e.checked = false; });
  await page.click('#samplesFigureNote');
  await reload();
  assert.deepEqual(await choices(), { diagram: { width: '175', note: false },
                                      samples: { width: '85', note: true } });

  // An older page's or an edited store's values fall back to the defaults.
  await page.evaluate(() => {
    localStorage.setItem('pelorix.figure.diagram', '{"width": 120, "note": "yes"}');
    localStorage.setItem('pelorix.figure.samples', 'not json');
  });
  await reload();
  assert.deepEqual(await choices(), { diagram: { width: '85', note: true },
                                      samples: { width: '85', note: true } });
});
