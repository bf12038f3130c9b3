// The page's tables against the batch command's: RFC 4180 rows, and the
// extent within which they agree (README: the module's logarithm is
// correctly rounded where the x87 one is not, which a table's 17 digits can
// show, and the numerical Jacobian magnifies in the sds).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// RFC 4180 rows.
function parseCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; }
    else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') ++i;
      row.push(field); rows.push(row); row = []; field = '';
    } else field += c;
  }
  if (field !== '' || row.length) { row.push(field); rows.push(row); }
  return rows;
}

// The relative difference a number of the page's tables may show.
const kTableExtent = 1e-11;

// The same header, the same text fields, and numbers equal to kTableExtent
// relative (at most 2.1e-12 over 100,000 generated analyses). what names the
// table in a failure.
function assertTablesAgree(browserTable, batchTable, what = 'table') {
  const a = parseCsv(browserTable.toString('utf8'));
  const b = parseCsv(batchTable.toString('utf8'));
  assert.deepEqual(a[0], b[0], `the header of the ${what}`);
  assert.equal(a.length, b.length, `the number of rows of the ${what}`);
  let exact = 0, close = 0;
  for (let r = 1; r < a.length; ++r) {
    assert.equal(a[r].length, b[r].length, `the fields of row ${r} of the ${what}`);
    for (let c = 0; c < a[r].length; ++c) {
      const x = a[r][c], y = b[r][c];
      if (x === y) { ++exact; continue; }
      const u = Number(x), v = Number(y);
      assert.ok(x !== '' && y !== '' && Number.isFinite(u) && Number.isFinite(v),
                `${what} row ${r} column ${a[0][c]}: "${x}" against "${y}"`);
      assert.ok(Math.abs(u - v) <= kTableExtent * Math.max(Math.abs(u), Math.abs(v)),
                `${what} row ${r} column ${a[0][c]}: ${x} against ${y}`);
      ++close;
    }
  }
  return { exact, close };
}

// The batch command's results table of an input with the options args
// (["--cross-check"]), as rows of fields named by its header.
function batchTableRows(batch, input, args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelorix-batch-'));
  try {
    execFileSync(batch, ['--quiet', ...args, '-o', path.join(dir, 'report.txt'),
                         '--csv', path.join(dir, 'table.csv'), input]);
    const [header, ...rows] = parseCsv(fs.readFileSync(path.join(dir, 'table.csv'), 'utf8'));
    return rows.map((r) => Object.fromEntries(header.map((name, i) => [name, r[i]])));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { parseCsv, assertTablesAgree, kTableExtent, batchTableRows };
