// The P–T diagram on a canvas: temperature (°C) across, pressure (kbar) up.
// Every number drawn comes from the module's plot model (curves, bands,
// ellipses, axes and flags); this file only maps them to pixels, shows the
// values under the pointer and zooms to a dragged rectangle.
'use strict';

// The lines' colours and dashes come with each analysis' plot (styles, from
// the module's palette, as the window draws them); the samples' here.
const kColours = {
  // A colour-blind-safe palette of seven for the samples, each at 3.2:1 or
  // more against the page (the set's orange, sky blue, purple and grey
  // darkened to it).
  samples: ['#0072B2', '#BB8100', '#009E73', '#C86EA0', '#1C93D7', '#D55E00', '#8C8C8C'],
};

// A number with d decimals; a value that is not a number as "nan" (and
// "inf", "-inf"), as the results table and the window write it.
function fixed(x, d) {
  if (Number.isFinite(x)) return x.toFixed(d);
  if (Number.isNaN(x)) return 'nan';
  return x > 0 ? 'inf' : '-inf';
}

class Diagram {
  constructor(canvas, tooltip, note) {
    this.canvas = canvas;
    this.tooltip = tooltip;
    this.note = note;
    this.one = null;   // the plot of one analysis
    this.all = null;   // every intersection
    this.axes = null;  // the model's axes
    this.view = null;  // the zoomed range, or null
    this.drag = null;
    canvas.addEventListener('mousemove', (e) => this.hover(e));
    canvas.addEventListener('mouseleave', () => { this.tooltip.hidden = true; });
    canvas.addEventListener('mousedown', (e) => {
      this.drag = { x0: e.offsetX, y0: e.offsetY, x1: e.offsetX, y1: e.offsetY };
    });
    canvas.addEventListener('mouseup', (e) => this.endDrag(e));
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  showAnalysis(plot) {
    this.one = plot;
    this.all = null;
    this.axes = plot.axes;
    this.view = null;
    const lines = [];
    lines.push(`${plot.label}`);
    if (plot.hasPoint) {
      lines.push(`Intersection ${fixed(plot.t, 0)} ± ${fixed(2 * plot.sdT, 0)} °C, ` +
                 `${fixed(plot.p, 2)} ± ${fixed(2 * plot.sdP, 2)} kbar (2 sd), ` +
                 `correlation ${fixed(plot.corr, 2)}`);
    }
    if (plot.flagText) lines.push(`Intersection ${plot.flagText}`);
    if (plot.warned) lines.push(`Warnings:${plot.warnings}; masked: ${plot.masked.join(', ')}`);
    if (plot.leftOut.length) lines.push(`Not drawn: ${plot.leftOut.join(', ')}`);
    this.note.textContent = lines.join('\n');
    this.draw();
  }

  showAll(data) {
    this.all = data;
    this.one = null;
    this.axes = data.axes;
    this.view = null;
    const n = data.t.length;
    let finite = 0, warned = 0;
    for (let i = 0; i < n; ++i) {
      if (Number.isFinite(data.t[i]) && Number.isFinite(data.p[i])) ++finite;
      if (data.flags[i] & 1) ++warned;
    }
    this.note.textContent = `All analyses: ${finite} of ${n} intersections drawn` +
        (warned ? `, ${warned} with formula warnings (hollow, grey)` : '') +
        (data.ellipses.length ? '; 95 % ellipses' : '');
    this.draw();
  }

  resetZoom() {
    this.view = null;
    this.draw();
  }

  range() {
    if (this.view) return this.view;
    const a = this.axes;
    return { tLo: a.tLo, tHi: a.tHi, pLo: a.pLo, pHi: a.pHi };
  }

  layout() {
    const w = this.canvas.clientWidth, h = this.canvas.clientHeight;
    return { left: 60, right: w - 20, top: 20, bottom: h - 45, w, h };
  }

  toPixel(t, p) {
    const r = this.range(), l = this.layout();
    return [l.left + (t - r.tLo) / (r.tHi - r.tLo) * (l.right - l.left),
            l.bottom - (p - r.pLo) / (r.pHi - r.pLo) * (l.bottom - l.top)];
  }

  fromPixel(x, y) {
    const r = this.range(), l = this.layout();
    return [r.tLo + (x - l.left) / (l.right - l.left) * (r.tHi - r.tLo),
            r.pLo + (l.bottom - y) / (l.bottom - l.top) * (r.pHi - r.pLo)];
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

  ticks(lo, hi, step) {
    const out = [];
    if (!(step > 0)) return out;
    for (let v = Math.ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step) {
      out.push(Math.abs(v) < 1e-12 * step ? 0 : v);
    }
    return out;
  }

  draw() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = canvas.clientWidth * ratio;
    canvas.height = canvas.clientHeight * ratio;
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
    if (!this.axes) return;
    const r = this.range(), l = this.layout();

    // Axes and ticks (the model's tick intervals, finer when zoomed).
    ctx.strokeStyle = '#888';
    ctx.fillStyle = '#333';
    ctx.font = '12px sans-serif';
    ctx.lineWidth = 1;
    ctx.strokeRect(l.left, l.top, l.right - l.left, l.bottom - l.top);
    const zoom = this.view ? Math.max(1, Math.round((this.axes.tHi - this.axes.tLo) /
                                                     (r.tHi - r.tLo))) : 1;
    const tStep = this.axes.tStep / zoom;
    const pStep = this.axes.pStep /
        (this.view ? Math.max(1, Math.round((this.axes.pHi - this.axes.pLo) / (r.pHi - r.pLo))) : 1);
    ctx.textAlign = 'center';
    for (const t of this.ticks(r.tLo, r.tHi, tStep)) {
      const [x] = this.toPixel(t, r.pLo);
      ctx.beginPath(); ctx.moveTo(x, l.bottom); ctx.lineTo(x, l.bottom + 4); ctx.stroke();
      ctx.fillText(String(+t.toPrecision(6)), x, l.bottom + 16);
    }
    ctx.textAlign = 'right';
    for (const p of this.ticks(r.pLo, r.pHi, pStep)) {
      const [, y] = this.toPixel(r.tLo, p);
      ctx.beginPath(); ctx.moveTo(l.left - 4, y); ctx.lineTo(l.left, y); ctx.stroke();
      ctx.fillText(String(+p.toPrecision(6)), l.left - 6, y + 4);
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
    if (this.all) this.drawAll(ctx);
    ctx.restore();
    if (this.drag) {
      const d = this.drag;
      ctx.strokeStyle = '#555';
      ctx.setLineDash([4, 3]);
      ctx.strokeRect(Math.min(d.x0, d.x1), Math.min(d.y0, d.y1),
                     Math.abs(d.x1 - d.x0), Math.abs(d.y1 - d.y0));
      ctx.setLineDash([]);
    }
  }

  drawOne(ctx) {
    const c = this.one;
    const s = c.styles;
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
    }
    // Legend.
    const l = this.layout();
    const entries = [['Thermometer ± 2 sd', s.thermometer, []]]
        .concat(c.barometerNames.map((n, b) => [n, s.barometers[b].colour, s.barometers[b].dash]))
        .concat([['Average P ± 2 sd', s.average, []], ['Intersection, 95 % ellipse', s.point, []]]);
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

  drawAll(ctx) {
    const d = this.all;
    const n = d.t.length;
    ctx.lineWidth = 1;
    for (let i = 0; i < d.ellipses.length; ++i) {
      if (!d.ellipses[i].length) continue;
      ctx.strokeStyle = 'rgba(80, 80, 80, 0.35)';
      this.path(ctx, d.ellipses[i]);
      ctx.stroke();
    }
    const radius = n > 10000 ? 1.5 : 3;
    for (let i = 0; i < n; ++i) {
      if (!Number.isFinite(d.t[i]) || !Number.isFinite(d.p[i])) continue;
      const [x, y] = this.toPixel(d.t[i], d.p[i]);
      const colour = d.group.length ? kColours.samples[d.group[i] % kColours.samples.length]
                                    : kColours.samples[0];
      if (d.flags[i] & 1) {
        ctx.strokeStyle = '#999';
        ctx.beginPath(); ctx.arc(x, y, radius, 0, 2 * Math.PI); ctx.stroke();
      } else {
        ctx.fillStyle = colour;
        ctx.fillRect(x - radius, y - radius, 2 * radius, 2 * radius);
      }
    }
    if (d.groups.length) {
      const l = this.layout();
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
  }

  hover(e) {
    if (this.drag) {
      this.drag.x1 = e.offsetX;
      this.drag.y1 = e.offsetY;
      this.draw();
      return;
    }
    if (!this.axes) return;
    const [t, p] = this.fromPixel(e.offsetX, e.offsetY);
    let text = `T ${fixed(t, 0)} °C, P ${fixed(p, 2)} kbar`;
    if (this.one && this.one.hasPoint) {
      const [x, y] = this.toPixel(this.one.t, this.one.p);
      if (Math.hypot(x - e.offsetX, y - e.offsetY) < 10) {
        text = `${this.one.label}: intersection ${fixed(this.one.t, 1)} °C, ` +
               `${fixed(this.one.p, 3)} kbar`;
      }
    }
    if (this.all) {
      const i = this.nearest(e.offsetX, e.offsetY);
      if (i >= 0) {
        text = `${this.all.labels[i]}: ${fixed(this.all.t[i], 1)} °C, ` +
               `${fixed(this.all.p[i], 3)} kbar` + ((this.all.flags[i] & 1) ? ' (warned)' : '');
      }
    }
    this.tooltip.textContent = text;
    this.tooltip.style.left = `${e.offsetX + 14}px`;
    this.tooltip.style.top = `${e.offsetY + 10}px`;
    this.tooltip.hidden = false;
  }

  nearest(px, py) {
    const d = this.all;
    let best = -1, bestDistance = 8;
    for (let i = 0; i < d.t.length; ++i) {
      if (!Number.isFinite(d.t[i]) || !Number.isFinite(d.p[i])) continue;
      const [x, y] = this.toPixel(d.t[i], d.p[i]);
      const distance = Math.hypot(x - px, y - py);
      if (distance < bestDistance) { best = i; bestDistance = distance; }
    }
    return best;
  }

  endDrag(e) {
    const d = this.drag;
    this.drag = null;
    if (!d) return;
    d.x1 = e.offsetX;
    d.y1 = e.offsetY;
    if (Math.abs(d.x1 - d.x0) > 5 && Math.abs(d.y1 - d.y0) > 5) {
      const [t0, p0] = this.fromPixel(Math.min(d.x0, d.x1), Math.max(d.y0, d.y1));
      const [t1, p1] = this.fromPixel(Math.max(d.x0, d.x1), Math.min(d.y0, d.y1));
      this.view = { tLo: t0, tHi: t1, pLo: p0, pHi: p1 };
    }
    this.draw();
  }
}
