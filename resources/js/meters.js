// Level bars, a scrolling history of the meter slices and the instance's status,
// polled from the plug-in. Each answer holds everything since the previous poll.
// Only answers that bring meter blocks ("fresh") move the display; until the first
// one, and once none has come for a while (the host stopped processing), the meters
// rest and the page says that no data arrives instead of showing default values.
'use strict';
vx.meters = (function () {
  const floorDb = -72;
  const grSpanDb = 48;
  const maxSlices = 4096;
  // Blocks come about sixty times a second, in bursts with large host buffers.
  const staleMs = 500;
  const history = { key: [], inp: [], out: [], gr: [], state: [], trig: [] };
  const bars = {};
  let canvas = null;
  let status = null;
  let note = null;
  let box = null;
  let last = null;
  let timer = 0;
  let pending = false;
  let live = false;
  let everLive = false;
  let lastFreshAt = 0;

  function level(db) {
    return Math.max(0, Math.min(1, (db - floorDb) / -floorDb));
  }
  function makeBars(box) {
    for (const [key, label] of [['inL', 'In L'], ['inR', 'In R'], ['key', 'Key'], ['outL', 'Out L'], ['outR', 'Out R'], ['gr', 'GR']]) {
      const fill = vx.el('div', { class: 'fill' });
      const text = vx.el('span', { class: 'db', text: '-inf' });
      const meter = vx.el('div', { class: 'bar ' + key, role: 'meter', 'aria-label': label, 'aria-valuemin': String(key === 'gr' ? 0 : floorDb), 'aria-valuemax': String(key === 'gr' ? grSpanDb : 0) }, fill);
      box.append(vx.el('div', { class: 'barbox' }, vx.el('span', { class: 'name', text: label }), meter, text));
      bars[key] = { fill, text, meter };
    }
  }
  function setBar(key, db, isGr) {
    const b = bars[key];
    const f = isGr ? Math.max(0, Math.min(1, db / grSpanDb)) : level(db);
    b.fill.style.transform = 'scaleY(' + f.toFixed(4) + ')';
    b.text.textContent = isGr ? db.toFixed(1) : db <= -199 ? '-inf' : db.toFixed(1);
    b.meter.setAttribute('aria-valuenow', isGr ? db.toFixed(1) : Math.max(floorDb, db).toFixed(1));
    b.meter.removeAttribute('aria-valuetext');
  }
  function restBar(key) {
    const b = bars[key];
    b.fill.style.transform = 'scaleY(0)';
    b.text.textContent = '\u2014';
    b.meter.removeAttribute('aria-valuenow');
    b.meter.setAttribute('aria-valuetext', 'no data');
  }
  function append(m) {
    const n = Array.isArray(m.sk) ? m.sk.length : 0;
    for (let i = 0; i < n; ++i) {
      history.key.push(m.sk[i]);
      history.inp.push(m.si[i]);
      history.out.push(m.so[i]);
      history.gr.push(m.sg[i]);
      history.state.push(m.ss[i]);
      history.trig.push(m.st[i]);
    }
    const excess = history.key.length - maxSlices;
    if (excess > 0) for (const k of Object.keys(history)) history[k].splice(0, excess);
  }
  const stateNames = ['Closed', 'Open', 'Hold', 'Released'];
  function showStatus(m) {
    const rows = [
      ['Gate', stateNames[m.state] || 'Closed'],
      ['Triggers', String(m.trig) + (m.vel ? ' (vel ' + m.vel + ')' : '')],
      ['Key', m.sc ? 'Sidechain' : 'Internal'],
      ['Latency', m.lat + ' smp' + (m.fs > 0 ? ' (' + (1000 * m.lat / m.fs).toFixed(2) + ' ms)' : '')],
      ['Transport', m.play ? 'Playing' : 'Stopped'],
    ];
    if (m.arm >= 0) rows.push(['Record arm', m.arm ? 'Armed' : 'Off']);
    if (m.mb) rows.push(['Bands', m.bandGr.slice(0, m.mbBands).map((g) => g.toFixed(1)).join(' / ') + ' dB GR']);
    if (m.link && m.link.active) rows.push(['Link', m.link.members + ' members, ' + m.link.senders + ' senders' + (m.link.late ? ', ' + m.link.late + ' late' : '')]);
    showRows(rows);
  }
  // The same rows without values: only the record arm, which the plug-in asks of
  // the host at every poll, is known without meter blocks.
  function showUnknownStatus(m) {
    const rows = ['Gate', 'Triggers', 'Key', 'Latency', 'Transport'].map((k) => [k, '\u2014']);
    if (m && m.arm >= 0) rows.push(['Record arm', m.arm ? 'Armed' : 'Off']);
    showRows(rows);
  }
  function showRows(rows) {
    status.replaceChildren(...rows.flatMap(([k, v]) => [vx.el('dt', { text: k }), vx.el('dd', { text: v })]));
  }
  function showNoData(m) {
    live = false;
    for (const key of Object.keys(bars)) restBar(key);
    showUnknownStatus(m);
    if (box) box.classList.add('no-data');
    if (note) {
      note.replaceChildren(vx.el('strong', { text: everLive ? 'No meter data' : 'No meter data yet' }),
        vx.el('span', { text: everLive ? 'Meters resume when the host processes audio.' : 'Meters start when the host processes audio.' }));
      note.hidden = false;
    }
    draw();
  }
  function showLive() {
    live = true;
    everLive = true;
    if (box) box.classList.remove('no-data');
    if (note) note.hidden = true;
  }
  function y(db, h) {
    return h - level(db) * h;
  }
  function draw() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const g = canvas.getContext('2d');
    g.fillStyle = '#15181d';
    g.fillRect(0, 0, w, h);
    const n = Math.min(history.key.length, w);
    const start = history.key.length - n;
    const x0 = w - n;
    // Gate state band along the bottom, then input, output and key, then reduction from the top.
    for (let i = 0; i < n; ++i) {
      const s = history.state[start + i];
      if (s === 1 || s === 2) {
        g.fillStyle = s === 1 ? '#2f7d4f' : '#6b6b2f';
        g.fillRect(x0 + i, h - 4 * ratio, 1, 4 * ratio);
      }
      if (history.trig[start + i]) {
        g.fillStyle = '#f0c040';
        g.fillRect(x0 + i, 0, 1, 6 * ratio);
      }
    }
    g.fillStyle = 'rgba(120,150,190,0.45)';
    for (let i = 0; i < n; ++i) {
      const top = y(history.inp[start + i], h);
      g.fillRect(x0 + i, top, 1, h - top);
    }
    const line = (series, color) => {
      g.strokeStyle = color;
      g.lineWidth = ratio;
      g.beginPath();
      for (let i = 0; i < n; ++i) {
        const py = y(series[start + i], h);
        if (i === 0) g.moveTo(x0 + i, py);
        else g.lineTo(x0 + i, py);
      }
      g.stroke();
    };
    line(history.out, '#8fd3ff');
    line(history.key, '#ffb060');
    g.fillStyle = 'rgba(230,80,80,0.7)';
    for (let i = 0; i < n; ++i) {
      const gr = Math.max(0, Math.min(grSpanDb, history.gr[start + i]));
      g.fillRect(x0 + i, 0, 1, (gr / grSpanDb) * h * 0.5);
    }
  }
  // An answer without new blocks holds the bars where the last blocks left them (its
  // levels are only the empty accumulation); its kept state stays current.
  function take(m) {
    if (!m || typeof m !== 'object') return;
    last = m;
    if (m.fresh === true) {
      lastFreshAt = performance.now();
      if (!live) showLive();
      setBar('inL', m.in[0]);
      setBar('inR', m.in[1]);
      setBar('key', m.key);
      setBar('outL', m.out[0]);
      setBar('outR', m.out[1]);
      setBar('gr', m.gr, true);
      append(m);
      showStatus(m);
      draw();
    } else if (live) {
      showStatus(m);
    } else {
      showUnknownStatus(m);
    }
  }
  function checkStale() {
    if (live && performance.now() - lastFreshAt > staleMs) showNoData(last);
  }
  async function poll() {
    checkStale();
    if (pending) return;
    pending = true;
    try {
      take(await vx.call('getVxMeters'));
    } finally {
      pending = false;
    }
  }
  function start(barBox, historyCanvas, statusList, intervalMs) {
    canvas = historyCanvas;
    status = statusList;
    box = barBox.closest('.meters');
    note = document.getElementById('meter-note');
    makeBars(barBox);
    showNoData(null);
    timer = setInterval(poll, intervalMs || 33);
    window.addEventListener('resize', draw);
  }
  function stop() {
    clearInterval(timer);
  }
  return { start, stop, poll, take, history, last: () => last };
})();
