// Input, key and output meters on a dB scale, each with a peak-hold mark and (input
// and output) a clip light, and a wide gain-reduction meter hanging from 0 dB. The
// figure under each meter is the peak since its previous update; the figures change
// about ten times a second (faster cannot be read, and each text change costs a
// layout), at the frame that draws the bars, each in a box of its own outside the
// flow so that it repaints only itself. Bars, holds and clip lights are drawn on one
// canvas over the meters' boxes at the next animation frame, and only the rows of a
// bar that changed by a pixel or more are drawn again: the browser repaints what a
// frame changed, and a whole bar restyled or redrawn at every answer cost it the
// bars' whole area thirty times a second. Holds fall back after a while; clip lights
// stay until the meters are clicked.
'use strict';
vx.displays.levelmeters = (function () {
  const floorDb = -60;
  const grSpanDb = 48;
  const holdMs = 1500;
  const fallDbPerSecond = 15;
  const clipDb = -0.05;
  const textMs = 95;  // three answers at the 33 ms poll
  const levelTicks = [0, -6, -12, -18, -24, -30, -40, -50, -60];
  const grTicks = [0, 6, 12, 18, 24, 36, 48];
  // key -> {text, meter, clip, shown, held, heldAt, clipped, gr, peak, textAt, label, fill, hold, drawn, box, lamp, paint}
  // (label: the figure to show at the next frame)
  const meters = {};
  let surface = null;
  let boxes = false;  // the bars' and lights' rectangles are measured for the canvas's size

  const level = (db) => Math.max(0, Math.min(1, (db - floorDb) / -floorDb));
  const grLevel = (db) => Math.max(0, Math.min(1, db / grSpanDb));

  function scale(ticks, pos, cls) {
    const box = vx.el('div', { class: 'scale ' + cls, 'aria-hidden': 'true' });
    for (const t of ticks) {
      const tick = vx.el('span', { text: String(t) });
      tick.style.top = (100 * pos(t)).toFixed(2) + '%';
      box.append(tick);
    }
    return box;
  }
  function make(box) {
    const row = vx.el('div', { class: 'levels-row' });
    row.append(scale(levelTicks, (t) => 1 - level(t), 'level-scale'));
    for (const [key, label] of [['inL', 'In L'], ['inR', 'In R'], ['key', 'Key'], ['outL', 'Out L'], ['outR', 'Out R'], ['gr', 'GR']]) {
      const gr = key === 'gr';
      if (gr) row.append(scale(grTicks, grLevel, 'gr-scale'));
      const clip = vx.el('div', { class: 'clip', title: 'Clipped (click to clear)' });
      const text = vx.el('span', { text: '-inf' });
      const meter = vx.el('div', { class: 'bar ' + key, role: 'meter', 'aria-label': label,
        'aria-valuemin': String(gr ? 0 : floorDb), 'aria-valuemax': String(gr ? grSpanDb : 0) });
      const cell = vx.el('div', { class: 'barbox' + (gr ? ' grbox' : '') }, vx.el('span', { class: 'name', text: label }));
      const lit = !gr && key !== 'key';
      cell.append(lit ? clip : vx.el('div', { class: 'clip none' }), meter, vx.el('span', { class: 'db' }, text));
      row.append(cell);
      meters[key] = { text, meter, clip: lit ? clip : null, shown: NaN, held: -Infinity, heldAt: 0, clipped: false, gr,
        peak: -Infinity, textAt: -Infinity, label: '-inf', fill: 0, hold: 0, drawn: null, box: null, lamp: null };
    }
    row.addEventListener('click', reset);
    const canvas = vx.el('canvas', { class: 'bars', 'aria-hidden': 'true' });
    box.append(row, canvas);
    surface = new vx.displays.Surface(canvas, null);
    new ResizeObserver(() => {
      boxes = false;
      vx.displays.request(display);
    }).observe(box);
  }
  function reset() {
    for (const m of Object.values(meters)) {
      m.held = -Infinity;
      m.clipped = false;
      m.hold = 0;
    }
    vx.displays.request(display);
  }
  function set(key, db, now) {
    const m = meters[key];
    const v = Number.isFinite(db) ? db : m.gr ? 0 : -200;
    m.fill = m.gr ? grLevel(v) : level(v);
    const rounded = Math.round(v * 10) / 10;
    if (rounded !== m.shown) {
      m.shown = rounded;
      m.meter.setAttribute('aria-valuenow', m.gr ? v.toFixed(1) : Math.max(floorDb, v).toFixed(1));
      m.meter.removeAttribute('aria-valuetext');
    }
    // The figure: the peak since its last update (the most reduction for GR), set only
    // when the shown string changes.
    if (v > m.peak) m.peak = v;
    if (now - m.textAt >= textMs) {
      const p = m.peak;
      m.label = m.gr ? p.toFixed(1) : p <= -199 ? '-inf' : p.toFixed(1);
      m.peak = -Infinity;
      m.textAt = now;
    }
    // Peak hold: the highest recent value, falling back once it is old.
    if (v >= m.held) {
      m.held = v;
      m.heldAt = now;
    } else if (now - m.heldAt > holdMs) {
      m.held = Math.max(v, m.held - (fallDbPerSecond * (now - m.heldAt - holdMs)) / 1000);
      m.heldAt = now - holdMs;
    }
    m.hold = m.gr ? grLevel(m.held) : level(m.held);
    if (m.clip && v >= clipDb) m.clipped = true;
  }
  function show(a) {
    const now = performance.now();
    set('inL', a.in[0], now);
    set('inR', a.in[1], now);
    set('key', a.key, now);
    set('outL', a.out[0], now);
    set('outR', a.out[1], now);
    set('gr', a.gr, now);
    vx.displays.request(display);
  }
  // No data: every meter at rest, claiming no value.
  function rest() {
    for (const m of Object.values(meters)) {
      m.fill = 0;
      m.text.textContent = '\u2014';
      m.meter.removeAttribute('aria-valuenow');
      m.meter.setAttribute('aria-valuetext', 'no data');
      m.shown = NaN;
      m.peak = -Infinity;
      m.textAt = -Infinity;
      m.label = '\u2014';
    }
    reset();
  }

  // Device-pixel rectangles of the bars and lights on the canvas and the bars'
  // gradients, made once per size.
  function measure() {
    const origin = surface.canvas.getBoundingClientRect();
    const r = surface.ratio;
    const g = surface.g;
    const rect = (el) => {
      const b = el.getBoundingClientRect();
      const x = Math.round((b.left - origin.left) * r), y = Math.round((b.top - origin.top) * r);
      return { x, y, w: Math.round((b.right - origin.left) * r) - x, h: Math.round((b.bottom - origin.top) * r) - y };
    };
    for (const [key, m] of Object.entries(meters)) {
      m.box = rect(m.meter);
      m.lamp = m.clip ? rect(m.clip) : null;
      m.drawn = null;
      const { y, h } = m.box;
      if (key === 'key') {
        m.paint = '#ffb060';
      } else if (m.gr) {
        m.paint = g.createLinearGradient(0, y, 0, y + h);
        m.paint.addColorStop(0, '#ff8080');
        m.paint.addColorStop(1, '#d94848');
      } else {
        // Green up to -24 dB, yellow by -9 dB, red at 0 dB.
        m.paint = g.createLinearGradient(0, y + h, 0, y);
        m.paint.addColorStop(0, '#2f9e6a');
        m.paint.addColorStop(0.6, '#4cc38a');
        m.paint.addColorStop(0.85, '#e0c040');
        m.paint.addColorStop(1, '#ff6b6b');
      }
    }
    boxes = true;
  }
  // What a bar's picture is made of, in whole device pixels from its base.
  function picture(m) {
    const h = m.box.h;
    return { fill: Math.round(m.fill * h), hold: m.hold > 0 ? Math.round(m.hold * h) : -1, clip: m.clipped };
  }
  const holdRows = (m, hold) => {
    const t = Math.round(surface.px(2));
    const from = Math.max(0, Math.min(m.box.h - t, hold - (t >> 1)));
    return [from, from + t];
  };
  // Repaints rows r0 .. r1 - 1 of a bar, counted from its base: the gradient is fixed to
  // the bar, so any rows painted again come out as a whole painting gives them.
  function paintRows(m, p, r0, r1) {
    if (r1 <= r0) return;
    const g = surface.g, { x, y, w, h } = m.box;
    const at = (a, b) => (m.gr ? [y + a, b - a] : [y + h - b, b - a]);
    let [top, rows] = at(r0, r1);
    g.clearRect(x, top, w, rows);
    const lit = Math.min(r1, p.fill);
    if (lit > r0) {
      [top, rows] = at(r0, lit);
      g.fillStyle = m.paint;
      g.fillRect(x, top, w, rows);
    }
    if (p.hold >= 0) {
      const [a, b] = holdRows(m, p.hold);
      if (Math.min(b, r1) > Math.max(a, r0)) {
        [top, rows] = at(Math.max(a, r0), Math.min(b, r1));
        g.fillStyle = '#f2f4f7';
        g.fillRect(x, top, w, rows);
      }
    }
  }
  // Only the rows that changed: between the old and the new fill, and under the old and
  // the new hold mark. A light that changed is drawn first, its glow reaching over the
  // bar as it would under it, and the whole bar after it.
  function paint(m, p) {
    const d = m.drawn;
    const g = surface.g;
    let whole = !d;
    if (m.lamp && (!d || d.clip !== p.clip)) {
      const l = m.lamp, e = Math.ceil(surface.px(4));
      g.clearRect(l.x - e, l.y - e, l.w + 2 * e, l.h + 2 * e);
      if (p.clip) {
        g.save();
        g.shadowColor = '#ff4040';
        g.shadowBlur = e;
        g.fillStyle = '#ff4040';
        g.fillRect(l.x, l.y, l.w, l.h);
        g.restore();
      }
      whole = true;
    }
    if (whole) {
      paintRows(m, p, 0, m.box.h);
    } else {
      paintRows(m, p, Math.min(d.fill, p.fill), Math.max(d.fill, p.fill));
      if (d.hold !== p.hold) {
        if (d.hold >= 0) paintRows(m, p, ...holdRows(m, d.hold));
        if (p.hold >= 0) paintRows(m, p, ...holdRows(m, p.hold));
      }
    }
    m.drawn = p;
  }
  function draw() {
    if (!surface) return;
    if (surface.fit()) boxes = false;
    if (!boxes) {
      surface.g.setTransform(1, 0, 0, 1, 0, 0);
      surface.g.clearRect(0, 0, surface.w, surface.h);
      measure();
    }
    for (const m of Object.values(meters)) {
      if (m.text.textContent !== m.label) m.text.textContent = m.label;
      const p = picture(m);
      const d = m.drawn;
      if (!d || d.fill !== p.fill || d.hold !== p.hold || d.clip !== p.clip) paint(m, p);
    }
  }
  const display = { draw };
  // What the canvas shows, for checks: per meter in order, the lit share of the bar,
  // the hold mark's height as a share (null: none) and the clip light.
  function view() {
    return Object.values(meters).map((m) => m.drawn && m.box ? {
      fill: m.drawn.fill / m.box.h, hold: m.drawn.hold < 0 ? null : m.drawn.hold / m.box.h, clip: m.drawn.clip } : null);
  }
  return { make, show, rest, view, floorDb, grSpanDb };
})();
