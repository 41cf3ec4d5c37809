// The main display: the last few seconds of input, output and key level, the gain
// the gate applied and its state, against a dB scale, with the threshold and the
// close threshold (threshold minus hysteresis) as lines that a drag moves. Time runs
// by the slices' own length, so the span is the same at every size and scale.
//
// Each device-pixel column k holds the slices whose time falls in [k·c, (k+1)·c), c
// being the span over the width; a column no slice starts in shows the slice running
// at its start. The grid is anchored to the slices' time, so new data moves the
// picture by whole columns: the traces canvas shifts what it shows and paints only
// the columns that changed. What changes only with an edit or the size (time grid,
// scale, threshold lines, labels, legend) lies on a canvas stacked above it.
'use strict';
vx.displays.history = (function () {
  const spanSeconds = 4;
  const axis = vx.displays.dbAxis(0, -80);
  const S = vx.displays.slices;
  const V = vx.displays.values;
  const colours = {
    bg: '#15181d', grid: '#2a2f38', label: '#a9b0bc', inp: 'rgba(150,165,190,0.35)', out: 'rgba(95,179,255,0.55)',
    key: '#ffb060', gain: '#ff6b6b', thr: '#f0c040', close: 'rgba(240,192,64,0.75)',
    // Over the background the time grid shows as the level grid's colour.
    timeGrid: 'rgba(183,201,236,0.13)',
    chip: 'rgba(21,24,29,0.8)', open: 'rgba(76,195,138,0.16)', hold: 'rgba(240,192,64,0.14)', released: 'rgba(76,195,138,0.06)', trig: '#f0c040',
  };
  const priority = [0, 3, 2, 1];  // open over hold over released over closed
  const traced = ['held', 'key', 'inp', 'out', 'gain', 'state', 'trig'];
  let traces = null;   // the moving picture, the canvas the page calls history
  let overlay = null;  // lines, scale and labels
  // Per screen column (device pixels): the slices it covers [from, to), key, input,
  // output and gain y, state, trigger; `shown` is what the traces canvas shows.
  let cols = null;
  let shown = null;
  let grid = null;      // {h, seconds}: the grid the columns were made on
  let newest = 0;       // absolute column number of the right edge
  let shownNewest = 0;
  let drawnTotal = 0;
  let overlayLines = {};  // the lines the overlay shows, to paint it only when they change

  function makeCols(w) {
    return { w, from: new Float64Array(w), to: new Float64Array(w), key: new Float32Array(w), inp: new Float32Array(w),
      out: new Float32Array(w), gain: new Float32Array(w), state: new Uint8Array(w), trig: new Uint8Array(w), held: new Uint8Array(w) };
  }
  // Columns per slice, and the column of slice n and the first slice of column k, each
  // the inverse of the other.
  const perSlice = (w) => (S.seconds() * w) / spanSeconds;
  const columnOf = (n, r) => Math.floor(n * r);
  function firstSlice(k, r) {
    let n = Math.ceil(k / r);
    while (n > 0 && columnOf(n - 1, r) >= k) --n;
    while (columnOf(n, r) < k) ++n;
    return n;
  }
  // Peaks of the slices under every column, the newest slice's column at the right edge.
  function gather(w, h) {
    if (!cols || cols.w !== w) cols = makeCols(w);
    const total = S.total();
    const r = perSlice(w);
    const oldest = Math.max(0, total - S.capacity);
    newest = total > 0 ? columnOf(total - 1, r) : 0;
    const left = newest - (w - 1);
    let next = firstSlice(left, r);
    for (let c = 0; c < w; ++c) {
      let from = next;
      next = firstSlice(left + c + 1, r);
      let to = Math.min(next, total);
      if (to <= from) {
        // No slice starts in this column: the one running at its start.
        from = next - 1;
        to = next;
      }
      cols.from[c] = from;
      cols.to[c] = to;
      if (from < oldest || to > total || from < 0) {
        cols.held[c] = 0;
        cols.key[c] = cols.inp[c] = cols.out[c] = cols.gain[c] = 0;
        cols.state[c] = cols.trig[c] = 0;
        continue;
      }
      let k = -200, i = -200, o = -200, g = 0, st = 0, tr = 0;
      for (let n = from; n < to; ++n) {
        const j = n & S.mask;
        if (S.key[j] > k) k = S.key[j];
        if (S.inp[j] > i) i = S.inp[j];
        if (S.out[j] > o) o = S.out[j];
        if (S.gr[j] > g) g = S.gr[j];
        if ((priority[S.state[j]] || 0) > (priority[st] || 0)) st = S.state[j];
        tr |= S.trig[j];
      }
      cols.held[c] = 1;
      cols.key[c] = axis.y(k, h);
      cols.inp[c] = axis.y(i, h);
      cols.out[c] = axis.y(o, h);
      cols.gain[c] = axis.y(-g, h);
      cols.state[c] = st;
      cols.trig[c] = tr;
    }
    drawnTotal = total;
  }
  // The first screen column, below w - d, that differs from what the canvas shows once
  // shifted left by d columns (w - d when none does); one array at a time, as this runs
  // at every answer.
  function firstChange(w, d) {
    let first = w - d;
    for (const k of traced) {
      const a = cols[k], b = shown[k];
      for (let c = 0; c < first; ++c) {
        if (a[c] !== b[c + d]) {
          first = c;
          break;
        }
      }
    }
    return first;
  }

  // Paints pixel columns x0 .. w - 1 of the traces canvas from cols. Each pixel column
  // depends only on its own column and a few before it (a trace's width, a trigger
  // mark's), and everything is drawn as rectangles whole pixels wide, each on its own:
  // painted after a shift, the columns come out as a whole painting gives them, and
  // nothing left of x0 is touched.
  function paintColumns(x0) {
    const s = traces, g = s.g, { w, h } = s;
    const lw = s.px(1.5);
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = colours.bg;
    g.fillRect(x0, 0, w - x0, h);
    g.fillStyle = colours.grid;
    for (let db = -10; db > axis.bottom; db -= 10) g.fillRect(x0, Math.round(axis.y(db, h)), w - x0, 1);
    // Gate state as shading, in runs of one state.
    for (let c = x0; c < w;) {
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
    area(g, cols.inp, h, x0, w);
    g.fillStyle = colours.out;
    area(g, cols.out, h, x0, w);
    const spread = Math.max(1, Math.floor(lw));
    g.fillStyle = colours.key;
    line(g, cols.key, lw, spread, x0, w);
    g.fillStyle = colours.gain;
    line(g, cols.gain, lw, spread, x0, w);
    // A trigger mark is a few pixels wide, from its column on.
    g.fillStyle = colours.trig;
    const markWidth = Math.max(1, Math.round(s.px(2)));
    for (let c = x0; c < w; ++c) {
      for (let j = c; j > c - markWidth && j >= 0; --j) {
        if (cols.held[j] && cols.trig[j]) {
          g.fillRect(c, 0, 1, s.px(6));
          break;
        }
      }
    }
  }
  // Levels as filled columns.
  function area(g, ys, h, x0, w) {
    for (let c = x0; c < w; ++c) if (cols.held[c] && ys[c] < h) g.fillRect(c, ys[c], 1, h - ys[c]);
  }
  // A trace lw thick: each pixel column spans the values of its column and the spread - 1
  // before it, so a jump is as wide as a level is thick.
  function line(g, ys, lw, spread, x0, w) {
    for (let c = x0; c < w; ++c) {
      if (!cols.held[c]) continue;
      let lo = ys[c], hi = ys[c];
      for (let j = c - 1; j >= c - spread && j >= 0 && cols.held[j]; --j) {
        if (ys[j] < lo) lo = ys[j];
        if (ys[j] > hi) hi = ys[j];
      }
      g.fillRect(c, lo - lw / 2, 1, hi - lo + lw);
    }
  }

  // Threshold and, where it acts (Gate and Duck), the close threshold, in dB.
  function lines() {
    const thr = V.plain(101);
    const hyst = V.plain(102);
    if (thr === null) return null;
    const mode = V.item(100);
    return { thr, close: mode === 1 || hyst === null ? null : thr - hyst };
  }
  const legend = [['Gain', colours.gain], ['Key', colours.key], ['Out', '#5fb3ff'], ['In', '#96a5be']];
  // Text whose top is at y, its left (or, right-aligned, its right) end at x, on a dark
  // backing so that it reads over the traces; gives the text's width.
  function chip(g, text, colour, x, y) {
    const s = overlay, pad = s.px(3), size = s.px(12);
    const tw = g.measureText(text).width;
    g.fillStyle = colours.chip;
    g.fillRect((g.textAlign === 'right' ? x - tw : x) - pad, y - s.px(1), tw + 2 * pad, size + s.px(3));
    g.fillStyle = colour;
    g.textBaseline = 'top';
    g.fillText(text, x, y);
    return tw;
  }
  function paintOverlay(l) {
    const s = overlay, g = s.g, { w, h } = s;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, w, h);
    g.lineWidth = 1;
    g.strokeStyle = colours.timeGrid;
    g.beginPath();
    for (let t = 1; t < spanSeconds; ++t) {
      const x = Math.round(w - (t / spanSeconds) * w) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, h);
    }
    g.stroke();
    g.fillStyle = colours.label;
    g.font = vx.displays.font(s, 12);
    g.textBaseline = 'middle';
    for (let db = -10; db > axis.bottom; db -= 10) g.fillText(String(db), s.px(4), axis.y(db, h));
    g.textBaseline = 'bottom';
    for (let t = 1; t < spanSeconds; ++t) g.fillText('\u2212' + t + ' s', w - (t / spanSeconds) * w + s.px(3), h - s.px(2));
    if (l) {
      const size = s.px(13), x0 = s.px(30), gap = s.px(3);
      const rule = (db, colour, dash) => {
        const y = Math.round(axis.y(db, h)) + 0.5;
        g.strokeStyle = colour;
        g.lineWidth = s.px(1.5);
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
      const cy = l.close === null ? 0 : rule(l.close, colours.close, [s.px(5), s.px(4)]);
      g.textAlign = 'left';
      let thrTop = ty - gap - size;
      if (thrTop < 0) thrTop = ty + gap;
      const thrWidth = chip(g, 'Threshold ' + l.thr.toFixed(1) + ' dB', colours.thr, x0, thrTop);
      if (l.close !== null) {
        let closeTop = cy + gap;
        if (closeTop + size > h) closeTop = cy - gap - size;
        const meets = Math.abs(closeTop - thrTop) < size + gap;
        chip(g, 'Close ' + l.close.toFixed(1) + ' dB', colours.close, meets ? x0 + thrWidth + s.px(12) : x0, closeTop);
      }
    }
    // Legend, top right, over the traces.
    g.textAlign = 'right';
    let x = w - s.px(6);
    for (const [name, colour] of legend) x -= chip(g, name, colour, x, s.px(4)) + s.px(10);
    g.textAlign = 'left';
  }

  function draw() {
    if (!traces) return;
    traces.fit();
    overlay.fit();
    const { w, h } = traces;
    const l = lines();
    const thr = l ? l.thr : null, close = l ? l.close : null;
    if (overlay.stale || thr !== overlayLines.thr || close !== overlayLines.close) {
      overlay.stale = false;
      overlayLines = { thr, close };
      paintOverlay(l);
    }
    gather(w, h);
    const fresh = traces.stale || !shown || shown.w !== w || !grid || grid.h !== h || grid.seconds !== S.seconds();
    const d = newest - shownNewest;
    let x0 = w;
    if (fresh || d < 0 || d >= w) {
      x0 = 0;
    } else if (firstChange(w, 0) < w) {
      // Silence scrolling by or a held level leaves the picture as it is; otherwise
      // shift it and paint from the first column that differs.
      x0 = firstChange(w, d);
      if (d > 0) {
        const g = traces.g;
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.imageSmoothingEnabled = false;
        g.drawImage(traces.canvas, d, 0, w - d, h, 0, 0, w - d, h);
      }
    }
    if (x0 < w) {
      traces.stale = false;
      grid = { h, seconds: S.seconds() };
      paintColumns(x0);
      if (!shown || shown.w !== w) shown = makeCols(w);
      for (const k of traced) shown[k].set(cols[k]);
    }
    shownNewest = newest;
  }
  function handles() {
    const l = lines();
    if (!l || !overlay) return [];
    const h = overlay.h;
    const out = [{ id: 101, axis: 'y', y: axis.y(l.thr, h), value: (py) => V.toNormalized(101, axis.db(py, h)) }];
    if (l.close !== null) out.push({ id: 102, axis: 'y', y: axis.y(l.close, h), value: (py) => V.toNormalized(102, l.thr - axis.db(py, h)) });
    return out;
  }
  const display = { draw };
  // The traces canvas and, stacked above it, the one for the lines, which takes the drags.
  function start(canvas, lineCanvas) {
    traces = new vx.displays.Surface(canvas, null);
    overlay = new vx.displays.Surface(lineCanvas, null);
    vx.displays.handleDrags(overlay, handles);
    V.onChange((id) => {
      if (id === null || id === 100 || id === 101 || id === 102) vx.displays.request(display);
    });
    new ResizeObserver(() => vx.displays.request(display)).observe(canvas);
  }
  // The reduction the newest drawn column shows, in dB, or null.
  function newestGr() {
    if (!cols || !traces) return null;
    for (let c = cols.w - 1; c >= 0; --c) if (cols.held[c]) return -axis.db(cols.gain[c], traces.h);
    return null;
  }
  // What the last drawing showed, for checks: the axis, the span, the absolute column
  // number of the right edge and, per device-pixel column, the slices it covers, the
  // levels' and the gain's y and the state.
  function view() {
    const l = lines();
    const h = traces ? traces.h : 0;
    return { spanSeconds, top: axis.top, bottom: axis.bottom, width: traces ? traces.w : 0, height: h,
      total: drawnTotal, newestColumn: newest, sliceSeconds: S.seconds(), thresholdDb: l ? l.thr : null, closeDb: l ? l.close : null,
      newestGr: newestGr(),
      thresholdY: l ? axis.y(l.thr, h) : null, closeY: l && l.close !== null ? axis.y(l.close, h) : null,
      columns: cols ? { held: Array.from(cols.held), from: Array.from(cols.from), to: Array.from(cols.to), key: Array.from(cols.key),
        inp: Array.from(cols.inp), out: Array.from(cols.out), gain: Array.from(cols.gain), state: Array.from(cols.state) } : null };
  }
  return { start, request: () => vx.displays.request(display), view, spanSeconds };
})();
