// The key filters' designs as the engine computes them (biquad sections with a0
// normalised to 1, the same frequency and Q limits), so that the drawn response is
// the one the detector hears; and the crossover's band magnitudes and frequency rules.
'use strict';
vx.displays.filters = (function () {
  const q2 = [0.7071067811865476];
  const q4 = [0.541196100146197, 1.3065629648763766];
  const q8 = [0.5097955791041592, 0.6013448869350453, 0.8999762231364157, 2.5629154477415064];

  const rate = (sr) => (sr > 0 && Number.isFinite(sr) ? sr : 48000);
  function designFrequency(f, sr) {
    if (!Number.isFinite(f)) f = 1000;
    return Math.min(Math.max(f, 10), 0.45 * sr);
  }
  const designQ = (q) => (!(q >= 0.1) ? 0.1 : Math.min(q, 40));
  function angles(f, q, sr) {
    const w = (2 * Math.PI * f) / sr;
    return { c: Math.cos(w), alpha: (Math.sin(w) * 0.5) / q };
  }
  const norm = (b0, b1, b2, a0, a1, a2) => [b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0];
  function highPass(f, q, sampleRate) {
    const sr = rate(sampleRate), a = angles(designFrequency(f, sr), designQ(q), sr), k = 1 + a.c;
    return norm(k * 0.5, -k, k * 0.5, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
  }
  function lowPass(f, q, sampleRate) {
    const sr = rate(sampleRate), a = angles(designFrequency(f, sr), designQ(q), sr), k = 1 - a.c;
    return norm(k * 0.5, k, k * 0.5, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
  }
  function bandPass(f, q, sampleRate) {
    const sr = rate(sampleRate), a = angles(designFrequency(f, sr), designQ(q), sr);
    return norm(a.alpha, 0, -a.alpha, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
  }
  function notch(f, q, depthDb, sampleRate) {
    const sr = rate(sampleRate), a = angles(designFrequency(f, sr), designQ(q), sr);
    const d = Number.isFinite(depthDb) ? Math.min(Math.max(depthDb, 0), 96) : 0;
    const u = Math.pow(10, -d / 20);
    return norm(1 + a.alpha * u, -2 * a.c, 1 - a.alpha * u, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
  }
  function magnitudeSquared(s, f, sampleRate) {
    const w = (2 * Math.PI * f) / rate(sampleRate);
    const c1 = Math.cos(w), c2 = Math.cos(2 * w), s1 = Math.sin(w), s2 = Math.sin(2 * w);
    const nr = s[0] + s[1] * c1 + s[2] * c2, ni = s[1] * s1 + s[2] * s2;
    const dr = 1 + s[3] * c1 + s[4] * c2, di = s[3] * s1 + s[4] * s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
  }
  function focusEdges(hz, widthOct) {
    if (!Number.isFinite(hz)) hz = 150;
    if (!Number.isFinite(widthOct)) widthOct = 0.5;
    const h = Math.min(Math.max(widthOct, 0.1), 4) * 0.5;
    return [hz * Math.pow(2, -h), hz * Math.pow(2, h)];
  }
  function focus(hz, widthOct, steep, sampleRate) {
    const sr = rate(sampleRate);
    const [lo, hi] = focusEdges(hz, widthOct);
    const qs = steep ? q8 : q4;
    const out = qs.map((q) => highPass(lo, q, sr)).concat(qs.map((q) => lowPass(hi, q, sr)));
    const fc = Math.sqrt(designFrequency(lo, sr) * designFrequency(hi, sr));
    let b = 1;
    for (const s of out) b *= magnitudeSquared(s, fc, sr);
    if (b > 1e-30) {
      const g = 1 / Math.sqrt(b);
      out[0] = [out[0][0] * g, out[0][1] * g, out[0][2] * g, out[0][3], out[0][4]];
    }
    return out;
  }
  // The key chain's sections for c: {hpOn, hpHz, hp24, lpOn, lpHz, lp24, bandOn, bandHz,
  // bandQ, focusOn, focusHz, focusWidth, focus48, notchOn, notchHz, notchQ, notchDepth}.
  function keyChain(c, sr) {
    const out = [];
    if (c.hpOn) for (const q of c.hp24 ? q4 : q2) out.push(highPass(c.hpHz, q, sr));
    if (c.lpOn) for (const q of c.lp24 ? q4 : q2) out.push(lowPass(c.lpHz, q, sr));
    if (c.bandOn) out.push(bandPass(c.bandHz, c.bandQ, sr));
    if (c.focusOn) out.push(...focus(c.focusHz, c.focusWidth, c.focus48, sr));
    if (c.notchOn) out.push(notch(c.notchHz, c.notchQ, c.notchDepth, sr));
    return out;
  }
  // The response of a cascade in dB at f (-200 for silence).
  function responseDb(sections, f, sr) {
    let m = 1;
    for (const s of sections) m *= magnitudeSquared(s, f, sr);
    return m > 1e-20 ? 10 * Math.log10(m) : -200;
  }

  // Crossover frequencies ordered, bounded to 20 Hz .. min(20 kHz, 0.45 × rate) and at
  // least a third of an octave apart, as the engine uses them.
  function crossoverFrequencies(bands, freqs, sampleRate) {
    const c = Math.min(Math.max(bands, 1), 8) - 1;
    if (c < 1) return [];
    const cap = Math.min(0.45 * rate(sampleRate), 20000), ratio = Math.pow(2, 1 / 3), minHz = 20;
    const out = freqs.slice(0, c).map((f) => (Number.isFinite(f) ? f : minHz)).sort((a, b) => a - b);
    out[0] = Math.max(out[0], minHz);
    for (let i = 1; i < c; ++i) out[i] = Math.max(out[i - 1] * ratio, out[i]);
    out[c - 1] = Math.min(out[c - 1], cap);
    for (let i = c - 2; i >= 0; --i) out[i] = Math.min(out[i + 1] / ratio, out[i]);
    out[0] = Math.max(out[0], Math.min(minHz, cap));
    return out;
  }
  // Magnitude of one band of the fourth-order Linkwitz-Riley tree at hz.
  function bandMagnitude(band, bands, freqs, hz) {
    if (bands <= 1) return 1;
    const L = (i) => (freqs[i] > 0 ? 1 / (1 + Math.pow(hz / freqs[i], 4)) : 0);
    let m = 1;
    for (let i = 0; i < band; ++i) m *= 1 - L(i);
    if (band < bands - 1) m *= L(band);
    return m;
  }
  return { highPass, lowPass, bandPass, notch, focus, focusEdges, magnitudeSquared, keyChain, responseDb,
    crossoverFrequencies, bandMagnitude };
})();
