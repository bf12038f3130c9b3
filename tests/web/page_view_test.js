// The page by keyboard and by screen reader, the whole report at any length
// and the first screen, in headless Chromium: Tab reaches Open and Ctrl+O
// opens the chooser; every control has a name; text and its background
// contrast at 4.5:1; the last line of a 250,000-analysis report is reached;
// find finds a label far down; Copy all gives the whole report; the first
// screen's example runs. Screenshots at 1366×768 and 390×844.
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
const { serve, launch, openPage, runInput } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const shots = path.resolve(process.env.PELORIX_WEB_SHOTS || path.join(root, 'build', 'web-test'));

let server, browser, profile, page, log, url, work;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-view-'));
  server = await serve(site);
  url = `http://127.0.0.1:${server.address().port}/`;
  ({ browser, profile } = await launch());
  await browser.defaultBrowserContext().overridePermissions(
      url.replace(/\/$/, ''), ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  ({ page, log } = await openPage(browser, url));
  await page.setViewport({ width: 1366, height: 768 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
});

// The batch command's report of an input.
function batchReport(input) {
  const report = path.join(work, 'batch_o.txt');
  execFileSync(batch, ['--quiet', '-o', report, path.basename(input)],
               { cwd: path.dirname(input) });
  const bytes = fs.readFileSync(report);
  fs.rmSync(report);
  return bytes;
}

function generated(n) {
  const file = path.join(work, `gen${n}.txt`);
  fs.writeFileSync(file, execFileSync('/usr/bin/python3',
                                      [path.join(root, 'scripts', 'gen_analyses.py'), String(n)],
                                      { maxBuffer: 1 << 30 }));
  return file;
}

// The lines of the report the view shows, and whether they lie inside it.
function shownLines() {
  return page.evaluate(() => {
    const view = document.querySelector('#report');
    const lines = view.querySelector('.report-lines');
    const v = view.getBoundingClientRect(), l = lines.getBoundingClientRect();
    const height = l.height / Math.max(1, lines.textContent.split('\n').length);
    return { text: lines.textContent.split('\n'), top: l.top - v.top, bottom: l.bottom - v.top,
             view: view.clientHeight, lineHeight: height,
             mark: lines.querySelector('mark') && lines.querySelector('mark').textContent,
             markTop: lines.querySelector('mark') &&
                 lines.querySelector('mark').getBoundingClientRect().top - v.top };
  });
}

test('the first screen says what Pelorix computes and runs an example', async () => {
  const welcome = await page.$eval('#welcome', (e) => ({
    hidden: e.hidden, text: e.querySelector('p').textContent,
    docs: e.querySelector('#docsLink').getAttribute('href'),
    examples: [...e.querySelectorAll('#example option')].map((o) => o.value),
  }));
  assert.ok(!welcome.hidden);
  assert.equal(welcome.text.trim().split(/(?<=\.)\s+/).length, 2, 'two sentences');
  assert.ok(welcome.examples.includes('amphibolite.txt'), welcome.examples.join(' '));
  // The docs the link names are in the site.
  assert.ok(fs.existsSync(path.join(site, welcome.docs)), welcome.docs);
  for (const [width, height] of [[390, 844], [1366, 768]]) {
    await page.setViewport({ width, height });
    await page.screenshot({ path: path.join(shots, `first_screen_${width}x${height}.png`) });
  }
  // Each example offered runs and gives the batch command's report.
  for (const name of welcome.examples) {
    await page.$eval('#welcome', (e) => { e.hidden = false; });
    await page.select('#example', name);
    await page.$eval('#caption', (c) => { delete c.dataset.seconds; });
    await page.click('#tryExample');
    await page.waitForFunction(
        () => document.querySelector('#caption').dataset.seconds !== undefined, { timeout: 60000 });
    const stem = name.replace(/\.[^.]*$/, '');
    assert.ok((await page.$eval('#caption', (c) => c.textContent)).startsWith(`${stem}_o.txt:`));
    const expected = batchReport(path.join(root, 'examples', name));
    const shown = await page.evaluate(
        () => new TextDecoder().decode(state.results[state.shown].report));
    assert.equal(shown, expected.toString('utf8'), name);
  }
  assert.ok(await page.$eval('#welcome', (e) => e.hidden), 'the report takes its place');
  assert.match(await page.$eval('#progressLive', (e) => e.textContent),
               /^The run finished: the report of [\d,]+ analys[ie]s is shown/);
});

test('Tab reaches Open, and Ctrl+O and Enter open the chooser', async () => {
  await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  const order = [];
  for (let k = 0; k < 20; ++k) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id);
    order.push(id);
    if (id === 'open') break;
  }
  assert.equal(order[order.length - 1], 'open', `Tab went through ${order.join(', ')}`);
  // Its focus is drawn.
  const ring = await page.$eval('#open', (e) => getComputedStyle(e).outlineStyle);
  assert.notEqual(ring, 'none');
  for (const press of [() => page.keyboard.press('Enter'),
                       async () => {
                         await page.keyboard.down('Control');
                         await page.keyboard.press('o');
                         await page.keyboard.up('Control');
                       }]) {
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 15000 }), press()]);
    await chooser.cancel();
    // The browser opens no second chooser until the first has closed.
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  if (await page.evaluate(() => document.activeElement.id) === 'open') {
    await page.screenshot({ path: path.join(shots, 'focus_open.png') });
  }
});

// Every control, region and figure a screen reader reaches has a name.
test('every control, the progress bar and the canvas have names', async () => {
  await runInput(page, path.join(root, 'examples', 'amphibolite.txt'));
  await page.click('#plot');
  await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
  await page.click('#findOpen');
  await page.$eval('#status', (e) => { e.hidden = false; });
  // The options, folded away at first, are looked at too.
  await page.$eval('#optionsPanel', (e) => { e.open = true; });
  const cdp = await page.createCDPSession();
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await page.$eval('#status', (e) => { e.hidden = true; });
  await page.$eval('#optionsPanel', (e) => { e.open = false; });
  const named = new Set(['button', 'combobox', 'checkbox', 'spinbutton', 'textbox', 'progressbar',
                         'searchbox', 'image', 'img', 'link', 'region', 'slider', 'canvas']);
  const seen = new Set();
  const unnamed = [];
  for (const n of nodes) {
    if (n.ignored || !n.role || !named.has(n.role.value)) continue;
    seen.add(n.role.value);
    if (!n.name || !String(n.name.value).trim()) unnamed.push(n.role.value);
  }
  assert.deepEqual(unnamed, []);
  for (const role of ['button', 'combobox', 'progressbar', 'image', 'searchbox']) {
    assert.ok(seen.has(role), `a ${role} was looked at`);
  }
  await page.click('#findClose');
  await page.click('#closeDiagram');
});

// WCAG's contrast of each visible text against the first opaque background
// behind it; controls that are disabled are exempt. The lowest three.
function lowestTextContrast() {
  return page.evaluate(() => {
    const rgb = (s) => s.match(/[\d.]+/g).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    }).reduce((s, c, i) => s + c * [0.2126, 0.7152, 0.0722][i], 0);
    const background = (e) => {
      for (; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length < 4 || c[3] === 1) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const e = t.parentElement;
      if (!t.textContent.trim() || !e.getClientRects().length || e.closest('[hidden]')) continue;
      if (e.closest('.visually-hidden') || e.closest(':disabled')) continue;
      const a = lum(rgb(getComputedStyle(e).color)), b = lum(background(e));
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      out.push({ ratio, id: e.id || e.className || e.tagName, text: t.textContent.slice(0, 30) });
    }
    return out.sort((x, y) => x.ratio - y.ratio).slice(0, 3);
  });
}

// The first screen, and a table's report with its notices, the find bar
// and the diagram open.
const contrastStates = [
  { name: 'the first screen',
    show: () => page.$eval('#welcome', (e) => { e.hidden = false; }),
    hide: () => page.$eval('#welcome', (e) => { e.hidden = true; }) },
  { name: 'a report with notices, find and the diagram',
    show: async () => {
      await runInput(page, path.join(root, 'examples', 'probe_export.csv'));
      await page.click('#findOpen');
      await page.click('#plot');
      await page.waitForFunction(() => diagram.one !== null);
    },
    hide: async () => {
      await page.click('#findClose');
      await page.click('#closeDiagram');
    } },
];

test('text contrasts with its background at 4.5:1 or more', async (t) => {
  for (const state of contrastStates) {
    await t.test(state.name, async () => {
      await state.show();
      const worst = await lowestTextContrast();
      await state.hide();
      assert.ok(worst.length > 0);
      console.log(`# ${state.name}: lowest text contrast ${worst[0].ratio.toFixed(2)}:1 ` +
                  `(${worst[0].id})`);
      assert.ok(worst[0].ratio >= 4.5, JSON.stringify(worst));
    });
  }
});

// The markers: the intersection's point (the module's palette) and the
// samples' colours, against the background the canvas is drawn on.
test('markers contrast with the diagram\'s background at 3:1 or more', async () => {
  await runInput(page, path.join(root, 'examples', 'amphibolite.txt'));
  await page.click('#plot');
  await page.waitForFunction(() => diagram.one !== null);
  const ratios = await page.evaluate(() => {
    const lum = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
        .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
        .reduce((s, c, i) => s + c * [0.2126, 0.7152, 0.0722][i], 0);
    let e = document.querySelector('#diagram');
    let bg = getComputedStyle(e).backgroundColor;
    while (/rgba\(0, 0, 0, 0\)|transparent/.test(bg)) {
      e = e.parentElement;
      bg = getComputedStyle(e).backgroundColor;
    }
    const hex = '#' + bg.match(/\d+/g).slice(0, 3)
        .map((v) => Number(v).toString(16).padStart(2, '0')).join('');
    const b = lum(hex);
    const ratio = (c) => (Math.max(lum(c), b) + 0.05) / (Math.min(lum(c), b) + 0.05);
    return [['point', diagram.one.styles.point], ...kColours.samples.map((c, i) => [`sample ${i + 1}`, c])]
        .map(([name, c]) => ({ name, colour: c, ratio: Number(ratio(c).toFixed(2)) }));
  });
  console.log(`# markers: ${ratios.map((r) => `${r.name} ${r.ratio}`).join(', ')}`);
  for (const r of ratios) assert.ok(r.ratio >= 3, `${r.name} ${r.colour}: ${r.ratio}:1`);
  await page.click('#closeDiagram');
});

test('Copy all gives the whole report', async () => {
  const file = generated(2000);
  await runInput(page, file);
  await page.click('#copyAll');
  await page.waitForFunction(() => document.querySelector('#copyStatus').textContent.length > 0);
  assert.match(await page.$eval('#copyStatus', (e) => e.textContent), /^Copied/);
  const expected = batchReport(file).toString('utf8');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
  // Ctrl+A, Ctrl+C in the report do the same.
  await page.evaluate(() => navigator.clipboard.writeText(''));
  await page.$eval('#copyStatus', (e) => { e.textContent = ''; });
  await page.focus('#report');
  for (const key of ['a', 'c']) {
    await page.keyboard.down('Control');
    await page.keyboard.press(key);
    await page.keyboard.up('Control');
  }
  await page.waitForFunction(() => /^Copied/.test(document.querySelector('#copyStatus').textContent));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
});

// 250,000 analyses: a report of about 4.3 million lines, some 68 million
// pixels at 16 px a line, twice what Chromium lays out in one element.
test('the last line of a 250,000-analysis report is reached, and find finds a label there',
     async () => {
  const file = generated(250000);
  const report = batchReport(file).toString('utf8');
  const lines = report.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  // What the live region says during the run.
  await page.evaluate(() => {
    window.said = [];
    new MutationObserver(() => said.push(document.querySelector('#progressLive').textContent))
        .observe(document.querySelector('#progressLive'), { childList: true, characterData: true,
                                                          subtree: true });
  });
  const run = await runInput(page, file, 600000);
  fs.rmSync(file);
  const said = await page.evaluate(() => said);
  assert.equal(said[0], 'Running gen250000.txt.');
  // Progress is said every 5 s, so only by a run that lasts longer.
  assert.ok(run.seconds < 6 || said.some((x) => /^Running: [\d,]+ analyses, [\d.]+ of [\d.]+ MB read\.$/.test(x)),
            said.join(' | '));
  assert.match(said[said.length - 1],
               /^The run finished: the report of 250,000 analyses is shown \([\d.]+ s\)\.$/);
  // By the keyboard: End in the report.
  await page.focus('#report');
  const took = await page.evaluate(() => {
    const t0 = performance.now();
    reportView.setTop(reportView.maxTop());
    const t1 = performance.now();
    const hit = reportView.find('249990', 0);
    const t2 = performance.now();
    reportView.setTop(0);
    return { end: t1 - t0, find: t2 - t1, hit };
  });
  console.log(`# 250,000 analyses: to the end ${took.end.toFixed(2)} ms, ` +
              `find from the top ${took.find.toFixed(0)} ms`);
  await page.keyboard.press('End');
  let shown = await shownLines();
  assert.equal(shown.text[shown.text.length - 1], lines[lines.length - 1]);
  assert.ok(shown.bottom <= shown.view + 1 && shown.bottom >= shown.view - shown.lineHeight,
            `the last line at the view's bottom: ${shown.bottom} of ${shown.view}`);
  await page.screenshot({ path: path.join(shots, 'report_end.png') });
  // By the scroll bar: dragged to its end.
  await page.keyboard.press('Home');
  await page.$eval('#report', (e) => { e.scrollTop = e.scrollHeight; });
  await page.waitForFunction((last) => {
    const t = document.querySelector('#report .report-lines').textContent.split('\n');
    return t[t.length - 1] === last;
  }, { timeout: 5000 }, lines[lines.length - 1]);
  // The wheel moves by pixels of the report, not of the scaled bar.
  await page.keyboard.press('Home');
  const box = await page.$eval('#report', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(box.x, box.y);
  await page.mouse.wheel({ deltaY: 160 });
  await page.waitForFunction(() => document.querySelector('#report .report-lines')
      .textContent.split('\n')[0] !== 'This program calculates Garnet-Hornblende-plagioclase pressures');
  shown = await shownLines();
  assert.equal(shown.text[0], lines[10], 'ten lines of 16 px down');
  // Find: a label near the end, from the top.
  const at = lines.findIndex((l) => / 249990$/.test(l));
  const label = lines[at];
  assert.ok(at > 4e6, `${label} is line ${at + 1}`);
  await page.keyboard.press('Home');
  await page.keyboard.down('Control');
  await page.keyboard.press('f');
  await page.keyboard.up('Control');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'findText');
  await page.keyboard.type(label.toUpperCase());
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#findStatus').textContent.length > 0,
                             { timeout: 30000 });
  assert.equal(await page.$eval('#findStatus', (e) => e.textContent),
               `Line ${(at + 1).toLocaleString('en')} of ${lines.length.toLocaleString('en')}`);
  shown = await shownLines();
  assert.equal(shown.mark, label);
  assert.ok(shown.markTop >= 0 && shown.markTop < shown.view, `the match in view: ${shown.markTop}`);
  await page.screenshot({ path: path.join(shots, 'report_find.png') });
  // Next wraps round to the same one label; a text not there says so.
  await page.click('#findNext');
  assert.equal((await shownLines()).mark, label);
  await page.$eval('#findText', (e) => { e.value = 'no such label'; });
  await page.click('#findNext');
  assert.match(await page.$eval('#findStatus', (e) => e.textContent), /is not in the report/);
  await page.click('#findClose');
});

test('screenshots at 1366×768 and 390×844', async () => {
  const file = path.join(root, 'examples', 'amphibolite.txt');
  for (const [width, height] of [[1366, 768], [390, 844]]) {
    await page.setViewport({ width, height });
    await runInput(page, file);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shots, `page_${width}x${height}.png`) });
    // Nothing wider than the screen, the report's lines included: on a
    // phone they fit its width in a smaller font, their columns kept.
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `the page is ${wide} px wide`);
    const report = await page.$eval('#report', (e) => ({ scroll: e.scrollWidth, client: e.clientWidth,
      font: parseFloat(getComputedStyle(e.querySelector('.report-lines')).fontSize) }));
    assert.ok(report.scroll <= report.client + 1, `the report's lines: ${JSON.stringify(report)}`);
    assert.equal(report.font < 13, width < 700, `the report's font: ${report.font} px`);
  }
  await page.setViewport({ width: 1366, height: 768 });
});

test('no error on the console, no request after load', () => {
  assert.deepEqual(log.errors, []);
  const late = log.requests.filter((r) => r.afterLoad && !/^(blob|data):/.test(r.url));
  assert.deepEqual(late, []);
});
