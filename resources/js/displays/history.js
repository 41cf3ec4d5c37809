// The main display: the last few seconds of input, output and key level, the gain
// the gate applied and its state, against a dB scale, with the threshold and the
// close threshold (threshold minus hysteresis) as lines that a drag moves. Time runs
// by the slices' own length, so the span is the same at every size and scale; each
// device-pixel column shows the peaks of the slices it covers.
'use strict';
vx.displays.history = (function () {
  const spanSeconds = 4;
  const axis = vx.displays.dbAxis(0, -80);
  const S = vx.displays.slices;
  const V = vx.displays.values;
  const colours = {
    bg: '#15181d', grid: '#2a2f38', label: '#a9b0bc', inp: 'rgba(150,165,190,0.35)', out: 'rgba(95,179,255,0.55)',
    key: '#ffb060', gain: '#ff6b6b', thr: '#f0c040', close: 'rgba(240,192,64,0.75)',
    chip: 'rgba(21,24,29,0.8)', open: 'rgba(76,195,138,0.16)', hold: 'rgba(240,192,64,0.14)', released: 'rgba(76,195,138,0.06)', trig: '#f0c040',
  };
  let surface = null;
  // Per column, as last drawn (device pixels): key, input, output and gain y, state.
  let cols = null;
  let drawnTotal = 0;

  function paintStatic(g, s) {
    const { w, h } = s;
    g.fillStyle = colours.bg;
    g.fillRect(0, 0, w, h);
    g.lineWidth = 1;
    g.strokeStyle = colours.grid;
    g.fillStyle = colours.label;
    g.font = vx.displays.font(s, 12);
    g.textBaseline = 'middle';
    g.beginPath();
    for (let db = -10; db > axis.bottom; db -= 10) {
      const y = Math.round(axis.y(db, h)) + 0.5;
      g.moveTo(0, y);
      g.lineTo(w, y);
    }
    for (let t = 1; t < spanSeconds; ++t) {
      const x = Math.round(w - (t / spanSeconds) * w) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, h);
    }
    g.stroke();
    for (let db = -10; db > axis.bottom; db -= 10) g.fillText(String(db), s.px(4), axis.y(db, h));
    g.textBaseline = 'bottom';
    for (let t = 1; t < spanSeconds; ++t) g.fillText('\u2212' + t + ' s', w - (t / spanSeconds) * w + s.px(3), h - s.px(2));
  }
  const legend = [['Gain', colours.gain], ['Key', colours.key], ['Out', '#5fb3ff'], ['In', '#96a5be']];
  // Text whose top is at y, its left (or, right-aligned, its right) end at x, on a dark
  // backing so that it reads over the traces; gives the text's width.
  function chip(g, text, colour, x, y) {
    const pad = surface.px(3), size = surface.px(12);
    const tw = g.measureText(text).width;
    g.fillStyle = colours.chip;
    g.fillRect((g.textAlign === 'right' ? x - tw : x) - pad, y - surface.px(1), tw + 2 * pad, size + surface.px(3));
    g.fillStyle = colour;
    g.textBaseline = 'top';
    g.fillText(text, x, y);
    return tw;
  }
  function makeCols(w) {
    return { w, key: new Float32Array(w), inp: new Float32Array(w), out: new Float32Array(w),
      gain: new Float32Array(w), state: new Uint8Array(w), trig: new Uint8Array(w), held: new Uint8Array(w) };
  }
  const priority = [0, 3, 2, 1];
  // Peaks of the slices under every column, the newest slice at the right edge.
  function gather(w, h) {
    if (!cols || cols.w !== w) cols = makeCols(w);
    const total = S.total();
    const perPx = spanSeconds / S.seconds() / w;
    const oldest = Math.max(0, total - S.capacity);
    for (let c = 0; c < w; ++c) {
      const from = Math.floor(total - (w - c) * perPx);
      let to = Math.floor(total - (w - c - 1) * perPx);
      if (to <= from) to = from + 1;
      if (from < oldest || to > total) {
        cols.held[c] = 0;
        continue;
      }
      let k = -200, i = -200, o = -200, r = 0, st = 0, tr = 0;
      for (let n = from; n < to; ++n) {
        const j = n & S.mask;
        if (S.key[j] > k) k = S.key[j];
        if (S.inp[j] > i) i = S.inp[j];
        if (S.out[j] > o) o = S.out[j];
        if (S.gr[j] > r) r = S.gr[j];
        if ((priority[S.state[j]] || 0) > (priority[st] || 0)) st = S.state[j];
        tr |= S.trig[j];
      }
      cols.held[c] = 1;
      cols.key[c] = axis.y(k, h);
      cols.inp[c] = axis.y(i, h);
      cols.out[c] = axis.y(o, h);
      cols.gain[c] = axis.y(-r, h);
      cols.state[c] = st;
      cols.trig[c] = tr;
    }
    drawnTotal = total;
  }
  function area(g, ys, h, w) {
    g.beginPath();
    let open = false;
    for (let c = 0; c < w; ++c) {
      if (!cols.held[c]) {
        if (open) { g.lineTo(c, h); open = false; }
        continue;
      }
      if (!open) { g.moveTo(c, h); open = true; }
      g.lineTo(c, ys[c]);
      g.lineTo(c + 1, ys[c]);
    }
    if (open) g.lineTo(w, h);
    g.fill();
  }
  function line(g, ys, w) {
    g.beginPath();
    let open = false;
    for (let c = 0; c < w; ++c) {
      if (!cols.held[c]) { open = false; continue; }
      if (!open) { g.moveTo(c, ys[c]); open = true; } else g.lineTo(c + 0.5, ys[c]);
    }
    g.stroke();
  }
  // Threshold and, where it acts (Gate and Duck), the close threshold, in dB.
  function lines() {
    const thr = V.plain(101);
    const hyst = V.plain(102);
    if (thr === null) return null;
    const mode = V.item(100);
    return { thr, close: mode === 1 || hyst === null ? null : thr - hyst };
  }
  // What the canvas shows, to leave it be when the next picture would be the same
  // (silence scrolling by, a held level): the columns, the lines and the size.
  const traced = ['held', 'key', 'inp', 'out', 'gain', 'state', 'trig'];
  let shown = null;
  let shownThr = null, shownClose = null;
  function unchanged(l) {
    if (surface.stale || !shown || shown.w !== cols.w || shown.h !== surface.h) return false;
    if ((l ? l.thr : null) !== shownThr || (l ? l.close : null) !== shownClose) return false;
    for (const k of traced) {
      const a = cols[k], b = shown[k];
      for (let c = 0; c < a.length; ++c) if (a[c] !== b[c]) return false;
    }
    return true;
  }
  function keep(l) {
    if (!shown || shown.w !== cols.w) shown = makeCols(cols.w);
    shown.h = surface.h;
    for (const k of traced) shown[k].set(cols[k]);
    shownThr = l ? l.thr : null;
    shownClose = l ? l.close : null;
  }
  function draw() {
    if (!surface) return;
    surface.fit();
    const { w, h } = surface;
    gather(w, h);
    const l = lines();
    if (unchanged(l)) return;
    keep(l);
    const g = surface.begin();
    // Gate state as shading, in runs of one state.
    for (let c = 0; c < w;) {
      const st = cols.held[c] ? cols.state[c] : 0;
      let e = c + 1;
      while (e < w && (cols.held[e] ? cols.state[e] : 0) === st) ++e;
      if (st) {
        g.fillStyle = st === 1 ? colours.open : st === 2 ? colours.hold : colours.released;
        g.fillRect(c, 0, e - c, h);
      }
      c = e;
    }
    g.fillStyle = colours.inp;
    area(g, cols.inp, h, w);
    g.fillStyle = colours.out;
    area(g, cols.out, h, w);
    g.lineWidth = surface.px(1.5);
    g.strokeStyle = colours.key;
    line(g, cols.key, w);
    g.strokeStyle = colours.gain;
    line(g, cols.gain, w);
    g.fillStyle = colours.trig;
    for (let c = 0; c < w; ++c) if (cols.held[c] && cols.trig[c]) g.fillRect(c, 0, surface.px(2), surface.px(6));
    if (l) {
      g.font = vx.displays.font(surface, 12);
      const size = surface.px(13), x0 = surface.px(30), gap = surface.px(3);
      const rule = (db, colour, dash) => {
        const y = Math.round(axis.y(db, h)) + 0.5;
        g.strokeStyle = colour;
        g.lineWidth = surface.px(1.5);
        g.setLineDash(dash);
        g.beginPath();
        g.moveTo(0, y);
        g.lineTo(w, y);
        g.stroke();
        g.setLineDash([]);
        return y;
      };
      // Labels on the left, clear of the legend: the threshold's above its line, the
      // close threshold's below its own, each on the other side where the edge is near,
      // and side by side where they would still meet.
      const ty = rule(l.thr, colours.thr, []);
      const cy = l.close === null ? 0 : rule(l.close, colours.close, [surface.px(5), surface.px(4)]);
      g.textAlign = 'left';
      let thrTop = ty - gap - size;
      if (thrTop < 0) thrTop = ty + gap;
      const thrText = 'Threshold ' + l.thr.toFixed(1) + ' dB';
      const thrWidth = chip(g, thrText, colours.thr, x0, thrTop);
      if (l.close !== null) {
        let closeTop = cy + gap;
        if (closeTop + size > h) closeTop = cy - gap - size;
        const meets = Math.abs(closeTop - thrTop) < size + gap;
        chip(g, 'Close ' + l.close.toFixed(1) + ' dB', colours.close, meets ? x0 + thrWidth + surface.px(12) : x0, closeTop);
      }
    }
    // Legend, top right, over the traces.
    g.font = vx.displays.font(surface, 12);
    g.textAlign = 'right';
    let x = w - surface.px(6);
    for (const [name, colour] of legend) x -= chip(g, name, colour, x, surface.px(4)) + surface.px(10);
    g.textAlign = 'left';
  }
  function handles() {
    const l = lines();
    if (!l || !surface) return [];
    const h = surface.h;
    const out = [{ id: 101, axis: 'y', y: axis.y(l.thr, h), value: (py) => V.toNormalized(101, axis.db(py, h)) }];
    if (l.close !== null) out.push({ id: 102, axis: 'y', y: axis.y(l.close, h), value: (py) => V.toNormalized(102, l.thr - axis.db(py, h)) });
    return out;
  }
  const display = { draw };
  function start(canvas) {
    surface = new vx.displays.Surface(canvas, paintStatic);
    vx.displays.handleDrags(surface, handles);
    V.onChange((id) => {
      if (id === null || id === 100 || id === 101 || id === 102) vx.displays.request(display);
    });
    new ResizeObserver(() => vx.displays.request(display)).observe(canvas);
  }
  // The reduction the newest drawn column shows, in dB, or null.
  function newestGr() {
    if (!cols || !surface) return null;
    for (let c = cols.w - 1; c >= 0; --c) if (cols.held[c]) return -axis.db(cols.gain[c], surface.h);
    return null;
  }
  // What the last drawing showed, for checks: the axis, the span and, per device-pixel
  // column, the levels' and the gain's y and the state.
  function view() {
    const l = lines();
    return { spanSeconds, top: axis.top, bottom: axis.bottom, width: surface ? surface.w : 0, height: surface ? surface.h : 0,
      total: drawnTotal, thresholdDb: l ? l.thr : null, closeDb: l ? l.close : null,
      newestGr: newestGr(),
      thresholdY: l ? axis.y(l.thr, surface.h) : null, closeY: l && l.close !== null ? axis.y(l.close, surface.h) : null,
      columns: cols ? { held: Array.from(cols.held), key: Array.from(cols.key), inp: Array.from(cols.inp),
        out: Array.from(cols.out), gain: Array.from(cols.gain), state: Array.from(cols.state) } : null };
  }
  return { start, request: () => vx.displays.request(display), view, spanSeconds };
})();
