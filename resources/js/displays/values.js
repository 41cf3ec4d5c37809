// The parameter values the displays draw, as plain values. Each continuous
// parameter's curve (linear, exponential or square between its minimum and maximum)
// is read once from the controller's own conversion, so a value drawn here and the
// value a handle sets agree with what the controller shows and stores.
'use strict';
vx.displays.values = (function () {
  const curves = new Map();  // id -> {kind, min, max}
  const listeners = [];
  let ready = false;

  function shapeOf(min, max, mid) {
    const near = (a, b) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(b));
    if (min > 0 && near(mid, Math.sqrt(min * max)) && !near(mid, (min + max) / 2)) return 'exp';
    if (min === 0 && near(mid, max / 4)) return 'square';
    return 'linear';
  }
  async function calibrate(id) {
    const o = vx.params.object(id);
    if (!o || !o.isRangeParameter || o.info.stepCount > 0) return;
    const [lo, mid, hi] = await Promise.all([0, 0.5, 1].map((v) => vx.call('normalizedParamToPlain', id, v)));
    if (typeof lo !== 'number' || typeof mid !== 'number' || typeof hi !== 'number' || !(hi > lo)) return;
    curves.set(id, { kind: shapeOf(lo, hi, mid), min: lo, max: hi });
  }
  function toPlain(id, v) {
    const c = curves.get(id);
    if (!c) return null;
    const x = Math.max(0, Math.min(1, v));
    if (c.kind === 'exp') return c.min * Math.pow(c.max / c.min, x);
    if (c.kind === 'square') return c.max * x * x;
    return c.min + (c.max - c.min) * x;
  }
  function toNormalized(id, p) {
    const c = curves.get(id);
    if (!c || !Number.isFinite(p)) return null;
    const q = Math.max(c.min, Math.min(c.max, p));
    if (c.kind === 'exp') return Math.log(q / c.min) / Math.log(c.max / c.min);
    if (c.kind === 'square') return Math.sqrt(q / c.max);
    return (q - c.min) / (c.max - c.min);
  }
  // The plain value of a continuous parameter, or null before it is known.
  function plain(id) {
    const v = vx.params.value(id);
    return v === null || v === undefined ? null : toPlain(id, v);
  }
  // A toggle's state.
  function on(id) {
    const v = vx.params.value(id);
    return typeof v === 'number' && v >= 0.5;
  }
  // A list's item index.
  function item(id) {
    const v = vx.params.value(id);
    const o = vx.params.object(id);
    if (typeof v !== 'number' || !o) return 0;
    const steps = o.info.stepCount;
    return Math.min(steps, Math.floor(Math.max(0, Math.min(1, v)) * (steps + 1)));
  }
  // fn(id) after every change of a parameter once the curves are known.
  function onChange(fn) {
    listeners.push(fn);
  }
  async function start(ids) {
    await Promise.all(ids.map(calibrate));
    ready = true;
    vx.params.onChange((id) => {
      for (const fn of listeners) fn(id);
    });
    for (const fn of listeners) fn(null);
  }
  return { start, plain, on, item, toPlain, toNormalized, onChange, isReady: () => ready };
})();
