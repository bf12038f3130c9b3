// The Node runner (build/web/pelorix-node.js) against the batch command on
// the machine's file system: each case runs both in twin folders holding the
// same files, and asks for the same exit status, the same standard error
// (the program's name and the folder aside) and the same files afterwards.
// A refusal writes nothing: every file, link and hard link as it was, byte
// for byte. A report that outgrows the file-size limit keeps the previous
// one and says so.
//
// Environment: PELORIX_WEB (the runner's folder, default build/web),
// PELORIX_BATCH (default build/pelorix-batch).
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const site = path.resolve(process.env.PELORIX_WEB || path.join(root, 'build', 'web'));
const batch = path.resolve(process.env.PELORIX_BATCH || path.join(root, 'build', 'pelorix-batch'));
const runner = path.join(site, 'pelorix-node.js');
const amphibolite = fs.readFileSync(path.join(root, 'examples', 'amphibolite.txt'));
const probe = fs.readFileSync(path.join(root, 'examples', 'probe_export.csv'));

// Runs a command line in dir: the batch command, or the runner with the
// arguments the same. limit: a file-size limit in blocks of 1024 bytes;
// beside: a shell command run at the same time (a pipe's reader), waited
// for.
function run(which, dir, args, limit, beside) {
  const program = which === 'batch' ? [batch] : [process.execPath, runner];
  const line = program.concat(args);
  const script = (limit ? `ulimit -f ${limit}; ` : '') +
                 (beside ? `(${beside}) 2>/dev/null & "$@"; s=$?; wait; exit $s` : 'exec "$@"');
  // A runner that never opens the pipe would leave its reader waiting: the
  // run ends after two minutes then, and fails.
  const result = spawnSync('/bin/bash', ['-c', script, 'bash'].concat(line),
                           { cwd: dir, timeout: 120000 });
  const name = which === 'batch' ? 'pelorix-batch' : 'pelorix-node';
  const stderr = result.stderr.toString('latin1').split(dir).join('@DIR@')
    .split(name).join('@NAME@');
  return { status: result.status, signal: result.signal, stderr,
           stdout: result.stdout.toString('latin1').split(name).join('@NAME@') };
}

// Everything in a folder: each entry's kind, bytes or link target, and
// which entries share an inode (hard links).
function snapshot(dir) {
  const entries = {};
  const inodes = new Map();
  for (const name of fs.readdirSync(dir).sort()) {
    const p = path.join(dir, name);
    const st = fs.lstatSync(p);
    let what;
    if (st.isSymbolicLink()) what = 'link to ' + fs.readlinkSync(p);
    else if (st.isFile()) what = 'file ' + fs.readFileSync(p).toString('base64');
    else if (st.isFIFO()) what = 'named pipe';
    else what = 'other';
    if (st.isFile()) {
      if (!inodes.has(st.ino)) inodes.set(st.ino, name);
      what += ' inode of ' + inodes.get(st.ino);
    }
    entries[name] = what;
  }
  return entries;
}

// A folder with the case's files: a.txt (an input), notes.txt (the user's),
// probe.csv, and whatever the case adds.
function makeFolder(setup) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-node-'));
  fs.writeFileSync(path.join(dir, 'a.txt'), amphibolite);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'the user\'s notes\n');
  fs.writeFileSync(path.join(dir, 'probe.csv'), probe);
  if (setup) setup(dir);
  return dir;
}

const link = (target, name) => (dir) => fs.symlinkSync(target, path.join(dir, name));
const hardLink = (target, name) => (dir) =>
  fs.linkSync(path.join(dir, target), path.join(dir, name));

// Refusals: exit 2, nothing written.
const refusals = [
  { name: 'a report that is not a Pelorix file', args: ['-o', 'notes.txt', 'a.txt'] },
  { name: 'the table over the input', args: ['--csv', 'a.txt', 'a.txt', 'probe.csv'] },
  { name: 'the report over the input by its path', args: ['-o', './a.txt', 'a.txt'] },
  { name: 'the report a link to the input', args: ['-o', 'link.txt', 'a.txt'],
    setup: link('a.txt', 'link.txt') },
  { name: 'the report a link by its absolute path', args: ['-o', 'abs.txt', 'a.txt'],
    setup: (dir) => fs.symlinkSync(path.join(dir, 'a.txt'), path.join(dir, 'abs.txt')) },
  { name: 'the report a hard link to the input', args: ['-o', 'hard.txt', 'a.txt'],
    setup: hardLink('a.txt', 'hard.txt') },
  { name: 'the report and the table one file', args: ['-o', 'r.txt', '--csv', 'r.txt', 'a.txt'] },
  { name: 'the table a link to the report', args: ['-o', 'r.txt', '--csv', 'r.csv', 'a.txt'],
    setup: link('r.txt', 'r.csv') },
  { name: 'two inputs, one report', args: ['-o', 'r.txt', 'a.txt', 'probe.csv'] },
  { name: 'a usage error', args: ['--pairing', 'sideways', 'probe.csv'] },
];

// Runs that write: the same files as the batch command's.
const runs = [
  { name: 'two inputs, each report beside it', args: ['a.txt', 'notes.txt'] },
  { name: 'a report to /dev/null and the table', args: ['-o', '/dev/null', '--csv', 't.csv', 'a.txt'] },
  { name: 'a link to a Pelorix report replaced through it',
    args: ['-o', 'link_o.txt', 'a.txt'],
    setup: (dir) => {
      execFileSync(batch, ['--quiet', 'a.txt'], { cwd: dir });
      fs.symlinkSync('a_o.txt', path.join(dir, 'link_o.txt'));
    } },
  { name: 'a report into a named pipe, written through it', args: ['-o', 'pipe', 'a.txt'],
    setup: (dir) => execFileSync('mkfifo', [path.join(dir, 'pipe')]),
    beside: 'cat pipe > read.txt' },
  { name: 'an input from a named pipe', args: ['-o', 'r.txt', 'pipe'],
    setup: (dir) => execFileSync('mkfifo', [path.join(dir, 'pipe')]),
    beside: 'cat a.txt > pipe' },
  { name: 'a table\'s samples and formulas', args: ['--samples', 's.csv', '--formulas', 'f.csv', 'probe.csv'] },
  { name: 'the Monte Carlo on threads', args: ['--csv', 't.csv', '--monte-carlo', '300', '--threads', '4', 'probe.csv'],
    numbersMayDiffer: true },
  // The methods text names the front end that ran; the rest is the batch
  // command's, byte for byte.
  { name: 'the methods text', args: ['--methods', 'm.txt', '--garnet-mn', 'dilute', 'probe.csv'],
    namesFrontEnd: 'm.txt' },
];

// A file of a snapshot with the Node runner's name read as the batch command's.
function asBatch(entries, name) {
  const [kind, bytes, ...rest] = entries[name].split(' ');
  const text = Buffer.from(bytes, 'base64').toString('latin1');
  assert.ok(text.includes('run with pelorix-node.'), `${name} names the Node runner`);
  const batchText = text.replace('run with pelorix-node.', 'run with pelorix-batch.');
  return { ...entries, [name]: [kind, Buffer.from(batchText, 'latin1').toString('base64'), ...rest].join(' ') };
}

// The results table's numbers in their last digits: the module's logarithm
// is correctly rounded, the x87 one is not.
function withoutNumbers(entries) {
  const out = {};
  for (const [name, what] of Object.entries(entries)) {
    out[name] = name.endsWith('.csv') ? what.replace(/^file \S+/, 'file') : what;
  }
  return out;
}

for (const c of refusals.concat(runs)) {
  const refusal = refusals.includes(c);
  test(`${c.name}: ${c.args.join(' ')}`, () => {
    const dirs = { batch: makeFolder(c.setup), node: makeFolder(c.setup) };
    try {
      const before = snapshot(dirs.node);
      const got = { batch: run('batch', dirs.batch, c.args, 0, c.beside),
                    node: run('node', dirs.node, c.args, 0, c.beside) };
      assert.equal(got.node.signal, null, got.node.stderr);
      assert.equal(got.node.status, got.batch.status, got.node.stderr);
      assert.equal(got.node.stderr, got.batch.stderr);
      assert.equal(got.node.stdout, got.batch.stdout);
      const after = { batch: snapshot(dirs.batch), node: snapshot(dirs.node) };
      if (refusal) {
        assert.equal(got.node.status, 2);
        assert.deepEqual(after.node, before, 'nothing written');
      } else if (c.numbersMayDiffer) {
        assert.deepEqual(withoutNumbers(after.node), withoutNumbers(after.batch));
      } else if (c.namesFrontEnd) {
        assert.deepEqual(asBatch(after.node, c.namesFrontEnd), after.batch);
      } else {
        assert.deepEqual(after.node, after.batch);
      }
    } finally {
      for (const d of Object.values(dirs)) fs.rmSync(d, { recursive: true, force: true });
    }
  });
}

test('a report over the file-size limit keeps the previous one, and says so', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-node-'));
  try {
    // 1,500 analyses: a report of about 2 MB, against a limit of 500 KB.
    fs.writeFileSync(path.join(dir, 'big.txt'), execFileSync(
        '/usr/bin/python3', [path.join(root, 'scripts', 'gen_analyses.py'), '1500']));
    fs.writeFileSync(path.join(dir, 'old.txt'), amphibolite);
    // The previous report: Pelorix's own, so replaced without --force.
    execFileSync(batch, ['--quiet', '-o', 'big_o.txt', 'old.txt'], { cwd: dir });
    const before = snapshot(dir);
    const node = run('node', dir, ['--quiet', 'big.txt'], 500);
    const expected = run('batch', dir, ['--quiet', 'big.txt'], 500);
    assert.equal(node.signal, null);
    assert.equal(node.status, 1);
    // The failure in its line (then, as the batch command says it, that no
    // output of the run was replaced).
    assert.equal(node.stderr.split('\n')[0],
                 '@NAME@: big_o.txt: File too large (code 27): big_o.txt keeps its previous contents');
    assert.equal(node.stderr, expected.stderr);
    assert.deepEqual(snapshot(dir), before, 'the previous report byte for byte, no temporary left');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
