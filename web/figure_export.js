// Figures for a paper from the P–T diagram and the Samples view: the view's
// own drawing, made at the size of a journal column, as a PNG of 300 dpi
// (its pHYs chunk says so, so that programs read the size in mm) or as SVG
// (the same drawing calls turned into SVG elements, text kept as text), with
// the view's note under the plot or without it.
//
// A view draws through a canvas it is lent for the figure: one of the
// figure's size in CSS pixels whose context is the PNG's canvas (scaled to
// 300 dpi) or an SvgContext, which records the calls as elements.
'use strict';

const kFigureDpi = 300;
// The journal column widths offered, in mm.
const kFigureWidths = [85, 175];
// The figure's layout: one CSS pixel of the view prints as 0.2 mm, so that
// its 12 px text prints at 2.4 mm (about 7 pt) at any width; the plot is
// 0.7 times as high as wide.
const kMmPerPixel = 0.2;
const kFigureAspect = 0.7;
const kNoteFont = 11, kNoteLine = 14, kNoteGap = 6;
// CSS pixels right of the view's own canvas, so that the last tick's label,
// centred on the plot's right edge, is not cut.
const kRightPad = 12;

// The figure's sizes for a width in mm: CSS pixels of the layout, device
// pixels of the PNG at 300 dpi and their ratio.
function figureSize(widthMm) {
  const width = Math.round(widthMm / kMmPerPixel);
  const pixels = Math.round(widthMm / 25.4 * kFigureDpi);
  return { widthMm, width, height: Math.round(width * kFigureAspect), pixels,
           ratio: pixels / width };
}

// --- colours and the SVG drawing context -----------------------------------

// A canvas colour ("#rgb", "#rrggbb", "#rrggbbaa", "rgb()", "rgba()") as an
// SVG 1.1 colour and its opacity.
function svgColour(style) {
  const s = String(style).trim();
  let m = /^#([0-9a-f]{3})$/i.exec(s);
  if (m) return { colour: '#' + [...m[1]].map((c) => c + c).join(''), opacity: 1 };
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(s);
  if (m) return { colour: '#' + m[1], opacity: m[2] ? parseInt(m[2], 16) / 255 : 1 };
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/i.exec(s);
  if (m) {
    const hex = [m[1], m[2], m[3]].map((v) => Math.round(Number(v)).toString(16).padStart(2, '0'));
    return { colour: '#' + hex.join(''), opacity: m[4] === undefined ? 1 : Number(m[4]) };
  }
  return { colour: s, opacity: 1 };
}

function xmlText(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
}

// Coordinates to 0.01 px, without trailing zeros.
function num(x) {
  return String(Math.round(x * 100) / 100);
}

// The part of a 2D canvas context the views draw with, recorded as SVG
// elements: every stroke, fill and rectangle one element, every fillText a
// <text>, a clip a group. Paths are kept in the figure's coordinates (the
// transform applied as they are made, as a canvas does); a whole circle,
// under any transform, becomes an elliptical arc.
class SvgContext {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.parts = [];
    this.clips = 0;
    this.stack = [];
    this.groups = 0;  // the clip groups open
    this.subpaths = [];
    this.fillStyle = '#000';
    this.strokeStyle = '#000';
    this.lineWidth = 1;
    this.font = '10px sans-serif';
    this.textAlign = 'start';
    this.textBaseline = 'alphabetic';
    this.globalAlpha = 1;
    this.dash = [];
    this.matrix = [1, 0, 0, 1, 0, 0];
    this.measurer = document.createElement('canvas').getContext('2d');
  }

  // --- state
  save() {
    this.stack.push({ fillStyle: this.fillStyle, strokeStyle: this.strokeStyle,
                      lineWidth: this.lineWidth, font: this.font, textAlign: this.textAlign,
                      textBaseline: this.textBaseline, globalAlpha: this.globalAlpha,
                      dash: this.dash, matrix: this.matrix, groups: this.groups });
  }

  restore() {
    const s = this.stack.pop();
    if (!s) return;
    while (this.groups > s.groups) { this.parts.push('</g>'); --this.groups; }
    Object.assign(this, s);
  }

  setTransform(a, b, c, d, e, f) { this.matrix = [a, b, c, d, e, f]; }
  resetTransform() { this.setTransform(1, 0, 0, 1, 0, 0); }

  transform(a, b, c, d, e, f) {
    const [A, B, C, D, E, F] = this.matrix;
    this.matrix = [A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d,
                   A * e + C * f + E, B * e + D * f + F];
  }

  translate(x, y) { this.transform(1, 0, 0, 1, x, y); }
  scale(x, y) { this.transform(x, 0, 0, y, 0, 0); }
  rotate(angle) {
    const c = Math.cos(angle), s = Math.sin(angle);
    this.transform(c, s, -s, c, 0, 0);
  }

  setLineDash(dash) { this.dash = dash.slice(); }
  getLineDash() { return this.dash.slice(); }

  measureText(text) {
    this.measurer.font = this.font;
    return this.measurer.measureText(text);
  }

  // --- paths
  apply(x, y) {
    const [a, b, c, d, e, f] = this.matrix;
    return [a * x + c * y + e, b * x + d * y + f];
  }

  beginPath() { this.subpaths = []; }

  current() {
    if (!this.subpaths.length) this.subpaths.push({ d: [], at: null, start: null });
    return this.subpaths[this.subpaths.length - 1];
  }

  moveTo(x, y) {
    const p = this.apply(x, y);
    this.subpaths.push({ d: [`M${num(p[0])} ${num(p[1])}`], at: p, start: p });
  }

  lineTo(x, y) {
    const p = this.apply(x, y);
    const s = this.current();
    s.d.push(`${s.at ? 'L' : 'M'}${num(p[0])} ${num(p[1])}`);
    if (!s.start) s.start = p;
    s.at = p;
  }

  closePath() {
    const s = this.current();
    if (s.d.length) s.d.push('Z');
    s.at = s.start;
  }

  rect(x, y, w, h) {
    this.moveTo(x, y);
    this.lineTo(x + w, y);
    this.lineTo(x + w, y + h);
    this.lineTo(x, y + h);
    this.closePath();
  }

  // An arc of the circle of radius r about (x, y): a whole circle as two
  // elliptical arcs (the circle's image under the transform is an ellipse
  // whose axes are the singular values of its linear part), a part of one
  // as short segments.
  arc(x, y, r, from, to, anticlockwise = false) {
    const sweep = anticlockwise ? from - to : to - from;
    const whole = sweep >= 2 * Math.PI - 1e-9;
    if (!whole) {
      const steps = Math.max(4, Math.ceil(Math.abs(sweep) / (Math.PI / 24)));
      const delta = (anticlockwise ? -1 : 1) * Math.min(Math.abs(sweep), 2 * Math.PI) / steps;
      for (let k = 0; k <= steps; ++k) {
        const t = from + k * delta;
        this.lineTo(x + r * Math.cos(t), y + r * Math.sin(t));
      }
      return;
    }
    const [a, b, c, d] = this.matrix;
    // The linear part times r: columns (a, b) and (c, d).
    const m11 = a * r, m21 = b * r, m12 = c * r, m22 = d * r;
    const p = m11 * m11 + m12 * m12, q = m11 * m21 + m12 * m22, s2 = m21 * m21 + m22 * m22;
    const mean = (p + s2) / 2, half = Math.sqrt(((p - s2) / 2) ** 2 + q * q);
    const rx = Math.sqrt(Math.max(0, mean + half)), ry = Math.sqrt(Math.max(0, mean - half));
    const angle = 0.5 * Math.atan2(2 * q, p - s2) * 180 / Math.PI;
    const p0 = this.apply(x + r * Math.cos(from), y + r * Math.sin(from));
    const p1 = this.apply(x - r * Math.cos(from), y - r * Math.sin(from));
    const s = this.current();
    s.d.push(`${s.at ? 'L' : 'M'}${num(p0[0])} ${num(p0[1])}`);
    for (const e of [p1, p0]) {
      s.d.push(`A${num(rx)} ${num(ry)} ${num(angle)} 0 1 ${num(e[0])} ${num(e[1])}`);
    }
    if (!s.start) s.start = p0;
    s.at = p0;
  }

  pathData() {
    return this.subpaths.map((s) => s.d.join('')).filter((d) => d).join('');
  }

  // The transform's scale for line widths and dashes.
  scaleOfMatrix() {
    const [a, b, c, d] = this.matrix;
    return Math.sqrt(Math.abs(a * d - b * c));
  }

  paint(kind) {
    const style = svgColour(kind === 'fill' ? this.fillStyle : this.strokeStyle);
    const opacity = style.opacity * this.globalAlpha;
    let attributes = kind === 'fill' ? `fill="${style.colour}"` : `fill="none" stroke="${style.colour}"`;
    if (opacity < 1) attributes += ` ${kind}-opacity="${num(opacity * 1000) / 1000}"`;
    if (kind === 'stroke') {
      const k = this.scaleOfMatrix();
      attributes += ` stroke-width="${num(this.lineWidth * k)}"`;
      if (this.dash.length) {
        attributes += ` stroke-dasharray="${this.dash.map((v) => num(v * k)).join(' ')}"`;
      }
    }
    return attributes;
  }

  fill() {
    const d = this.pathData();
    if (d) this.parts.push(`<path d="${d}" ${this.paint('fill')}/>`);
  }

  stroke() {
    const d = this.pathData();
    if (d) this.parts.push(`<path d="${d}" ${this.paint('stroke')}/>`);
  }

  clip() {
    const id = `clip${++this.clips}`;
    this.parts.push(`<clipPath id="${id}"><path d="${this.pathData()}"/></clipPath>`,
                    `<g clip-path="url(#${id})">`);
    ++this.groups;
  }

  // A rectangle as one <rect> where the transform keeps its sides upright,
  // else as a path.
  rectangle(x, y, w, h, kind) {
    const [a, b, c, d] = this.matrix;
    if (b === 0 && c === 0) {
      const [x0, y0] = this.apply(x, y), [x1, y1] = this.apply(x + w, y + h);
      this.parts.push(`<rect x="${num(Math.min(x0, x1))}" y="${num(Math.min(y0, y1))}" ` +
                      `width="${num(Math.abs(x1 - x0))}" height="${num(Math.abs(y1 - y0))}" ` +
                      `${this.paint(kind)}/>`);
      return;
    }
    const saved = this.subpaths;
    this.beginPath();
    this.rect(x, y, w, h);
    if (kind === 'fill') this.fill(); else this.stroke();
    this.subpaths = saved;
  }

  fillRect(x, y, w, h) { this.rectangle(x, y, w, h, 'fill'); }
  strokeRect(x, y, w, h) { this.rectangle(x, y, w, h, 'stroke'); }
  clearRect() {}

  fillText(text, x, y) {
    const m = /(\d+(?:\.\d+)?)px\s+(.*)$/.exec(this.font);
    const size = m ? Number(m[1]) : 10, family = m ? m[2] : 'sans-serif';
    const anchor = { center: 'middle', right: 'end', end: 'end' }[this.textAlign] || 'start';
    const style = svgColour(this.fillStyle);
    const [a, b, c, d, e, f] = this.matrix;
    const upright = b === 0 && c === 0 && a === 1 && d === 1;
    const [px, py] = upright ? this.apply(x, y) : [x, y];
    let attributes = `x="${num(px)}" y="${num(py)}" font-size="${num(size)}" ` +
        `font-family="${xmlText(family)}" fill="${style.colour}"`;
    if (anchor !== 'start') attributes += ` text-anchor="${anchor}"`;
    if (style.opacity < 1) attributes += ` fill-opacity="${num(style.opacity * 1000) / 1000}"`;
    if (!upright) attributes += ` transform="matrix(${[a, b, c, d, e, f].map(num).join(' ')})"`;
    this.parts.push(`<text ${attributes}>${xmlText(text)}</text>`);
  }

  // A layer that draws itself (figureLayer below); a canvas as an image.
  drawImage(image, x = 0, y = 0) {
    if (image && image.drawInto) {
      image.drawInto(this);
      return;
    }
    if (image && image.toDataURL) {
      const [px, py] = this.apply(x, y), k = this.scaleOfMatrix();
      this.parts.push(`<image x="${num(px)}" y="${num(py)}" width="${num(image.width * k)}" ` +
                      `height="${num(image.height * k)}" href="${image.toDataURL('image/png')}"/>`);
    }
  }

  document(widthMm, heightMm) {
    while (this.groups > 0) { this.parts.push('</g>'); --this.groups; }
    return '<?xml version="1.0" encoding="UTF-8"?>\n' +
        `<svg xmlns="http://www.w3.org/2000/svg" width="${num(widthMm)}mm" ` +
        `height="${num(heightMm)}mm" viewBox="0 0 ${num(this.width)} ${num(this.height)}">\n` +
        `<rect width="${num(this.width)}" height="${num(this.height)}" fill="#ffffff"/>\n` +
        this.parts.join('\n') + '\n</svg>\n';
  }
}

// A layer of the figure that a view draws by drawImage: on a canvas as the
// bitmap it was painted into, in SVG by its own calls.
function figureLayer(draw) {
  return { drawInto: draw, width: 0, height: 0 };
}

// --- the PNG ---------------------------------------------------------------

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The PNG with a pHYs chunk of dpi dots per inch (as pixels per metre, the
// unit PNG knows) just after its header, any other pHYs left out.
function pngWithDpi(png, dpi) {
  const bytes = new Uint8Array(png);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const perMetre = Math.round(dpi / 0.0254);
  const phys = new Uint8Array(21);
  const pv = new DataView(phys.buffer);
  pv.setUint32(0, 9);
  phys.set([0x70, 0x48, 0x59, 0x73], 4);  // "pHYs"
  pv.setUint32(8, perMetre);
  pv.setUint32(12, perMetre);
  phys[16] = 1;  // the unit: the metre
  pv.setUint32(17, crc32(phys.subarray(4, 17)));
  const parts = [bytes.subarray(0, 8)];
  let at = 8;
  while (at + 12 <= bytes.length) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const end = at + 12 + length;
    if (type !== 'pHYs') parts.push(bytes.subarray(at, end));
    if (type === 'IHDR') parts.push(phys);
    at = end;
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let k = 0;
  for (const p of parts) { out.set(p, k); k += p.length; }
  return out;
}

// --- the figure ------------------------------------------------------------

// Text in lines of at most `width` CSS pixels by the context's measure,
// broken at its spaces; a word longer than that stays whole on its line.
// The diagram's legend labels use it too.
function wrapWords(ctx, text, width) {
  const lines = [];
  let line = '';
  for (const word of String(text).split(' ')) {
    const next = line ? `${line} ${word}` : word;
    if (line && ctx.measureText(next).width > width) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  lines.push(line);
  return lines;
}

// The note's lines wrapped to the figure's width, by the context's measure.
function noteLines(ctx, text, width) {
  ctx.font = `${kNoteFont}px sans-serif`;
  return String(text).split('\n').flatMap((paragraph) => wrapWords(ctx, paragraph, width));
}

function drawNote(ctx, lines, top) {
  ctx.font = `${kNoteFont}px sans-serif`;
  ctx.fillStyle = '#222222';
  ctx.textAlign = 'left';
  lines.forEach((line, k) => { if (line) ctx.fillText(line, 8, top + kNoteGap + kNoteLine * (k + 0.8)); });
}

// A figure of a view: view.drawFigure(ctx, size, vector, prepared) draws
// the plot in size.width × size.height CSS pixels, after what
// view.prepareFigure (if it has one) made meanwhile, telling progress(done,
// of); view.figureNote() is its note. Gives {bytes, type} of a PNG at 300
// dpi or an SVG.
async function makeFigure(view, widthMm, format, withNote, progress = null) {
  const size = figureSize(widthMm);
  // What the view draws under its plot (the diagram's legend) lengthens the
  // figure, as the note does, instead of squeezing the plot.
  if (view.figureExtraHeight) size.height += view.figureExtraHeight(figureCanvas(null, size));
  const prepared = view.prepareFigure
    ? await view.prepareFigure(size, format === 'svg', progress) : null;
  const measure = document.createElement('canvas').getContext('2d');
  const lines = withNote ? noteLines(measure, view.figureNote(), size.width - 16) : [];
  const noteHeight = lines.length ? kNoteGap * 2 + kNoteLine * lines.length : 0;
  const height = size.height + noteHeight;
  if (format === 'svg') {
    const ctx = new SvgContext(size.width, height);
    ctx.save();
    view.drawFigure(ctx, size, true, prepared);
    ctx.restore();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    drawNote(ctx, lines, size.height);
    const text = ctx.document(widthMm, height * kMmPerPixel);
    return { bytes: new TextEncoder().encode(text), type: 'image/svg+xml' };
  }
  // The view clears what it draws on: it draws on a canvas of its own, laid
  // on white.
  const plot = document.createElement('canvas');
  plot.width = size.pixels;
  plot.height = Math.round(size.height * size.ratio);
  view.drawFigure(plot.getContext('2d'), size, false, prepared);
  const canvas = document.createElement('canvas');
  canvas.width = size.pixels;
  canvas.height = Math.round(height * size.ratio);
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(plot, 0, 0);
  ctx.setTransform(size.ratio, 0, 0, size.ratio, 0, 0);
  drawNote(ctx, lines, size.height);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  return { bytes: pngWithDpi(await blob.arrayBuffer(), kFigureDpi), type: 'image/png' };
}

// A canvas of the figure's size in CSS pixels (less the pad on the right),
// lent to a view's draw(): whatever it draws goes to ctx. `figure` tells the
// view that it draws a figure (the diagram's legend then goes under its
// plot).
function figureCanvas(ctx, size) {
  const width = size.width - kRightPad;
  return { figure: true, clientWidth: width, clientHeight: size.height,
           width: Math.round(width * size.ratio), height: Math.round(size.height * size.ratio),
           getContext: () => ctx };
}

if (typeof module !== 'undefined') {
  module.exports = { figureSize, svgColour, pngWithDpi, crc32, kFigureWidths };
}
