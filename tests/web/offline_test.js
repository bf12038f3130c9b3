// The page with no network, in headless Chromium with no flags of its own:
// opened from a folder on disk (file://: the web build's .zip extracted),
// where it reads its module from pelorix-code.js, and served over http,
// reloaded offline once its service worker is active, where every file
// comes from the worker's cache. Both run examples/amphibolite.txt and give
// the batch command's report; neither asks for anything after it has
// loaded. Served, it can be installed as an app (its manifest and icon).
//
// Environment as browser_test.js: PELORIX_WEB, PELORIX_BATCH.
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { serve, launch, openPage, runInput } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const input = path.join(root, 'examples', 'amphibolite.txt');

let server, browser, profile, work, expected;
let served = 0;  // requests the server has answered

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-offline-'));
  const report = path.join(work, 'batch_o.txt');
  execFileSync(batch, ['--quiet', '-o', report, path.basename(input)],
               { cwd: path.dirname(input) });
  expected = fs.readFileSync(report, 'utf8');
  server = await serve(site);
  server.on('request', () => { ++served; });
  ({ browser, profile } = await launch());
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The report the page shows for the input, and the requests it made after
// it had loaded (blob: and data: URLs are its own bytes).
async function runAndRead(page, log) {
  await runInput(page, input);
  const report = await page.evaluate(
      () => new TextDecoder().decode(state.results[state.shown].report));
  const late = log.requests.filter((r) => r.afterLoad && !/^(blob|data):/.test(r.url));
  return { report, late };
}

test('opened from a folder on disk, the page runs an input', async () => {
  // The folder as a user gets it: the .zip the web build writes beside the
  // site, extracted into a folder of another name.
  const zips = fs.readdirSync(path.dirname(site)).filter((f) => /^pelorix-web-.*\.zip$/.test(f));
  assert.equal(zips.length, 1, `one .zip beside ${site}: ${zips.join(' ')}`);
  const folder = path.join(work, 'Pelorix web');
  execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(path.dirname(site), zips[0]),
                                    folder]);
  const { page, log } = await openPage(browser, pathToFileURL(path.join(folder, 'index.html')).href);
  const { report, late } = await runAndRead(page, log);
  assert.equal(report, expected);
  assert.deepEqual(late, []);
  assert.deepEqual(log.errors, []);
  const files = log.requests.map((r) => path.basename(new URL(r.url).pathname));
  assert.ok(files.includes('pelorix-code.js'), files.join(' '));
  assert.ok(!files.includes('pelorix.wasm'), files.join(' '));
  await page.close();
});

test('served over http, reloaded with no network, the page runs an input', async () => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  const { page, log } = await openPage(browser, url);
  // The worker has kept the files once it is active.
  await page.evaluate(() => navigator.serviceWorker.ready);
  const first = log.requests.map((r) => path.basename(new URL(r.url).pathname));
  assert.ok(!first.includes('pelorix-code.js'), 'a served page fetches its module');

  await page.setOfflineMode(true);
  const before = served;
  log.requests.length = 0;
  log.loaded = false;
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 60000 });
  log.loaded = true;
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null),
            'the reload is answered by the service worker');
  const { report, late } = await runAndRead(page, log);
  assert.equal(report, expected);
  assert.deepEqual(late, []);
  assert.equal(served, before, 'nothing reached the server after the reload');
  assert.deepEqual(log.errors, []);
  // The docs the first screen links to are kept too.
  assert.ok(await page.evaluate(() => fetch($('docsLink').href).then((r) => r.ok)));
  assert.equal(served, before);

  // Installable as an app: Chromium finds nothing missing (a manifest with a
  // name, a start page and an icon large enough; the service worker).
  const cdp = await page.createCDPSession();
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  assert.equal(JSON.parse(manifest.data).name, 'Pelorix');
  assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  await page.close();
});
