// The page: choosing or dropping inputs (several run one after the other),
// the run's options from the options' description with Run again after a
// change, the run in a worker with its progress and Cancel, the report, the
// downloads, the notices and errors, the P–T diagram, the Samples view and
// the Monte Carlo checks of an analysis and of a sample.
//
// Everything the page needs is fetched once while it loads (the module, its
// binary and the worker's code; read from a script when the page was opened
// from disk); a worker is then made from those bytes, so that a new worker
// after Cancel requests nothing: the data never leave the computer, and
// nothing else is asked of the network after loading.
'use strict';

const $ = (id) => document.getElementById(id);

const state = {
  code: null,       // {module, worker, wasm}: the bytes fetched at load
  worker: null,
  ready: null,      // a promise of the worker's readiness
  running: false,
  choice: 0,        // counts the choices of files: the newest one wins
  runs: 0,          // counts the runs
  runId: 0,         // the run the worker is doing
  queue: [],        // [{file, slot}]: the inputs of the choice still to run
  results: [],      // per input of the choice: its outputs and messages (finishRun)
  shown: -1,        // the result shown
  session: null,    // the result whose analyses the worker's session holds
  analyses: 0,      // of the result shown
  index: 0,         // the analysis in the diagram, from 0
  showingAll: false,
  pending: new Map(),  // answers awaited from the worker, by type
  form: null,       // [{option, control, output, needs}]: the form, from the options' description
};

const reportView = new ReportView($('report'));
const diagram = new Diagram($('diagram'), $('tooltip'), $('diagramNote'), {
  pointText: (index) => askDiagram({ type: 'point', index }).then((m) => m.point),
  crossCheckText: (key, t, p) =>
    askDiagram({ type: 'crossCheckAt', index: state.index, key, t, p }).then((m) => m.text),
  marked: (index) => markAnalysis(index),
});
const analysisList = new AnalysisList($('analysisList'), (index) => {
  if (index < 0) showAll(); else showAnalysis(index);
});
const samplesView = new SamplesView($('samplesCanvas'), $('sampleList'), $('samplesNote'));

// The module, its binary and the worker's code: fetched when the page is
// served, from the script pelorix-code.js (the three in base64) when it was
// opened from a folder on disk, where fetch() cannot read the page's own
// files, or when a fetch fails.
async function loadCode() {
  if (location.protocol !== 'file:') {
    try {
      state.code = await fetchCode();
      return;
    } catch (e) {
      // A fetch failed: the script instead.
    }
  }
  state.code = await embeddedCode();
}

async function fetchCode() {
  const get = async (name, binary) => {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status}`);
    return binary ? response.arrayBuffer() : response.text();
  };
  const [module, worker, wasm] = await Promise.all(
      [get('pelorix.js', false), get('worker.js', false), get('pelorix.wasm', true)]);
  return { module, worker, wasm };
}

function embeddedCode() {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'pelorix-code.js';
    script.onload = () => {
      // pelorixCode: defined by the script.
      const bytes = (base64) => {
        const text = atob(base64);
        const out = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
        return out;
      };
      const utf8 = new TextDecoder();
      resolve({ module: utf8.decode(bytes(pelorixCode.module)),
                worker: utf8.decode(bytes(pelorixCode.worker)),
                wasm: bytes(pelorixCode.wasm).buffer });
    };
    script.onerror = () => reject(new Error('pelorix-code.js could not be loaded'));
    document.head.appendChild(script);
  });
}

// Served over http(s), the page can be installed as an app (its manifest)
// and keeps its files for a reload with no network (sw.js). A page opened
// from disk has neither: it cannot read the manifest (a request from no
// origin) and has no service worker.
function keepOffline() {
  if (location.protocol === 'file:') return;
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('sw.js').catch(() => {
    // The page runs as it is; it only will not reload offline.
  });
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
        kColours.samples = m.sampleColours;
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
  if (m.type === 'done' && m.id === state.restoreId) return;
  if ((m.type === 'progress' || m.type === 'done') && m.id !== state.runId) return;
  if (m.type === 'progress') {
    showProgress(m);
  } else if (m.type === 'checkProgress') {
    if (m.id === state.checking) showCheckProgress(m);
  } else if (m.type === 'done') {
    finishRun(m);
  } else if (m.type === 'failed') {
    if (state.running) endRunning();
    if (state.checking) endCheck();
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

// Options of the batch command that the page does not offer: the outputs it
// always writes (the report, the results table and the methods text, handed
// out as downloads), replacing files and silencing warnings (the page
// replaces no file of the user's and shows every notice), and the Monte
// Carlo's threads (the module runs on one; the numbers do not depend on it).
const pageOmits = new Set(['-o', '--csv', '--methods', '--force', '--quiet', '--threads']);
// The output files the page writes when asked, by option: the worker's name
// of each. They become downloads.
const fileOutputs = { '--samples': 'samples', '--formulas': 'formulas',
                      '--save-input': 'saveInput' };

// A control's id: the option's name in camel case (--garnet-mn: garnetMn).
function controlId(name) {
  return name.replace(/^-+/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
}

// An option's help as one line.
function helpLine(option) {
  return option.help.replace(/\s*\n\s*/g, ' ');
}

// One control for an option: a select per choice (its default first when no
// word spells it), a box per flag and per output file, a text field for a
// count, an sd model or a text, empty for the default (shown greyed).
function optionControl(option) {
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
  } else if (option.kind === 'flag' || option.kind === 'file') {
    control = document.createElement('input');
    control.type = 'checkbox';
  } else {
    control = document.createElement('input');
    control.type = 'text';
    control.size = option.kind === 'text' ? 22 : 16;
    control.spellcheck = false;
    control.placeholder = option.default;
    control.value = '';
  }
  control.id = controlId(option.name);
  return control;
}

// The form from the options' description (the JSON the module gives): every
// option the page offers, in a fieldset per group in the description's
// order, each with its label, its help line and, for one that needs another
// ("needs --samples"), disabled until that one is set. Built once; a new
// worker gives the same form.
function buildForm(json) {
  if (state.form) return;
  const described = JSON.parse(json);
  state.optionsJson = json;
  const form = $('options');
  const groups = new Map();
  state.form = [];
  for (const option of described) {
    if (option.kind === 'answer' || pageOmits.has(option.name)) continue;
    let fieldset = groups.get(option.group);
    if (!fieldset) {
      fieldset = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = option.group[0].toUpperCase() + option.group.slice(1);
      fieldset.append(legend);
      groups.set(option.group, fieldset);
      form.append(fieldset);
    }
    const control = optionControl(option);
    const row = document.createElement('div');
    row.className = 'option';
    const label = document.createElement('label');
    if (control.type === 'checkbox') label.append(control, ' ' + option.label);
    else label.append(option.label + ' ', control);
    if (option.unit && control.type === 'text') label.append(' ' + option.unit);
    const help = document.createElement('div');
    help.className = 'help';
    help.id = `${control.id}Help`;
    help.textContent = helpLine(option) +
        (option.inputs === 'table' ? ' (tables)' : option.inputs === 'text' ? ' (text inputs)' : '');
    control.setAttribute('aria-describedby', help.id);
    row.append(label, help);
    fieldset.append(row);
    // The page always writes the results table, so that a need of it is met.
    const need = (helpLine(option).match(/needs (--[a-z-]+)/) || [])[1];
    state.form.push({ option, control, output: fileOutputs[option.name] || null,
                      needs: need && need !== '--csv' ? need : null });
  }
  form.addEventListener('change', onOptionsChanged);
  form.addEventListener('input', onOptionsChanged);
  updateNeeds();
}

// A control whose option needs another is usable only while that one is set.
function updateNeeds() {
  const byName = new Map((state.form || []).map((e) => [e.option.name, e]));
  for (const entry of state.form || []) {
    if (!entry.needs) continue;
    const other = byName.get(entry.needs);
    if (!other) continue;
    const c = other.control;
    entry.control.disabled = c.type === 'checkbox' ? !c.checked : c.value.trim() === '';
  }
}

// The form as batch option arguments (["--pairing", "all", ...]): each
// control whose value is not its option's default. The output files are
// not among them (formOutputs).
function formArgs() {
  const args = [];
  for (const { option, control, output } of state.form || []) {
    if (output || control.disabled) continue;
    if (control.type === 'checkbox') {
      if (control.checked) args.push(option.name);
      continue;
    }
    const value = control.type === 'text' ? control.value.trim() : control.value;
    if (value === option.default || value === '') continue;
    args.push(option.name, value);
  }
  // A seed without draws in the run is the Monte Carlo checks' seed only
  // (checkSettings): the run has no Monte Carlo for it to seed.
  const seed = args.indexOf('--seed');
  if (seed >= 0 && !args.includes('--monte-carlo')) args.splice(seed, 2);
  return args;
}

// The output files asked for: {samples, formulas, saveInput}, each true or false.
function formOutputs() {
  const outputs = {};
  for (const { control, output } of state.form || []) {
    if (output) outputs[output] = control.checked;
  }
  return outputs;
}

// The options' summary beside "Options": how many differ from the defaults.
function showOptionsSummary() {
  const changed = formArgs().filter((a) => a.startsWith('--')).length +
      Object.values(formOutputs()).filter((x) => x).length;
  $('optionsSummary').textContent = changed === 0 ? '(defaults)'
      : `(${changed} ${changed === 1 ? 'change' : 'changes'} from the defaults)`;
}

// After a change of the options, the report shown is no longer that of the
// form: "Run again" reruns its input with them.
function onOptionsChanged() {
  updateNeeds();
  showOptionsSummary();
  const shown = state.results[state.shown];
  const same = shown && JSON.stringify({ args: formArgs(), outputs: formOutputs() }) ===
      JSON.stringify({ args: shown.args, outputs: shown.outputs });
  showRerun(shown && !same);
}

function showRerun(visible) {
  const shown = state.results[state.shown];
  $('rerun').hidden = !visible;
  if (visible) {
    $('rerunText').textContent =
        `The options have changed since ${shown.name} was run.`;
  }
}

let progressTimer = 0;

// Files chosen at once run one after the other, each into its own report and
// downloads. The newest choice wins: a run still under way for an earlier
// choice is given up with its worker (as Cancel does), and a choice
// overtaken while its bytes were read never starts. slot: "Run again" of the
// input shown, which keeps the other inputs' results.
async function runFiles(files, slot = null) {
  const choice = ++state.choice;
  if (state.running || state.checking) {
    state.checking = 0;
    giveUpRun();
  }
  await state.ready;
  if (choice !== state.choice) return;
  if (slot === null) {
    state.queue = files.map((file, k) => ({ file, slot: k }));
    state.results = [];
  } else {
    state.queue = [{ file: files[0], slot }];
  }
  runNext(choice);
}

async function runNext(choice) {
  const item = state.queue.shift();
  if (!item) return;
  const bytes = await item.file.arrayBuffer();
  if (choice !== state.choice) return;
  const id = ++state.runs;
  state.running = true;
  state.runId = id;
  state.run = { file: item.file, slot: item.slot, choice, args: formArgs(),
                outputs: formOutputs(), started: performance.now() };
  clearMessages();
  $('rerun').hidden = true;
  announceStart(item.file.name);
  resetProgressBar();
  $('progressText').textContent = 'Starting';
  // A run that lasts more than half a second shows its progress and Cancel.
  clearTimeout(progressTimer);
  progressTimer = setTimeout(() => { $('status').hidden = false; }, 500);
  state.worker.postMessage({ type: 'run', id, name: item.file.name, bytes,
                             args: state.run.args, outputs: state.run.outputs }, [bytes]);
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
  // Of several inputs, which one.
  const count = state.results.length + state.queue.length + 1;
  if (state.run && count > 1 && state.run.slot === state.results.length) {
    text = `${state.run.file.name} (${state.run.slot + 1} of ${count}): ${text}`;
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
// The report shown before stays, as the window keeps it; the inputs not yet
// run are dropped.
function giveUpRun() {
  state.worker.terminate();
  endRunning();
  state.queue = [];
  state.pending.clear();
  startWorker();
  state.session = null;
  $('runCheck').disabled = true;
  $('showSamples').hidden = true;
  $('samplesPanel').hidden = true;
  if (state.analyses > 0) {
    // The new worker has no session: the diagram of the report shown is
    // gone with the old one, unless a Cancel restores it.
    $('plot').disabled = true;
    $('diagramPanel').hidden = true;
  }
}

function cancelRun() {
  if (state.checking) {
    cancelCheck();
    return;
  }
  if (!state.running) return;
  // A choice whose bytes are still being read does not start either.
  ++state.choice;
  const diagramOpen = !$('diagramPanel').hidden;
  giveUpRun();
  keepDiagram(diagramOpen);
}

// An output's name from its input's: rock.txt gives rock_o.txt (the report,
// as the batch command names it).
function outputName(input, ending) {
  const dot = input.lastIndexOf('.');
  return (dot > 0 ? input.slice(0, dot) : input) + ending;
}
const reportName = (input) => outputName(input, '_o.txt');

// The downloads of a result: [button, field, name ending, type]; the
// report, the results table and the methods text as the batch command names
// them beside their input, the others by what they hold.
const downloads = [
  ['downloadReport', 'report', '_o.txt', 'text/plain'],
  ['downloadTable', 'table', '_results.csv', 'text/csv'],
  ['downloadMethods', 'methods', '_methods.txt', 'text/plain'],
  ['downloadSamples', 'samples', '_samples.csv', 'text/csv'],
  ['downloadFormulas', 'formulas', '_formulas.csv', 'text/csv'],
  ['downloadConverted', 'saveInput', '_converted.txt', 'text/plain'],
];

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

// A run's end: its outputs and messages kept as the result of its input, the
// result shown, and the next input of the choice started.
function finishRun(m) {
  endRunning();
  const run = state.run;
  const seconds = (performance.now() - run.started) / 1000;
  const outcome = m.outcome;
  const errors = outcome.messages.filter((x) => x.kind === 'error');
  // As the window: notices without the site warnings, which the report shows.
  const notices = outcome.messages.filter((x) => x.kind === 'warning' || x.kind === 'info');
  announceEnd(m, outcome, seconds, errors.length > 0);
  const result = { name: run.file.name, file: run.file, args: run.args, outputs: run.outputs,
                   analyses: outcome.analyses, seconds, message: null };
  for (const [, field] of downloads) result[field] = m[field] || null;
  result.sampleCount = outcome.samples;
  if (outcome.skipped) {
    result.message = { title: 'Nothing was run:', error: true,
                       text: outcome.messages.map((x) => x.window).join('\n') };
  } else if (errors.length) {
    result.message = { title: 'Error:', text: errors.map((x) => x.window).join('\n'),
                       error: true };
  } else if (notices.length) {
    result.message = { title: `The run finished; check these points of ${result.name}:`,
                       text: notices.map((x) => x.window).join('\n'), error: false };
  }
  state.results[run.slot] = result;
  if (m.report) {
    state.session = result;
    diagramRunShown(result);
  }
  // A skipped input or one that gave no report keeps the report shown
  // before, as the window does, with its message.
  if (m.report || state.shown < 0 || !state.results[state.shown]) {
    showResult(run.slot);
  } else {
    clearMessages();
    listResults();
  }
  if (result.message) {
    showMessages(result.message.title, result.message.text, result.message.error);
  }
  runNext(run.choice);
}

// The inputs of the choice, in the chooser of the result shown (for more
// than one).
function listResults() {
  const select = $('shownInput');
  select.replaceChildren(...state.results.map((r, k) =>
    new Option(r ? r.name : '…', String(k), false, k === state.shown)));
  $('shownInputs').hidden = state.results.length < 2;
}

// Shows one input's result: its report, caption and downloads. The diagram
// draws the analyses of the worker's session: the input run last.
function showResult(k) {
  const result = state.results[k];
  if (!result) return;
  state.shown = k;
  listResults();
  clearMessages();
  $('rerun').hidden = true;
  if (!result.report) {
    if (result.message) showMessages(result.message.title, result.message.text, true);
    return;
  }
  state.analyses = result.analyses;
  state.index = 0;
  // The ellipses of "All analyses" start on for up to 300 analyses (more
  // would hide the points); the box turns them on or off.
  $('ellipses').checked = result.analyses <= 300;
  reportView.show(result.report);
  $('result').hidden = false;
  $('caption').textContent = `${reportName(result.name)}: ${analysesText(result.analyses)} ` +
      `in ${result.seconds.toFixed(2)} s`;
  $('caption').dataset.analyses = String(result.analyses);
  $('caption').dataset.seconds = result.seconds.toFixed(3);
  const drawable = result === state.session && result.analyses > 0;
  $('plot').disabled = !drawable;
  $('plot').title = drawable || result.analyses === 0 ? ''
      : 'The diagram draws the input run last; Run again draws this one.';
  for (const [button, field, , ] of downloads.slice(1)) {
    $(button).disabled = !result[field];
  }
  for (const [button, field] of downloads.slice(3)) $(button).hidden = !result[field];
  showCheckPanel(drawable, result);
  // The Samples view of a run with samples.
  $('showSamples').hidden = !(drawable && result.sampleCount > 0);
  if (result !== state.samplesOf) {
    samplesView.data = null;
    state.sampleCheckOf = undefined;
    state.samplesOf = result;
  }
  if (!$('samplesPanel').hidden) {
    if (drawable && result.sampleCount > 0) openSamples(false); else $('samplesPanel').hidden = true;
  }
  $('analysisIndex').max = String(result.analyses);
  $('analysisCount').textContent = `of ${result.analyses.toLocaleString('en')}`;
  // The diagram, when open, shows the new run; brought into view only when
  // there is no error to see first.
  if (!$('diagramPanel').hidden) {
    if (drawable) openDiagram(!(result.message && result.message.error));
    else $('diagramPanel').hidden = true;
  }
  onOptionsChanged();
}

// The Monte Carlo check of one analysis in the worker, with the draws and
// the seed of the options (the --monte-carlo and --seed fields, or 10,000
// draws and the default seed): the numbers of that analysis's row of the
// batch command's results table with them. It shows its progress and Cancel
// as a run does; Cancel ends the worker, and with it the analyses of the
// report shown (the report and its downloads stay).
const kCheckDraws = 10000;

function showCheckPanel(drawable, result) {
  $('checkPanel').hidden = !drawable;
  $('runCheck').disabled = !drawable;
  $('checkIndex').max = String(result.analyses);
  $('checkCount').textContent = `of ${result.analyses.toLocaleString('en')}`;
  if (Number($('checkIndex').value) > result.analyses) $('checkIndex').value = '1';
  $('checkText').textContent = '';
  $('downloadCheck').disabled = true;
  state.check = null;
}

function checkSettings() {
  const entry = (name) => (state.form || []).find((e) => e.option.name === name);
  const draws = entry('--monte-carlo');
  const seed = entry('--seed');
  return {
    samples: draws && /^\d+$/.test(draws.control.value.trim())
      ? Number(draws.control.value.trim()) : kCheckDraws,
    seed: seed && /^\d+$/.test(seed.control.value.trim())
      ? seed.control.value.trim() : (seed ? seed.option.default : '20240607'),
  };
}

// "742 ± 24 °C (95 %: 697–790)": mean ± sd and the 2.5 and 97.5 percentiles.
function statText(s, digits, unit) {
  return `${s.mean.toFixed(digits)} ± ${s.sd.toFixed(digits)} ${unit} ` +
      `(95 %: ${s.lo.toFixed(digits)}–${s.hi.toFixed(digits)})`;
}

// "1,200 of 2,000 draws".
function drawsText(done, total) {
  return `${done.toLocaleString('en')} of ${total.toLocaleString('en')} draws`;
}

// A check in the worker: message {type, index, samples, ...}, what the
// status line calls it ("Monte Carlo check of analysis 3"); resolves with
// the worker's answer, or null when it was cancelled or overtaken. The bar
// counts the draws done as the worker tells them.
async function startCheck(message, what) {
  const id = ++state.runs;
  state.checking = id;
  state.checkWhat = what;
  $('runCheck').disabled = true;
  $('runSampleCheck').disabled = true;
  $('progress').setAttribute('aria-label', 'Monte Carlo draws');
  showCheckProgress({ done: 0, total: message.samples });
  $('status').hidden = false;
  lastProgressSaid = performance.now();
  announce('notice', `${what}: ${message.samples.toLocaleString('en')} draws`);
  const m = await ask({ ...message, id });
  if (state.checking !== id) return null;
  endCheck();
  return m.check;
}

function showCheckProgress(m) {
  const bar = $('progress');
  const count = drawsText(m.done, m.total);
  bar.max = Math.max(1, m.total);
  bar.value = m.done;
  bar.setAttribute('aria-valuetext', count);
  const text = `${state.checkWhat}: ${count}`;
  $('progressText').textContent = text;
  announceProgress(text);
}

async function runCheck() {
  const result = state.results[state.shown];
  if (!result || result !== state.session || state.running || state.checking) return;
  const index = Math.max(1, Math.min(result.analyses, Number($('checkIndex').value) || 1)) - 1;
  const { samples, seed } = checkSettings();
  const c = await startCheck({ type: 'monteCarlo', index, samples, seed },
                             `Monte Carlo check of analysis ${index + 1}`);
  if (!c) return;
  state.check = { name: outputName(result.name, `_check_${index + 1}.csv`), table: c.table };
  const lines = [
    `Monte Carlo check of ${c.label} (analysis ${index + 1}): ` +
        `${c.samples.toLocaleString('en')} draws, seed ${seed}`,
    `Intersection T ${statText(c.crossT, 0, '°C')}`,
    `Intersection P ${statText(c.crossP, 2, 'kbar')}, T–P correlation ${c.crossCorr.toFixed(2)}`,
  ];
  if (c.nonfinite > 0) lines.push(`${c.nonfinite.toLocaleString('en')} draws gave no finite value`);
  lines.push(c.linearOk ? 'The linear sds agree with the Monte Carlo.'
                        : `The linear sds do not agree: ${c.linearText}`);
  $('checkText').textContent = lines.join('\n');
  $('downloadCheck').disabled = false;
  announce('notice', lines.join(' '));
}

// The Monte Carlo check of the sample chosen in the Samples view: its row
// of the batch command's sample table with --monte-carlo at the options'
// draws and seed.
async function runSampleCheck() {
  const result = state.results[state.shown];
  const k = samplesView.chosen;
  if (!result || result !== state.session || k < 0 || state.running || state.checking) return;
  const { samples, seed } = checkSettings();
  const name = samplesView.data.samples[k].name;
  const c = await startCheck({ type: 'sampleMonteCarlo', index: k, samples, seed },
                             `Monte Carlo check of sample ${name}`);
  if (!c) return;
  state.sampleCheck = { name: outputName(result.name, `_sample_check_${k + 1}.csv`),
                        table: c.table };
  const lines = [
    `Monte Carlo check of sample ${c.name}${c.group ? ` (${c.group})` : ''}: ` +
        `${c.samples.toLocaleString('en')} draws, seed ${seed}`,
    `T median ${c.t.median.toFixed(0)} °C, sd ${c.t.sd.toFixed(0)} °C ` +
        `(95 %: ${c.t.lo.toFixed(0)}–${c.t.hi.toFixed(0)}), ` +
        `${c.shiftT.toFixed(2)} linear sds from the estimate`,
    `P median ${c.p.median.toFixed(2)} kbar, sd ${c.p.sd.toFixed(2)} kbar ` +
        `(95 %: ${c.p.lo.toFixed(2)}–${c.p.hi.toFixed(2)}), ` +
        `${c.shiftP.toFixed(2)} linear sds from the estimate`,
  ];
  if (c.nonfinite > 0) lines.push(`${c.nonfinite.toLocaleString('en')} draws gave no finite value`);
  lines.push(c.linearOk ? 'The linear estimate agrees with the Monte Carlo.'
                        : 'The linear estimate does not agree with the Monte Carlo ' +
                          '(sds within 25 %, medians within 0.2 sd, intervals symmetric).');
  $('sampleCheckText').textContent = lines.join('\n');
  $('downloadSampleCheck').disabled = false;
  announce('notice', lines.join(' '));
}

// The bar as a run has it: the share of its input read, in thousandths.
function resetProgressBar() {
  const bar = $('progress');
  bar.max = 1000;
  bar.value = 0;
  bar.setAttribute('aria-label', 'Input read');
  bar.removeAttribute('aria-valuetext');
}

function endCheck() {
  state.checking = 0;
  $('status').hidden = true;
  resetProgressBar();
  $('runCheck').disabled = false;
  $('runSampleCheck').disabled = samplesView.chosen < 0;
}

function cancelCheck() {
  endCheck();
  state.pending.clear();
  giveUpRun();
  $('checkText').textContent = 'The check was cancelled.';
}

// The Samples view of the report shown; chosen: the sample that stands out
// (-1: none).
async function openSamples(scroll = true, chosen = -1) {
  $('samplesPanel').hidden = false;
  // The samples are combined when first drawn: a table of thousands of
  // samples takes a moment.
  if (!samplesView.data) $('samplesNote').textContent = 'Combining the samples…';
  const m = await ask({ type: 'samples', chosen });
  samplesView.show(m.data, chosen);
  $('runSampleCheck').disabled = chosen < 0 || !!state.checking;
  if (chosen !== state.sampleCheckOf) {
    $('sampleCheckText').textContent = '';
    $('downloadSampleCheck').disabled = true;
    state.sampleCheckOf = chosen;
  }
  if (scroll) $('samplesPanel').scrollIntoView({ block: 'start' });
}
samplesView.onChoose = (k) => openSamples(false, k);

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

// --- the P–T diagram ------------------------------------------------------

// "All analyses"' numbers of the run shown (labels, intersections, flags,
// and the ellipses once asked for), fetched once a run: the list, a point's
// choice and a redraw need no round trip.
const diagramState = {
  all: null,      // a promise of the data, or null
  ellipses: false,  // whether that data holds the ellipses
  shown: null,    // {file, args} of the report shown, to restore a session
  restoring: null,  // a promise that the run restoring the session was sent
};

// A question of the diagram, asked once the worker has the session (after
// a Cancel, once the run that restores it is under way).
function askDiagram(message) {
  return Promise.resolve(diagramState.restoring).then(() => ask(message));
}

function diagramRunShown(result) {
  diagramState.all = null;
  diagramState.ellipses = false;
  diagramState.shown = { file: result.file, args: result.args, outputs: result.outputs };
  state.marked = -1;
}

function allData(ellipses) {
  if (!diagramState.all || (ellipses && !diagramState.ellipses)) {
    diagramState.ellipses = ellipses;
    diagramState.all = askDiagram({ type: 'all', ellipses }).then((m) => {
      analysisList.fill(m.data.labels, m.data.flags);
      return m.data;
    });
  }
  return diagramState.all;
}

async function showAnalysis(index) {
  if (state.analyses === 0) return;
  state.index = Math.max(0, Math.min(state.analyses - 1, index));
  state.showingAll = false;
  $('analysisIndex').value = String(state.index + 1);
  analysisList.select(state.index + 1);
  allData(false);
  setCrossChecksChoice(true);
  const shown = state.index;
  const [m, crossChecks] = await Promise.all([
    askDiagram({ type: 'analysis', index: shown }), crossChecksOf(shown)]);
  if (state.showingAll || m.index !== state.index) return;
  // The box changed meanwhile: its own change draws again.
  if (crossChecks ? crossChecks.index !== shown : $('crossChecks').checked) return;
  diagram.showAnalysis(m.plot, crossChecks);
}

// The cross-check calibrations of analysis `index` when the box is ticked,
// else null.
function crossChecksOf(index) {
  if (!$('crossChecks').checked) return Promise.resolve(null);
  return askDiagram({ type: 'crossChecks', index }).then((m) =>
    $('crossChecks').checked ? m.data : null);
}

// The cross-checks are drawn for one analysis at a time: the box is
// disabled in "All analyses".
function setCrossChecksChoice(enabled) {
  $('crossChecks').disabled = !enabled;
  $('crossChecksLabel').classList.toggle('disabled', !enabled);
}

async function showAll() {
  state.showingAll = true;
  analysisList.select(0);
  setCrossChecksChoice(false);
  const ellipses = $('ellipses').checked;
  const data = await allData(ellipses);
  if (!state.showingAll) return;
  diagram.showAll(ellipses ? data : Object.assign({}, data, { ellipses: null }),
                  state.marked ?? -1);
}

// A point of "All analyses" clicked: chosen in the list, the diagram staying
// on all of them (as the window marks it).
function markAnalysis(index) {
  state.marked = index;
  state.index = index;
  $('analysisIndex').value = String(index + 1);
  analysisList.select(index + 1);
}

function openDiagram(scroll = true) {
  $('diagramPanel').hidden = false;
  if (state.showingAll) showAll(); else showAnalysis(state.index);
  if (scroll) $('diagramPanel').scrollIntoView({ block: 'start' });
}

// After a Cancel the report shown stays, and so does its diagram: the new
// worker runs the shown input again with the same options (its outputs
// discarded), so that it has the session the diagram asks; the questions
// asked meanwhile wait in the worker's queue behind that run.
function keepDiagram(wasOpen) {
  const shown = diagramState.shown;
  if (state.analyses === 0 || !shown || !shown.file) return;
  $('plot').disabled = false;
  $('diagramPanel').hidden = !wasOpen;
  state.restoreId = -(++state.choice);
  const id = state.restoreId;
  diagramState.restoring = shown.file.arrayBuffer().then(async (bytes) => {
    await state.ready;
    if (id !== state.restoreId || state.running) return;
    state.worker.postMessage({ type: 'run', id, name: shown.file.name, bytes,
                               args: shown.args, outputs: shown.outputs }, [bytes]);
  }).catch(() => {});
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
  if (bytes) runFiles([new File([bytes], name)]);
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
  if (!shownReport()) return;
  try {
    if (window.ClipboardItem && navigator.clipboard.write) {
      const blob = new Blob([shownReport()], { type: 'text/plain' });
      await navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    } else {
      await navigator.clipboard.writeText(reportView.decode(shownReport()));
    }
    status.textContent = `Copied the whole report (${reportView.count.toLocaleString('en')} ` +
        'lines).';
  } catch (e) {
    status.textContent = `Could not copy: ${e.message || e}`;
  }
}

// The report shown, or null.
function shownReport() {
  const result = state.results[state.shown];
  return result ? result.report : null;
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
  if (!query || !shownReport()) return;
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
    const files = [...$('file').files];
    if (files.length) runFiles(files);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const files = [...e.dataTransfer.files];
    if (files.length) runFiles(files);
  });
  $('cancel').addEventListener('click', cancelRun);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') cancelRun(); });
  for (const [button, field, ending, type] of downloads) {
    $(button).addEventListener('click', () => {
      const result = state.results[state.shown];
      if (result && result[field]) download(result[field], outputName(result.name, ending), type);
    });
  }
  $('showSamples').addEventListener('click', () => openSamples());
  $('closeSamples').addEventListener('click', () => { $('samplesPanel').hidden = true; });
  $('runCheck').addEventListener('click', runCheck);
  $('runSampleCheck').addEventListener('click', runSampleCheck);
  $('downloadSampleCheck').addEventListener('click', () => {
    if (state.sampleCheck) download(state.sampleCheck.table, state.sampleCheck.name, 'text/csv');
  });
  $('downloadCheck').addEventListener('click', () => {
    if (state.check) download(state.check.table, state.check.name, 'text/csv');
  });
  $('shownInput').addEventListener('change', () => showResult(Number($('shownInput').value)));
  $('runAgain').addEventListener('click', () => {
    const result = state.results[state.shown];
    if (result) runFiles([result.file], state.shown);
  });
  $('plot').addEventListener('click', () => openDiagram());
  $('closeDiagram').addEventListener('click', () => { $('diagramPanel').hidden = true; });
  $('previous').addEventListener('click', () => showAnalysis(state.index - 1));
  $('next').addEventListener('click', () => showAnalysis(state.index + 1));
  $('analysisIndex').addEventListener('change', () =>
    showAnalysis(Number($('analysisIndex').value) - 1));
  $('allAnalyses').addEventListener('click', showAll);
  $('ellipses').addEventListener('change', () => { if (state.showingAll) showAll(); });
  $('crossChecks').addEventListener('change', () => { if (!state.showingAll) showAnalysis(state.index); });
  $('resetZoom').addEventListener('click', () => diagram.resetZoom());
  $('diagramPanel').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') diagram.hideTooltip();
  });
}

// --- figures of the diagram and of the Samples view ------------------------

// A figure of a view at the width and with the note its toolbar asks for,
// downloaded as rock_pt.png, rock_samples.svg …, named after the input
// shown.
// Its buttons wait while it is made; the ellipses of a large "All analyses"
// take seconds at 300 dpi, counted in the toolbar's status.
async function downloadFigure(view, prefix, ending, format) {
  const result = state.results[state.shown];
  if (!result) return;
  storeFigureChoice(prefix);
  const buttons = [$(`${prefix}FigurePng`), $(`${prefix}FigureSvg`)];
  const status = $(`${prefix}FigureStatus`);
  for (const b of buttons) b.disabled = true;
  try {
    const figure = await makeFigure(view, Number($(`${prefix}FigureWidth`).value), format,
                                    $(`${prefix}FigureNote`).checked, (done, of) => {
      status.textContent = `Figure: ${done.toLocaleString('en')} of ${of.toLocaleString('en')} ellipses…`;
    });
    status.textContent = '';
    download(figure.bytes, outputName(result.name, `${ending}.${format}`), figure.type);
  } catch (e) {
    status.textContent = String(e.message || e);
  } finally {
    for (const b of buttons) b.disabled = false;
  }
}

// Each toolbar's width and note are kept in localStorage between visits
// ("pelorix.figure.diagram": {"width": 85, "note": true}); a stored value
// that is not one the toolbar offers (an older page, an edited store) leaves
// the toolbar's default. A store that cannot be used (storage turned off)
// keeps nothing.
function figureKey(prefix) { return `pelorix.figure.${prefix}`; }

function restoreFigureChoice(prefix) {
  let stored;
  try {
    stored = JSON.parse(localStorage.getItem(figureKey(prefix)));
  } catch (e) {
    return;
  }
  if (!stored || typeof stored !== 'object') return;
  const width = $(`${prefix}FigureWidth`);
  if ([...width.options].some((o) => o.value === String(stored.width))) {
    width.value = String(stored.width);
  }
  if (typeof stored.note === 'boolean') $(`${prefix}FigureNote`).checked = stored.note;
}

function storeFigureChoice(prefix) {
  const choice = { width: Number($(`${prefix}FigureWidth`).value),
                   note: $(`${prefix}FigureNote`).checked };
  try {
    localStorage.setItem(figureKey(prefix), JSON.stringify(choice));
  } catch (e) {
    // Storage refused: the choice lasts as long as the page.
  }
}

function wireFigures() {
  for (const prefix of ['diagram', 'samples']) {
    restoreFigureChoice(prefix);
    for (const id of ['FigureWidth', 'FigureNote']) {
      $(`${prefix}${id}`).addEventListener('change', () => storeFigureChoice(prefix));
    }
  }
  for (const [prefix, view, ending] of [['diagram', diagram, '_pt'],
                                        ['samples', samplesView, '_samples']]) {
    for (const format of ['png', 'svg']) {
      const button = $(`${prefix}Figure${format === 'png' ? 'Png' : 'Svg'}`);
      button.addEventListener('click', () => {
        if (prefix === 'samples' && !samplesView.data) return;
        if (prefix === 'diagram' && !diagram.axes) return;
        downloadFigure(view, prefix, ending, format);
      });
    }
  }
}

wire();
wireAccess();
wireFigures();
loadExamples();
keepOffline();
loadCode().then(startWorker).then(() => state.ready).then(() => {
  document.body.dataset.ready = 'true';
}).catch((e) => {
  showMessages('The page could not load its calculation:', String(e.message || e), true);
});
