// Measures the page in headless Chromium: generated text inputs of N
// analyses chosen as a user would (file chosen -> report shown, and the
// analyses per second of the run itself), the report view's scroll to the
// end, and the page's weight gzipped. Prints one line per measurement; no
// pass or fail.
//
// usage: node tests/web/measure.js [N...]   (default 2000 20000 100000)
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serve, launch, openPage, runInput } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const counts = process.argv.slice(2).map(Number);
if (counts.length === 0) counts.push(2000, 20000, 100000);

async function main() {
  // What a browser loads: the page, its scripts, the module and its binary.
  let raw = 0, gzipped = 0;
  for (const f of ['index.html', 'style.css', 'report_view.js', 'diagram.js', 'samples_view.js', 'app.js',
                   'worker.js', 'pelorix.js', 'pelorix.wasm']) {
    const bytes = fs.readFileSync(path.join(site, f));
    raw += bytes.length;
    gzipped += zlib.gzipSync(bytes, { level: 9 }).length;
  }
  console.log(`page weight: ${(raw / 1e6).toFixed(2)} MB, ${(gzipped / 1e6).toFixed(2)} MB gzipped`);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-measure-'));
  const server = await serve(site);
  const { browser, profile } = await launch();
  try {
    const { page } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
    for (const n of counts) {
      const input = path.join(dir, `analyses_${n}.txt`);
      fs.writeFileSync(input, execFileSync('/usr/bin/python3',
                                           [path.join(root, 'scripts', 'gen_analyses.py'), String(n)],
                                           { maxBuffer: 1 << 30 }));
      const started = Date.now();
      const shown = await runInput(page, input, 600000);
      const wall = (Date.now() - started) / 1000;
      const scroll = await page.evaluate(() => {
        const view = document.querySelector('#report');
        const t0 = performance.now();
        view.scrollTop = view.scrollHeight;
        view.dispatchEvent(new Event('scroll'));
        return performance.now() - t0;
      });
      console.log(`${n} analyses: report shown ${wall.toFixed(2)} s after the file was chosen; ` +
                  `the run ${shown.seconds.toFixed(2)} s, ${Math.round(n / shown.seconds)} analyses/s; ` +
                  `scroll to the end ${scroll.toFixed(1)} ms`);
      fs.rmSync(input);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
