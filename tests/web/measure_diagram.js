// Measures the page's P–T diagram in headless Chromium on a generated text
// input of N analyses: "All analyses" redrawn after a change of view (its
// points painted again and indexed) and as copied (a hover's ring), the
// pointer's answer (its handler and the next frame), and the ellipses drawn
// a slice a frame (the longest frame while they are drawn, and the time to
// all of them). Prints one line per measurement; no pass or fail.
//
// usage: node tests/web/measure_diagram.js [N]   (default 100000)
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, openPage, runInput } = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const n = Number(process.argv[2] || 100000);

function quantiles(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, 95th ${at(0.95).toFixed(1)} ms, ` +
         `max ${s[s.length - 1].toFixed(1)} ms`;
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-measure-'));
  const server = await serve(site);
  const { browser, profile } = await launch();
  try {
    const { page } = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
    await page.setViewport({ width: 1366, height: 768 });
    const input = path.join(dir, `analyses_${n}.txt`);
    fs.writeFileSync(input, execFileSync('/usr/bin/python3',
                                         [path.join(root, 'scripts', 'gen_analyses.py'), String(n)],
                                         { maxBuffer: 1 << 30 }));
    await runInput(page, input, 600000);
    await page.click('#plot');
    await page.waitForFunction(() => document.querySelector('#diagramNote').textContent.length > 0,
                               { timeout: 60000 });
    let started = Date.now();
    await page.click('#allAnalyses');
    await page.waitForFunction(() =>
      document.querySelector('#diagramNote').textContent.startsWith('All analyses'),
    { timeout: 60000 });
    console.log(`${n} analyses: "All analyses" shown ${((Date.now() - started) / 1000).toFixed(2)} s ` +
                'after the click (the worker\'s labels and intersections included)');
    await page.$eval('#diagramPanel', (e) => e.scrollIntoView({ block: 'start' }));
    // The worker's numbers of "All analyses" (labels, intersections, flags),
    // which the page asks once a run, and with the ellipses' half-axes.
    for (const ellipses of [false, true]) {
      const ms = await page.evaluate(async (ellipses) => {
        const t0 = performance.now();
        await ask({ type: 'all', ellipses });
        return performance.now() - t0;
      }, ellipses);
      console.log(`the worker's "All analyses"${ellipses ? ' with the ellipses' : ''}: ` +
                  `${ms.toFixed(0)} ms`);
    }

    const redraws = await page.evaluate(() => {
      const view = [], copied = [];
      for (let k = 0; k < 20; ++k) {
        // A new view: the points painted and indexed again.
        diagram.view = k % 2 ? null : { tLo: 450 + k, tHi: 750, pLo: 1, pHi: 15 };
        let t0 = performance.now();
        diagram.draw();
        view.push(performance.now() - t0);
        t0 = performance.now();
        diagram.draw();
        copied.push(performance.now() - t0);
      }
      diagram.view = null;
      diagram.draw();
      return { view, copied };
    });
    console.log(`redraw after a change of view: ${quantiles(redraws.view)}`);
    console.log(`redraw of the same view: ${quantiles(redraws.copied)}`);

    const box = await page.$eval('#diagram', (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    });
    const pointer = await page.evaluate(async (box) => {
      const canvas = document.querySelector('#diagram');
      const handler = [], frame = [];
      let found = 0;
      for (let k = 0; k < 300; ++k) {
        const x = box.x + 70 + ((k * 37) % (box.w - 100)), y = box.y + 30 + ((k * 53) % (box.h - 90));
        const t0 = performance.now();
        canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y,
                                                                pointerType: 'mouse', bubbles: true }));
        handler.push(performance.now() - t0);
        if (diagram.hovered >= 0) ++found;
        await new Promise((resolve) => requestAnimationFrame(() => {
          frame.push(performance.now() - t0);
          resolve();
        }));
      }
      return { handler, frame, found };
    }, box);
    console.log(`pointer move, its handler (nearest point, ring, tooltip): ${quantiles(pointer.handler)}` +
                ` (${pointer.found} of 300 on a point)`);
    console.log(`pointer move to the next frame: ${quantiles(pointer.frame)}`);

    // The ellipses: drawn a slice a frame; the longest frame meanwhile.
    started = Date.now();
    const ellipses = await page.evaluate(async () => {
      const gaps = [];
      let last = performance.now(), done = false;
      const watch = () => {
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        if (!done) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      const t0 = performance.now();
      document.querySelector('#ellipses').click();
      await new Promise((resolve) => {
        const check = () => {
          const l = diagram.layers;
          if (l && l.data.ellipses && l.ellipsesDrawn >= l.data.t.length) resolve();
          else setTimeout(check, 50);
        };
        check();
      });
      done = true;
      const total = performance.now() - t0;
      // A redraw of the same view with the ellipses drawn.
      const t1 = performance.now();
      diagram.draw();
      return { total, gaps, redraw: performance.now() - t1 };
    });
    console.log(`ellipses: all drawn ${(ellipses.total / 1000).toFixed(2)} s after the box was ` +
                `ticked; frames meanwhile ${quantiles(ellipses.gaps)}; a redraw then ` +
                `${ellipses.redraw.toFixed(1)} ms`);
    const memory = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
    if (memory) console.log(`the page's JavaScript heap: ${(memory / 1e6).toFixed(0)} MB`);
    await page.screenshot({ path: path.join(dir, 'all.png') });
    fs.copyFileSync(path.join(dir, 'all.png'), path.join(os.tmpdir(), `pelorix-diagram-${n}.png`));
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
