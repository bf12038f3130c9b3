// The page runs what the batch command runs, in headless Chromium: the form
// holds every option the page offers, grouped as the options' description
// groups them; "Run again" after a change gives the batch command's report
// with that option; the sample table, the formulas table, the converted
// analyses and the Monte Carlo and ferric-bracket columns equal the batch
// command's within the tables' extent; two inputs chosen at once each give
// their own report and downloads.
//
// Environment: PELORIX_WEB (the page's folder, default build/web),
// PELORIX_BATCH (default build/pelorix-batch).
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, openPage, runInput, waitForFile } = require('./browser.js');
const { assertTablesAgree, parseCsv } = require('./tables.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const amphibolite = path.join(root, 'examples', 'amphibolite.txt');
const probe = path.join(root, 'examples', 'probe_export.csv');

let server, browser, profile, page, log, downloads;

before(async () => {
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-downloads-'));
  server = await serve(site);
  ({ browser, profile } = await launch());
  ({ page, log } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`,
                                  downloads));
  // The options, folded away at first, opened as a user opens them.
  await page.click('#optionsPanel summary');
}, { timeout: 120000 });

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
});

// The batch command's outputs of an input with its option arguments `args`:
// outputs maps a name to its option ({samples: '--samples'}); the report and
// the results table always.
function batchOutputs(input, args = [], outputs = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-batch-'));
  const all = { report: '-o', table: '--csv', ...outputs };
  try {
    const files = Object.entries(all).flatMap(([name, option]) => [option, path.join(dir, name)]);
    execFileSync(batch, ['--quiet', ...args, ...files, path.basename(input)],
                 { cwd: path.dirname(input) });
    return Object.fromEntries(Object.keys(all).map((name) =>
      [name, fs.readFileSync(path.join(dir, name))]));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The downloads of the result shown, by button: {report: '#downloadReport'}.
async function download(stem, buttons) {
  for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
  const got = {};
  for (const [name, [button, ending]] of Object.entries(buttons)) {
    await page.click(button);
    got[name] = await waitForFile(path.join(downloads, stem + ending));
  }
  return got;
}
const reportAndTable = { report: ['#downloadReport', '_o.txt'],
                         table: ['#downloadTable', '_results.csv'] };

// Sets the form back to the defaults.
async function resetForm() {
  await page.evaluate(() => {
    for (const { option, control } of state.form) {
      if (control.type === 'checkbox') control.checked = false;
      else if (control.type === 'text') control.value = '';
      else control.value = [...control.options].some((o) => o.value === option.default)
          ? option.default : '';
    }
    onOptionsChanged();
  });
}

// Every option of the description is on the page but the outputs it always
// writes and those that make no sense there, each in its group's fieldset
// with its help line.
test('the form holds every option the page offers, by group, with its help', async () => {
  const offered = await page.evaluate(() => {
    const described = JSON.parse(state.optionsJson);
    return described.map((o) => {
      const control = document.querySelector(`#options #${controlId(o.name)}`);
      return { name: o.name, kind: o.kind, group: o.group, help: o.help.replace(/\s*\n\s*/g, ' '),
               shown: !!control,
               legend: control ? control.closest('fieldset').querySelector('legend').textContent : '',
               helpShown: control ? document.getElementById(control.getAttribute('aria-describedby')).textContent : '' };
    });
  });
  const omitted = offered.filter((o) => !o.shown).map((o) => o.name);
  assert.deepEqual(omitted, ['-o', '--csv', '--threads', '--methods', '--force', '--quiet',
                             '--help', '--version']);
  for (const o of offered.filter((x) => x.shown)) {
    assert.equal(o.legend.toLowerCase(), o.group, `${o.name} in its group`);
    assert.ok(o.helpShown.startsWith(o.help), `${o.name} with its help line`);
  }
  // A seed alone seeds the checks, not the run, which has no Monte Carlo.
  await page.type('#seed', '5');
  assert.deepEqual(await page.evaluate(() => formArgs()), []);
  assert.equal(await page.evaluate(() => checkSettings().seed), '5');
  await resetForm();
  // An option that needs another waits for it.
  assert.ok(await page.$eval('#sampleMethod', (c) => c.disabled));
  await page.click('#samples');
  assert.ok(!(await page.$eval('#sampleMethod', (c) => c.disabled)));
  await page.click('#samples');
});

// A change of the options after a run shows "Run again", which reruns the
// input shown into the batch command's report with that option.
test('Run again after an option change gives the batch command\'s report with it', async () => {
  await runInput(page, amphibolite);
  assert.ok(await page.$eval('#rerun', (e) => e.hidden), 'nothing to run again');
  await page.select('#amphiboleFerric', 'max');
  assert.ok(!(await page.$eval('#rerun', (e) => e.hidden)), 'Run again is offered');
  try {
    await page.$eval('#caption', (c) => { delete c.dataset.seconds; });
    await page.click('#runAgain');
    await page.waitForFunction(() => document.querySelector('#caption').dataset.seconds,
                               { timeout: 60000 });
    assert.ok(await page.$eval('#rerun', (e) => e.hidden), 'the report is the form\'s again');
    const got = await download('amphibolite', reportAndTable);
    const expected = batchOutputs(amphibolite, ['--amphibole-ferric', 'max']);
    assert.ok(got.report.equals(expected.report), 'the report with --amphibole-ferric max');
    assert.ok(!got.report.equals(batchOutputs(amphibolite).report), 'the option changes it');
    assertTablesAgree(got.table, expected.table);
  } finally {
    await resetForm();
  }
});

// The extra outputs of a table with samples, the Monte Carlo check of every
// analysis and sample at a chosen seed, and the ferric bracket.
test('the sample, formulas and results tables with the Monte Carlo and the ferric bracket',
     async () => {
  const args = ['--monte-carlo', '300', '--seed', '7', '--ferric-bracket'];
  try {
    await page.click('#samples');
    await page.click('#formulas');
    await page.click('#saveInput');
    await page.type('#monteCarlo', '300');
    await page.type('#seed', '7');
    await page.click('#ferricBracket');
    assert.deepEqual(await page.evaluate(() => formArgs()), args);
    await runInput(page, probe);
    const got = await download('probe_export', {
      ...reportAndTable,
      samples: ['#downloadSamples', '_samples.csv'],
      formulas: ['#downloadFormulas', '_formulas.csv'],
      converted: ['#downloadConverted', '_converted.txt'],
    });
    const expected = batchOutputs(probe, args, { samples: '--samples', formulas: '--formulas',
                                                 converted: '--save-input' });
    assert.ok(got.report.equals(expected.report), 'the report');
    assert.ok(got.converted.equals(expected.converted), 'the converted analyses');
    for (const name of ['table', 'samples', 'formulas']) {
      const counts = assertTablesAgree(got[name], expected[name], name);
      console.log(`# ${name}: ${counts.exact} fields identical, ${counts.close} within the extent`);
    }
    const header = got.table.toString('utf8').split('\n')[0];
    assert.match(header, /mc_intersection_T_sd_C/);
    assert.match(header, /intersection_T_C_fe3_min/);
    assert.match(got.samples.toString('utf8').split('\n')[0], /mc_T_sd_C/);
  } finally {
    await resetForm();
  }
});

// Every state of the status line's bar from now on (the text beside it, its
// value and maximum, its accessible name and value), read back by
// progressSeen().
async function watchProgress() {
  await page.evaluate(() => {
    window.progressSeen = [];
    const bar = document.querySelector('#progress');
    if (window.progressWatch) window.progressWatch.disconnect();
    window.progressWatch = new MutationObserver(() => window.progressSeen.push({
      text: document.querySelector('#progressText').textContent,
      determinate: bar.hasAttribute('value'), value: bar.value, max: bar.max,
      name: bar.getAttribute('aria-label'), valueText: bar.getAttribute('aria-valuetext'),
    }));
    window.progressWatch.observe(document.querySelector('#status'),
                                 { subtree: true, attributes: true, childList: true });
  });
}

const progressSeen = () => page.evaluate(() => window.progressSeen);

// A check's bar counted its draws up to all of them: "N of N draws", as
// text and as the bar's accessible value, the bar full.
function assertDrawsCounted(seen, what, draws) {
  const count = `${draws.toLocaleString('en')} of ${draws.toLocaleString('en')} draws`;
  const last = seen.filter((s) => s.text === `${what}: ${count}`);
  assert.ok(last.length > 0, `"${what}: ${count}" among ${JSON.stringify(seen.map((s) => s.text))}`);
  assert.deepEqual(last[0], { text: `${what}: ${count}`, determinate: true, value: draws,
                              max: draws, name: 'Monte Carlo draws', valueText: count });
  // Counted from none, never backwards.
  const counts = seen.filter((s) => s.name === 'Monte Carlo draws').map((s) => s.value);
  assert.equal(counts[0], 0);
  assert.deepEqual(counts, [...counts].sort((a, b) => a - b));
}

// The Monte Carlo check of the chosen analysis, in the worker with the seed
// of the options: that analysis's row of the batch command's results table
// with --monte-carlo at that seed, within the tables' extent; its bar counts
// the draws.
test('the Monte Carlo check of an analysis gives the batch command\'s numbers', async () => {
  try {
    await page.type('#monteCarlo', '500');
    await page.type('#seed', '11');
    await runInput(page, probe);
    const expected = batchOutputs(probe, ['--monte-carlo', '500', '--seed', '11']);
    const rows = parseCsv(expected.table.toString('utf8'));
    for (const k of [1, 3]) {
      await page.$eval('#checkIndex', (e, v) => { e.value = String(v); }, k);
      await watchProgress();
      await page.click('#runCheck');
      await page.waitForFunction(() => !document.querySelector('#downloadCheck').disabled &&
                                 !document.querySelector('#runCheck').disabled);
      assertDrawsCounted(await progressSeen(), `Monte Carlo check of analysis ${k}`, 500);
      assert.match(await page.$eval('#checkText', (e) => e.textContent),
                   new RegExp(`analysis ${k}\\): 500 draws, seed 11`));
      for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
      await page.click('#downloadCheck');
      const check = parseCsv((await waitForFile(path.join(downloads,
                                                         `probe_export_check_${k}.csv`))).toString('utf8'));
      // The check's columns as the batch command's row k has them.
      const batchRow = [rows[0].slice(0), rows[k]];
      const picked = check[0].slice(1).map((name) => rows[0].indexOf(name));
      assert.ok(picked.every((i) => i >= 0), 'every column of the check is in the table');
      const asTable = (header, row) => [header.join(','), row.join(',')].join('\n') + '\n';
      assertTablesAgree(Buffer.from(asTable(check[0].slice(1), check[1].slice(1))),
                        Buffer.from(asTable(picked.map((i) => batchRow[0][i]),
                                            picked.map((i) => batchRow[1][i]))),
                        `check of analysis ${k}`);
    }
  } finally {
    await resetForm();
  }
});

// The Samples view draws one point per row of the batch command's sample
// table, at its T and P, and a sample chosen in the list stands out.
test('the Samples view shows the sample table\'s samples', async () => {
  const table = path.join(os.tmpdir(), `pelorix-samples-${process.pid}.csv`);
  fs.writeFileSync(table, execFileSync('/usr/bin/python3',
                                       [path.join(root, 'scripts', 'gen_table.py'), '40', '3']));
  try {
    await runInput(page, table);
    await page.click('#showSamples');
    await page.waitForFunction(() => samplesView.data && !document.querySelector('#samplesPanel').hidden);
    const rows = parseCsv(batchOutputs(table, [], { samples: '--samples' }).samples.toString('utf8'));
    const col = (name) => rows[0].indexOf(name);
    const shown = await page.evaluate(() => samplesView.data.samples.map((s) =>
      ({ name: s.name, hasPoint: s.hasPoint, t: s.t, p: s.p })));
    assert.equal(shown.length, rows.length - 1, 'one mark per sample');
    shown.forEach((s, k) => {
      const row = rows[k + 1];
      assert.equal(s.name, row[col('sample')]);
      for (const [value, name] of [[s.t, 'T_C'], [s.p, 'P_kbar']]) {
        const expected = Number(row[col(name)]);
        assert.ok(Math.abs(value - expected) <= 1e-11 * Math.abs(expected),
                  `${s.name} ${name}: ${value} against ${expected}`);
      }
    });
    await page.select('#sampleList', '1');
    await page.waitForFunction(() => samplesView.chosen === 1);
    assert.match(await page.$eval('#samplesNote', (e) => e.textContent),
                 new RegExp(`^${shown[1].name};`, 'm'));

    // The chosen sample's Monte Carlo check: its row of the sample table
    // with --monte-carlo at the options' draws and seed.
    await page.type('#monteCarlo', '3000');
    await page.type('#seed', '9');
    await watchProgress();
    await page.click('#runSampleCheck');
    await page.waitForFunction(() => !document.querySelector('#downloadSampleCheck').disabled);
    assertDrawsCounted(await progressSeen(), `Monte Carlo check of sample ${shown[1].name}`, 3000);
    assert.match(await page.$eval('#sampleCheckText', (e) => e.textContent),
                 new RegExp(`sample ${shown[1].name}: 3,000 draws, seed 9`));
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
    await page.click('#downloadSampleCheck');
    const stem = path.basename(table, '.csv');
    const check = await waitForFile(path.join(downloads, `${stem}_sample_check_2.csv`));
    const withMc = parseCsv(batchOutputs(table, ['--monte-carlo', '3000', '--seed', '9'],
                                         { samples: '--samples' }).samples.toString('utf8'));
    const expected = [withMc[0], withMc[2]].map((r) => r.join(',')).join('\n') + '\n';
    assertTablesAgree(check, Buffer.from(expected), 'sample check');
  } finally {
    fs.rmSync(table);
    await resetForm();
  }
});

// Two inputs chosen at once run one after the other; each keeps its own
// report and downloads, chosen from the list of inputs.
test('two inputs at once, each with its own report and downloads', async () => {
  await (await page.$('#file')).uploadFile(amphibolite, probe);
  await page.waitForFunction(() => state.results.length === 2 && state.results.every((r) => r) &&
                             !state.running, { timeout: 60000 });
  const names = await page.$$eval('#shownInput option', (o) => o.map((x) => x.textContent));
  assert.deepEqual(names, ['amphibolite.txt', 'probe_export.csv']);
  assert.ok(!(await page.$eval('#shownInputs', (e) => e.hidden)));
  for (const [k, file, stem] of [[0, amphibolite, 'amphibolite'], [1, probe, 'probe_export']]) {
    await page.select('#shownInput', String(k));
    assert.match(await page.$eval('#caption', (c) => c.textContent), new RegExp(`^${stem}_o.txt`));
    const got = await download(stem, reportAndTable);
    const expected = batchOutputs(file);
    assert.ok(got.report.equals(expected.report), `the report of ${stem}`);
    assertTablesAgree(got.table, expected.table, `table of ${stem}`);
  }
});

test('no error on the console and no request after the page has loaded', () => {
  assert.deepEqual(log.errors, []);
  const late = log.requests.filter((r) => r.afterLoad && !/^(blob|data):/.test(r.url));
  assert.deepEqual(late, []);
});
