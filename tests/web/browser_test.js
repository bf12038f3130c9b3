// The web page in headless Chromium against the batch command: a text input
// and a microprobe table chosen as a user would, their downloaded reports
// byte for byte and their results tables column by column, the diagram of
// one analysis and of all, no error on the console and no request after the
// page has loaded.
//
// Environment: PELORIX_WEB (the page's folder, default build/web),
// PELORIX_BATCH (default build/pelorix-batch), PELORIX_WEB_SHOTS (where the
// screenshots go, default build/web-test).
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, openPage, runInput, waitForFile } = require('./browser.js');
const { parseCsv, assertTablesAgree } = require('./tables.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const shots = path.resolve(process.env.PELORIX_WEB_SHOTS || path.join(root, 'build', 'web-test'));

let server, browser, profile, page, log, downloads;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-downloads-'));
  server = await serve(site);
  ({ browser, profile } = await launch());
  ({ page, log } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`,
                                  downloads));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
});

// The batch command's report and table of an input, in a folder of their own,
// with its option arguments `args`.
function batchOutputs(input, args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-batch-'));
  try {
    // Run beside the input, so that the table names it as the page does.
    execFileSync(batch, ['--quiet', ...args, '-o', path.join(dir, 'report.txt'),
                         '--csv', path.join(dir, 'table.csv'),
                         '--methods', path.join(dir, 'methods.txt'), path.basename(input)],
                 { cwd: path.dirname(input) });
    return { report: fs.readFileSync(path.join(dir, 'report.txt')),
             table: fs.readFileSync(path.join(dir, 'table.csv')),
             methods: fs.readFileSync(path.join(dir, 'methods.txt')) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function downloadBoth(stem) {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  await page.click('#downloadReport');
  const report = await waitForFile(path.join(downloads, `${stem}_o.txt`));
  await page.click('#downloadTable');
  const table = await waitForFile(path.join(downloads, `${stem}_results.csv`));
  await page.click('#downloadMethods');
  const methods = await waitForFile(path.join(downloads, `${stem}_methods.txt`));
  return { report, table, methods };
}

// The page offers the inputs the batch command reads: its help's list of
// table extensions, and the text input.
test('the file chooser and the hint name the text input and the batch command\'s tables',
     async () => {
  const help = execFileSync(batch, ['--help']).toString('utf8');
  const tables = help.match(/Tables of microprobe analyses \(([^;]*);/)[1];
  assert.equal(await page.$eval('#tableExtensions', (e) => e.textContent), tables);
  assert.equal(await page.$eval('#textExtensions', (e) => e.textContent), '.txt');
  assert.ok(await page.$eval('#dropHint', (e) => !e.hidden));
  const accept = await page.$eval('#file', (e) => e.accept);
  assert.deepEqual(accept.split(',').filter((t) => t.startsWith('.')),
                   ['.txt', ...tables.split(', ')]);
});

const inputs = [
  { file: path.join(root, 'examples', 'amphibolite.txt'), stem: 'amphibolite' },
  { file: path.join(root, 'examples', 'probe_export.csv'), stem: 'probe_export' },
];

for (const { file, stem } of inputs) {
  test(`${path.basename(file)}: the report byte for byte, the table to 1e-11`, async () => {
    const shown = await runInput(page, file);
    const expected = batchOutputs(file);
    const got = await downloadBoth(stem);
    assert.ok(got.report.equals(expected.report), 'the downloaded report is the batch report');
    const counts = assertTablesAgree(got.table, expected.table);
    // The methods text: the batch command's bytes but for the front end's name.
    assert.equal(got.methods.toString('utf8'),
                 expected.methods.toString('utf8').replace('run with pelorix-batch.',
                                                           'run with pelorix (web page).'));
    const rows = expected.table.toString('utf8').trim().split('\n').length - 1;
    assert.equal(shown.analyses, rows, 'the analyses the caption counts');
    console.log(`# ${path.basename(file)}: ${shown.analyses} analyses; table fields ` +
                `${counts.exact} identical, ${counts.close} within 1e-11`);
    // The report view holds the report's first line.
    const first = await page.$eval('#report .report-lines', (e) => e.textContent.split('\n')[0]);
    assert.equal(first, expected.report.toString('utf8').split('\n')[0]);
    await page.screenshot({ path: path.join(shots, `${stem}.png`) });
  });
}

// The form is made from the options' description: its selects hold the
// words the batch command takes, and a choice made in it reaches the run as
// the batch command's argument, giving the batch command's report and table.
test('the form gives the batch command\'s options', async () => {
  const words = await page.$eval('#garnetFerric', (s) => [...s.options].map((o) => o.value));
  assert.deepEqual(words, ['none', 'charge-balance']);
  assert.deepEqual(await page.evaluate(() => formArgs()), []);
  await page.select('#garnetFerric', 'charge-balance');
  await page.select('#garnetMn', 'dilute');
  const args = await page.evaluate(() => formArgs());
  assert.deepEqual(args, ['--garnet-ferric', 'charge-balance', '--garnet-mn', 'dilute']);
  const file = path.join(root, 'examples', 'probe_export.csv');
  try {
    await runInput(page, file);
    const got = await downloadBoth('probe_export');
    const expected = batchOutputs(file, args);
    assert.ok(got.report.equals(expected.report), 'the report of the options chosen');
    assert.ok(!got.report.equals(batchOutputs(file).report), 'the options change the report');
    assertTablesAgree(got.table, expected.table);
  } finally {
    await page.select('#garnetFerric', 'none');
    await page.select('#garnetMn', 'exclude');
  }
  // The diagram's test below draws the default run again.
  await runInput(page, file);
});

test('the P–T diagram of one analysis and of all analyses', async () => {
  await page.click('#plot');
  await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
  const note = await page.$eval('#diagramNote', (e) => e.textContent);
  assert.match(note, /Intersection/);
  // The values under the pointer.
  await page.hover('#diagram');
  const box = await page.$eval('#diagram', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  await page.mouse.move(box.x + box.w / 2 + 3, box.y + box.h / 2 + 3);
  await page.waitForFunction(() => !document.querySelector('#tooltip').hidden);
  assert.match(await page.$eval('#tooltip', (e) => e.textContent), /kbar/);
  await page.screenshot({ path: path.join(shots, 'diagram.png') });
  await page.click('#allAnalyses');
  await page.waitForFunction(() =>
    document.querySelector('#diagramNote').textContent.startsWith('All analyses'));
  // A dragged rectangle zooms, Reset zoom goes back.
  await page.mouse.move(box.x + box.w * 0.3, box.y + box.h * 0.3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.w * 0.6, box.y + box.h * 0.6, { steps: 5 });
  await page.mouse.up();
  await page.screenshot({ path: path.join(shots, 'diagram_all_zoomed.png') });
  await page.click('#resetZoom');
  await page.screenshot({ path: path.join(shots, 'diagram_all.png') });
  // The ellipses' box says what is drawn: on for a few analyses, and off
  // when unticked (it once stayed unticked while they were drawn).
  const noteNow = () => page.$eval('#diagramNote', (e) => e.textContent);
  assert.ok(await page.$eval('#ellipses', (e) => e.checked));
  assert.match(await noteNow(), /95 % ellipses/);
  await page.click('#ellipses');
  await page.waitForFunction(() =>
    !document.querySelector('#diagramNote').textContent.includes('95 % ellipses'));
  await page.click('#ellipses');
  await page.waitForFunction(() =>
    document.querySelector('#diagramNote').textContent.includes('95 % ellipses'));
});

test('Cancel keeps the report shown, and the next run works', async () => {
  const input = path.join(downloads, 'long.txt');
  fs.writeFileSync(input, execFileSync('/usr/bin/python3',
                                       [path.join(root, 'scripts', 'gen_analyses.py'), '20000'],
                                       { maxBuffer: 1 << 28 }));
  const before = await page.$eval('#caption', (c) => c.textContent);
  await (await page.$('#file')).uploadFile(input);
  await page.waitForFunction(() => !document.querySelector('#status').hidden, { timeout: 30000 });
  await page.click('#cancel');
  await page.waitForFunction(() => document.querySelector('#status').hidden);
  assert.equal(await page.$eval('#caption', (c) => c.textContent), before);
  fs.rmSync(input);
  // A new worker, made from the bytes loaded with the page, runs the next input.
  const file = path.join(root, 'examples', 'amphibolite.txt');
  await runInput(page, file);
  const got = await downloadBoth('amphibolite');
  assert.ok(got.report.equals(batchOutputs(file).report));
});

// Two files chosen one after the other: the second wins, with its own
// notices (none) in place of the run's before, and the first never lands;
// whether the second comes while the first is read or while it runs.
for (const whileRunning of [false, true]) {
  test(`the newest of two files chosen ${whileRunning ? 'during the first run' : 'at once'} ` +
       'is the one shown', async () => {
    const table = path.join(root, 'examples', 'probe_export.csv');
    await runInput(page, table);
    assert.match(await page.$eval('#messageTitle', (e) => e.textContent), /probe_export\.csv/);
    const first = path.join(os.tmpdir(), `pelorix-first-${process.pid}.txt`);
    fs.writeFileSync(first, execFileSync('/usr/bin/python3',
                                         [path.join(root, 'scripts', 'gen_analyses.py'), '20000'],
                                         { maxBuffer: 1 << 28 }));
    const second = path.join(root, 'examples', 'amphibolite.txt');
    try {
      await page.$eval('#caption', (c) => { delete c.dataset.seconds; });
      const input = await page.$('#file');
      await input.uploadFile(first);
      if (whileRunning) {
        await page.waitForFunction(() => !document.querySelector('#status').hidden,
                                   { timeout: 30000 });
      }
      await input.uploadFile(second);
      await page.waitForFunction(
          () => document.querySelector('#caption').dataset.seconds !== undefined,
          { timeout: 120000 });
    } finally {
      fs.rmSync(first);
    }
    const shown = () => page.evaluate(() => ({
      caption: document.querySelector('#caption').textContent,
      messages: document.querySelector('#messages').hidden,
      title: document.querySelector('#messageTitle').textContent,
      running: !document.querySelector('#status').hidden,
    }));
    let now = await shown();
    assert.ok(now.caption.startsWith('amphibolite_o.txt: 4 analyses'), now.caption);
    assert.ok(now.messages, `the table's notices are gone: ${now.title}`);
    // A round trip to the worker afterwards: still the second file's run.
    await page.click('#plot');
    await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
    now = await shown();
    assert.ok(now.caption.startsWith('amphibolite_o.txt'), now.caption);
    assert.ok(now.messages && !now.running);
    const got = await downloadBoth('amphibolite');
    assert.ok(got.report.equals(batchOutputs(second).report));
  });
}

// A run that stops with an error while the diagram is open below: the error
// is brought into view and read out.
test('an error while the diagram is open is in view and announced', async () => {
  const good = path.join(root, 'examples', 'amphibolite.txt');
  await runInput(page, good);
  await page.click('#plot');
  await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0);
  const scrolled = await page.evaluate(() => {
    const r = document.querySelector('#messages').getBoundingClientRect();
    return { y: window.scrollY, messagesHidden: document.querySelector('#messages').hidden, top: r.top };
  });
  assert.ok(scrolled.y > 0, 'the diagram was scrolled into view');
  const bad = path.join(downloads, 'stops.txt');
  const lines = fs.readFileSync(good, 'utf8').split('\n');
  fs.writeFileSync(bad, lines.slice(0, 4).join('\n') + '\nbad one\n' +
                   '42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 zz\n0.14 0.24 0.60 0.74\n*end\n');
  await runInput(page, bad);
  await page.waitForFunction(() => document.querySelector('#alert').textContent.length > 0);
  const error = await page.evaluate(() => {
    const panel = document.querySelector('#messages');
    const r = panel.getBoundingClientRect();
    return { hidden: panel.hidden, error: panel.classList.contains('error'),
             text: panel.textContent, top: r.top, bottom: r.bottom,
             height: window.innerHeight, alert: document.querySelector('#alert').textContent,
             role: document.querySelector('#alert').getAttribute('role') };
  });
  assert.ok(!error.hidden && error.error, 'the error is shown');
  assert.match(error.text, /"zz" is not a number/);
  assert.ok(error.top >= 0 && error.bottom <= error.height,
            `the error is in view: ${error.top}..${error.bottom} of ${error.height}`);
  assert.equal(error.role, 'alert');
  assert.match(error.alert, /"zz" is not a number/);
  await page.screenshot({ path: path.join(shots, 'error_in_view.png') });
  fs.rmSync(bad);
});

// The diagram of a table with sd columns shows the run's own intersection
// and sds, those of the report and the table (it evaluates the analysis again
// from its whole input).
test('the diagram of a table with sd columns shows the table\'s values', async () => {
  const file = path.join(os.tmpdir(), `pelorix-sd-${process.pid}.csv`);
  fs.writeFileSync(file,
    'Sample,Phase,SiO2,SiO2_sd,TiO2,Al2O3,Al2O3 sd,FeO,FeO sd,MnO,MgO,CaO,Na2O,K2O\n' +
    'A,Amp,43.5,0.3,1.2,12.5,0.11,15.5,0.9,0.25,10.5,11.2,1.6,0.5\n' +
    'A,Gt,37.5,0.5,0.05,21,0.5,31,0.5,1.5,3.5,6,0,0\n' +
    'A,Pl,60.5,0.5,0,24.8,0.5,0.1,0.5,0,0,6.2,7.9,0.1\n');
  try {
    await runInput(page, file);
    const rows = parseCsv(batchOutputs(file).table.toString('utf8'));
    const row = Object.fromEntries(rows[0].map((name, i) => [name, Number(rows[1][i])]));
    await page.click('#plot');
    // The one analysis (the diagram may have been left on all of them).
    await page.click('#previous');
    await page.waitForFunction(() => /Intersection \d/.test(
        document.querySelector('#diagramNote').textContent));
    const note = await page.$eval('#diagramNote', (e) => e.textContent);
    const expected = `Intersection ${row.intersection_T_C.toFixed(0)} ± ` +
        `${(2 * row.intersection_T_sd_C).toFixed(0)} °C, ${row.intersection_P_kbar.toFixed(2)} ± ` +
        `${(2 * row.intersection_P_sd_kbar).toFixed(2)} kbar (2 sd)`;
    assert.ok(note.includes(expected), `${note} has ${expected}`);
  } finally {
    fs.rmSync(file);
  }
});

test('no error on the console', () => {
  assert.deepEqual(log.errors, []);
});

test('no request after the page has loaded', () => {
  // blob: URLs are the page's own bytes (the worker, the downloads).
  const late = log.requests.filter((r) => r.afterLoad && !/^(blob|data):/.test(r.url));
  assert.deepEqual(late, []);
  const early = log.requests.filter((r) => !r.afterLoad).map((r) => r.url);
  assert.ok(early.every((u) => u.startsWith('http://127.0.0.1:') || /^(blob|data):/.test(u)),
            `only the page's own server: ${early.join(' ')}`);
});
