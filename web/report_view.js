// The report shown line by line: only the lines in view are decoded and
// laid out, so that a report of 100,000 analyses (127 MB, 1.7 million
// lines) scrolls as fast as a short one. The bytes stay as the module wrote
// them; Download hands out exactly those.
'use strict';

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
    // Text that is not UTF-8 is Latin-1, as the window reads it.
    this.decoder = new TextDecoder('utf-8', { fatal: true });
    this.latin1 = new TextDecoder('latin1');
    container.addEventListener('scroll', () => this.render());
    new ResizeObserver(() => this.render()).observe(container);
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
    this.measure();
    this.spacer.style.height = `${this.count * this.lineHeight}px`;
    this.container.scrollTop = 0;
    this.render();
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

  lineText(i) {
    let end = this.starts[i + 1];
    if (end > this.starts[i] && this.bytes[end - 1] === 10) --end;
    if (end > this.starts[i] && this.bytes[end - 1] === 13) --end;
    const slice = this.bytes.subarray(this.starts[i], end);
    try {
      return this.decoder.decode(slice);
    } catch (e) {
      return this.latin1.decode(slice);
    }
  }

  render() {
    const top = this.container.scrollTop;
    const height = this.container.clientHeight;
    const first = Math.max(0, Math.floor(top / this.lineHeight) - 5);
    const last = Math.min(this.count, Math.ceil((top + height) / this.lineHeight) + 5);
    const parts = [];
    for (let i = first; i < last; ++i) parts.push(this.lineText(i));
    this.lines.style.transform = `translateY(${first * this.lineHeight}px)`;
    this.lines.textContent = parts.join('\n');
  }
}
