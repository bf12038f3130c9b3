// The page: choosing or dropping an input, the run in a worker with its
// progress and Cancel, the report, the downloads, the notices and errors,
// and the P–T diagram.
//
// Everything the page needs is fetched once while it loads (the module, its
// binary and the worker's code); a worker is then made from those bytes, so
// that a new worker after Cancel requests nothing: the data never leave the
// computer, and nothing else is asked of the network after loading.
'use strict';

const $ = (id) => document.getElementById(id);

const state = {
  code: null,       // {module, worker, wasm}: the bytes fetched at load
  worker: null,
  ready: null,      // a promise of the worker's readiness
  running: false,
  choice: 0,        // counts the files chosen: the newest one wins
  runId: 0,         // the choice whose run the worker is doing
  input: '',        // the name of the input of the report shown
  report: null,     // Uint8Array
  table: null,      // Uint8Array
  methods: null,    // Uint8Array: the methods text of the run shown
  analyses: 0,
  index: 0,         // the analysis in the diagram, from 0
  showingAll: false,
  pending: new Map(),  // answers awaited from the worker, by type
  form: null,       // [{option, control}]: the form, built from the options' description
};

const reportView = new ReportView($('report'));
const diagram = new Diagram($('diagram'), $('tooltip'), $('diagramNote'));

async function loadCode() {
  const get = async (name, binary) => {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status}`);
    return binary ? response.arrayBuffer() : response.text();
  };
  const [module, worker, wasm] = await Promise.all(
      [get('pelorix.js', false), get('worker.js', false), get('pelorix.wasm', true)]);
  state.code = { module, worker, wasm };
}

// A fresh worker from the bytes loaded; the module's binary is copied to it
// (the page keeps its own for the next worker).
function startWorker() {
  const source = new Blob([state.code.module, '\n', state.code.worker],
                          { type: 'text/javascript' });
  const url = URL.createObjectURL(source);
  const worker = new Worker(url);
  URL.revokeObjectURL(url);
  state.worker = worker;
  state.ready = new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'ready') {
        $('version').textContent = m.version;
        buildForm(m.options);
        showInputFormats(m.inputFormats);
        worker.onmessage = onWorkerMessage;
        resolve();
      } else if (m.type === 'failed') {
        reject(new Error(m.text));
      }
    };
  });
  worker.postMessage({ type: 'init', wasm: state.code.wasm.slice(0) });
}

// The file chooser's accept list and the drop zone's hint from the inputs
// the module reads ({text: 'txt', tables: ['csv', ...]}); the two MIME types
// let a system that names files by type offer text and CSV files too.
function showInputFormats(formats) {
  const dotted = [formats.text, ...formats.tables].map((e) => `.${e}`);
  $('file').accept = dotted.concat(['text/plain', 'text/csv']).join(',');
  const list = (id, extensions) => {
    $(id).replaceChildren(...extensions.flatMap((e, k) => {
      const code = document.createElement('code');
      code.textContent = `.${e}`;
      return k === 0 ? [code] : [', ', code];
    }));
  };
  list('textExtensions', [formats.text]);
  list('tableExtensions', formats.tables);
  $('dropHint').hidden = false;
}

function onWorkerMessage(event) {
  const m = event.data;
  // A worker given up (Cancel, a newer choice) and a run superseded say
  // nothing any more.
  if (event.target !== state.worker) return;
  if ((m.type === 'progress' || m.type === 'done') && m.id !== state.runId) return;
  if (m.type === 'progress') {
    showProgress(m);
  } else if (m.type === 'done') {
    finishRun(m);
  } else if (m.type === 'failed') {
    if (state.running) endRunning();
    showMessages('The page could not complete this step:', m.text, true);
  } else {
    const waiting = state.pending.get(m.type);
    if (waiting) {
      state.pending.delete(m.type);
      waiting(m);
    }
  }
}

function ask(message) {
  return new Promise((resolve) => {
    state.pending.set(message.type, resolve);
    state.worker.postMessage(message);
  });
}

// The options the page offers, by their batch command names; each control is
// made from the option's description (kind, words, default, label, help).
const formOptions = ['--format', '--pairing', '--garnet-ferric', '--garnet-mn',
                     '--garnet-spots', '--plagioclase-spots', '--comment-pattern'];

// A control's id: the option's name in camel case (--garnet-mn: garnetMn).
function controlId(name) {
  return name.replace(/^-+/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
}

// The form from the options' description (the JSON the module gives): a
// select per choice, its default first when no word spells it, and a text
// field per text option. Built once; a new worker gives the same form.
function buildForm(json) {
  if (state.form) return;
  const described = new Map(JSON.parse(json).map((o) => [o.name, o]));
  const form = $('options');
  state.form = [];
  for (const name of formOptions) {
    const option = described.get(name);
    if (!option) continue;
    const label = document.createElement('label');
    label.append(option.label + ' ');
    let control;
    if (option.kind === 'choice') {
      control = document.createElement('select');
      const words = option.choices.map((c) => c.word);
      if (!words.includes(option.default)) {
        control.add(new Option(`default (${option.default})`, '', true, true));
      }
      for (const c of option.choices) {
        const chosen = c.word === option.default;
        control.add(new Option(c.label, c.word, chosen, chosen));
      }
    } else {
      control = document.createElement('input');
      control.type = 'text';
      control.size = 22;
      control.spellcheck = false;
      control.value = option.default;
    }
    control.id = controlId(name);
    control.title = option.help.replace(/\s*\n\s*/g, ' ');
    label.append(control);
    form.append(label);
    state.form.push({ option, control });
  }
}

// The form as batch option arguments (["--pairing", "all", ...]): each
// control whose value is not its option's default.
function formArgs() {
  const args = [];
  for (const { option, control } of state.form || []) {
    const value = control.value;
    if (value === option.default || (option.kind === 'choice' && value === '')) continue;
    args.push(option.name, value);
  }
  return args;
}

let progressTimer = 0;

// The newest file chosen wins: a run still under way for an earlier choice is
// given up with its worker (as Cancel does), and a choice overtaken while its
// bytes were read never starts. The notices of the run before go at once.
async function runFile(file) {
  const choice = ++state.choice;
  const bytes = await file.arrayBuffer();
  if (choice !== state.choice) return;
  if (state.running) giveUpRun();
  await state.ready;
  if (choice !== state.choice) return;
  state.running = true;
  state.runId = choice;
  state.runName = file.name;
  state.runStarted = performance.now();
  clearMessages();
  announceStart(file.name);
  $('progress').value = 0;
  $('progressText').textContent = 'Starting';
  // A run that lasts more than half a second shows its progress and Cancel.
  clearTimeout(progressTimer);
  progressTimer = setTimeout(() => { $('status').hidden = false; }, 500);
  state.worker.postMessage({ type: 'run', id: choice, name: file.name, bytes,
                             args: formArgs() }, [bytes]);
}

// "1 analysis", "2 analyses".
function analysesText(n) {
  return `${n.toLocaleString('en')} ${n === 1 ? 'analysis' : 'analyses'}`;
}

function showProgress(m) {
  let text = analysesText(m.analyses);
  if (m.size > 0) {
    $('progress').value = Math.min(1000, Math.round(m.read * 1000 / m.size));
    text += `, ${(m.read / 1e6).toFixed(1)} of ${(m.size / 1e6).toFixed(1)} MB read`;
  }
  $('progressText').textContent = text;
  announceProgress(text);
}

function endRunning() {
  clearTimeout(progressTimer);
  state.running = false;
  $('status').hidden = true;
  $('file').value = '';
}

// The run under way stops at once: its worker is ended and a new one made.
// The report shown before stays, as the window keeps it.
function giveUpRun() {
  state.worker.terminate();
  endRunning();
  state.pending.clear();
  startWorker();
  if (state.analyses > 0) {
    // The new worker has no session: the diagram of the report shown is
    // gone with the old one.
    $('plot').disabled = true;
    $('diagramPanel').hidden = true;
  }
}

function cancelRun() {
  if (!state.running) return;
  // A choice whose bytes are still being read does not start either.
  ++state.choice;
  giveUpRun();
}

function reportName(input) {
  // pelorix-batch's name for the report: rock.txt gives rock_o.txt.
  const dot = input.lastIndexOf('.');
  return (dot > 0 ? input.slice(0, dot) : input) + '_o.txt';
}

function tableName(input) {
  const dot = input.lastIndexOf('.');
  return (dot > 0 ? input.slice(0, dot) : input) + '_results.csv';
}

// rock.csv gives rock_methods.txt.
function methodsName(input) {
  const dot = input.lastIndexOf('.');
  return (dot > 0 ? input.slice(0, dot) : input) + '_methods.txt';
}

// The notices or the error of a run, in the panel above the report. An
// error is brought into view wherever the page was scrolled (the diagram may
// be open below) and announced; notices are announced politely.
function showMessages(title, text, error) {
  $('messages').hidden = false;
  $('messages').classList.toggle('error', !!error);
  $('messageTitle').textContent = title;
  $('messageText').textContent = text;
  announce(error ? 'alert' : 'notice', `${title} ${text}`);
  if (error) $('messages').scrollIntoView({ block: 'nearest' });
}

function clearMessages() {
  $('messages').hidden = true;
  $('messageTitle').textContent = '';
  $('messageText').textContent = '';
  $('alert').textContent = '';
  $('notice').textContent = '';
}

// A live region is read out when its text changes: emptied first, so that
// the same words said again are said again.
function announce(region, text) {
  const other = region === 'alert' ? 'notice' : 'alert';
  $(other).textContent = '';
  $(region).textContent = '';
  requestAnimationFrame(() => { $(region).textContent = text; });
}

function finishRun(m) {
  endRunning();
  const seconds = (performance.now() - state.runStarted) / 1000;
  const outcome = m.outcome;
  const errors = outcome.messages.filter((x) => x.kind === 'error');
  // As the window: notices without the site warnings, which the report shows.
  const notices = outcome.messages.filter((x) => x.kind === 'warning' || x.kind === 'info');
  clearMessages();
  if (outcome.skipped) {
    showMessages('Nothing was run:', outcome.messages.map((x) => x.window).join('\n'), true);
    return;
  }
  if (m.report) {
    state.input = state.runName;
    state.report = m.report;
    state.table = m.table;
    state.methods = m.methods;
    state.analyses = outcome.analyses;
    state.index = 0;
    // The ellipses of "All analyses" start on for up to 300 analyses (more
    // would hide the points); the box turns them on or off.
    $('ellipses').checked = outcome.analyses <= 300;
    reportView.show(m.report);
    $('result').hidden = false;
    $('caption').textContent = `${reportName(state.input)}: ${analysesText(outcome.analyses)} ` +
        `in ${seconds.toFixed(2)} s`;
    $('caption').dataset.analyses = String(outcome.analyses);
    $('caption').dataset.seconds = seconds.toFixed(3);
    $('plot').disabled = outcome.analyses === 0;
    $('downloadTable').disabled = !m.table;
    $('downloadMethods').disabled = !m.methods;
    $('analysisIndex').max = String(outcome.analyses);
    $('analysisCount').textContent = `of ${outcome.analyses.toLocaleString('en')}`;
    // The diagram, when open, shows the new run; brought into view only
    // when there is no error to see first.
    if (!$('diagramPanel').hidden) openDiagram(errors.length === 0);
  }
  announceEnd(m, outcome, seconds, errors.length > 0);
  if (errors.length) {
    showMessages('Error:', errors.map((x) => x.window).join('\n'), true);
  } else if (notices.length) {
    showMessages(`The run finished; check these points of ${state.runName}:`,
                 notices.map((x) => x.window).join('\n'), false);
  }
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function showAnalysis(index) {
  if (state.analyses === 0) return;
  state.index = Math.max(0, Math.min(state.analyses - 1, index));
  state.showingAll = false;
  $('analysisIndex').value = String(state.index + 1);
  const m = await ask({ type: 'analysis', index: state.index });
  diagram.showAnalysis(m.plot);
}

async function showAll() {
  state.showingAll = true;
  const ellipses = $('ellipses').checked;
  const m = await ask({ type: 'all', ellipses });
  diagram.showAll(m.data);
}

function openDiagram(scroll = true) {
  $('diagramPanel').hidden = false;
  if (state.showingAll) showAll(); else showAnalysis(state.index);
  if (scroll) $('diagramPanel').scrollIntoView({ block: 'start' });
}

// ---- Keyboard, screen readers, the report's find and copy, the first screen.

// The bundled examples the first screen offers; their bytes come with the
// page in examples.js (pelorixExamples, made by the web build from
// examples/), so that running one asks nothing of the network and works
// from a folder on disk too. One missing there is left out.
const kExamples = [
  { file: 'amphibolite.txt', text: 'amphibolite.txt: four analyses, a text input' },
  { file: 'probe_export.csv', text: 'probe_export.csv: two samples as a probe exports them' },
  { file: 'probe_wide.xlsx', text: 'probe_wide.xlsx: a workbook, one row per assemblage' },
];
const examples = new Map();  // file name: Uint8Array

function loadExamples() {
  const bundled = typeof pelorixExamples === 'object' ? pelorixExamples : {};
  const select = $('example');
  for (const e of kExamples) {
    const hex = bundled[e.file];
    if (typeof hex !== 'string') continue;
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    examples.set(e.file, bytes);
    select.add(new Option(e.text, e.file));
  }
  $('tryExample').disabled = select.options.length === 0;
}

function runExample() {
  const name = $('example').value;
  const bytes = examples.get(name);
  if (bytes) runFile(new File([bytes], name));
}

// Progress is read out at the start, then at most every 5 s, and at the end.
let lastProgressSaid = 0;

function announceStart(name) {
  lastProgressSaid = performance.now();
  $('progressLive').textContent = `Running ${name}.`;
}

function announceProgress(text) {
  const now = performance.now();
  if (now - lastProgressSaid < 5000) return;
  lastProgressSaid = now;
  $('progressLive').textContent = `Running: ${text}.`;
}

function announceEnd(m, outcome, seconds, stopped) {
  if (m.report) {
    // A new report: the first screen gives way, a find starts afresh.
    $('welcome').hidden = true;
    found.at = -1;
    $('findStatus').textContent = '';
    $('copyStatus').textContent = '';
  }
  $('progressLive').textContent = m.report
      ? `${stopped ? 'The run stopped' : 'The run finished'}: the report of ` +
        `${analysesText(outcome.analyses)} is shown (${seconds.toFixed(1)} s).`
      : 'The run finished without a report.';
}

// The whole report to the clipboard as its bytes (a Blob: no string of
// hundreds of megabytes is made); where the browser takes only text, as
// text.
async function copyAll() {
  const status = $('copyStatus');
  if (!state.report) return;
  try {
    if (window.ClipboardItem && navigator.clipboard.write) {
      const blob = new Blob([state.report], { type: 'text/plain' });
      await navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    } else {
      await navigator.clipboard.writeText(reportView.decode(state.report));
    }
    status.textContent = `Copied the whole report (${reportView.count.toLocaleString('en')} ` +
        'lines).';
  } catch (e) {
    status.textContent = `Could not copy: ${e.message || e}`;
  }
}

// Find: from the match shown, or from the first line in view.
const found = { at: -1, query: '' };

function openFind() {
  $('findBar').hidden = false;
  $('findText').focus();
  $('findText').select();
}

function closeFind() {
  $('findBar').hidden = true;
  found.at = -1;
  reportView.showMatch(null);
  $('report').focus();
}

function findAgain(backwards) {
  const query = $('findText').value;
  if (!query || !state.report) return;
  let from;
  if (found.at >= 0 && found.query === query) {
    from = backwards ? found.at : found.at + 1;
  } else {
    from = reportView.starts[reportView.visibleLines().first];
  }
  const at = reportView.find(query, from, backwards);
  found.query = query;
  found.at = at;
  if (at < 0) {
    reportView.showMatch(null);
    $('findStatus').textContent = `“${query}” is not in the report.`;
    return;
  }
  const line = reportView.showMatch(at, new TextEncoder().encode(query).length);
  $('findStatus').textContent =
      `Line ${(line + 1).toLocaleString('en')} of ${reportView.count.toLocaleString('en')}`;
}

// Ctrl+A in the report selects the whole report, not only the lines laid
// out, and Ctrl+C then copies it as Copy all does; any other key or a click
// ends that selection.
function onReportKey(e) {
  const command = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
  const key = e.key.toLowerCase();
  if (command && key === 'a') {
    e.preventDefault();
    $('report').classList.add('selected');
    $('copyStatus').textContent = 'The whole report is selected: Ctrl+C copies it.';
  } else if (command && key === 'c' && $('report').classList.contains('selected')) {
    e.preventDefault();
    copyAll();
  } else if (!['Control', 'Meta', 'Shift'].includes(e.key)) {
    $('report').classList.remove('selected');
  }
}

// Ctrl+O opens the chooser anywhere; Ctrl+F finds in the report once there
// is one (before, the browser's own find).
function onShortcut(e) {
  const command = e.ctrlKey || e.metaKey;
  if (!command || e.altKey || e.shiftKey) return;
  const key = e.key.toLowerCase();
  if (key === 'o') {
    e.preventDefault();
    $('file').click();
  } else if (key === 'f' && !$('result').hidden) {
    e.preventDefault();
    openFind();
  }
}

function wireAccess() {
  $('open').addEventListener('click', () => $('file').click());
  document.addEventListener('keydown', onShortcut);
  $('tryExample').addEventListener('click', runExample);
  $('copyAll').addEventListener('click', copyAll);
  $('report').addEventListener('keydown', onReportKey);
  $('report').addEventListener('mousedown', () => $('report').classList.remove('selected'));
  $('findOpen').addEventListener('click', openFind);
  $('findClose').addEventListener('click', closeFind);
  $('findNext').addEventListener('click', () => findAgain(false));
  $('findPrevious').addEventListener('click', () => findAgain(true));
  $('findText').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      findAgain(e.shiftKey);
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      closeFind();
    }
  });
  $('findText').addEventListener('input', () => { found.at = -1; });
}

function wire() {
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    if (file) runFile(file);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) runFile(file);
  });
  $('cancel').addEventListener('click', cancelRun);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') cancelRun(); });
  $('downloadReport').addEventListener('click', () =>
    download(state.report, reportName(state.input), 'text/plain'));
  $('downloadTable').addEventListener('click', () =>
    download(state.table, tableName(state.input), 'text/csv'));
  $('downloadMethods').addEventListener('click', () =>
    download(state.methods, methodsName(state.input), 'text/plain'));
  $('plot').addEventListener('click', () => openDiagram());
  $('closeDiagram').addEventListener('click', () => { $('diagramPanel').hidden = true; });
  $('previous').addEventListener('click', () => showAnalysis(state.index - 1));
  $('next').addEventListener('click', () => showAnalysis(state.index + 1));
  $('analysisIndex').addEventListener('change', () =>
    showAnalysis(Number($('analysisIndex').value) - 1));
  $('allAnalyses').addEventListener('click', showAll);
  $('ellipses').addEventListener('change', () => { if (state.showingAll) showAll(); });
  $('resetZoom').addEventListener('click', () => diagram.resetZoom());
}

wire();
wireAccess();
loadExamples();
loadCode().then(startWorker).then(() => state.ready).then(() => {
  document.body.dataset.ready = 'true';
}).catch((e) => {
  showMessages('The page could not load its calculation:', String(e.message || e), true);
});
