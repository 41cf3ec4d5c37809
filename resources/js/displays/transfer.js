// The transfer graph of the current mode: the level after the gate against the key
// level, as the gate applies it. Gate: unity above the threshold and the range below,
// opening at the threshold and closing at threshold minus hysteresis (the loop is
// shaded). Expand: the expander's ratio, soft knee and range. Duck: the range above
// the threshold. A dot shows the newest slice: its key level and the reduction applied.
'use strict';
vx.displays.transfer = (function () {
  const axis = vx.displays.dbAxis(0, -80);
  const V = vx.displays.values;
  let surface = null;
  let dot = null;  // {key, gr} of the newest slice, or null when no data arrives

  // Gain reduction of the expander at a level, in positive dB (the engine's formula).
  function expanderGainDb(levelDb, thr, ratio, knee, range) {
    const r = Math.max(ratio, 1) - 1;
    if (r <= 0) return 0;
    const k = Math.max(knee, 0);
    const d = thr - levelDb;
    if (2 * d <= -k) return 0;
    const gr = k <= 0 || 2 * d >= k ? d * r : (r * (d + k / 2) * (d + k / 2)) / (2 * k);
    return Math.min(gr, Math.max(range, 0));
  }
  // One branch of the gate's curve, out = key + gain from one key level to another, as
  // points in dB. Where it runs below the graph's floor it follows the floor, so that
  // the part in view keeps its true slope and passes through the live point.
  function branchPoints(from, to, gain, floor) {
    const out = (key) => Math.max(floor, key + gain);
    const meets = Math.min(Math.max(floor - gain, from), to);
    return [[from, out(from)], [meets, out(meets)], [to, out(to)]];
  }
  function settings() {
    const thr = V.plain(101), hyst = V.plain(102), range = V.plain(106), ratio = V.plain(107), knee = V.plain(108);
    if ([thr, hyst, range, ratio, knee].some((v) => v === null)) return null;
    return { mode: V.item(100), thr, close: thr - hyst, range, ratio, knee };
  }
  function paintStatic(g, s) {
    const { w, h } = s;
    g.fillStyle = '#15181d';
    g.fillRect(0, 0, w, h);
    g.strokeStyle = '#2a2f38';
    g.lineWidth = 1;
    g.beginPath();
    for (let db = -20; db > axis.bottom; db -= 20) {
      const x = Math.round(w - axis.y(db, w)) + 0.5, y = Math.round(axis.y(db, h)) + 0.5;
      g.moveTo(x, 0); g.lineTo(x, h); g.moveTo(0, y); g.lineTo(w, y);
    }
    g.stroke();
    g.strokeStyle = '#3a404c';
    g.setLineDash([s.px(3), s.px(3)]);
    g.beginPath();
    g.moveTo(0, h); g.lineTo(w, 0);
    g.stroke();
    g.setLineDash([]);
    g.fillStyle = '#a9b0bc';
    g.font = vx.displays.font(s, 12);
    g.textBaseline = 'top';
    const names = ['Gate', 'Expand', 'Duck'];
    const st = settings();
    g.fillText((st ? names[st.mode] : '') + ': out / key (dB)', s.px(4), s.px(3));
    // Key level along the bottom, the level after the gate up the left.
    g.textBaseline = 'bottom';
    for (let db = -20; db > axis.bottom; db -= 20) g.fillText(String(db), w - axis.y(db, w) + s.px(2), h - s.px(2));
    g.textBaseline = 'middle';
    for (let db = -20; db > axis.bottom; db -= 20) g.fillText(String(db), s.px(3), axis.y(db, h) - s.px(7));
    if (!st) return;
    const X = (db) => w - axis.y(db, w);
    const Y = (db) => axis.y(db, h);
    g.lineWidth = s.px(2);
    g.strokeStyle = '#5fb3ff';
    const floor = st.range >= 90 ? -1000 : -st.range;
    if (st.mode === 1) {
      g.beginPath();
      for (let x = 0; x <= w; x += 2) {
        const db = axis.top - (1 - x / w) * (axis.top - axis.bottom);
        const y = Y(db - expanderGainDb(db, st.thr, st.ratio, st.knee, st.range));
        if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
      g.strokeStyle = 'rgba(240,192,64,0.8)';
      g.lineWidth = s.px(1);
      g.beginPath();
      g.moveTo(Math.round(X(st.thr)) + 0.5, 0); g.lineTo(Math.round(X(st.thr)) + 0.5, h);
      g.stroke();
      return;
    }
    // Gate and Duck: two branches, one for a shut gate and one for an open gate; the
    // gate opens at the threshold and closes at the close threshold.
    const shut = st.mode === 0 ? floor : 0;
    const open = st.mode === 0 ? 0 : floor;
    const thrX = X(st.thr), closeX = X(Math.min(st.thr, st.close));
    g.fillStyle = 'rgba(240,192,64,0.10)';
    g.fillRect(closeX, 0, thrX - closeX, h);
    const branch = (from, to, gain) => {
      const points = branchPoints(from, to, gain, axis.bottom);
      g.beginPath();
      points.forEach(([key, out], i) => (i ? g.lineTo(X(key), Y(out)) : g.moveTo(X(key), Y(out))));
      g.stroke();
    };
    branch(axis.bottom, st.thr, shut);
    branch(Math.min(st.thr, st.close), axis.top, open);
    g.lineWidth = s.px(1);
    g.beginPath();
    g.moveTo(thrX, Y(st.thr + shut)); g.lineTo(thrX, Y(st.thr + open));
    g.moveTo(closeX, Y(st.close + open)); g.lineTo(closeX, Y(st.close + shut));
    g.stroke();
  }
  // The dot's device-pixel box, to put back what was under it when it moves.
  let dotBox = null;
  let painted = false;  // the canvas shows the layer and at most the dot in dotBox
  function boxAt(x, y) {
    const r = Math.ceil(surface.px(4.5) + surface.px(1.5) / 2) + 1;
    const x0 = Math.max(0, Math.floor(x) - r), y0 = Math.max(0, Math.floor(y) - r);
    const x1 = Math.min(surface.w, Math.ceil(x) + r + 1), y1 = Math.min(surface.h, Math.ceil(y) + r + 1);
    return x1 > x0 && y1 > y0 ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
  }
  // A moved dot repaints only its old and new boxes; a resize or an edit, everything.
  function draw() {
    if (!surface) return;
    surface.fit();
    let g;
    if (painted && !surface.stale) {
      g = surface.g;
      g.setTransform(1, 0, 0, 1, 0, 0);
      if (dotBox) {
        const b = dotBox;
        g.clearRect(b.x, b.y, b.w, b.h);
        g.drawImage(surface.layer, b.x, b.y, b.w, b.h, b.x, b.y, b.w, b.h);
      }
    } else {
      g = surface.begin();
      painted = true;
    }
    dotBox = null;
    drawn = dot;
    if (!dot) return;
    const { w, h } = surface;
    const x = w - axis.y(dot.key, w), y = axis.y(dot.key - dot.gr, h);
    g.fillStyle = '#ffb060';
    g.strokeStyle = '#15181d';
    g.lineWidth = surface.px(1.5);
    g.beginPath();
    g.arc(x, y, surface.px(4.5), 0, 2 * Math.PI);
    g.fill();
    g.stroke();
    dotBox = boxAt(x, y);
  }
  const display = { draw, lower: true };
  // The newest slice's key level and reduction, or null when no data arrives. A dot
  // that moved less than the eye sees (steady signal, silence) is not drawn again.
  const still = (a, b) => Math.abs(a - b) < 0.05 || (a <= axis.bottom && b <= axis.bottom);
  let drawn = null;
  function point(key, gr) {
    dot = key === null ? null : { key, gr };
    const moved = dot === null ? drawn !== null : drawn === null || !still(key, drawn.key) || !still(gr, drawn.gr);
    if (moved) vx.displays.request(display);
  }
  function start(canvas) {
    surface = new vx.displays.Surface(canvas, paintStatic);
    V.onChange((id) => {
      if (id === null || (id >= 100 && id <= 108)) {
        surface.invalidate();
        vx.displays.request(display);
      }
    });
    new ResizeObserver(() => vx.displays.request(display)).observe(canvas);
  }
  return { start, point, expanderGainDb, branchPoints, dot: () => dot };
})();
