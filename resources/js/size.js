// The editor's scale and size, kept by the plug-in. A fixed scale that would make
// even the smallest window larger than the work area is asked for as the largest
// that fits (the plug-in's fit scale). The grip resizes from the size the window has
// now, which the host may have changed since the page last asked.
'use strict';
vx.size = (function () {
  const lowestScale = 0.75;
  let info = null;
  let select, resetButton, grip;

  const percent = (s) => Math.round(s * 100) + '%';
  async function refresh() {
    const now = await vx.call('getUiSize');
    if (!now || typeof now !== 'object') return;
    info = now;
    const presets = Array.isArray(now.presets) ? now.presets : [];
    const fit = fitScale();
    select.replaceChildren(vx.el('option', { value: 'auto', text: 'Auto (' + percent(now.autoScale) + ')' }));
    for (const s of presets) {
      select.append(vx.el('option', { value: String(s), text: percent(s) + (fit && s > fit ? ' (fits ' + percent(fit) + ')' : '') }));
    }
    // A fixed scale that is none of the presets: the one that fitted.
    if (now.mode !== 'auto' && !presets.some((s) => Math.abs(s - now.scale) < 1e-9)) {
      select.append(vx.el('option', { value: String(now.scale), text: percent(now.scale) }));
    }
    select.value = now.mode === 'auto' ? 'auto' : String(presets.find((s) => Math.abs(s - now.scale) < 1e-9) ?? now.scale);
    select.disabled = !now.resizable;
    resetButton.disabled = !now.resizable;
    grip.hidden = !now.resizable;
  }
  function fitScale() {
    const f = info && Number(info.fitScale);
    return Number.isFinite(f) && f > 0 ? Math.max(lowestScale, f) : 0;
  }
  async function setScale() {
    const v = select.value;
    let scale = v === 'auto' ? 'auto' : Number(v);
    const fit = fitScale();
    if (scale !== 'auto' && fit && scale > fit) scale = fit;
    await vx.call('setUiScale', scale);
    await refresh();
  }
  // One request at a time; moves that come meanwhile leave only their last size.
  let busy = false;
  let wanted = null;
  async function resize(w, h) {
    wanted = [Math.round(w), Math.round(h)];
    if (busy) return;
    busy = true;
    while (wanted) {
      const [ww, hh] = wanted;
      wanted = null;
      await vx.call('setWindowSize', ww, hh);
    }
    busy = false;
  }
  // The grip's top-left corner stays put while the window grows from its bottom
  // right, so the pointer's page position gives the width and height directly.
  function startGrip() {
    let from = null;
    grip.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      from = { dx: window.innerWidth - e.clientX, dy: window.innerHeight - e.clientY };
      grip.setPointerCapture(e.pointerId);
      document.body.classList.add('resizing');
    });
    grip.addEventListener('pointermove', (e) => {
      if (!from) return;
      e.preventDefault();
      resize(e.clientX + from.dx, e.clientY + from.dy);
    });
    const end = () => {
      if (!from) return;
      from = null;
      document.body.classList.remove('resizing');
      refresh();
    };
    grip.addEventListener('pointerup', end);
    grip.addEventListener('pointercancel', end);
    grip.addEventListener('lostpointercapture', end);
  }
  function start() {
    select = document.getElementById('scale');
    resetButton = document.getElementById('default-size');
    grip = document.getElementById('grip');
    select.addEventListener('change', setScale);
    resetButton.addEventListener('click', async () => {
      if (info) await resize(info.defaultWidth, info.defaultHeight);
      await refresh();
    });
    startGrip();
    return refresh();
  }
  return { start, refresh };
})();
