// The key filter chain's response (high-pass, low-pass, band, Focus and Notch as
// the detector hears them) and Bleed Reject's band, over 20 Hz to 20 kHz, with a
// handle at each filter's frequency that a drag moves; multiband draws its crossover
// over it.
'use strict';
vx.displays.keyresponse = (function () {
  const fx = vx.displays.freqAxis(20, 20000);
  const axis = vx.displays.dbAxis(6, -54);
  const V = vx.displays.values;
  const F = vx.displays.filters;
  const X = vx.displays.crossover;
  let surface = null;
  let sampleRate = 48000;
  let bandGr = null;
  // [id of the frequency, id of the switch, label]
  const filters = [[301, 300, 'HP'], [304, 303, 'LP'], [307, 306, 'Band'], [601, 600, 'Focus'], [605, 604, 'Notch']];
  const ids = [300, 301, 302, 303, 304, 305, 306, 307, 308, 600, 601, 602, 603, 604, 605, 606, 607, 400, 401, 402, 404];

  function config() {
    const p = (id) => V.plain(id);
    if ([301, 304, 307, 308, 601, 602, 605, 606, 607].some((id) => p(id) === null)) return null;
    return { hpOn: V.on(300), hpHz: p(301), hp24: V.item(302) === 1, lpOn: V.on(303), lpHz: p(304), lp24: V.item(305) === 1,
      bandOn: V.on(306), bandHz: p(307), bandQ: p(308), focusOn: V.on(600), focusHz: p(601), focusWidth: p(602),
      focus48: V.item(603) === 1, notchOn: V.on(604), notchHz: p(605), notchQ: p(606), notchDepth: p(607) };
  }
  const rejectOn = () => V.on(400) && V.item(404) === 0 && V.plain(401) !== null && V.plain(402) !== null;
  function curve(g, s, sections, colour, width, fill) {
    const { w, h } = s;
    g.beginPath();
    for (let x = 0; x <= w; x += 2) {
      const y = axis.y(F.responseDb(sections, fx.f(x, w), sampleRate), h);
      if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.strokeStyle = colour;
    g.lineWidth = width;
    g.stroke();
    if (fill) {
      g.lineTo(w, h);
      g.lineTo(0, h);
      g.fillStyle = fill;
      g.fill();
    }
  }
  function paintStatic(g, s) {
    const { w, h } = s;
    g.fillStyle = '#15181d';
    g.fillRect(0, 0, w, h);
    g.strokeStyle = '#2a2f38';
    g.lineWidth = 1;
    g.font = vx.displays.font(s, 12);
    g.beginPath();
    const decades = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
    for (const f of decades) {
      const x = Math.round(fx.x(f, w)) + 0.5;
      g.moveTo(x, 0); g.lineTo(x, h);
    }
    for (let db = 0; db > axis.bottom; db -= 12) {
      const y = Math.round(axis.y(db, h)) + 0.5;
      g.moveTo(0, y); g.lineTo(w, y);
    }
    g.stroke();
    g.fillStyle = '#a9b0bc';
    g.textBaseline = 'bottom';
    // Frequency labels where they do not run into the previous one.
    let free = 0;
    for (const f of decades.slice(1, -1)) {
      const text = vx.displays.formatHz(f), x = fx.x(f, w) + s.px(2);
      if (x < free) continue;
      g.fillText(text, x, h - s.px(2));
      free = x + g.measureText(text).width + s.px(4);
    }
    g.textBaseline = 'middle';
    for (let db = -12; db > axis.bottom; db -= 12) g.fillText(String(db), s.px(3), axis.y(db, h));
    g.textBaseline = 'top';
    g.fillText('Key filters', s.px(4), s.px(3));
    X.paintStatic(g, s, fx, sampleRate);
    const c = config();
    if (!c) return;
    if (rejectOn()) {
      g.setLineDash([s.px(4), s.px(3)]);
      curve(g, s, [F.bandPass(V.plain(401), V.plain(402), sampleRate)], '#c88cff', s.px(1.5));
      g.setLineDash([]);
    }
    curve(g, s, F.keyChain(c, sampleRate), '#ffb060', s.px(2), 'rgba(255,176,96,0.10)');
    g.textBaseline = 'bottom';
    // The crossover draws its own handles.
    for (const hd of handles()) {
      if (!hd.label) continue;
      g.fillStyle = hd.colour;
      g.beginPath();
      g.arc(hd.x, hd.y, s.px(5), 0, 2 * Math.PI);
      g.fill();
      g.fillText(hd.label, hd.x + s.px(6), hd.y - s.px(4));
    }
  }
  function handles() {
    if (!surface) return [];
    const c = config();
    if (!c) return [];
    const { w, h } = surface;
    const chain = F.keyChain(c, sampleRate);
    const out = [];
    const add = (id, f, label, colour, y) => out.push({ id, axis: 'x', x: fx.x(f, w), label, colour,
      y: y === undefined ? axis.y(Math.max(axis.bottom + 3, F.responseDb(chain, f, sampleRate)), h) : y,
      value: (px) => V.toNormalized(id, fx.f(px, w)) });
    for (const [id, sw, label] of filters) if (V.on(sw)) add(id, V.plain(id), label, '#ffb060');
    if (rejectOn()) add(401, V.plain(401), 'Reject', '#c88cff', axis.y(0, h));
    return out.concat(X.handles(surface, fx, sampleRate));
  }
  function draw() {
    if (!surface) return;
    const g = surface.begin();
    X.paintLive(g, surface, fx, sampleRate, bandGr);
  }
  const display = { draw, lower: true };
  // The newest answer's sample rate and band reductions (null: no data).
  function take(fs, gr) {
    if (fs > 0 && fs !== sampleRate) {
      sampleRate = fs;
      if (surface) surface.invalidate();
      vx.displays.request(display);
    }
    if (gr !== bandGr) {
      bandGr = gr;
      if (X.active()) vx.displays.request(display);
    }
  }
  function start(canvas) {
    surface = new vx.displays.Surface(canvas, paintStatic);
    vx.displays.handleDrags(surface, handles);
    const watched = new Set([...ids, ...X.ids]);
    V.onChange((id) => {
      if (id === null || watched.has(id)) {
        surface.invalidate();
        vx.displays.request(display);
      }
    });
    new ResizeObserver(() => vx.displays.request(display)).observe(canvas);
  }
  return { start, take, ids: [...ids, ...X.ids], handles };
})();
