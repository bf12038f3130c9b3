// The page's worker: the module's session, runs and the diagram's numbers.
// app.js builds this worker from pelorix.js followed by this file, and hands
// it the module's binary, so that no request goes out after the page loaded.
//
// Messages in:  {type: 'init', wasm}
//               {type: 'run', id, name, bytes, args, outputs: {samples, formulas, saveInput}}
//               {type: 'analysis', index}
//               {type: 'all', ellipses}
//               {type: 'point', index}
//               {type: 'crossChecks', index}
//               {type: 'crossCheckAt', index, key, t, p}
//               {type: 'monteCarlo', id, index, samples, seed}
//               {type: 'samples', chosen}
//               {type: 'sampleMonteCarlo', id, index, samples, seed}
// Messages out: {type: 'ready', version, options, inputFormats, sampleColours}
//               {type: 'progress', id, analyses, read, size}
//               {type: 'done', id, outcome, report, table, methods, samples, formulas,
//                saveInput} | {type: 'analysis', plot}
//               {type: 'all', data} | {type: 'point', point}
//               {type: 'checkProgress', id, done, total} (draws, during either check)
//               {type: 'monteCarlo', id, check}
//               {type: 'samples', data} | {type: 'sampleMonteCarlo', id, check}
//               {type: 'crossChecks', index, data} | {type: 'crossCheckAt', text}
//               {type: 'failed', text}
'use strict';

let pelorix = null;
let session = null;

// The input keeps its own name (messages name it); the outputs are named as
// the batch command would name them.
const inputFolder = '/input';
const outputFolder = '/output';

// An output collected as the run writes it: a character device whose
// writes append to a list of chunks, joined once at the end. (A file of the
// in-memory file system is copied whole each time it grows by an eighth: a
// report of 100,000 analyses would be copied some forty times.) The run
// writes a device in place, as it writes /dev/stdout.
class Collector {
  constructor(path, major) {
    const FS = pelorix.FS;
    this.path = path;
    this.chunks = null;  // null until opened: not written
    const device = FS.makedev(major, 0);
    FS.registerDevice(device, {
      open: () => { if (!this.chunks) this.chunks = []; },
      close: () => {},
      read: () => 0,
      write: (stream, buffer, offset, length) => {
        this.chunks.push(buffer.slice(offset, offset + length));
        return length;
      },
    });
    try { FS.unlink(path); } catch (e) { /* not there */ }
    FS.mkdev(path, 0o666, device);
  }

  // The bytes written, or null when the run never opened the output.
  take() {
    try { pelorix.FS.unlink(this.path); } catch (e) { /* gone */ }
    if (!this.chunks) return null;
    let size = 0;
    for (const c of this.chunks) size += c.length;
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const c of this.chunks) {
      bytes.set(c, at);
      at += c.length;
    }
    this.chunks = null;
    return bytes;
  }
}

function run(message) {
  const FS = pelorix.FS;
  for (const dir of [inputFolder, outputFolder]) {
    try { FS.mkdir(dir); } catch (e) { /* there already */ }
  }
  FS.chdir(inputFolder);
  FS.writeFile(message.name, new Uint8Array(message.bytes));
  // The page's options are the batch command's option arguments; the
  // outputs it always writes and those it was asked for, each on a device of
  // its own.
  const outputs = message.outputs || {};
  const request = { input: message.name, args: message.args };
  const files = { report: 'report.txt', table: 'table.csv', methods: 'methods.txt',
                  samples: 'samples.csv', formulas: 'formulas.csv', saveInput: 'converted.txt' };
  const names = Object.keys(files);
  const collectors = {};
  names.forEach((name, k) => {
    if (k >= 3 && !outputs[name]) return;
    request[name] = `${outputFolder}/${files[name]}`;
    collectors[name] = new Collector(request[name], 64 + k);
  });
  const outcome = session.run(request, (analyses, read, size) => {
    postMessage({ type: 'progress', id: message.id, analyses, read, size });
  });
  try { FS.unlink(message.name); } catch (e) { /* gone */ }
  // An output the run did not write (the table of an input that stopped
  // with an error) is not handed on, whatever reached its device.
  const done = { type: 'done', id: message.id };
  for (const name of Object.keys(collectors)) {
    const bytes = collectors[name].take();
    done[name] = outcome[`${name}Written`] ? bytes : null;
  }
  const messages = outcome.messages.map((m) => ({
    kind: m.kind, line: m.line, window: m.window,
  }));
  done.outcome = { ok: outcome.ok, skipped: outcome.skipped, analyses: outcome.analyses,
                   samples: session.sampleCount(), messages };
  const transfer = names.map((name) => done[name]).filter((x) => x).map((x) => x.buffer);
  postMessage(done, transfer);
}

// A check's count of draws for the page, at most every 100 ms and when the
// last block is done (the module tells it after every 1,024 draws).
function drawsTeller(id) {
  let told = -Infinity;
  return (done, total) => {
    const now = performance.now();
    if (done < total && now - told < 100) return;
    told = now;
    postMessage({ type: 'checkProgress', id, done, total });
  };
}

function all(message) {
  const data = session.intersections();
  const n = session.analyses();
  const labels = new Array(n);
  for (let i = 0; i < n; ++i) labels[i] = session.label(i);
  data.labels = labels;
  // The ellipses as half-axes, four numbers an analysis (the diagram draws
  // each as a transformed circle), or none.
  data.ellipses = message.ellipses ? session.ellipseFrames() : null;
  const transfer = [data.t.buffer, data.p.buffer];
  if (data.ellipses) transfer.push(data.ellipses.buffer);
  postMessage({ type: 'all', data }, transfer);
}

onmessage = (event) => {
  const message = event.data;
  try {
    if (message.type === 'init') {
      createPelorix({ wasmBinary: message.wasm }).then((module) => {
        pelorix = module;
        session = new pelorix.Session();
        postMessage({ type: 'ready', version: pelorix.version,
                      options: pelorix.optionDescription(),
                      inputFormats: pelorix.inputFormats(),
                      sampleColours: pelorix.sampleColours() });
      }, (e) => postMessage({ type: 'failed', text: String(e) }));
    } else if (message.type === 'run') {
      run(message);
    } else if (message.type === 'analysis') {
      postMessage({ type: 'analysis', index: message.index,
                    plot: session.analysisPlot(message.index) });
    } else if (message.type === 'all') {
      all(message);
    } else if (message.type === 'crossChecks') {
      postMessage({ type: 'crossChecks', index: message.index,
                    data: session.crossChecks(message.index) });
    } else if (message.type === 'crossCheckAt') {
      postMessage({ type: 'crossCheckAt',
                    text: session.crossCheckAt(message.index, message.key, message.t, message.p) });
    } else if (message.type === 'point') {
      postMessage({ type: 'point', point: session.pointText(message.index) });
    } else if (message.type === 'samples') {
      const data = session.samplesPlot(message.chosen);
      postMessage({ type: 'samples', data }, [data.t.buffer, data.p.buffer]);
    } else if (message.type === 'sampleMonteCarlo') {
      postMessage({ type: 'sampleMonteCarlo', id: message.id,
                    check: session.sampleMonteCarlo(message.index, message.samples,
                                                    message.seed, drawsTeller(message.id)) });
    } else if (message.type === 'monteCarlo') {
      postMessage({ type: 'monteCarlo', id: message.id,
                    check: session.monteCarlo(message.index, message.samples, message.seed,
                                              drawsTeller(message.id)) });
    }
  } catch (e) {
    postMessage({ type: 'failed', text: String(e && e.message ? e.message : e) });
  }
};
