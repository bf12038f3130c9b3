// The P–T diagram on a canvas: temperature (°C) across, pressure (kbar) up.
// Every number drawn comes from the module's plot model (curves, bands,
// ellipses, axes and flags); this file only maps them to pixels, shows the
// values under the pointer, zooms to a dragged rectangle or a pinch, and
// keeps the list of analyses beside it.
//
// "All analyses" may hold a few hundred thousand points: they are painted
// once per view into a bitmap of their own (pixel by pixel), and indexed by
// the 8-pixel cell they fall in, so that the pointer finds its nearest point
// among a few and a redraw copies the bitmap. Their ellipses are drawn a
// slice per frame into a second bitmap, so that the tab never waits for them.
'use strict';

// The lines' colours and dashes come with each analysis' plot (styles, from
// the module's palette, as the window draws them); the samples' here.
const kColours = {
  // The samples' colours: the module's (report/palette.h, as the window's),
  // set when the worker is ready; these until then.
  samples: ['#0072b2', '#bb8100', '#009e73', '#d55e00', '#1c93d7', '#c86ea0', '#000000'],
  warned: '#999999',
  chosen: '#000000',
};

// Bits of "All analyses"' flags (the session's FlagBits).
const kFlagWarned = 1, kFlagExtrapolated = 2, kFlagPoorFit = 4;

const kPickRadius = 8;        // pixels from a point that still pick it
// The legend under the plot: CSS pixels from one row's baseline to the
// next, and from an entry's left to its label (its sample in between).
const kLegendRow = 16, kLegendLabelAt = 24;
const kEllipsesAtOnce = 300;  // more ellipses than this are drawn progressively
const kEllipseFrameBudget = 12;  // ms of ellipses drawn per frame

// A number with d decimals; a value that is not a number as "nan" (and
// "inf", "-inf"), as the results table and the window write it.
function fixed(x, d) {
  if (Number.isFinite(x)) return x.toFixed(d);
  if (Number.isNaN(x)) return 'nan';
  return x > 0 ? 'inf' : '-inf';
}

// As the window writes a value under the pointer: whole degrees, kbar to 0.1.
function degrees(t) { return `${fixed(t, 0)} °C`; }
function kbar(p) { return `${fixed(p, 1)} kbar`; }

// The tick interval for a zoomed range: as the plot model's NiceRange, 1,
// 2, 2.5 or 5 times a power of ten giving at most about ten intervals. The
// ticks are its multiples inside the range (the range itself stays as
// zoomed).
function niceStep(lo, hi) {
  const span = hi - lo;
  if (!(span > 0) || !Number.isFinite(span)) return 0;
  const rough = span / 10;
  const decade = Math.pow(10, Math.floor(Math.log10(rough)));
  for (const factor of [1, 2, 2.5, 5]) {
    if (factor * decade >= rough) return factor * decade;
  }
  return 10 * decade;
}

// The decimals a tick of this interval needs (2.5 needs one more than 2).
function stepDecimals(step) {
  let d = 0;
  while (d < 12 && Math.abs(Math.round(step * 10 ** d) - step * 10 ** d) > 1e-9 * 10 ** d) ++d;
  return d;
}

// "#rrggbb" as a pixel of a Uint32Array over RGBA bytes (little-endian).
function packedColour(hex) {
  const v = parseInt(hex.slice(1), 16);
  return (0xff000000 | ((v & 0xff) << 16) | (v & 0xff00) | ((v >> 16) & 0xff)) >>> 0;
}

// The formula warnings as the window's note says them.
function warningNote(warnings) {
  return `Formula warnings: ${String(warnings).replace(/\s+/g, ' ').trim()} — ` +
         'grid values are unreliable';
}


// The words of an intersection's flag bits (the numbers come with a point's
// own text, from the worker).
function flagWords(bits) {
  const words = [];
  if (bits & kFlagExtrapolated) words.push('extrapolated');
  if (bits & kFlagPoorFit) words.push('fit above its limit');
  return words.join('; ');
}

// The list of analyses beside the diagram: "All analyses" and one row per
// analysis by its label. Only the rows in view exist, so that a run of any
// length lists at once. Arrow keys, Home and End move the choice.
class AnalysisList {
  constructor(element, onChoose) {
    this.element = element;
    this.onChoose = onChoose;
    this.labels = [];
    this.flags = null;
    this.chosen = 0;  // the row: 0 "All analyses", i + 1 analysis i
    this.rowHeight = 22;
    this.spacer = document.createElement('div');
    this.spacer.className = 'list-spacer';
    this.rows = document.createElement('div');
    this.rows.className = 'list-rows';
    element.append(this.spacer, this.rows);
    element.addEventListener('scroll', () => this.render());
    element.addEventListener('click', (e) => {
      const row = e.target.closest('[data-row]');
      if (row) this.choose(Number(row.dataset.row));
    });
    element.addEventListener('keydown', (e) => this.key(e));
    new ResizeObserver(() => this.render()).observe(element);
  }

  // labels: per analysis; flags: their bits (Uint8Array) or null.
  fill(labels, flags) {
    this.labels = labels;
    this.flags = flags;
    this.spacer.style.height = `${(labels.length + 1) * this.rowHeight}px`;
    this.render();
  }

  name(row) {
    if (row === 0) return 'All analyses';
    const label = String(this.labels[row - 1] ?? '').trim();
    return label || `(analysis ${row})`;
  }

  render() {
    const count = this.labels.length + 1;
    const top = this.element.scrollTop;
    const first = Math.max(0, Math.floor(top / this.rowHeight) - 2);
    const last = Math.min(count, Math.ceil((top + this.element.clientHeight) / this.rowHeight) + 2);
    const rows = [];
    for (let row = first; row < last; ++row) {
      const div = document.createElement('div');
      div.className = 'list-row';
      div.dataset.row = String(row);
      div.id = `analysisRow${row}`;
      div.setAttribute('role', 'option');
      div.style.top = `${row * this.rowHeight}px`;
      const bits = row > 0 && this.flags ? this.flags[row - 1] : 0;
      const mark = document.createElement('span');
      mark.className = 'list-mark';
      if (bits & (kFlagExtrapolated | kFlagPoorFit)) {
        mark.classList.add('flagged');
        mark.textContent = '◆';
      }
      div.append(mark, this.name(row));
      if (row === 0) div.classList.add('all');
      if (bits & kFlagWarned) div.classList.add('warned');
      const words = [flagWords(bits), bits & kFlagWarned ? 'formula warned' : '']
          .filter((w) => w).join('; ');
      div.title = words ? `${this.name(row)}\n${words}` : this.name(row);
      if (row === this.chosen) {
        div.classList.add('chosen');
        div.setAttribute('aria-selected', 'true');
      }
      rows.push(div);
    }
    this.rows.replaceChildren(...rows);
    this.element.setAttribute('aria-activedescendant', `analysisRow${this.chosen}`);
  }

  // Shows a row as chosen and in view, without telling anyone.
  select(row) {
    this.chosen = row;
    const y = row * this.rowHeight, h = this.element.clientHeight;
    if (y < this.element.scrollTop) this.element.scrollTop = y;
    else if (y + this.rowHeight > this.element.scrollTop + h) {
      this.element.scrollTop = y + this.rowHeight - h;
    }
    this.render();
  }

  choose(row) {
    this.select(row);
    this.onChoose(row - 1);
  }

  key(e) {
    const count = this.labels.length + 1;
    const page = Math.max(1, Math.floor(this.element.clientHeight / this.rowHeight) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    let row;
    if (e.key in moves) row = this.chosen + moves[e.key];
    else if (e.key === 'Home') row = 0;
    else if (e.key === 'End') row = count - 1;
    else return;
    e.preventDefault();
    this.choose(Math.max(0, Math.min(count - 1, row)));
  }
}

class Diagram {
  // hooks: {pointText(index): a promise of the worker's text of a point,
  // marked(index): a point of "All analyses" was clicked or tapped}.
  constructor(canvas, tooltip, note, hooks = {}) {
    this.canvas = canvas;
    this.tooltip = tooltip;
    this.note = note;
    this.hooks = hooks;
    this.one = null;   // the plot of one analysis
    this.crossChecks = null;  // the cross-checks drawn with it, or null
    this.all = null;   // every intersection
    this.axes = null;  // the model's axes
    this.view = null;  // the zoomed range, or null
    this.drag = null;
    this.pinch = null;
    this.pointers = new Map();  // the pointers down: id → {x, y}
    this.marked = -1;  // the point of "All analyses" chosen
    this.layers = null;  // the bitmaps of "All analyses" for one view
    this.frame = null;   // the pixel mapping of the last draw
    this.ticksDrawn = { t: [], p: [] };
    this.hovered = -1;
    this.allNote = '';
    canvas.addEventListener('pointerdown', (e) => this.pointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.pointerUp(e));
    canvas.addEventListener('pointercancel', (e) => this.pointerUp(e, true));
    canvas.addEventListener('pointerleave', (e) => {
      if (e.pointerType === 'mouse' && !this.drag) this.hideTooltip();
    });
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  // plot: the analysis' curves; crossChecks: the cross-check calibrations
  // drawn beside them (the worker's crossChecks), or null for none.
  showAnalysis(plot, crossChecks = null) {
    this.one = plot;
    this.crossChecks = crossChecks;
    // On a phone the canvas grows by about the legend's rows (style.css).
    this.canvas.classList.toggle('cross-checks', !!crossChecks);
    this.all = null;
    this.layers = null;
    this.axes = crossChecks ? crossChecks.axes : plot.axes;
    this.view = null;
    this.hovered = -1;
    this.hideTooltip();
    const lines = [];
    lines.push(`${plot.label}`);
    if (plot.hasPoint) {
      lines.push(`Intersection ${fixed(plot.t, 0)} ± ${fixed(2 * plot.sdT, 0)} °C, ` +
                 `${fixed(plot.p, 2)} ± ${fixed(2 * plot.sdP, 2)} kbar (2 sd), ` +
                 `correlation ${fixed(plot.corr, 2)}`);
    }
    // The window's notes, in its order: warnings, what is masked, the
    // flags, what is left out; then the explanation of an average outside
    // the barometers, which is no warning.
    if (plot.warned) lines.push(warningNote(plot.warnings));
    if (plot.masked.length) lines.push(`Masked in the report, not drawn: ${plot.masked.join(', ')}`);
    if (plot.flagText) lines.push(`Intersection ${plot.flagText}`);
    if (plot.leftOut.length) lines.push(`Not finite, left out: ${plot.leftOut.join(', ')}`);
    const drawn = plot.thermometer.length + plot.average.length + plot.ellipse.length +
        plot.barometers.reduce((n, b) => n + b.length, 0) + (plot.hasPoint ? 1 : 0);
    if (!drawn) lines.push('Nothing to draw');
    if (plot.notes && plot.notes.outsideBarometers) lines.push(plot.notes.outsideBarometers);
    if (crossChecks) lines.push(this.crossCheckNote(crossChecks));
    this.note.textContent = lines.join('\n');
    this.draw();
  }

  // data: {t, p, flags, group, groups, labels, axes, ellipses (four numbers
  // an analysis, or null)}; marked: the point chosen, or -1.
  showAll(data, marked = -1) {
    const same = this.all && this.all.t === data.t;
    this.all = data;
    this.one = null;
    this.crossChecks = null;
    this.canvas.classList.remove('cross-checks');
    this.layers = null;
    this.axes = data.axes;
    if (!same) this.view = null;
    this.marked = marked;
    this.hovered = -1;
    this.hideTooltip();
    const n = data.t.length;
    let finite = 0, warned = 0, flagged = 0;
    const missing = [];
    for (let i = 0; i < n; ++i) {
      if (Number.isFinite(data.t[i]) && Number.isFinite(data.p[i])) {
        ++finite;
      } else if (missing.length < 20) {
        missing.push(String(data.labels[i] ?? '').trim() || `(analysis ${i + 1})`);
      }
      if (data.flags[i] & kFlagWarned) ++warned;
      if (data.flags[i] & (kFlagExtrapolated | kFlagPoorFit)) ++flagged;
    }
    const lines = [`All analyses: ${finite} of ${n} intersections drawn` +
        (warned ? `, ${warned} with formula warnings (hollow, grey)` : '') +
        (data.ellipses ? '; 95 % ellipses' : '')];
    if (finite < n) {
      lines.push(`No finite intersection: ${missing.join('; ')}` +
                 (n - finite > missing.length ? ` and ${n - finite - missing.length} more` : ''));
    }
    if (warned) {
      lines.push(`Formula warnings: ${warned} of the analyses, drawn hollow; their grid values ` +
                 'are masked in the report');
    }
    if (flagged) {
      lines.push('Extrapolated beyond the grid or with a fit above its limit: ' +
                 `${flagged} of the intersections, marked ◆ in the list`);
    }
    if (!data.ellipses && n > kEllipsesAtOnce) {
      lines.push('Ellipses not drawn for so many analyses; tick the box to draw them ' +
                 '(they are drawn a part at a time)');
    }
    this.allNote = lines.join('\n');
    this.note.textContent = this.allNote;
    this.draw();
  }

  // The point of "All analyses" chosen in the list, ringed.
  mark(index) {
    this.marked = index;
    this.draw();
  }

  resetZoom() {
    this.view = null;
    this.hideTooltip();
    this.draw();
  }

  range() {
    if (this.view) return this.view;
    const a = this.axes;
    return { tLo: a.tLo, tHi: a.tHi, pLo: a.pLo, pHi: a.pHi };
  }

  // The plot area and the mapping of values to pixels (CSS pixels), once a
  // draw; the pointer's handlers use the last draw's.
  makeFrame() {
    const w = this.canvas.clientWidth, h = this.canvas.clientHeight;
    const narrow = w < 500;
    const l = { left: narrow ? 48 : 60, right: w - (narrow ? 10 : 20), top: 20,
                bottom: h - 45, w, h };
    // The legend's entries in rows under the axis' title, so that they cover
    // no line: the cross-checks' always; in a figure and on a narrow canvas
    // (a phone), where the corner's legend would take a large part of the
    // plot, every entry.
    const below = !!this.canvas.figure || narrow;
    l.cornerLegend = !below;
    const entries = this.legendBelow(below);
    if (entries.length) {
      l.legend = this.legendLayout(l, entries);
      l.h -= l.legend.height;
      l.bottom -= l.legend.height;
    }
    const r = this.range();
    const sx = (l.right - l.left) / (r.tHi - r.tLo);
    const sy = (l.bottom - l.top) / (r.pHi - r.pLo);
    return { l, r, sx, sy, ox: l.left - r.tLo * sx, oy: l.bottom + r.pLo * sy };
  }

  layout() {
    return (this.frame || this.makeFrame()).l;
  }

  toPixel(t, p) {
    const f = this.frame || this.makeFrame();
    return [f.ox + t * f.sx, f.oy - p * f.sy];
  }

  fromPixel(x, y) {
    const f = this.frame || this.makeFrame();
    return [(x - f.ox) / f.sx, (f.oy - y) / f.sy];
  }

  path(ctx, flat) {
    ctx.beginPath();
    for (let i = 0; i < flat.length; i += 2) {
      const [x, y] = this.toPixel(flat[i], flat[i + 1]);
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
  }

  band(ctx, band, colour) {
    ctx.beginPath();
    const u = band.upper, d = band.lower;
    for (let i = 0; i < u.length; i += 2) {
      const [x, y] = this.toPixel(u[i], u[i + 1]);
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
    for (let i = d.length - 2; i >= 0; i -= 2) {
      const [x, y] = this.toPixel(d[i], d[i + 1]);
      ctx.lineTo(x, y);
    }
    ctx.closePath();
    ctx.fillStyle = colour;
    ctx.fill();
  }

  // The multiples of step in [lo, hi], each computed from its integer (a
  // sum of steps would drift to 657.143…).
  ticks(lo, hi, step) {
    const out = [];
    if (!(step > 0)) return out;
    const first = Math.ceil(lo / step - 1e-9), last = Math.floor(hi / step + 1e-9);
    for (let k = first; k <= last && out.length < 100; ++k) out.push(k === 0 ? 0 : k * step);
    return out;
  }

  draw() {
    const canvas = this.canvas;
    const ratio = this.figureRatio || window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
    // Nothing to draw on a hidden canvas: it draws again when shown.
    if (!this.axes || width === 0 || height === 0) return;
    this.frame = this.makeFrame();
    const r = this.frame.r, l = this.frame.l;

    // Axes and ticks: the model's intervals, or round ones for a zoom.
    ctx.strokeStyle = '#888';
    ctx.fillStyle = '#333';
    ctx.font = '12px sans-serif';
    ctx.lineWidth = 1;
    ctx.strokeRect(l.left, l.top, l.right - l.left, l.bottom - l.top);
    const tStep = this.view ? niceStep(r.tLo, r.tHi) : this.axes.tStep;
    const pStep = this.view ? niceStep(r.pLo, r.pHi) : this.axes.pStep;
    const tDecimals = stepDecimals(tStep), pDecimals = stepDecimals(pStep);
    this.ticksDrawn = { t: [], p: [], tStep, pStep };
    ctx.textAlign = 'center';
    // Every other label when they would crowd a narrow canvas.
    const tTicks = this.ticks(r.tLo, r.tHi, tStep);
    const tEvery = tTicks.length > 1 &&
        (l.right - l.left) / (tTicks.length - 1) < 6 * (tDecimals + 4) ? 2 : 1;
    tTicks.forEach((t, k) => {
      const [x] = this.toPixel(t, r.pLo);
      ctx.beginPath(); ctx.moveTo(x, l.bottom); ctx.lineTo(x, l.bottom + 4); ctx.stroke();
      const text = t.toFixed(tDecimals);
      this.ticksDrawn.t.push(text);
      if (Math.round(t / tStep) % tEvery !== 0) return;
      // A label at the right edge of a narrow canvas ("1000") kept whole.
      const half = ctx.measureText(text).width / 2;
      ctx.fillText(text, Math.min(x, l.w - 1 - half), l.bottom + 16);
    });
    ctx.textAlign = 'right';
    for (const p of this.ticks(r.pLo, r.pHi, pStep)) {
      const [, y] = this.toPixel(r.tLo, p);
      ctx.beginPath(); ctx.moveTo(l.left - 4, y); ctx.lineTo(l.left, y); ctx.stroke();
      const text = p.toFixed(pDecimals);
      this.ticksDrawn.p.push(text);
      ctx.fillText(text, l.left - 6, y + 4);
    }
    ctx.textAlign = 'center';
    ctx.fillText('T (°C)', (l.left + l.right) / 2, l.h - 8);
    ctx.save();
    ctx.translate(14, (l.top + l.bottom) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.fillText('P (kbar)', 0, 0);
    ctx.restore();

    ctx.save();
    ctx.beginPath();
    ctx.rect(l.left, l.top, l.right - l.left, l.bottom - l.top);
    ctx.clip();
    if (this.one) this.drawOne(ctx);
    if (this.all) this.drawAll(ctx, ratio);
    ctx.restore();
    if (this.one) this.drawOneLegend(ctx);
    if (this.all) this.drawAllLegend(ctx);
    this.drawLegendBelow(ctx);
    if (this.drag && this.drag.moved) {
      const d = this.drag;
      ctx.strokeStyle = '#555';
      ctx.setLineDash([4, 3]);
      ctx.strokeRect(Math.min(d.x0, d.x1), Math.min(d.y0, d.y1),
                     Math.abs(d.x1 - d.x0), Math.abs(d.y1 - d.y0));
      ctx.setLineDash([]);
    }
  }

  // The curves of one analysis, as the window draws them: each line with its
  // name, for the value under the pointer.
  curvesOfOne() {
    const c = this.one, s = c.styles;
    const curves = [];
    for (const line of c.thermometer) curves.push({ name: 'Thermometer', line });
    c.barometers.forEach((lines, b) => {
      for (const line of lines) curves.push({ name: c.barometerNames[b], line, style: s.barometers[b] });
    });
    for (const line of c.average) curves.push({ name: 'Average P', line });
    if (c.ellipse.length) curves.push({ name: '95 % ellipse', line: c.ellipse, ellipse: true });
    return curves.concat(this.crossCheckCurves());
  }

  drawOne(ctx) {
    const c = this.one;
    const s = c.styles;
    if (this.crossChecks) this.drawCrossCheckBands(ctx);
    for (const b of c.thermometerBand) this.band(ctx, b, s.thermometer + '26');  // alpha 0x26: 0.15
    for (const b of c.averageBand) this.band(ctx, b, 'rgba(0, 0, 0, 0.10)');
    ctx.lineWidth = 2;
    ctx.strokeStyle = s.thermometer;
    for (const line of c.thermometer) { this.path(ctx, line); ctx.stroke(); }
    c.barometers.forEach((lines, b) => {
      ctx.strokeStyle = s.barometers[b].colour;
      ctx.setLineDash(s.barometers[b].dash.map((d) => d * ctx.lineWidth));
      for (const line of lines) { this.path(ctx, line); ctx.stroke(); }
    });
    ctx.strokeStyle = s.average;
    ctx.setLineDash([6, 4]);
    for (const line of c.average) { this.path(ctx, line); ctx.stroke(); }
    ctx.setLineDash([]);
    if (c.ellipse.length) {
      ctx.strokeStyle = s.point;
      ctx.lineWidth = 1.5;
      this.path(ctx, c.ellipse);
      ctx.stroke();
    }
    if (c.hasPoint) {
      const [x, y] = this.toPixel(c.t, c.p);
      ctx.fillStyle = s.point;
      ctx.beginPath(); ctx.arc(x, y, 5, 0, 2 * Math.PI); ctx.fill();
      if (c.notes && (c.notes.extrapolated || c.notes.poorFit)) {
        // A flagged intersection: a diamond around its point.
        ctx.strokeStyle = kColours.chosen;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.moveTo(x, y - 10); ctx.lineTo(x + 10, y); ctx.lineTo(x, y + 10); ctx.lineTo(x - 10, y);
        ctx.closePath();
        ctx.stroke();
      }
    }
    if (this.crossChecks) this.drawCrossChecks(ctx);
  }

  // The legend of one analysis' own lines: the thermometer, the barometers,
  // the average and the intersection, each a line sample in its style.
  oneEntries() {
    const c = this.one, s = c.styles;
    return [{ text: 'Thermometer ± 2 sd', colour: s.thermometer, kind: 'line', dash: [] }]
        .concat(c.barometerNames.map((n, b) => ({ text: n, colour: s.barometers[b].colour,
                                                  kind: 'line', dash: s.barometers[b].dash })))
        .concat([{ text: 'Average P ± 2 sd', colour: s.average, kind: 'line', dash: [] },
                 { text: 'Intersection, 95 % ellipse', colour: s.point, kind: 'line', dash: [] }]);
  }

  // The entries of the legend under the plot (all: every entry there, else
  // only the cross-checks').
  legendBelow(all) {
    if (this.one) {
      return (all ? this.oneEntries() : []).concat(this.crossChecks ? this.crossCheckEntries() : []);
    }
    if (this.all && all) return this.groupEntries();
    return [];
  }

  // The legend in the plot's top left corner, on a wide canvas of the
  // screen, where it covers little.
  drawOneLegend(ctx) {
    const l = this.frame.l;
    if (!l.cornerLegend) return;
    const entries = this.oneEntries().map((e) => [e.text, e.colour, e.dash]);
    ctx.font = '12px sans-serif';
    ctx.textAlign = 'left';
    entries.forEach(([name, colour, dash], i) => {
      const y = l.top + 14 + 16 * i;
      // Each entry's sample stroke, its line's dashes scaled to show twice
      // in the 14 pixels.
      ctx.strokeStyle = colour;
      ctx.lineWidth = 4;
      ctx.setLineDash(dash.map((d) => d * 1.5));
      ctx.beginPath(); ctx.moveTo(l.left + 10, y - 6); ctx.lineTo(l.left + 24, y - 6); ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = '#333';
      ctx.fillText(name, l.left + 30, y - 3);
    });
  }

  // --- the cross-check calibrations of one analysis -------------------------
  //
  // Each calibration's line (the model's pieces: solid inside its calibrated
  // range, dashed outside it), its ±1 calibration sd as a light band behind
  // everything, its mark where it was evaluated (hollow outside the range)
  // and the garnet-free intersection HblPl94B × HblPl15 as a grey diamond; the
  // legend by key and year in rows under the axis' title.

  // The note's line: how the cross-checks are drawn and each value where it
  // was evaluated, with the verdict (the last line of its mark's text) of
  // those outside their calibrated range, for a reader without a pointer
  // and for the figure.
  crossCheckNote(x) {
    const verdict = (inRange, text) => (inRange ? '' : ` (${text.split('\n').pop()})`);
    const values = x.curves.filter((c) => c.hasPoint).map((c) =>
      `${c.key} ${c.kind === 'barometer' ? kbar(c.p) : degrees(c.t)}` +
      verdict(c.pointInRange, c.text));
    const g = x.garnetFree;
    if (g.has) values.push(`${g.legend} ${degrees(g.t)}, ${kbar(g.p)}${verdict(g.inRange, g.text)}`);
    return 'Cross-checks (lines with ±1 calibration sd bands, dashed outside their calibrated ' +
           `range; marks where evaluated, hollow outside it): ${values.join('; ') || 'no value'}`;
  }

  // The pieces as curves of the pointer's search, each with its calibration.
  crossCheckCurves() {
    const x = this.crossChecks;
    if (!x) return [];
    const curves = [];
    for (const c of x.curves) {
      for (const piece of c.pieces) curves.push({ name: c.legend, line: piece.line, crossCheck: c });
    }
    return curves;
  }

  // The bands' opacity (the palette's, 0–255) as the two hex digits of a
  // "#rrggbbaa" colour.
  crossCheckBandAlpha() {
    return Math.round(this.crossChecks.bandAlpha).toString(16).padStart(2, '0');
  }

  drawCrossCheckBands(ctx) {
    for (const c of this.crossChecks.curves) {
      for (const b of c.bands) this.band(ctx, b, c.colour + this.crossCheckBandAlpha());
    }
  }

  drawCrossChecks(ctx) {
    const x = this.crossChecks;
    ctx.lineWidth = 1.5;
    for (const c of x.curves) {
      ctx.strokeStyle = c.colour;
      for (const piece of c.pieces) {
        ctx.setLineDash(piece.inRange ? [] : x.dash.map((d) => d * ctx.lineWidth));
        this.path(ctx, piece.line);
        ctx.stroke();
      }
    }
    ctx.setLineDash([]);
    for (const c of x.curves) {
      if (!c.hasPoint) continue;
      const [px, py] = this.toPixel(c.t, c.p);
      this.crossCheckMark(ctx, c.kind, px, py, c.colour, c.pointInRange);
    }
    const g = x.garnetFree;
    if (g.has) {
      const [px, py] = this.toPixel(g.t, g.p);
      this.garnetFreeMark(ctx, px, py, g.colour, g.inRange);
    }
  }

  // A thermometer's mark a circle, the barometer's a square: filled in its
  // colour with a white rim, hollow outside its calibrated range.
  crossCheckMark(ctx, kind, x, y, colour, inRange) {
    ctx.beginPath();
    if (kind === 'barometer') ctx.rect(x - 4.5, y - 4.5, 9, 9);
    else ctx.arc(x, y, 5, 0, 2 * Math.PI);
    ctx.fillStyle = inRange ? colour : '#ffffff';
    ctx.fill();
    ctx.strokeStyle = inRange ? '#ffffff' : colour;
    ctx.lineWidth = inRange ? 1 : 2;
    ctx.stroke();
  }

  // The garnet-free intersection a diamond of 7 pixels' half-diagonal, as
  // the window draws it (filled: the flagged intersection's diamond is a
  // ring around its point).
  garnetFreeMark(ctx, x, y, colour, inRange) {
    ctx.beginPath();
    ctx.moveTo(x, y - 7); ctx.lineTo(x + 7, y); ctx.lineTo(x, y + 7); ctx.lineTo(x - 7, y);
    ctx.closePath();
    ctx.fillStyle = inRange ? colour : '#ffffff';
    ctx.fill();
    ctx.strokeStyle = inRange ? '#ffffff' : colour;
    ctx.lineWidth = inRange ? 1 : 1.5;
    ctx.stroke();
  }

  // The legend's entries: each calibration by key and year, the garnet-free
  // mark, then what a dash and a band mean.
  crossCheckEntries() {
    const x = this.crossChecks;
    const entries = x.curves.map((c) => ({ text: c.legend, colour: c.colour, kind: c.kind }));
    if (x.garnetFree.has) {
      entries.push({ text: x.garnetFree.legend, colour: x.garnetFree.colour, kind: 'diamond' });
    }
    entries.push({ text: 'outside calibrated range', colour: '#555555', kind: 'dashed' });
    // The band's sample in the colour of the first calibration with one.
    const banded = x.curves.find((c) => c.bands.length);
    if (banded) entries.push({ text: '±1 calibration sd', colour: banded.colour, kind: 'band' });
    return entries;
  }

  // The legend under the plot laid out left to right, wrapped at the plot's
  // width, a label longer than a row broken at its spaces into lines of its
  // own: each entry's x, first row and lines, and the legend's height in CSS
  // pixels.
  legendLayout(l, entries) {
    if (!this.measurer) this.measurer = document.createElement('canvas').getContext('2d');
    const m = this.measurer;
    m.font = '12px sans-serif';
    const placed = [];
    let x = l.left, row = 0;
    for (const e of entries) {
      const lines = wrapWords(m, e.text, l.right - l.left - kLegendLabelAt);
      const width = kLegendLabelAt + Math.max(...lines.map((t) => m.measureText(t).width));
      if (x > l.left && (lines.length > 1 || x + width > l.right)) { x = l.left; ++row; }
      placed.push({ entry: e, x, row, lines });
      if (lines.length > 1) {
        // The next entry begins on the row after the label's last.
        row += lines.length - 1;
        x = l.right;
      } else {
        x += width + 14;
      }
    }
    return { placed, height: kLegendRow * (row + 1) + 4 };
  }

  // Each entry's sample left of its label: a line of one analysis (its
  // dashes scaled to show in the sample), a cross-check's line, mark, dash
  // or band, a sample's square.
  drawLegendBelow(ctx) {
    const l = this.frame.l, legend = l.legend;
    if (!legend) return;
    ctx.font = '12px sans-serif';
    ctx.textAlign = 'left';
    for (const { entry, x, row, lines } of legend.placed) {
      const y = l.h + 12 + kLegendRow * row;  // the text's baseline
      const mid = y - 4;
      ctx.strokeStyle = entry.colour;
      if (entry.kind === 'diamond') {
        this.garnetFreeMark(ctx, x + 9, mid, entry.colour, true);
      } else if (entry.kind === 'band') {
        ctx.fillStyle = entry.colour + this.crossCheckBandAlpha();
        ctx.fillRect(x, mid - 5, 18, 10);
      } else if (entry.kind === 'square') {
        ctx.fillStyle = entry.colour;
        ctx.fillRect(x + 5, mid - 4, 8, 8);
      } else if (entry.kind === 'line') {
        ctx.lineWidth = 4;
        ctx.setLineDash(entry.dash.map((d) => d * 1.5));
        ctx.beginPath(); ctx.moveTo(x, mid); ctx.lineTo(x + 18, mid); ctx.stroke();
        ctx.setLineDash([]);
      } else {
        ctx.lineWidth = entry.kind === 'dashed' ? 1.5 : 3;
        ctx.setLineDash(entry.kind === 'dashed' ? this.crossChecks.dash.map((d) => d * 1.5) : []);
        ctx.beginPath(); ctx.moveTo(x, mid); ctx.lineTo(x + 18, mid); ctx.stroke();
        ctx.setLineDash([]);
      }
      ctx.fillStyle = '#333';
      lines.forEach((text, k) => ctx.fillText(text, x + kLegendLabelAt, y + kLegendRow * k));
    }
  }

  // A mark under the pointer (within kPickRadius): its text from the model,
  // value ± sd, where it was evaluated and the verdict.
  crossCheckMarkAt(px, py) {
    const x = this.crossChecks;
    if (!x) return '';
    const reach = kPickRadius * kPickRadius;
    const near = (t, p) => {
      const [mx, my] = this.toPixel(t, p);
      return (mx - px) ** 2 + (my - py) ** 2 <= reach;
    };
    if (x.garnetFree.has && near(x.garnetFree.t, x.garnetFree.p)) return x.garnetFree.text;
    for (const c of x.curves) {
      if (c.hasPoint && near(c.t, c.p)) return c.text;
    }
    return '';
  }

  // A cross-check line under the pointer: its value at the point found at
  // once, the model's words (the value there and its verdict) once the
  // worker gave them.
  crossCheckLineText(found, at) {
    const c = found.crossCheck;
    const text = `${c.legend}\n${degrees(at[0])}, ${kbar(at[1])}`;
    if (this.hooks.crossCheckText) {
      const asked = { key: c.key, t: at[0], p: at[1] };
      this.lineAsked = asked;
      this.hooks.crossCheckText(c.key, at[0], at[1]).then((words) => {
        if (this.lineAsked !== asked || this.tooltip.hidden || !words) return;
        this.showTooltip(words, this.tooltipAt.x, this.tooltipAt.y);
      });
    }
    return text;
  }

  // The bitmaps of "All analyses" for the present view and size: rebuilt
  // when either changes, copied otherwise.
  layersFor(ratio) {
    const f = this.frame, r = f.r;
    const key = [this.canvas.width, this.canvas.height, ratio, r.tLo, r.tHi, r.pLo, r.pHi,
                 f.l.left, f.l.top].join(' ');
    if (this.layers && this.layers.key === key && this.layers.data === this.all) return this.layers;
    if (this.layers && this.layers.ellipseTimer) cancelAnimationFrame(this.layers.ellipseTimer);
    const started = performance.now();
    this.layers = { key, data: this.all, points: this.paintPoints(ratio), ellipses: null,
                    ellipsesDrawn: 0 };
    if (this.all.ellipses) this.startEllipses(ratio);
    this.layers.paintMs = performance.now() - started;
    return this.layers;
  }

  // The points painted into a bitmap of the canvas' size, and the cells of
  // kPickRadius pixels each visible point falls in (a counting sort: cell
  // k's points are index[start[k] .. start[k + 1]]).
  paintPoints(ratio) {
    const d = this.all, f = this.frame, l = f.l;
    const n = d.t.length;
    const W = this.canvas.width, H = this.canvas.height;
    const image = new ImageData(W, H);
    const pixels = new Uint32Array(image.data.buffer);
    const colours = kColours.samples.map(packedColour);
    const grey = packedColour(kColours.warned);
    // Squares of 6 (or, beyond 10,000 points, 3) CSS pixels; hollow when the
    // formula warned.
    const side = Math.max(2, Math.round((n > 10000 ? 3 : 6) * ratio));
    const half = side / 2;
    const cols = Math.ceil(l.w / kPickRadius) + 1, rows = Math.ceil(l.h / kPickRadius) + 1;
    const cellOf = new Int32Array(n).fill(-1);
    const start = new Int32Array(cols * rows + 1);
    const x0 = l.left * ratio, x1 = l.right * ratio, y0 = l.top * ratio, y1 = l.bottom * ratio;
    for (let i = 0; i < n; ++i) {
      const x = f.ox + d.t[i] * f.sx, y = f.oy - d.p[i] * f.sy;
      if (!(x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)) continue;
      const cell = Math.floor(y / kPickRadius) * cols + Math.floor(x / kPickRadius);
      cellOf[i] = cell;
      ++start[cell + 1];
      const hollow = d.flags[i] & kFlagWarned;
      const colour = hollow ? grey : colours[d.group.length ? d.group[i] % colours.length : 0];
      const px = Math.round(x * ratio - half), py = Math.round(y * ratio - half);
      const xa = Math.max(px, x0 | 0), xb = Math.min(px + side, Math.ceil(x1));
      const ya = Math.max(py, y0 | 0), yb = Math.min(py + side, Math.ceil(y1));
      for (let yy = ya; yy < yb; ++yy) {
        const row = yy * W;
        const edgeRow = yy === py || yy === py + side - 1;
        for (let xx = xa; xx < xb; ++xx) {
          if (hollow && !edgeRow && xx !== px && xx !== px + side - 1) continue;
          pixels[row + xx] = colour;
        }
      }
    }
    for (let k = 0; k < cols * rows; ++k) start[k + 1] += start[k];
    const fill = start.slice(0, cols * rows);
    const index = new Int32Array(start[cols * rows]);
    for (let i = 0; i < n; ++i) if (cellOf[i] >= 0) index[fill[cellOf[i]]++] = i;
    this.grid = { cols, rows, start, index };
    const bitmap = document.createElement('canvas');
    bitmap.width = W;
    bitmap.height = H;
    bitmap.getContext('2d').putImageData(image, 0, 0);
    return bitmap;
  }

  // The ellipses into a bitmap of their own, a slice each frame within
  // kEllipseFrameBudget (all at once up to kEllipsesAtOnce); each ellipse is
  // the unit circle under its half-axes' map, stroked after the map is undone
  // so that its line keeps its width.
  startEllipses(ratio) {
    const layers = this.layers, d = this.all, f = this.frame;
    const bitmap = document.createElement('canvas');
    bitmap.width = this.canvas.width;
    bitmap.height = this.canvas.height;
    layers.ellipses = bitmap;
    const ctx = bitmap.getContext('2d');
    ctx.lineWidth = 1;
    const n = d.t.length;
    const slice = (from, to) => this.strokeEllipses(ctx, ratio, false, d, f, from, to);
    if (n <= kEllipsesAtOnce) {
      slice(0, n);
      layers.ellipsesDrawn = n;
      return;
    }
    const step = () => {
      if (this.layers !== layers) return;
      const end = performance.now() + kEllipseFrameBudget;
      let at = layers.ellipsesDrawn;
      while (at < n && performance.now() < end) {
        const to = Math.min(n, at + 100);
        slice(at, to);
        // The canvas draws what it was told only when its bitmap is read:
        // one pixel read makes the budget count the drawing itself.
        ctx.getImageData(0, 0, 1, 1);
        at = to;
      }
      layers.ellipsesDrawn = at;
      this.note.textContent = at < n
        ? `${this.allNote}\n95 % ellipses: ${at.toLocaleString('en')} of ${n.toLocaleString('en')} drawn…`
        : this.allNote;
      this.draw();
      layers.ellipseTimer = at < n ? requestAnimationFrame(step) : 0;
    };
    layers.ellipseTimer = requestAnimationFrame(step);
  }

  drawAll(ctx, ratio) {
    const layers = this.layersFor(ratio);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (layers.ellipses) ctx.drawImage(layers.ellipses, 0, 0);
    ctx.drawImage(layers.points, 0, 0);
    ctx.restore();
    const d = this.all;
    for (const [i, colour, radius] of [[this.hovered, '#555', 6], [this.marked, kColours.chosen, 8]]) {
      if (i < 0 || i >= d.t.length || !Number.isFinite(d.t[i]) || !Number.isFinite(d.p[i])) continue;
      const [x, y] = this.toPixel(d.t[i], d.p[i]);
      ctx.strokeStyle = colour;
      ctx.lineWidth = 2;
      ctx.beginPath(); ctx.arc(x, y, radius, 0, 2 * Math.PI); ctx.stroke();
    }
  }

  // The samples' entries of "All analyses": a square of each sample's
  // colour.
  groupEntries() {
    return this.all.groups.map((name, g) => ({
      text: name, colour: kColours.samples[g % kColours.samples.length], kind: 'square' }));
  }

  drawAllLegend(ctx) {
    const d = this.all;
    const l = this.frame.l;
    if (!d.groups.length || !l.cornerLegend) return;
    ctx.font = '12px sans-serif';
    ctx.textAlign = 'left';
    d.groups.forEach((name, g) => {
      const y = l.top + 14 + 16 * g;
      ctx.fillStyle = kColours.samples[g % kColours.samples.length];
      ctx.fillRect(l.left + 10, y - 10, 8, 8);
      ctx.fillStyle = '#333';
      ctx.fillText(name, l.left + 24, y - 2);
    });
  }

  // --- the pointer: hover, a drag or pinch to zoom, a click or tap --------

  pointerDown(e) {
    this.canvas.setPointerCapture(e.pointerId);
    this.pointers.set(e.pointerId, { x: e.offsetX, y: e.offsetY });
    this.hideTooltip();
    if (this.pointers.size === 2) {
      // A pinch replaces the drag begun by its first finger.
      this.drag = null;
      const [a, b] = [...this.pointers.values()];
      this.pinch = { a, b, view: this.range(),
                     at: this.fromPixel((a.x + b.x) / 2, (a.y + b.y) / 2),
                     dx: Math.abs(a.x - b.x), dy: Math.abs(a.y - b.y) };
      this.draw();
    } else if (this.pointers.size === 1) {
      this.drag = { x0: e.offsetX, y0: e.offsetY, x1: e.offsetX, y1: e.offsetY, moved: false,
                    touch: e.pointerType !== 'mouse' };
    }
  }

  pointerMove(e) {
    if (this.pointers.has(e.pointerId)) this.pointers.set(e.pointerId, { x: e.offsetX, y: e.offsetY });
    if (this.pinch && this.pointers.size === 2) {
      this.movePinch();
      return;
    }
    if (this.drag) {
      this.drag.x1 = e.offsetX;
      this.drag.y1 = e.offsetY;
      this.drag.moved = this.drag.moved ||
          Math.hypot(this.drag.x1 - this.drag.x0, this.drag.y1 - this.drag.y0) > 5;
      if (this.drag.moved) this.draw();
      return;
    }
    if (e.pointerType === 'mouse') this.hover(e.offsetX, e.offsetY);
  }

  // The view scaled by the fingers' spread along each axis (by the larger
  // when they lie close to one line), the value first under their middle
  // kept under it.
  movePinch() {
    const p = this.pinch;
    const [a, b] = [...this.pointers.values()];
    const dx = Math.abs(a.x - b.x), dy = Math.abs(a.y - b.y);
    const spread = Math.hypot(dx, dy) / Math.max(1, Math.hypot(p.dx, p.dy));
    const sx = p.dx > 30 && dx > 30 ? dx / p.dx : spread;
    const sy = p.dy > 30 && dy > 30 ? dy / p.dy : spread;
    if (!(sx > 0 && sy > 0)) return;
    const v = p.view, l = this.frame.l;
    const tSpan = (v.tHi - v.tLo) / sx, pSpan = (v.pHi - v.pLo) / sy;
    const mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const fx = (mx - l.left) / (l.right - l.left), fy = (l.bottom - my) / (l.bottom - l.top);
    this.view = { tLo: p.at[0] - fx * tSpan, tHi: p.at[0] + (1 - fx) * tSpan,
                  pLo: p.at[1] - fy * pSpan, pHi: p.at[1] + (1 - fy) * pSpan };
    this.draw();
  }

  pointerUp(e, cancelled = false) {
    this.pointers.delete(e.pointerId);
    if (this.pinch) {
      if (this.pointers.size === 0) this.pinch = null;
      return;
    }
    const d = this.drag;
    this.drag = null;
    if (!d || cancelled) { this.draw(); return; }
    d.x1 = e.offsetX;
    d.y1 = e.offsetY;
    if (d.moved && Math.abs(d.x1 - d.x0) > 5 && Math.abs(d.y1 - d.y0) > 5) {
      const [t0, p0] = this.fromPixel(Math.min(d.x0, d.x1), Math.max(d.y0, d.y1));
      const [t1, p1] = this.fromPixel(Math.max(d.x0, d.x1), Math.min(d.y0, d.y1));
      this.view = { tLo: t0, tHi: t1, pLo: p0, pHi: p1 };
      this.hideTooltip();
      this.draw();
      return;
    }
    this.draw();
    if (d.moved) return;
    // A click or a tap: the values there, and in "All analyses" the point
    // chosen.
    if (this.all) {
      const i = this.nearest(e.offsetX, e.offsetY);
      if (i >= 0) {
        this.marked = i;
        this.draw();
        if (this.hooks.marked) this.hooks.marked(i);
      }
    }
    this.hover(e.offsetX, e.offsetY);
  }

  hideTooltip() {
    this.tooltip.hidden = true;
    this.pointText = null;
    this.lineAsked = null;
    if (this.hovered >= 0) {
      this.hovered = -1;
      if (this.all) this.draw();
    }
  }

  // The values under the pointer: a point of "All analyses", the
  // intersection or a line of one analysis, else the pointer's place.
  hover(x, y) {
    if (!this.axes || !this.frame) return;
    const l = this.frame.l;
    if (x < l.left || x > l.right || y < l.top || y > l.bottom) {
      this.hideTooltip();
      return;
    }
    const [t, p] = this.fromPixel(x, y);
    let text = `T ${fixed(t, 0)} °C, P ${fixed(p, 2)} kbar`;
    this.lineAsked = null;
    if (this.one) {
      text = this.oneText(x, y) || text;
    }
    if (this.all) {
      const i = this.nearest(x, y);
      if (i !== this.hovered) {
        this.hovered = i;
        this.draw();
      }
      if (i >= 0) {
        text = this.allPointText(i);
        this.askPointText(i);
      }
    }
    this.showTooltip(text, x, y);
  }

  // The text of one analysis under the pointer: its intersection, or the
  // nearest point of a line within kPickRadius (on a segment, the nearer of
  // its ends), as the window says it.
  oneText(px, py) {
    const c = this.one;
    const reach = kPickRadius * kPickRadius;
    const mark = this.crossCheckMarkAt(px, py);
    if (mark) return mark;
    if (c.hasPoint) {
      const [x, y] = this.toPixel(c.t, c.p);
      if ((x - px) ** 2 + (y - py) ** 2 <= reach) {
        let text = `${c.label}\nIntersection ${degrees(c.t)}, ${kbar(c.p)}`;
        if (c.flagText) text += `\n${c.flagText}`;
        if (c.warned) text += `\n${warningNote(c.warnings)}`;
        return text;
      }
    }
    let best = reach, found = null, value = null;
    for (const curve of this.curvesOfOne()) {
      const line = curve.line;
      let qx = 0, qy = 0;
      for (let i = 0; i < line.length; i += 2) {
        const [x, y] = this.toPixel(line[i], line[i + 1]);
        let distance = (x - px) ** 2 + (y - py) ** 2;
        let v = i;
        if (i > 0) {
          const dx = x - qx, dy = y - qy, length = dx * dx + dy * dy;
          const s = length > 0 ? Math.min(1, Math.max(0, ((px - qx) * dx + (py - qy) * dy) / length)) : 0;
          const toSegment = (qx + s * dx - px) ** 2 + (qy + s * dy - py) ** 2;
          if (toSegment < distance) {
            distance = toSegment;
            v = s < 0.5 ? i - 2 : i;
          }
        }
        if (distance <= best) {
          best = distance;
          found = curve;
          value = [line[v], line[v + 1]];
        }
        qx = x;
        qy = y;
      }
    }
    if (!found) return '';
    if (found.crossCheck) return this.crossCheckLineText(found, value);
    if (found.ellipse) {
      return `95 % ellipse of the intersection\nsd T ${fixed(c.sdT, 0)} °C, ` +
             `sd P ${fixed(c.sdP, 2)} kbar`;
    }
    return `${found.name}\n${degrees(value[0])}, ${kbar(value[1])}`;
  }

  // A point's text: its own from the worker once it came, else what the
  // flag bits say.
  allPointText(i) {
    const d = this.all;
    const known = this.pointText && this.pointText.index === i ? this.pointText : null;
    const label = String(d.labels[i] ?? '').trim() || `(analysis ${i + 1})`;
    let text = `${label}\n${degrees(d.t[i])}, ${kbar(d.p[i])}`;
    const flags = known ? known.flagText : flagWords(d.flags[i]);
    if (flags) text += `\n${flags}`;
    if (d.flags[i] & kFlagWarned) {
      text += `\n${known ? warningNote(known.warnings) : 'Formula warnings — grid values are unreliable'}`;
    }
    if (known && known.notes && known.notes.outsideBarometers) {
      text += '\nAverage P at 600 °C outside the three barometers';
    }
    return text;
  }

  askPointText(i) {
    if (!this.hooks.pointText || (this.pointText && this.pointText.index === i)) return;
    this.pointText = { index: i, pending: true };
    this.hooks.pointText(i).then((point) => {
      if (!this.pointText || this.pointText.index !== i || this.tooltip.hidden) return;
      this.pointText = Object.assign({ index: i }, point);
      this.showTooltip(this.allPointText(i), this.tooltipAt.x, this.tooltipAt.y);
    });
  }

  // The tooltip beside the pointer, turned to its other side where it would
  // leave the canvas; a line wider than the canvas (a phone's) wraps at its
  // spaces.
  showTooltip(text, x, y) {
    const tip = this.tooltip;
    const cw = this.canvas.clientWidth, ch = this.canvas.clientHeight;
    tip.textContent = text;
    tip.style.maxWidth = `${cw}px`;
    // Measured at the left edge: an absolute box's width shrinks to what its
    // old place leaves of the canvas.
    tip.style.left = '0px';
    tip.hidden = false;
    this.tooltipAt = { x, y };
    const w = tip.offsetWidth, h = tip.offsetHeight;
    let left = x + 14, top = y + 10;
    if (left + w > cw) left = x - 14 - w;
    if (top + h > ch) top = y - 10 - h;
    tip.style.left = `${Math.max(0, Math.min(left, cw - w))}px`;
    tip.style.top = `${Math.max(0, Math.min(top, ch - h))}px`;
  }

  // The point of "All analyses" nearest to a pixel within kPickRadius, from
  // the cells around it; -1 for none.
  nearest(px, py) {
    const d = this.all, g = this.grid, f = this.frame;
    if (!d || !g || !f) return -1;
    let best = -1, bestDistance = kPickRadius * kPickRadius;
    const cx = Math.floor(px / kPickRadius), cy = Math.floor(py / kPickRadius);
    for (let y = Math.max(0, cy - 1); y <= Math.min(g.rows - 1, cy + 1); ++y) {
      for (let x = Math.max(0, cx - 1); x <= Math.min(g.cols - 1, cx + 1); ++x) {
        const cell = y * g.cols + x;
        for (let k = g.start[cell]; k < g.start[cell + 1]; ++k) {
          const i = g.index[k];
          const dx = f.ox + d.t[i] * f.sx - px, dy = f.oy - d.p[i] * f.sy - py;
          const distance = dx * dx + dy * dy;
          if (distance < bestDistance) { best = i; bestDistance = distance; }
        }
      }
    }
    return best;
  }

  // --- the figure (figure_export.js) ----------------------------------------

  // The note the figure carries: "All analyses"' whole (its ellipses are all
  // drawn in a figure), else the one shown.
  figureNote() {
    return this.all ? this.allNote : this.note.textContent;
  }

  // The height the legend takes under the plot of a figure drawn on
  // `canvas` (figureCanvas): the figure is that much taller.
  figureExtraHeight(canvas) {
    if (!this.axes) return 0;
    const kept = this.canvas;
    this.canvas = canvas;
    try {
      const legend = this.makeFrame().l.legend;
      return legend ? legend.height : 0;
    } finally {
      this.canvas = kept;
    }
  }

  // What a figure of this view at this size depends on.
  figureKey(size) {
    const r = this.range();
    return [size.width, size.height, size.ratio, r.tLo, r.tHi, r.pLo, r.pHi].join(' ');
  }

  // A PNG's ellipses of "All analyses", drawn into a bitmap a slice at a
  // time (at 300 dpi their lines cover several times the pixels of the
  // screen's), so that the tab never waits for them; progress(drawn, n).
  async prepareFigure(size, vector, progress) {
    if (vector || !this.all || !this.all.ellipses) return null;
    const kept = { canvas: this.canvas, frame: this.frame };
    this.canvas = figureCanvas(null, size);
    const prepared = { data: this.all, key: this.figureKey(size), frame: this.makeFrame(),
                       ellipses: document.createElement('canvas') };
    prepared.ellipses.width = this.canvas.width;
    prepared.ellipses.height = this.canvas.height;
    Object.assign(this, kept);
    const ctx = prepared.ellipses.getContext('2d');
    const n = prepared.data.t.length;
    let end = performance.now() + kEllipseFrameBudget;
    for (let from = 0; from < n; from += 100) {
      this.strokeEllipses(ctx, size.ratio, false, prepared.data, prepared.frame, from,
                          Math.min(n, from + 100));
      // The canvas draws what it was told only when its bitmap is read: one
      // pixel read makes the budget count the drawing itself.
      ctx.getImageData(0, 0, 1, 1);
      if (performance.now() > end) {
        if (progress) progress(Math.min(n, from + 100), n);
        await new Promise((resolve) => setTimeout(resolve, 0));
        end = performance.now() + kEllipseFrameBudget;
      }
    }
    return prepared;
  }

  // Draws the view as it is shown (its zoom, the point chosen; no pointer's
  // ring or rectangle) on ctx at size.width × size.height CSS pixels, on a
  // canvas lent for it; "All analyses"' points and every ellipse (a PNG's
  // from prepareFigure), in SVG one element each. The view's own state is
  // kept.
  drawFigure(ctx, size, vector, prepared = null) {
    const ratio = vector ? 1 : size.ratio;
    const kept = { canvas: this.canvas, frame: this.frame, layers: this.layers, grid: this.grid,
                   ticksDrawn: this.ticksDrawn, hovered: this.hovered, drag: this.drag };
    this.canvas = figureCanvas(ctx, Object.assign({}, size, { ratio }));
    this.figureRatio = ratio;
    this.hovered = -1;
    this.drag = null;
    try {
      if (this.all) {
        this.frame = this.makeFrame();
        let layers;
        if (vector) {
          layers = { points: figureLayer((c) => this.figurePoints(c)),
                     ellipses: this.all.ellipses
                         ? figureLayer((c) => this.strokeEllipses(c, 1, true, this.all, this.frame))
                         : null };
        } else {
          layers = { points: this.paintPoints(ratio), ellipses: null };
          if (this.all.ellipses) {
            if (!prepared || prepared.data !== this.all || prepared.key !== this.figureKey(size)) {
              throw new Error('The diagram changed while its figure was made');
            }
            layers.ellipses = prepared.ellipses;
          }
        }
        this.layersFor = () => layers;
      }
      this.draw();
    } finally {
      delete this.layersFor;
      this.figureRatio = 0;
      Object.assign(this, kept);
    }
  }

  // "All analyses"' points as squares of their own, as paintPoints paints
  // them (CSS pixels: the SVG's units).
  figurePoints(ctx) {
    const d = this.all, f = this.frame, l = f.l;
    const n = d.t.length;
    const side = n > 10000 ? 3 : 6, half = side / 2;
    ctx.lineWidth = 1;
    for (let i = 0; i < n; ++i) {
      const x = f.ox + d.t[i] * f.sx, y = f.oy - d.p[i] * f.sy;
      if (!(x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)) continue;
      if (d.flags[i] & kFlagWarned) {
        ctx.strokeStyle = kColours.warned;
        ctx.strokeRect(x - half + 0.5, y - half + 0.5, side - 1, side - 1);
      } else {
        ctx.fillStyle = kColours.samples[d.group.length ? d.group[i] % kColours.samples.length : 0];
        ctx.fillRect(x - half, y - half, side, side);
      }
    }
  }

  // The ellipses of analyses [from, to) of d in frame f, for the screen's
  // layer and for a figure: a path per colour, or (each, an SVG's element per
  // ellipse) a path per ellipse.
  strokeEllipses(ctx, ratio, each, d, f, from = 0, to = d.t.length) {
    const e = d.ellipses;
    const groups = d.group.length ? kColours.samples.length : 1;
    ctx.lineWidth = 1;
    for (let g = 0; g < groups; ++g) {
      ctx.strokeStyle = groups > 1 ? kColours.samples[g] + '80' : 'rgba(80, 80, 80, 0.35)';
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      for (let i = from; i < to; ++i) {
        if (groups > 1 && d.group[i] % groups !== g) continue;
        const k = 4 * i;
        if (!Number.isFinite(e[k]) || !Number.isFinite(d.t[i]) || !Number.isFinite(d.p[i])) continue;
        if (each) ctx.beginPath();
        ctx.setTransform(ratio * e[k] * f.sx, -ratio * e[k + 1] * f.sy,
                         ratio * e[k + 2] * f.sx, -ratio * e[k + 3] * f.sy,
                         ratio * (f.ox + d.t[i] * f.sx), ratio * (f.oy - d.p[i] * f.sy));
        ctx.moveTo(1, 0);
        ctx.arc(0, 0, 1, 0, 2 * Math.PI);
        if (each) {
          ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
          ctx.stroke();
        }
      }
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      if (!each) ctx.stroke();
    }
  }


}
