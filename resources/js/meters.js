// Polls the plug-in's meters and hands each answer to the displays: level meters,
// history, transfer dot, band reductions and the instance's status. Each answer holds
// everything since the previous poll. Only answers that bring meter blocks ("fresh")
// move the displays; until the first one, and once none has come for a while (the host
// stopped processing), the meters rest and the page says that no data arrives instead
// of showing default values. Drawing waits for the next animation frame, once for all
// that came in between.
'use strict';
vx.meters = (function () {
  // Blocks come about sixty times a second, in bursts with large host buffers.
  const staleMs = 500;
  const liveIntervalMs = 33;
  const idleIntervalMs = 100;  // no data: a slower poll still notices the first block at once
  const D = vx.displays;
  let status = null;
  let note = null;
  let box = null;
  let last = null;
  let timer = 0;
  let intervalMs = 0;
  let pending = false;
  let live = false;
  let everLive = false;
  let lastFreshAt = 0;
  let seen = true;
  const rows = new Map();  // status row name -> the element that holds its text
  let rowsWanted = null;   // the rows to show at the next frame, when they differ

  const stateNames = ['Closed', 'Open', 'Hold', 'Released'];
  function statusRows(m) {
    const out = [
      ['Gate', stateNames[m.state] || 'Closed'],
      ['Triggers', String(m.trig) + (m.vel ? ' (vel ' + m.vel + ')' : '')],
      ['Key', m.sc ? 'Sidechain' : 'Internal'],
      ['Latency', m.lat + ' smp' + (m.fs > 0 ? ' (' + (1000 * m.lat / m.fs).toFixed(2) + ' ms)' : '')],
      ['Transport', m.play ? 'Playing' : 'Stopped'],
    ];
    if (m.arm >= 0) out.push(['Record arm', m.arm ? 'Armed' : 'Off']);
    if (m.mb) out.push(['Bands', m.bandGr.slice(0, m.mbBands).map((g) => g.toFixed(1)).join(' / ') + ' dB GR']);
    if (m.link && m.link.active) out.push(['Link', m.link.members + ' members, ' + m.link.senders + ' senders' + (m.link.late ? ', ' + m.link.late + ' late' : '')]);
    return out;
  }
  // The same rows without values: only the record arm, which the plug-in asks of
  // the host at every poll, is known without meter blocks.
  function unknownRows(m) {
    const out = ['Gate', 'Triggers', 'Key', 'Latency', 'Transport'].map((k) => [k, '\u2014']);
    if (m && m.arm >= 0) out.push(['Record arm', m.arm ? 'Armed' : 'Off']);
    return out;
  }
  // The list changes at the frame of the displays below the history, and only when a
  // text differs. Each value lies in a box of its own, outside the flow, so that a new
  // text repaints only itself.
  function showRows(list) {
    const same = list.length === rows.size && list.every(([k, v]) => rows.has(k) && rows.get(k).textContent === v);
    rowsWanted = same ? null : list;
    if (!same) vx.displays.request(statusDisplay);
  }
  // Rebuilds the list only when its rows change; otherwise only texts that differ.
  function drawRows() {
    const list = rowsWanted;
    rowsWanted = null;
    if (!list) return;
    const same = list.length === rows.size && list.every(([k]) => rows.has(k));
    if (!same) {
      rows.clear();
      status.replaceChildren(...list.flatMap(([k, v]) => {
        const text = vx.el('span', { text: v });
        rows.set(k, text);
        return [vx.el('dt', { text: k }), vx.el('dd', {}, text)];
      }));
      return;
    }
    for (const [k, v] of list) {
      const text = rows.get(k);
      if (text.textContent !== v) text.textContent = v;
    }
  }
  const statusDisplay = { draw: drawRows, lower: true };
  function setInterval_(ms) {
    if (ms === intervalMs || !seen) return;
    intervalMs = ms;
    clearInterval(timer);
    timer = setInterval(poll, ms);
  }
  function showNoData(m) {
    live = false;
    D.levelmeters.rest();
    D.transfer.point(null);
    D.keyresponse.take(0, null);
    showRows(unknownRows(m));
    if (box) box.classList.add('no-data');
    if (note) {
      note.replaceChildren(vx.el('strong', { text: everLive ? 'No meter data' : 'No meter data yet' }),
        vx.el('span', { text: everLive ? 'Meters resume when the host processes audio.' : 'Meters start when the host processes audio.' }));
      note.hidden = false;
    }
    D.history.request();
    if (timer) setInterval_(idleIntervalMs);
  }
  function showLive() {
    live = true;
    everLive = true;
    if (box) box.classList.remove('no-data');
    if (note) note.hidden = true;
    setInterval_(liveIntervalMs);
  }
  // An answer without new blocks holds the displays where the last blocks left them
  // (its levels are only the empty accumulation); its kept state stays current.
  function take(m) {
    if (!m || typeof m !== 'object') return;
    last = m;
    if (m.fresh === true) {
      lastFreshAt = performance.now();
      if (!live) showLive();
      D.levelmeters.show(m);
      const n = D.slices.take(m);
      if (n > 0) {
        const j = (D.slices.total() - 1) & D.slices.mask;
        D.transfer.point(D.slices.key[j], D.slices.gr[j]);
      }
      D.keyresponse.take(m.fs, m.mb ? m.bandGr : null);
      D.history.request();
      showRows(statusRows(m));
    } else if (live) {
      showRows(statusRows(m));
    } else {
      showRows(unknownRows(m));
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
  // The displays' elements are found by id in the meters section.
  function start() {
    box = document.getElementById('displays');
    status = document.getElementById('status');
    note = document.getElementById('meter-note');
    D.levelmeters.make(document.getElementById('bars'));
    D.history.start(document.getElementById('history'), document.getElementById('history-lines'));
    D.transfer.start(document.getElementById('transfer'));
    D.keyresponse.start(document.getElementById('keyresponse'));
    D.values.start([101, 102, 106, 107, 108, ...D.keyresponse.ids.filter((id) => vx.params.object(id))]);
    showNoData(null);
    setInterval_(idleIntervalMs);
  }
  function stop() {
    clearInterval(timer);
    timer = 0;
  }
  // Whether anyone can see the editor (the browser helper tells when its window is
  // minimised, unmapped or covered): while nobody can, no polls and so no drawing; when
  // it is seen again, a poll at once draws the current state, the slices the plug-in
  // kept meanwhile included. The time unseen does not count as the meters going stale.
  function shown(visible) {
    visible = visible !== false;
    if (visible === seen) return;
    seen = visible;
    if (!visible) {
      clearInterval(timer);
      timer = 0;
      intervalMs = 0;
      return;
    }
    if (!box) return;  // not started yet: start() polls
    if (live) lastFreshAt = performance.now();
    setInterval_(live ? liveIntervalMs : idleIntervalMs);
    poll();
  }
  return { start, stop, poll, take, shown, last: () => last, isLive: () => live, sliceCount: () => D.slices.total() };
})();
