// The page's worker: the module's session, runs and the diagram's numbers.
// app.js builds this worker from pelorix.js followed by this file, and hands
// it the module's binary, so that no request goes out after the page loaded.
//
// Messages in:  {type: 'init', wasm}
//               {type: 'run', name, bytes, options}
//               {type: 'analysis', index}
//               {type: 'all', ellipses}
// Messages out: {type: 'ready'} | {type: 'progress', analyses, read, size}
//               {type: 'done', outcome, report, table} | {type: 'analysis', plot}
//               {type: 'all', data} | {type: 'failed', text}
'use strict';

let pelorix = null;
let session = null;

// The input keeps its own name (messages name it); the outputs are named as
// the batch command would name them.
const inputFolder = '/input';
const outputFolder = '/output';

function readAndRemove(path) {
  try {
    const data = pelorix.FS.readFile(path);
    pelorix.FS.unlink(path);
    return data;
  } catch (e) {
    return null;  // not written
  }
}

function run(message) {
  const FS = pelorix.FS;
  for (const dir of [inputFolder, outputFolder]) {
    try { FS.mkdir(dir); } catch (e) { /* there already */ }
  }
  FS.chdir(inputFolder);
  FS.writeFile(message.name, new Uint8Array(message.bytes));
  const request = Object.assign({}, message.options, {
    input: message.name,
    report: `${outputFolder}/report.txt`,
    table: `${outputFolder}/table.csv`,
  });
  const outcome = session.run(request, (analyses, read, size) => {
    postMessage({ type: 'progress', analyses, read, size });
  });
  try { FS.unlink(message.name); } catch (e) { /* gone */ }
  const report = readAndRemove(request.report);
  const table = readAndRemove(request.table);
  const messages = outcome.messages.map((m) => ({
    kind: m.kind, line: m.line, window: m.window,
  }));
  const transfer = [report, table].filter((x) => x).map((x) => x.buffer);
  postMessage({
    type: 'done',
    outcome: { ok: outcome.ok, skipped: outcome.skipped, analyses: outcome.analyses, messages },
    report, table,
  }, transfer);
}

function all(message) {
  const data = session.intersections();
  const n = session.analyses();
  const labels = new Array(n);
  for (let i = 0; i < n; ++i) labels[i] = session.label(i);
  data.labels = labels;
  data.ellipses = [];
  if (message.ellipses) {
    for (let i = 0; i < n; ++i) data.ellipses.push(session.ellipse(i));
  }
  postMessage({ type: 'all', data }, [data.t.buffer, data.p.buffer]);
}

onmessage = (event) => {
  const message = event.data;
  try {
    if (message.type === 'init') {
      createPelorix({ wasmBinary: message.wasm }).then((module) => {
        pelorix = module;
        session = new pelorix.Session();
        postMessage({ type: 'ready', version: pelorix.version });
      }, (e) => postMessage({ type: 'failed', text: String(e) }));
    } else if (message.type === 'run') {
      run(message);
    } else if (message.type === 'analysis') {
      postMessage({ type: 'analysis', index: message.index,
                    plot: session.analysisPlot(message.index) });
    } else if (message.type === 'all') {
      all(message);
    }
  } catch (e) {
    postMessage({ type: 'failed', text: String(e && e.message ? e.message : e) });
  }
};
