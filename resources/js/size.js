// The editor's scale and size, kept by the plug-in.
'use strict';
vx.size = (function () {
  let info = null;
  let select, resetButton;

  async function refresh() {
    const now = await vx.call('getUiSize');
    if (!now || typeof now !== 'object') return;
    info = now;
    select.replaceChildren(vx.el('option', { value: 'auto', text: 'Auto (' + Math.round(now.autoScale * 100) + '%)' }));
    for (const s of now.presets || []) select.append(vx.el('option', { value: String(s), text: Math.round(s * 100) + '%' }));
    select.value = now.mode === 'auto' ? 'auto' : String(now.scale);
    select.disabled = !now.resizable;
    resetButton.disabled = !now.resizable;
    document.getElementById('grip').hidden = !now.resizable;
  }
  async function setScale() {
    const v = select.value;
    await vx.call('setUiScale', v === 'auto' ? 'auto' : Number(v));
    await refresh();
  }
  async function resize(w, h) {
    await vx.call('setWindowSize', Math.round(w), Math.round(h));
  }
  function startGrip(grip) {
    let from = null;
    grip.addEventListener('pointerdown', (e) => {
      if (!info) return;
      from = { x: e.screenX, y: e.screenY, w: info.width, h: info.height };
      grip.setPointerCapture(e.pointerId);
    });
    grip.addEventListener('pointermove', (e) => {
      if (!from) return;
      const scale = info.scale || 1;
      resize(from.w + (e.screenX - from.x) / scale, from.h + (e.screenY - from.y) / scale);
    });
    const end = () => {
      if (from) refresh();
      from = null;
    };
    grip.addEventListener('pointerup', end);
    grip.addEventListener('pointercancel', end);
  }
  function start() {
    select = document.getElementById('scale');
    resetButton = document.getElementById('default-size');
    select.addEventListener('change', setScale);
    resetButton.addEventListener('click', async () => {
      if (info) await resize(info.defaultWidth, info.defaultHeight);
      await refresh();
    });
    startGrip(document.getElementById('grip'));
    return refresh();
  }
  return { start, refresh };
})();
