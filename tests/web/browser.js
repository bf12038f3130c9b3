// What the browser tests and the measurement share: a static server for the
// page's folder on the loopback address, Debian's Chromium started headless
// through puppeteer-core (never a browser of its own), and the page's steps.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Serves folder on 127.0.0.1 at a free port, as any static server would
// (python3 -m http.server does the same job).
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(folder, name === '/' ? 'index.html' : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The flags keep Chromium from reaching any host of its own (the machine's
// network is closed) and from needing a sandbox as root.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.PELORIX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--window-size=1280,1000'].concat(process.env.PELORIX_CHROMIUM_FLAGS ? process.env.PELORIX_CHROMIUM_FLAGS.split(' ') : []),
  });
  return { browser, profile };
}

// Opens the page and waits until its worker is ready. Records the console's
// errors, uncaught exceptions and every request, with whether it came after
// the page had loaded.
async function openPage(browser, url, downloads) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1000 });
  const log = { errors: [], requests: [], loaded: false };
  page.on('console', (m) => { if (m.type() === 'error') log.errors.push(m.text()); });
  page.on('pageerror', (e) => log.errors.push(String(e)));
  page.on('request', (r) => log.requests.push({ url: r.url(), afterLoad: log.loaded }));
  if (downloads) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true', { timeout: 60000 });
  log.loaded = true;
  return { page, log };
}

// Chooses a file and waits until its report is shown; returns the caption's
// count of analyses and the run's seconds.
async function runInput(page, file, timeout = 120000) {
  // The caption gets its run time when a report is shown.
  await page.$eval('#caption', (c) => { delete c.dataset.seconds; });
  const input = await page.$('#file');
  await input.uploadFile(file);
  await page.waitForFunction((name) => {
    const c = document.querySelector('#caption');
    return c.textContent.startsWith(name) && c.dataset.seconds !== undefined;
  }, { timeout }, path.basename(file).replace(/\.[^.]*$/, '') + '_o.txt');
  return page.$eval('#caption', (c) => ({ analyses: Number(c.dataset.analyses),
                                         seconds: Number(c.dataset.seconds) }));
}

async function waitForFile(file, timeout = 20000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) {
      // Written whole: its size no longer grows.
      const size = fs.statSync(file).size;
      await new Promise((r) => setTimeout(r, 200));
      if (fs.statSync(file).size === size) return fs.readFileSync(file);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download ${file}`);
}

module.exports = { serve, launch, openPage, runInput, waitForFile };
