// The report shown line by line: only the lines in view are decoded and
// laid out, so that a report of 100,000 analyses (127 MB, 1.7 million
// lines) scrolls as fast as a short one. The bytes stay as the module wrote
// them; Download and Copy all hand out exactly those.
//
// A browser lays out no element taller than about 33.5 million pixels, which
// a report of 2.1 million lines of 16 px passes (about 125,000 analyses). The
// view's position is therefore kept in report pixels (top) and the element
// that gives the scroll bar its length is at most kMaxScroll tall: a drag of
// the scroll bar moves in proportion, while the wheel, the arrow keys and
// Page Up/Down move by the report's own lines and pages at any length.
'use strict';

const kMaxScroll = 8e6;  // px: the scrolled element's height at most
// The report's widest lines (the grids' rows, 83 characters) and a margin;
// the font shrinks at most to 0.4 of its size for them to fit.
const kReportColumns = 84;
const kSmallestFit = 0.4;

class ReportView {
  constructor(container) {
    this.container = container;
    this.spacer = document.createElement('div');
    this.spacer.className = 'report-spacer';
    this.lines = document.createElement('pre');
    this.lines.className = 'report-lines';
    container.append(this.spacer, this.lines);
    this.bytes = new Uint8Array(0);
    this.starts = new Uint32Array(1);
    this.count = 0;
    this.lineHeight = 16;
    this.height = 0;       // px: the spacer's height
    this.top = 0;          // px of the report above the view
    this.expected = -1;    // the scrollTop the view itself set last
    this.match = null;     // {line, from, to}: characters of the match shown
    // Text that is not UTF-8 is Latin-1, as the window reads it.
    this.decoder = new TextDecoder('utf-8', { fatal: true });
    this.latin1 = new TextDecoder('latin1');
    container.addEventListener('scroll', () => this.onScroll());
    container.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    container.addEventListener('keydown', (e) => this.onKey(e));
    new ResizeObserver(() => this.onResize()).observe(container);
  }

  // bytes: the report's Uint8Array.
  show(bytes) {
    this.bytes = bytes;
    // Where each line starts; a last line without a line end counts too.
    // The line ends are looked for four bytes at a time: a word without a
    // byte 10 (no zero byte once 10 is xored out of each) is passed over
    // whole, as most are.
    let starts = new Uint32Array(1024);
    let count = 0;  // line ends found
    const add = (i) => {
      if (count + 1 >= starts.length) {
        const grown = new Uint32Array(starts.length * 2);
        grown.set(starts);
        starts = grown;
      }
      starts[++count] = i + 1;
    };
    const whole = bytes.byteOffset % 4 === 0 ? bytes.length >>> 2 : 0;
    if (whole > 0) {
      const words = new Uint32Array(bytes.buffer, bytes.byteOffset, whole);
      for (let k = 0; k < whole; ++k) {
        const x = words[k] ^ 0x0A0A0A0A;
        if (((x - 0x01010101) & ~x & 0x80808080) !== 0) {
          for (let i = k * 4; i < k * 4 + 4; ++i) if (bytes[i] === 10) add(i);
        }
      }
    }
    for (let i = whole * 4; i < bytes.length; ++i) if (bytes[i] === 10) add(i);
    const ends = bytes.length > 0 && bytes[bytes.length - 1] !== 10;
    this.count = count + (ends ? 1 : 0);
    this.starts = new Uint32Array(this.count + 1);
    this.starts.set(starts.subarray(0, count + 1));
    this.starts[this.count] = bytes.length;
    this.match = null;
    this.fit();
    this.measure();
    this.height = Math.min(kMaxScroll, this.count * this.lineHeight);
    this.spacer.style.height = `${this.height}px`;
    this.setTop(0);
  }

  // On a narrow screen (a phone) the font shrinks until the report's widest
  // line fits the width: its columns are its layout, and a line read by
  // scrolling sideways loses them. Its own size (13 px) where it fits.
  fit() {
    const style = this.container.style;
    style.removeProperty('--report-font-size');
    style.removeProperty('--report-line-height');
    const probe = document.createElement('pre');
    probe.className = 'report-lines';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    probe.textContent = 'X'.repeat(kReportColumns);
    this.container.append(probe);
    const wide = probe.getBoundingClientRect().width;
    probe.remove();
    const room = this.container.clientWidth;
    if (!(wide > 0) || wide <= room) return;
    // (2 % to spare: a small font's advance rounds up.)
    const scale = Math.max(kSmallestFit, 0.98 * room / wide);
    style.setProperty('--report-font-size', `${(13 * scale).toFixed(2)}px`);
    style.setProperty('--report-line-height', `${(16 * scale).toFixed(2)}px`);
  }

  // A new width may need another font size: the line at the top stays.
  onResize() {
    if (this.count > 0) {
      const line = this.top / this.lineHeight;
      this.fit();
      this.measure();
      this.height = Math.min(kMaxScroll, this.count * this.lineHeight);
      this.spacer.style.height = `${this.height}px`;
      this.top = line * this.lineHeight;
    }
    this.setTop(this.top);
  }

  measure() {
    const probe = document.createElement('pre');
    probe.className = 'report-lines';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    probe.textContent = 'X\nX';
    this.container.append(probe);
    const h = probe.getBoundingClientRect().height / 2;
    probe.remove();
    if (h > 0) this.lineHeight = h;
  }

  // Report pixels per scrolled pixel: 1 up to kMaxScroll, more beyond.
  ratio() {
    const view = this.container.clientHeight;
    const scrolled = this.height - view;
    const report = this.count * this.lineHeight - view;
    return scrolled > 0 && report > scrolled ? report / scrolled : 1;
  }

  maxTop() {
    return Math.max(0, this.count * this.lineHeight - this.container.clientHeight);
  }

  // The view from report pixel `top`, the scroll bar following.
  setTop(top) {
    this.top = Math.max(0, Math.min(this.maxTop(), top));
    const scrollTop = Math.round(this.top / this.ratio());
    if (this.container.scrollTop !== scrollTop) {
      this.expected = scrollTop;
      this.container.scrollTop = scrollTop;
    }
    this.render();
  }

  // A scroll the view did not set itself (the scroll bar, a touch, the
  // browser's own keys) places the view in proportion.
  onScroll() {
    const scrollTop = this.container.scrollTop;
    if (scrollTop === this.expected) {
      this.expected = -1;
      return;
    }
    this.expected = -1;
    this.top = Math.min(this.maxTop(), scrollTop * this.ratio());
    this.render();
  }

  onWheel(e) {
    if (this.ratio() === 1 || e.ctrlKey || e.deltaY === 0) return;
    e.preventDefault();
    const unit = e.deltaMode === 1 ? this.lineHeight
        : e.deltaMode === 2 ? this.container.clientHeight : 1;
    this.setTop(this.top + e.deltaY * unit);
  }

  // The keys of a scrolled box, by the report's lines and pages.
  onKey(e) {
    if (e.altKey || e.metaKey) return;
    const page = Math.max(this.lineHeight, this.container.clientHeight - this.lineHeight);
    const moves = {
      ArrowDown: this.lineHeight, ArrowUp: -this.lineHeight,
      PageDown: page, PageUp: -page, ' ': e.shiftKey ? -page : page,
    };
    if (e.key === 'Home' || e.key === 'End') {
      this.setTop(e.key === 'Home' ? 0 : this.maxTop());
    } else if (e.key in moves && !e.ctrlKey) {
      this.setTop(this.top + moves[e.key]);
    } else {
      return;
    }
    e.preventDefault();
  }

  // Line i (from 0) brought into view, a third down from the top.
  scrollToLine(i) {
    this.setTop((i - Math.floor(this.container.clientHeight / this.lineHeight / 3)) *
                this.lineHeight);
  }

  // The lines shown, from the first and the last (from 0, the last excluded).
  visibleLines() {
    const first = Math.floor(this.top / this.lineHeight);
    const rows = Math.ceil(this.container.clientHeight / this.lineHeight) + 1;
    return { first, last: Math.min(this.count, first + rows) };
  }

  decode(slice) {
    try {
      return this.decoder.decode(slice);
    } catch (e) {
      return this.latin1.decode(slice);
    }
  }

  lineText(i) {
    let end = this.starts[i + 1];
    if (end > this.starts[i] && this.bytes[end - 1] === 10) --end;
    if (end > this.starts[i] && this.bytes[end - 1] === 13) --end;
    return this.decode(this.bytes.subarray(this.starts[i], end));
  }

  // The line (from 0) holding byte offset b.
  lineOf(b) {
    let lo = 0, hi = this.count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (this.starts[mid] <= b) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // The next (or, backwards, the previous) place of `query` from byte
  // offset `from`, ASCII letters in either case, wrapping round the report's
  // end; the byte offset or -1. The first byte is looked for by the typed
  // array's own indexOf, which passes over most of the report natively.
  find(query, from, backwards = false) {
    const needle = new TextEncoder().encode(query.toLowerCase());
    const n = needle.length, bytes = this.bytes, size = bytes.length;
    if (n === 0 || n > size) return -1;
    const lower = (c) => (c >= 65 && c <= 90 ? c + 32 : c);
    const at = (i) => {
      for (let k = 1; k < n; ++k) if (lower(bytes[i + k]) !== needle[k]) return false;
      return true;
    };
    const c0 = needle[0];
    const c1 = c0 >= 97 && c0 <= 122 ? c0 - 32 : c0;
    if (!backwards) {
      const forward = (start, stop) => {
        let a = bytes.indexOf(c0, start), b = c1 === c0 ? -1 : bytes.indexOf(c1, start);
        while (a !== -1 || b !== -1) {
          const i = a === -1 ? b : b === -1 ? a : Math.min(a, b);
          if (i > stop) return -1;
          if (at(i)) return i;
          if (i === a) a = bytes.indexOf(c0, i + 1); else b = bytes.indexOf(c1, i + 1);
        }
        return -1;
      };
      const hit = forward(Math.max(0, from), size - n);
      return hit !== -1 ? hit : forward(0, Math.min(size - n, from - 1));
    }
    const backward = (start, stop) => {
      let a = bytes.lastIndexOf(c0, start), b = c1 === c0 ? -1 : bytes.lastIndexOf(c1, start);
      while (a !== -1 || b !== -1) {
        const i = Math.max(a, b);
        if (i < stop) return -1;
        if (i <= size - n && at(i)) return i;
        if (i === a) a = i > 0 ? bytes.lastIndexOf(c0, i - 1) : -1;
        else b = i > 0 ? bytes.lastIndexOf(c1, i - 1) : -1;
      }
      return -1;
    };
    const hit = from > 0 ? backward(Math.min(size - n, from - 1), 0) : -1;
    return hit !== -1 ? hit : backward(size - n, Math.max(0, from));
  }

  // The match at byte offset b of `length` bytes marked and brought into
  // view; null clears the mark. Returns the match's line (from 0).
  showMatch(b, length) {
    if (b === null) {
      this.match = null;
      this.render();
      return -1;
    }
    const line = this.lineOf(b);
    const before = this.decode(this.bytes.subarray(this.starts[line], b));
    const inside = this.decode(this.bytes.subarray(b, b + length));
    this.match = { line, from: before.length, to: before.length + inside.length };
    const { first, last } = this.visibleLines();
    if (line < first || line >= last - 1) this.scrollToLine(line); else this.render();
    return line;
  }

  render() {
    const { first } = this.visibleLines();
    let { last } = this.visibleLines();
    const offset = this.top - first * this.lineHeight;
    const y = this.container.scrollTop - offset;
    // Lines laid out past the spacer's end would lengthen the scroll bar.
    if (this.height > 0) {
      const room = Math.floor((this.height - y) / this.lineHeight + 1e-6);
      last = Math.min(last, first + Math.max(1, room));
    }
    const parts = [];
    for (let i = first; i < last; ++i) parts.push(this.lineText(i));
    this.lines.style.transform = `translateY(${y}px)`;
    const m = this.match;
    if (m && m.line >= first && m.line < last) {
      const k = m.line - first;
      const head = parts.slice(0, k).concat([parts[k].slice(0, m.from)]).join('\n');
      const tail = [parts[k].slice(m.to)].concat(parts.slice(k + 1)).join('\n');
      const mark = document.createElement('mark');
      mark.textContent = parts[k].slice(m.from, m.to);
      this.lines.replaceChildren(head, mark, tail);
    } else {
      this.lines.textContent = parts.join('\n');
    }
  }
}
