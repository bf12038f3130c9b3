// The Samples view on a canvas: one point and 95 % region per sample with
// its ferric-iron bracket, its analyses as faint points, as the window draws
// them; a sample chosen in the list or by a click stands out and the others
// are dimmed. Every number drawn comes from the module's plot model
// (bindings.cpp SamplesPlot); this file maps them to pixels.
'use strict';

const kFaint = 'rgba(120, 120, 120, 0.45)';

function hexAlpha(hex, alpha) {
  return hex + Math.round(alpha).toString(16).padStart(2, '0');
}

// "1 sample", "2 samples".
function counted(n, one, many) {
  return `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
}

class SamplesView {
  constructor(canvas, list, note) {
    this.canvas = canvas;
    this.list = list;
    this.note = note;
    this.data = null;
    this.chosen = -1;
    this.onChoose = null;  // (k) => void: a sample chosen (-1: none)
    canvas.addEventListener('click', (e) => {
      const k = this.sampleAt(e.offsetX, e.offsetY);
      if (this.onChoose) this.onChoose(k === this.chosen ? -1 : k);
    });
    list.addEventListener('change', () => {
      if (this.onChoose) this.onChoose(Number(list.value));
    });
    window.addEventListener('resize', () => { if (this.data) this.draw(); });
  }

  show(data, chosen) {
    this.data = data;
    this.chosen = chosen;
    const options = [new Option(`All samples (${data.samples.length})`, '-1', false,
                                chosen < 0)];
    data.samples.forEach((s, k) => {
      let text = s.group ? `${s.name} (${s.group})` : s.name;
      if (s.hasPoint) text += `: ${s.t.toFixed(0)} °C, ${s.p.toFixed(2)} kbar`;
      options.push(new Option(text, String(k), false, k === chosen));
    });
    this.list.replaceChildren(...options);
    this.note.textContent = this.noteText();
    this.draw();
  }

  // The notes the window writes under its Samples view.
  noteText() {
    const d = this.data;
    const lines = [`Samples: ${counted(d.samples.length, 'sample', 'samples')} of ` +
                   counted(d.analyses, 'analysis', 'analyses')];
    const count = (f) => d.samples.filter(f).length;
    const empty = count((s) => !s.hasPoint);
    const poor = count((s) => s.poorFit);
    const outside = count((s) => s.outsideSpread);
    const beyond = count((s) => s.extrapolated);
    if (empty) lines.push(`${counted(empty, 'sample', 'samples')} without a result ` +
                          '(see each sample\'s reason)');
    if (poor) lines.push(`Fit above its limit: ${poor} of the samples, ringed by a dashed ` +
                         'circle; their analyses disagree more than their own errors allow');
    if (outside) lines.push(`Outside the range of their analyses: ${outside} of the samples, ` +
                            'marked by a triangle; see docs/samples.md');
    if (beyond) lines.push(`Extrapolated beyond 400–800 °C or 0–20 kbar: ${beyond} of the ` +
                           'samples, marked by a square');
    if (this.chosen >= 0) {
      lines.push(d.samples[this.chosen].text.replace(/\n/g, '; '));
    } else if (d.samples.length) {
      lines.push(`Each sample: the ${d.method}, its shared errors counted once; its 95 % ` +
                 'region and its ferric-iron bracket (least to most) through its point; ' +
                 'its analyses in grey');
    }
    return lines.join('\n');
  }

  layout() {
    const w = this.canvas.clientWidth, h = this.canvas.clientHeight;
    return { w, h, left: 56, right: w - 16, top: 12, bottom: h - 40 };
  }

  toPixel(t, p) {
    const a = this.data.axes, l = this.layout();
    return [l.left + (t - a.tLo) / (a.tHi - a.tLo) * (l.right - l.left),
            l.bottom - (p - a.pLo) / (a.pHi - a.pLo) * (l.bottom - l.top)];
  }

  path(ctx, flat) {
    ctx.beginPath();
    for (let i = 0; i + 1 < flat.length; i += 2) {
      const [x, y] = this.toPixel(flat[i], flat[i + 1]);
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
  }

  // The sample whose point is within 8 px of (x, y) CSS pixels, or -1.
  sampleAt(x, y) {
    if (!this.data) return -1;
    let best = 64, found = -1;
    this.data.samples.forEach((s, k) => {
      if (!s.hasPoint) return;
      const [px, py] = this.toPixel(s.t, s.p);
      const d = (px - x) ** 2 + (py - y) ** 2;
      if (d <= best) { best = d; found = k; }
    });
    return found;
  }

  draw() {
    const canvas = this.canvas, d = this.data, a = d.axes;
    const ratio = this.figureRatio || window.devicePixelRatio || 1;
    canvas.width = Math.round(canvas.clientWidth * ratio);
    canvas.height = Math.round(canvas.clientHeight * ratio);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const l = this.layout();
    ctx.clearRect(0, 0, l.w, l.h);
    // The axes and their ticks.
    ctx.strokeStyle = '#444';
    ctx.fillStyle = '#222';
    ctx.lineWidth = 1;
    ctx.font = '12px system-ui, sans-serif';
    ctx.strokeRect(l.left, l.top, l.right - l.left, l.bottom - l.top);
    ctx.textAlign = 'center';
    for (let t = Math.ceil(a.tLo / a.tStep) * a.tStep; t <= a.tHi + 1e-9; t += a.tStep) {
      const [x] = this.toPixel(t, a.pLo);
      ctx.beginPath(); ctx.moveTo(x, l.bottom); ctx.lineTo(x, l.bottom + 4); ctx.stroke();
      ctx.fillText(String(Math.round(t)), x, l.bottom + 16);
    }
    ctx.fillText('T (°C)', (l.left + l.right) / 2, l.bottom + 32);
    ctx.textAlign = 'right';
    for (let p = Math.ceil(a.pLo / a.pStep) * a.pStep; p <= a.pHi + 1e-9; p += a.pStep) {
      const [, y] = this.toPixel(a.tLo, p);
      ctx.beginPath(); ctx.moveTo(l.left - 4, y); ctx.lineTo(l.left, y); ctx.stroke();
      ctx.fillText(String(Number(p.toFixed(6))), l.left - 6, y + 4);
    }
    ctx.save();
    ctx.translate(14, (l.top + l.bottom) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.fillText('P (kbar)', 0, 0);
    ctx.restore();

    ctx.save();
    ctx.beginPath();
    ctx.rect(l.left, l.top, l.right - l.left, l.bottom - l.top);
    ctx.clip();
    // The samples' analyses, faint.
    ctx.fillStyle = kFaint;
    for (let i = 0; i < d.t.length; ++i) {
      if (!Number.isFinite(d.t[i]) || !Number.isFinite(d.p[i])) continue;
      const [x, y] = this.toPixel(d.t[i], d.p[i]);
      ctx.fillRect(x - 1.5, y - 1.5, 3, 3);
    }
    // The others first, the chosen one on top.
    const order = d.samples.map((_, k) => k).filter((k) => k !== this.chosen);
    if (this.chosen >= 0) order.push(this.chosen);
    for (const k of order) {
      const s = d.samples[k];
      // The samples' colours of the diagram (kColours, from the module), the
      // last also for "other samples".
      const colours = kColours.samples;
      const colour = hexAlpha(colours[Math.min(s.colour, colours.length - 1)],
                              s.alpha);
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.lineWidth = s.lineWidth;
      if (s.ellipse.length) { this.path(ctx, s.ellipse); ctx.closePath(); ctx.stroke(); }
      if (s.ferric.length) { this.path(ctx, s.ferric); ctx.stroke(); }
      if (!s.hasPoint) continue;
      const [x, y] = this.toPixel(s.t, s.p);
      const r = s.markerSize / 2;
      ctx.beginPath();
      if (s.outsideSpread) {
        ctx.moveTo(x, y - r * 1.2); ctx.lineTo(x + r * 1.1, y + r * 0.8);
        ctx.lineTo(x - r * 1.1, y + r * 0.8); ctx.closePath();
      } else if (s.extrapolated) {
        ctx.rect(x - r, y - r, 2 * r, 2 * r);
      } else {
        ctx.arc(x, y, r, 0, 2 * Math.PI);
      }
      ctx.fill();
      if (k === this.chosen) {
        ctx.lineWidth = 2;
        ctx.strokeStyle = '#000';
        ctx.beginPath(); ctx.arc(x, y, r + 3, 0, 2 * Math.PI); ctx.stroke();
      }
      if (s.poorFit) {
        ctx.setLineDash([3, 3]);
        ctx.lineWidth = 1.2;
        ctx.strokeStyle = colour;
        ctx.beginPath(); ctx.arc(x, y, r + 6, 0, 2 * Math.PI); ctx.stroke();
        ctx.setLineDash([]);
      }
    }
    ctx.restore();
  }

  // --- the figure (figure_export.js) ----------------------------------------

  figureNote() {
    return this.noteText();
  }

  // Draws the view as it is shown on ctx at size.width × size.height CSS
  // pixels, on a canvas lent for it.
  drawFigure(ctx, size, vector) {
    const ratio = vector ? 1 : size.ratio;
    const canvas = this.canvas;
    this.canvas = figureCanvas(ctx, Object.assign({}, size, { ratio }));
    this.figureRatio = ratio;
    try {
      this.draw();
    } finally {
      this.canvas = canvas;
      this.figureRatio = 0;
    }
  }
}
