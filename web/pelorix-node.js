#!/usr/bin/env node
// The page's module run from the command line, as pelorix-batch runs one
// input: for checking the browser build against the batch command.
//
//   node pelorix-node.js INPUT REPORT
//   node pelorix-node.js [-o REPORT] [--csv TABLE] [--format text|table]
//        [--pairing mean|all|row] [--garnet-ferric none|charge-balance]
//        [--garnet-mn exclude|dilute] [--garnet-spots auto|all|rim|core]
//        [--plagioclase-spots all|matrix|inclusion] [--comment-pattern REGEX]
//        INPUT
//
// The input is copied into the module's file system under the same path
// (relative to the same working folder), so that messages name it as the
// batch command does; the report and the table are copied out after the run.
// Messages go to standard error as pelorix-batch words them, prefixed
// "pelorix-node: "; the exit status is 0 when the run went well, 1 when it
// failed and 2 on bad usage. Unlike pelorix-batch it runs one input and does
// not check its outputs before writing.
'use strict';

const fs = require('fs');
const path = require('path');

const program = 'pelorix-node';

function usage(what) {
  process.stderr.write(`${program}: ${what}\n` +
    `usage: ${program} INPUT REPORT\n` +
    `       ${program} [-o REPORT] [--csv TABLE] [--format text|table] ` +
    `[--pairing mean|all|row] [--garnet-ferric none|charge-balance]\n` +
    `       [--garnet-mn exclude|dilute] [--garnet-spots auto|all|rim|core]\n` +
    `       [--plagioclase-spots all|matrix|inclusion] [--comment-pattern REGEX] INPUT\n`);
  process.exit(2);
}

function parseArguments(args) {
  const request = { format: 'auto', pairing: '', garnetFerric: 'none' };
  const choices = {
    '--format': ['format', ['text', 'table']],
    '--pairing': ['pairing', ['mean', 'all', 'row']],
    '--garnet-ferric': ['garnetFerric', ['none', 'charge-balance']],
    '--garnet-mn': ['garnetMn', ['exclude', 'dilute']],
    '--garnet-spots': ['garnetSpots', ['auto', 'all', 'rim', 'core']],
    '--plagioclase-spots': ['plagioclaseSpots', ['all', 'matrix', 'inclusion']],
    '--comment-pattern': ['commentPattern', null],
  };
  const positional = [];
  for (let i = 0; i < args.length; ++i) {
    const a = args[i];
    if (a === '-o' || a === '--csv' || a in choices) {
      if (i + 1 >= args.length) usage(`${a} needs a value`);
      const value = args[++i];
      if (a === '-o') request.report = value;
      else if (a === '--csv') request.table = value;
      else if (choices[a][1] && !choices[a][1].includes(value)) usage(`${a}: unknown value "${value}"`);
      else request[choices[a][0]] = value;
    } else if (a.startsWith('-') && a.length > 1) {
      usage(`unknown option ${a}`);
    } else {
      positional.push(a);
    }
  }
  if (positional.length === 2 && request.report === undefined) {
    request.report = positional.pop();
  }
  if (positional.length !== 1) usage('one input is needed');
  request.input = positional[0];
  if (request.report === undefined) {
    // pelorix-batch's name for the report: rock.txt gives rock_o.txt.
    const parsed = path.parse(request.input);
    request.report = path.join(parsed.dir, parsed.name + '_o.txt');
  }
  return request;
}

// The folders of a path inside the module's file system.
function makeFolders(FS, file) {
  const dir = path.posix.dirname(file);
  let built = '';
  for (const part of dir.split('/')) {
    if (part === '') continue;
    built += '/' + part;
    try {
      FS.mkdir(built);
    } catch (e) {
      // there already
    }
  }
}

function copyOut(FS, inside, outside) {
  let data;
  try {
    data = FS.readFile(inside);
  } catch (e) {
    return;  // not written
  }
  fs.writeFileSync(outside, data);
}

async function main() {
  const request = parseArguments(process.argv.slice(2));
  const here = __dirname;
  const createPelorix = require(path.join(here, 'pelorix.js'));
  // The module's binary handed over directly: Emscripten's loader would
  // fetch() it under Node 20.
  const module = await createPelorix({
    wasmBinary: fs.readFileSync(path.join(here, 'pelorix.wasm')),
    print: (text) => process.stdout.write(text + '\n'),
    printErr: (text) => process.stderr.write(text + '\n'),
  });
  const FS = module.FS;

  // The same working folder inside as outside.
  const cwd = process.cwd();
  makeFolders(FS, path.posix.join(cwd, 'x'));
  FS.chdir(cwd);
  const inside = (p) => path.posix.resolve(cwd, p);
  if (fs.existsSync(request.input) && fs.statSync(request.input).isFile()) {
    makeFolders(FS, inside(request.input));
    FS.writeFile(inside(request.input), fs.readFileSync(request.input));
  }
  makeFolders(FS, inside(request.report));
  if (request.table) makeFolders(FS, inside(request.table));

  const session = new module.Session();
  const outcome = session.run(request, undefined);
  for (const m of outcome.messages) {
    process.stderr.write(Buffer.concat([Buffer.from(`${program}: `), m.batch, Buffer.from('\n')]));
  }
  copyOut(FS, inside(request.report), request.report);
  if (request.table) copyOut(FS, inside(request.table), request.table);
  session.delete();
  process.exitCode = outcome.ok ? 0 : 1;
}

main().catch((e) => {
  process.stderr.write(`${program}: ${e && e.stack ? e.stack : e}\n`);
  process.exit(1);
});
