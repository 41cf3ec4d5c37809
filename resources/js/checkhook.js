// Readout for the host checks (scripts/check-ardour-gui): a strip of colour cells that
// a screenshot can be decoded from, with the same figures as text beside it. It does
// nothing unless the bundle holds js/checkhook-on.js, which only the check's own copy
// of the bundle gets; it reads what the page shows and changes nothing.
'use strict';
(function () {
  const magic = 0x4b5658;  // first cell: where the strip starts
  const none = 0xffffff;   // a figure the page does not show
  let strip = null;
  let text = null;
  let lastSeen = null;
  let fresh = 0;

  // The figure of a level bar as the page prints it ("-18.0"), or null ("-inf", none).
  function barDb(name) {
    const meter = document.querySelector('#bars [role=meter][aria-label="' + name + '"]');
    const shown = meter && meter.parentNode.querySelector('.db');
    const v = shown ? parseFloat(shown.textContent) : NaN;
    return Number.isFinite(v) ? v : null;
  }
  // The latency in samples as the status list prints it, or null.
  function latency() {
    for (const dt of document.querySelectorAll('#status dt')) {
      if (dt.textContent !== 'Latency') continue;
      const m = /^(\d+) smp/.exec(dt.nextElementSibling ? dt.nextElementSibling.textContent : '');
      return m ? Number(m[1]) : null;
    }
    return null;
  }
  // How many slices the history's last drawing covered, and the gain reduction its
  // newest column shows, or null.
  function historyFigures() {
    const h = vx.displays && vx.displays.history ? vx.displays.history.view() : null;
    return h ? [h.total, h.newestGr] : [null, null];
  }
  function dbCell(db) {
    return db === null ? none : Math.max(0, Math.min(0xfffffe, Math.round((db + 200) * 100)));
  }
  function paint(values) {
    values.forEach((v, i) => {
      strip.children[i].style.background = '#' + v.toString(16).padStart(6, '0');
    });
  }
  function tick() {
    const m = vx.meters && vx.meters.last ? vx.meters.last() : null;
    if (m && m !== lastSeen) {
      lastSeen = m;
      if (m.fresh === true) fresh = (fresh + 1) % 0xfffffe;
    }
    const inL = barDb('In L'), inR = barDb('In R'), gr = barDb('GR'), lat = latency();
    const [slices, historyGr] = historyFigures();
    paint([magic, fresh, dbCell(inL), dbCell(inR), dbCell(gr), lat === null ? none : Math.min(lat, 0xfffffe),
      slices === null ? none : slices % 0xfffffe, dbCell(historyGr)]);
    const f = (v) => (v === null ? '-' : v.toFixed(1));
    text.textContent = 'check: in ' + f(inL) + ' / ' + f(inR) + ' dB, gr ' + f(gr) + ' dB, latency ' +
      (lat === null ? '-' : lat) + ', fresh answers ' + fresh + ', history ' + (slices === null ? '-' : slices) +
      ' slices, gr ' + f(historyGr) + ' dB';
  }
  function start() {
    strip = document.createElement('div');
    strip.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;display:flex;pointer-events:none';
    for (let i = 0; i < 8; ++i) {
      const cell = document.createElement('div');
      cell.style.cssText = 'width:12px;height:12px';
      strip.append(cell);
    }
    text = document.createElement('div');
    text.style.cssText = 'position:fixed;left:104px;top:0;z-index:2147483647;pointer-events:none;' +
      'background:#000;color:#fff;font:12px monospace;padding:0 4px';
    document.body.append(strip, text);
    setInterval(tick, 50);
    tick();
  }
  const probe = document.createElement('script');
  probe.src = 'js/checkhook-on.js';
  probe.onload = () => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  };
  probe.onerror = () => probe.remove();
  document.head.append(probe);
})();
