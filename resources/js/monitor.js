// What the plug-in plays: its output, or one of the monitor signals.
'use strict';
vx.monitor = (function () {
  let buttons = [];
  let current = 0;
  // Tells the page when the mode changes: what some controls do depends on it.
  function show(mode) {
    for (const b of buttons) b.setAttribute('aria-pressed', String(Number(b.dataset.mode) === mode));
    if (mode === current) return;
    current = mode;
    document.dispatchEvent(new CustomEvent('vx-monitor', { detail: mode }));
  }
  async function set(mode) {
    const now = await vx.call('setMonitor', mode);
    if (typeof now === 'number') show(now);
  }
  async function start(group) {
    buttons = Array.from(group.querySelectorAll('button[data-mode]'));
    for (const b of buttons) b.addEventListener('click', () => set(Number(b.dataset.mode)));
    const now = await vx.call('getMonitor');
    show(typeof now === 'number' ? now : 0);
  }
  return { start, set, mode: () => current };
})();
