// The meter slices of the last seconds, in typed rings that are made once: the
// history reads them column by column, and taking an answer's slices allocates nothing.
'use strict';
vx.displays.slices = (function () {
  const capacity = 8192;  // about 20 s of 2.5 ms slices, more than the history shows
  const mask = capacity - 1;
  const key = new Float32Array(capacity);
  const inp = new Float32Array(capacity);
  const out = new Float32Array(capacity);
  const gr = new Float32Array(capacity);
  const state = new Uint8Array(capacity);
  const trig = new Uint8Array(capacity);
  let total = 0;        // slices taken since the page started
  let seconds = 0.0025; // the length of one slice, as the answers give it

  function take(m) {
    if (typeof m.sliceSec === 'number' && m.sliceSec > 0) seconds = m.sliceSec;
    const n = Array.isArray(m.sk) ? m.sk.length : 0;
    for (let i = 0; i < n; ++i) {
      const j = (total + i) & mask;
      key[j] = m.sk[i];
      inp[j] = m.si[i];
      out[j] = m.so[i];
      gr[j] = m.sg[i];
      state[j] = m.ss[i];
      trig[j] = m.st[i];
    }
    total += n;
    return n;
  }
  // Slice number i (0 = the first ever taken) is held while total - i <= capacity.
  return { take, key, inp, out, gr, state, trig, mask, capacity,
    total: () => total, seconds: () => seconds };
})();
