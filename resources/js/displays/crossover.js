// Multiband on the key filter display: the crossover points (handles that a drag
// moves), each band's share of the spectrum and each band's gain reduction from the
// meter answers, hanging from the top of its band.
'use strict';
vx.displays.crossover = (function () {
  const V = vx.displays.values;
  const F = vx.displays.filters;
  const grSpanDb = 48;
  const bandColours = ['rgba(95,179,255,0.55)', 'rgba(76,195,138,0.55)', 'rgba(200,140,255,0.55)'];

  const active = () => V.on(2000);
  const bandCount = () => (V.item(2001) === 1 ? 3 : 2);
  function points(sr) {
    const lo = V.plain(2002), hi = V.plain(2003);
    if (lo === null || hi === null) return [];
    return F.crossoverFrequencies(bandCount(), [lo, hi], sr);
  }
  function paintStatic(g, s, fx, sr) {
    if (!active()) return;
    const { w, h } = s;
    const freqs = points(sr), bands = bandCount();
    g.lineWidth = s.px(1);
    for (let b = 0; b < bands; ++b) {
      g.strokeStyle = bandColours[b];
      g.beginPath();
      for (let x = 0; x <= w; x += 2) {
        const y = h - F.bandMagnitude(b, bands, freqs, fx.f(x, w)) * h * 0.25;
        if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
    }
    g.font = vx.displays.font(s, 12);
    g.textBaseline = 'bottom';
    // A label that would run into the one before it goes a row higher; none leaves the display.
    let free = 0, row = 0;
    for (const [i, f] of freqs.entries()) {
      const x = Math.round(fx.x(f, w)) + 0.5;
      g.strokeStyle = '#c8d0dc';
      g.setLineDash([s.px(2), s.px(3)]);
      g.beginPath();
      g.moveTo(x, 0); g.lineTo(x, h);
      g.stroke();
      g.setLineDash([]);
      g.fillStyle = '#c8d0dc';
      g.beginPath();
      g.arc(x, h - s.px(9), s.px(5), 0, 2 * Math.PI);
      g.fill();
      const text = 'X' + (i + 1) + ' ' + vx.displays.formatHz(f);
      const tw = g.measureText(text).width;
      const tx = Math.min(x + s.px(7), w - tw - s.px(2));
      row = tx < free ? row + 1 : 0;
      g.fillText(text, tx, h - s.px(16 + 14 * row));
      free = tx + tw + s.px(4);
    }
  }
  // The bands' reductions, in dB, from the newest answer.
  function paintLive(g, s, fx, sr, bandGr) {
    if (!active() || !bandGr) return;
    const { w, h } = s;
    const edges = [0, ...points(sr).map((f) => fx.x(f, w)), w];
    g.font = vx.displays.font(s, 12);
    g.textBaseline = 'top';
    for (let b = 0; b + 1 < edges.length; ++b) {
      const gr = Math.max(0, bandGr[b] || 0);
      const depth = (Math.min(gr, grSpanDb) / grSpanDb) * h * 0.5;
      g.fillStyle = 'rgba(255,107,107,0.45)';
      g.fillRect(edges[b] + s.px(2), 0, edges[b + 1] - edges[b] - s.px(4), depth);
      g.fillStyle = '#ffb0b0';
      g.fillText('\u2212' + gr.toFixed(1) + ' dB', edges[b] + s.px(5), depth + s.px(2));
    }
  }
  function handles(s, fx, sr) {
    if (!active()) return [];
    const ids = [2002, 2003];
    // Handles follow the sorted points; each moves the parameter that gave it.
    const lo = V.plain(2002), hi = V.plain(2003);
    const order = bandCount() === 3 && hi < lo ? [2003, 2002] : ids;
    return points(sr).map((f, i) => ({ id: order[i], axis: 'x', x: fx.x(f, s.w), y: s.h - s.px(9),
      value: (px) => V.toNormalized(order[i], fx.f(px, s.w)) }));
  }
  return { active, paintStatic, paintLive, handles, points, ids: [2000, 2001, 2002, 2003] };
})();
