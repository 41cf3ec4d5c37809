// Input, key and output meters on a dB scale, each with a peak-hold mark and (input
// and output) a clip light, and a wide gain-reduction meter hanging from 0 dB. The
// figure under each meter is the peak since its previous update; the figures change
// about ten times a second (faster cannot be read, and each text change costs a
// layout), the bars at every answer. Holds fall back after a while; clip lights stay
// until the meters are clicked.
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
  // key -> {fill, text, meter, hold, clip, shown, held, heldAt, clipped, gr, peak, textAt, label}
  const meters = {};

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
      const fill = vx.el('div', { class: 'fill' });
      const hold = vx.el('div', { class: 'hold' });
      const clip = vx.el('div', { class: 'clip', title: 'Clipped (click to clear)' });
      const text = vx.el('span', { class: 'db', text: '-inf' });
      const meter = vx.el('div', { class: 'bar ' + key, role: 'meter', 'aria-label': label,
        'aria-valuemin': String(gr ? 0 : floorDb), 'aria-valuemax': String(gr ? grSpanDb : 0) }, fill, hold);
      const cell = vx.el('div', { class: 'barbox' + (gr ? ' grbox' : '') }, vx.el('span', { class: 'name', text: label }));
      if (!gr && key !== 'key') cell.append(clip);
      else cell.append(vx.el('div', { class: 'clip none' }));
      cell.append(meter, text);
      row.append(cell);
      meters[key] = { fill, text, meter, hold, clip, shown: NaN, held: -Infinity, heldAt: 0, clipped: false, gr, holdShown: NaN,
        peak: -Infinity, textAt: -Infinity, label: '-inf' };
    }
    row.addEventListener('click', reset);
    box.append(row);
  }
  function reset() {
    for (const m of Object.values(meters)) {
      m.held = -Infinity;
      m.clipped = false;
      m.clip.classList.remove('on');
      m.hold.style.visibility = 'hidden';
      m.holdShown = NaN;
    }
  }
  function set(key, db, now) {
    const m = meters[key];
    const v = Number.isFinite(db) ? db : m.gr ? 0 : -200;
    const f = m.gr ? grLevel(v) : level(v);
    const rounded = Math.round(v * 10) / 10;
    if (rounded !== m.shown) {
      m.shown = rounded;
      m.fill.style.transform = 'scaleY(' + f.toFixed(4) + ')';
      m.meter.setAttribute('aria-valuenow', m.gr ? v.toFixed(1) : Math.max(floorDb, v).toFixed(1));
      m.meter.removeAttribute('aria-valuetext');
    }
    // The figure: the peak since its last update (the most reduction for GR), set only
    // when the shown string changes.
    if (v > m.peak) m.peak = v;
    if (now - m.textAt >= textMs) {
      const p = m.peak;
      const text = m.gr ? p.toFixed(1) : p <= -199 ? '-inf' : p.toFixed(1);
      if (text !== m.label) {
        m.label = text;
        m.text.textContent = text;
      }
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
    const hf = m.gr ? grLevel(m.held) : level(m.held);
    const hr = Math.round(hf * 1000);
    if (hr !== m.holdShown) {
      m.holdShown = hr;
      m.hold.style.visibility = hf > 0 ? 'visible' : 'hidden';
      m.hold.style.top = (100 * (m.gr ? hf : 1 - hf)).toFixed(1) + '%';
    }
    if (!m.gr && key !== 'key' && v >= clipDb && !m.clipped) {
      m.clipped = true;
      m.clip.classList.add('on');
    }
  }
  function show(a) {
    const now = performance.now();
    set('inL', a.in[0], now);
    set('inR', a.in[1], now);
    set('key', a.key, now);
    set('outL', a.out[0], now);
    set('outR', a.out[1], now);
    set('gr', a.gr, now);
  }
  // No data: every meter at rest, claiming no value.
  function rest() {
    for (const m of Object.values(meters)) {
      m.fill.style.transform = 'scaleY(0)';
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
  return { make, show, rest, floorDb, grSpanDb };
})();
