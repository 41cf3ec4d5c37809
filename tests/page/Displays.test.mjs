// The editor's displays in headless Chromium, driven by a meter sequence recorded from
// the real controller (tests/page/fixtures/meter-sequence.json, made by the editor
// test MeterRecording): the history, its threshold lines, the meters and the transfer
// point against the recorded values; drags on the displays as single edits; the key
// filter and crossover curves against the engine's designs; and drawing only on news
// and painting only a changed picture.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePage, openEditor, skip, artifacts, frames, methodsOf, meterBars } from './PageHarness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sequence = JSON.parse(fs.readFileSync(path.join(here, 'fixtures', 'meter-sequence.json'), 'utf8'));
// What the controller answers once blocks stop: no news, the last state kept.
const idle = { ...sequence.at(-1), fresh: false, in: [-200.0, -200.0], key: -200.0, out: [-200.0, -200.0], gr: 0.0,
  trig: 0, vel: 0, sk: [], si: [], so: [], sg: [], ss: [], st: [], sv: [] };
const slices = sequence.flatMap((a) => a.sk.map((k, i) => ({ key: k, inp: a.si[i], out: a.so[i], gr: a.sg[i], state: a.ss[i] })));
const lastFresh = sequence.findLast((a) => a.fresh);

usePage();

const play = (m) => {
  m.meterFrames = sequence.map((a) => structuredClone(a));
  m.idleFrame = idle;
};
// Blocks keep coming after the recording, none yet with a whole slice: the meters keep
// its last figures however long the checks take.
const held = { ...lastFresh, sk: [], si: [], so: [], sg: [], ss: [], st: [], sv: [] };
const playHeld = (m) => {
  play(m);
  m.idleFrame = held;
};
const played = (e) => e.page.waitForFunction((n) => vx.meters.sliceCount() >= n, slices.length);
const calls = (e, names) => methodsOf(e.module.calls, names);

test('the history, its threshold lines, the meters and the transfer point show the recorded sequence at every size', skip, async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  for (const [width, height, scale] of [[1180, 660, 1], [1680, 900, 2]]) {
    const e = await openEditor(scale, playHeld, [width, height]);
    const at = `at ${width} x ${height}, scale ${scale}`;
    try {
      if (scale === 1) {
        await e.page.waitForFunction((n) => vx.meters.sliceCount() >= n, Math.floor(slices.length / 2));
        await e.page.screenshot({ path: path.join(artifacts, 'displays-sequence-playing.png') });
      }
      await played(e);
      await frames(e.page);
      const v = await e.page.evaluate(() => vx.displays.history.view());
      const { width: w, height: h, top, bottom, spanSeconds, newestColumn: newest, sliceSeconds } = v;
      const dbOf = (y) => top - (y / h) * (top - bottom);
      const yOf = (db) => ((top - Math.max(bottom, Math.min(top, db))) / (top - bottom)) * h;
      const perColumn = spanSeconds / w;
      const first = v.total - slices.length;  // the page's number of the recording's first slice
      const time = (i) => (first + i) * sliceSeconds;
      const age = (i) => (slices.length - 1 - i) * lastFresh.sliceSec;
      const held = v.columns.held.reduce((a, b) => a + b, 0);
      const expectHeld = Math.min(w, (slices.length * lastFresh.sliceSec) / perColumn);
      assert.ok(Math.abs(held - expectHeld) <= 2, `${held} columns hold slices, want ${expectHeld} ${at}`);
      // The columns hold the slices by time: column k those whose time falls in
      // [k, k + 1) column widths (a column none starts in, the one running at its start),
      // one after the other up to the newest. A column's age may be off by at most one
      // column from its slices', and each shows exactly their peaks and their state.
      const rank = [0, 3, 2, 1];  // open over hold over released over closed
      const eps = 1e-9;
      let next = null, checked = 0;
      for (let c = 0; c < w; ++c) {
        if (!v.columns.held[c]) {
          assert.ok(next === null, `column ${c} holds nothing after held columns ${at}`);
          continue;
        }
        const t0 = (newest - (w - 1 - c)) * perColumn, t1 = t0 + perColumn;
        const from = v.columns.from[c] - first, to = v.columns.to[c] - first;
        assert.ok(from >= 0 && to > from && to <= slices.length, `column ${c} holds slices ${from}..${to} ${at}`);
        if (time(from) >= t0 - eps) {
          assert.ok(next === null || from === next, `column ${c} starts at slice ${from}, want ${next} ${at}`);
          assert.ok(time(to - 1) < t1 + eps && (to === slices.length || time(to) >= t1 - eps), `column ${c} ends at slice ${to} ${at}`);
          next = to;
        } else {
          assert.ok(to === from + 1 && time(to) >= t1 - eps && (next === null || to === next), `column ${c} shows slice ${from}, running at its start ${at}`);
        }
        const part = slices.slice(from, to);
        for (let i = from; i < to; ++i) {
          const off = (w - 1 - c) - Math.floor(age(i) / perColumn + eps);
          assert.ok(Math.abs(off) <= 1, `slice ${i} lies ${off} columns from its age ${at}`);
        }
        const peak = (f) => Math.max(...part.map(f));
        for (const [name, y, want] of [['key', v.columns.key[c], yOf(peak((x) => x.key))], ['in', v.columns.inp[c], yOf(peak((x) => x.inp))],
          ['out', v.columns.out[c], yOf(peak((x) => x.out))], ['gain', v.columns.gain[c], yOf(-peak((x) => x.gr))]]) {
          assert.ok(Math.abs(y - want) < 1e-3, `${name} of column ${c} at ${dbOf(y)} dB, want ${dbOf(want)} ${at}`);
        }
        const state = part.reduce((a, x) => (rank[x.state] > rank[a] ? x.state : a), 0);
        assert.equal(v.columns.state[c], state, `state of column ${c} ${at}`);
        ++checked;
      }
      assert.equal(next, slices.length, `the newest column ends with the newest slice ${at}`);
      assert.ok(checked > 100, `${checked} columns checked ${at}`);
      // Gate openings show as open shading.
      const openings = slices.map((s, i) => (s.state === 1 && i > 0 && slices[i - 1].state !== 1 ? i : -1)).filter((i) => i >= 0);
      assert.ok(openings.length >= 4, 'the recording opens the gate on every hit');
      for (const i of openings) {
        const c = w - 1 - Math.floor(age(i) / perColumn);
        assert.ok([c - 1, c, c + 1].some((k) => v.columns.state[k] === 1), `opening at slice ${i} shaded ${at}`);
      }
      // Threshold -40 dB and the close threshold 4 dB below, as lines at their level.
      assert.equal(v.thresholdDb, -40);
      assert.equal(v.closeDb, -44);
      assert.ok(Math.abs(v.thresholdY - (40 / 80) * h) < 0.01 && Math.abs(v.closeY - (44 / 80) * h) < 0.01, at);
      const px = await e.page.evaluate(([ty]) => {
        const c = document.getElementById('history-lines');
        return [...c.getContext('2d').getImageData(Math.round(c.width * 0.02), Math.round(ty), 1, 1).data];
      }, [v.thresholdY]);
      assert.ok(px[0] > 200 && px[1] > 150 && px[2] < 120, `threshold line drawn: ${px} ${at}`);
      // Meters: the figures of the last answer with blocks (each figure is the peak since
      // its previous update, so let a few updates pass over the held answers); the bars
      // as their canvas shows them.
      await new Promise((r) => setTimeout(r, 350));
      const m = await e.page.evaluate(() => {
        const gr = document.querySelector('.bar.gr');
        return { texts: [...document.querySelectorAll('.barbox .db')].map((t) => t.textContent),
          gr: gr.getAttribute('aria-valuenow'), dot: vx.displays.transfer.dot() };
      });
      const bars = await meterBars(e.page);
      const f = (x) => (x <= -199 ? '-inf' : x.toFixed(1));
      assert.deepEqual(m.texts, [f(lastFresh.in[0]), f(lastFresh.in[1]), f(lastFresh.key), f(lastFresh.out[0]), f(lastFresh.out[1]), lastFresh.gr.toFixed(1)], at);
      assert.equal(m.gr, lastFresh.gr.toFixed(1));
      const level = (db) => Math.max(0, Math.min(1, (db + 60) / 60));
      const want = [level(lastFresh.in[0]), level(lastFresh.in[1]), level(lastFresh.key), level(lastFresh.out[0]), level(lastFresh.out[1]),
        Math.min(1, lastFresh.gr / 48)];
      bars.forEach((b, i) => assert.ok(Math.abs(b - want[i]) < 0.02, `bar ${i} lit ${b}, want ${want[i]} ${at}`));
      assert.deepEqual(m.dot, { key: Math.fround(lastFresh.sk.at(-1)), gr: Math.fround(lastFresh.sg.at(-1)) });
      await e.page.screenshot({ path: path.join(artifacts, `displays-sequence-${width}x${height}-scale-${scale}.png`) });
      assert.deepEqual(e.errors, []);
    } finally {
      await e.close();
    }
  }
});

test('dragging the threshold line is one edit of Threshold, the close line one of Hysteresis', skip, async () => {
  const e = await openEditor(1, play);
  try {
    await played(e);
    const geometry = () => e.page.evaluate(() => {
      const r = document.getElementById('history').getBoundingClientRect();
      const v = vx.displays.history.view();
      const k = window.devicePixelRatio;
      return { x: r.left + r.width * 0.3, top: r.top, h: v.height / k, thr: r.top + v.thresholdY / k, close: r.top + v.closeY / k };
    });
    const drag = async (fromY, toY) => {
      const g = await geometry();
      e.module.calls.length = 0;
      await e.page.mouse.move(g.x, fromY);
      await e.page.mouse.down();
      await e.page.mouse.move(g.x, (fromY + toY) / 2, { steps: 3 });
      await e.page.mouse.move(g.x, toY, { steps: 3 });
      await e.page.mouse.up();
      await e.page.evaluate(() => vx.call('getMonitor'));
    };
    const yOf = (g, db) => g.top + (-db / 80) * g.h;
    let g = await geometry();
    await drag(g.thr, yOf(g, -30));
    let c = calls(e, ['beginEdit', 'endEdit']);
    assert.deepEqual(c, [['beginEdit', 101], ['endEdit', 101]]);
    const moves = calls(e, ['performEdit']);
    assert.ok(moves.length >= 2 && moves.every((m) => m[1] === 101), JSON.stringify(moves));
    assert.ok(Math.abs(e.module.parameter(101).normalized - 50 / 80) < 0.01, `Threshold ${e.module.parameter(101).normalized}`);
    await e.page.waitForFunction(() => /^-3[01]\.\d dB$/.test(document.getElementById('v101').value));
    await frames(e.page);
    g = await geometry();
    assert.ok(Math.abs(g.thr - yOf(g, -30)) < 1, 'the line follows');
    // The close line sets Hysteresis: threshold minus the level it is dragged to.
    await drag(g.close, yOf(g, -42));
    c = calls(e, ['beginEdit', 'endEdit']);
    assert.deepEqual(c, [['beginEdit', 102], ['endEdit', 102]]);
    const hyst = e.module.parameter(102);
    const plain = hyst.min + hyst.normalized * (hyst.max - hyst.min);
    const thr = -80 + 80 * e.module.parameter(101).normalized;
    assert.ok(Math.abs(thr - plain - -42) < 0.5, `close threshold at ${thr - plain}`);
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

// The stand-in's frequencies on the controller's curve: 20 Hz x 1000^v.
const exponentialHz = (m) => {
  const answer = m.answer.bind(m);
  m.answer = (method, params) => {
    const o = m.parameter(params?.[0]);
    if (method === 'normalizedParamToPlain' && o && o.info.units === 'Hz') { m.calls.push({ method, params }); return 20 * 1000 ** params[1]; }
    return answer(method, params);
  };
  for (const id of [300, 2000]) m.parameter(id).normalized = 1;  // Key HP and Multiband on
  m.parameter(2001).normalized = 1;                               // three bands
  Object.assign(m.parameter(2002), { normalized: Math.log(3000 / 20) / Math.log(1000) });
  Object.assign(m.parameter(2003), { normalized: Math.log(2500 / 20) / Math.log(1000) });
};

test('key filter and crossover handles sit at their frequencies, and a drag is one edit of that frequency', skip, async () => {
  const e = await openEditor(1, exponentialHz);
  try {
    await frames(e.page);
    const handles = () => e.page.evaluate(() => {
      const c = document.getElementById('keyresponse');
      const r = c.getBoundingClientRect();
      const k = window.devicePixelRatio;
      return vx.displays.keyresponse.handles().map((h) => ({ id: h.id, f: 20 * 1000 ** (h.x / c.width), x: r.left + h.x / k, y: r.top + h.y / k, w: r.width }));
    });
    let hs = await handles();
    const hp = hs.find((h) => h.id === 301);
    const hpHz = 20 * 1000 ** e.module.parameter(301).normalized;
    assert.ok(Math.abs(hp.f / hpHz - 1) < 1e-6, `HP handle at ${hp.f} Hz, want ${hpHz}`);
    // Crossover Low 3000 and High 2500 Hz: sorted, the upper a third of an octave above.
    const xs = hs.filter((h) => h.id === 2002 || h.id === 2003).map((h) => [h.id, Math.round(h.f * 10) / 10]);
    assert.deepEqual(xs, [[2003, 2500], [2002, 3149.8]]);
    e.module.calls.length = 0;
    await e.page.mouse.move(hp.x, hp.y);
    await e.page.mouse.down();
    await e.page.mouse.move(hp.x + hp.w * 0.1, hp.y, { steps: 4 });
    await e.page.mouse.up();
    await e.page.evaluate(() => vx.call('getMonitor'));
    assert.deepEqual(calls(e, ['beginEdit', 'endEdit']), [['beginEdit', 301], ['endEdit', 301]]);
    const want = e.module.parameter(301).normalized;
    hs = await handles();
    assert.ok(Math.abs(hs.find((h) => h.id === 301).f / (20 * 1000 ** want) - 1) < 1e-6, 'the handle follows');
    assert.ok(Math.abs(want - (Math.log(hp.f / 20) / Math.log(1000) + 0.1)) < 0.01, `moved a tenth of the axis: ${want}`);
    await e.page.screenshot({ path: path.join(artifacts, 'displays-key-filters-multiband.png') });
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('the drawn filter, crossover and expander curves are the engine\'s', skip, async () => {
  const e = await openEditor();
  try {
    const r = await e.page.evaluate(() => {
      const F = vx.displays.filters;
      const db = (sections, f, sr = 48000) => F.responseDb(sections, f, sr);
      const q = 0.7071067811865476;
      const x = (b, f, sr) => F.crossoverFrequencies(b, f, sr).map((v) => Math.round(v * 10) / 10);
      const sum = [50, 250, 1000, 4000].map((hz) => [0, 1, 2].reduce((a, b) => a + F.bandMagnitude(b, 3, [250, 2500], hz), 0));
      const g = vx.displays.transfer.expanderGainDb;
      const branch = vx.displays.transfer.branchPoints;
      return {
        focusCentre: [db(F.focus(150, 0.5, false, 48000), 150), db(F.focus(150, 0.5, true, 48000), 150)],
        focusEdges: F.focusEdges(150, 0.5).map((v) => Math.round(v * 10) / 10),
        notchCentre: db([F.notch(1000, 5, 30, 48000)], 1000),
        highPassCorner: db([F.highPass(1000, q, 48000)], 1000),
        lowPassCapped: JSON.stringify(F.lowPass(20000, q, 44100)) === JSON.stringify(F.lowPass(19845, q, 44100)),
        chain: F.keyChain({ hpOn: true, hp24: true, lpOn: true, lp24: true, bandOn: true, focusOn: true, focus48: true, notchOn: true,
          hpHz: 30, lpHz: 8000, bandHz: 150, bandQ: 2, focusHz: 150, focusWidth: 0.5, notchHz: 250, notchQ: 5, notchDepth: 30 }, 48000).length,
        crossovers: [x(3, [3000, 2500], 48000), x(3, [1000, 1100], 48000), x(3, [19000, 30000], 44100), x(2, [NaN], 48000)],
        sum, expander: [g(-50, -40, 2, 6, 40), g(-40, -40, 2, 6, 40), g(-37, -40, 2, 6, 40), g(-70, -40, 1, 6, 40), g(-90, -40, 4, 0, 40)],
        // A shut gate's branch that starts below the floor: along the floor, then at unity slope.
        gateBranches: [branch(-80, 0, -40, -80), branch(-30, 0, -40, -80), branch(-44, 0, 0, -80)],
      };
    });
    for (const v of r.focusCentre) assert.ok(Math.abs(v) < 1e-9, `Focus centre ${v} dB`);
    assert.deepEqual(r.focusEdges, [126.1, 178.4]);
    assert.ok(Math.abs(r.notchCentre - -30) < 1e-9, `notch ${r.notchCentre}`);
    assert.ok(Math.abs(r.highPassCorner - -3.0103) < 1e-3, `HP corner ${r.highPassCorner}`);
    assert.equal(r.lowPassCapped, true);
    assert.equal(r.chain, 14);
    assert.deepEqual(r.crossovers, [[2500, 3149.8], [1000, 1259.9], [15751, 19845], [20]]);
    for (const s of r.sum) assert.ok(Math.abs(s - 1) < 1e-12, `bands sum to ${s}`);
    assert.deepEqual(r.expander, [10, 0.75, 0, 0, 40]);
    assert.deepEqual(r.gateBranches, [[[-80, -80], [-40, -80], [0, -40]], [[-30, -70], [-30, -70], [0, -40]], [[-44, -44], [-44, -44], [0, 0]]]);
  } finally {
    await e.close();
  }
});

test('the displays draw only when data or an edit arrives, once per frame', skip, async () => {
  const e = await openEditor(1, play);
  try {
    await played(e);
    await e.page.waitForFunction(() => !vx.meters.isLive());  // the sequence ended: no data
    await frames(e.page);
    const idleFrames = await e.page.evaluate(async () => {
      const before = vx.displays.frames();
      await new Promise((r) => setTimeout(r, 1000));
      return vx.displays.frames() - before;
    });
    assert.equal(idleFrames, 0, 'nothing drawn while nothing arrives');
    // Fifty answers with blocks and an edit arrive: at most one drawing each.
    const drawn = await e.page.evaluate(async (a) => {
      const before = vx.displays.frames();
      for (let i = 0; i < 50; ++i) vx.meters.take({ ...a, fresh: true });
      vx.params.set(101, 0.25);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return vx.displays.frames() - before;
    }, sequence[10]);
    assert.ok(drawn >= 1 && drawn <= 2, `${drawn} frames drew`);
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('a frame changes the history row or the displays below it, never both', skip, async () => {
  // The browser may repaint the bounding box of all that one frame changed: the history
  // with the transfer dot or a status text far below it made that most of the window.
  const e = await openEditor(1, (m) => { m.meterFrames = []; m.idleFrame = idle; });
  try {
    const log = await e.page.evaluate(async (answers) => {
      const seen = [];
      let at = -1;  // the frame being drawn, -1 between frames
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => raf((t) => {
        at = t;
        cb(t);
        queueMicrotask(() => { at = -1; });
      });
      for (const [id, row] of [['history', 'top'], ['history-lines', 'top'], ['transfer', 'lower'], ['keyresponse', 'lower']]) {
        const g = document.getElementById(id).getContext('2d');
        for (const k of ['fillRect', 'clearRect', 'drawImage', 'fill', 'stroke', 'fillText', 'putImageData']) {
          const f = g[k].bind(g);
          g[k] = (...a) => { seen.push([at, row, id]); return f(...a); };
        }
      }
      const bars = document.querySelector('#bars canvas').getContext('2d');
      for (const k of ['fillRect', 'clearRect']) {
        const f = bars[k].bind(bars);
        bars[k] = (...a) => { seen.push([at, 'top', 'bars']); return f(...a); };
      }
      const watch = (el, row, id) => new MutationObserver(() => seen.push([at, row, id]))
        .observe(el, { subtree: true, childList: true, characterData: true });
      watch(document.getElementById('bars'), 'top', 'figures');
      watch(document.getElementById('status'), 'lower', 'status');
      for (const a of answers) {
        vx.meters.take(structuredClone(a));
        await new Promise((r) => setTimeout(r, 33));
      }
      await new Promise((r) => raf(() => raf(() => raf(r))));
      return seen;
    }, sequence);
    const outside = log.filter(([at]) => at < 0).map(([, , id]) => id);
    assert.deepEqual([...new Set(outside)], [], 'everything changes at an animation frame');
    const rows = new Map();
    for (const [at, row] of log) rows.set(at, (rows.get(at) || new Set()).add(row));
    const both = [...rows.values()].filter((r) => r.size > 1).length;
    assert.equal(both, 0, `${both} of ${rows.size} frames changed both rows`);
    const drew = new Set(log.map(([, , id]) => id));
    for (const id of ['history', 'bars', 'figures', 'transfer', 'status']) assert.ok(drew.has(id), `${id} changed`);
  } finally {
    await e.close();
  }
});

test('the history paints again only what changes: silence leaves it, a level its traces, an edit its lines', skip, async () => {
  const e = await openEditor(1, (m) => { m.meterFrames = []; m.idleFrame = idle; });
  try {
    const r = await e.page.evaluate(async (quiet) => {
      const n = 12;
      const answer = (key) => ({ ...quiet, fresh: true, sk: Array(n).fill(key), si: Array(n).fill(-200), so: Array(n).fill(-200),
        sg: Array(n).fill(0), ss: Array(n).fill(0), st: Array(n).fill(0), sv: Array(n).fill(0) });
      const settle = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const canvases = ['history', 'history-lines'].map((id) => document.getElementById(id).getContext('2d'));
      const mark = () => canvases.forEach((g) => { g.setTransform(1, 0, 0, 1, 0, 0); g.fillStyle = '#ff00ff'; g.fillRect(0, 0, 2, 2); });
      const marked = () => canvases.map((g) => { const p = g.getImageData(0, 0, 1, 1).data; return p[0] === 255 && p[1] === 0 && p[2] === 255; });
      // Silence for longer than the history spans: every column shows the floor.
      for (let i = 0; i < 200; ++i) vx.meters.take(answer(-200));
      await settle();
      mark();
      const totalBefore = vx.displays.history.view().total;
      for (let i = 0; i < 5; ++i) { vx.meters.take(answer(-200)); await settle(); }
      const silence = { kept: marked(), moved: vx.displays.history.view().total - totalBefore };
      vx.meters.take(answer(-12));
      await settle();
      const signal = marked();
      mark();
      vx.params.set(101, 0.3);
      await settle();
      return { silence, signal, edit: marked() };
    }, idle);
    assert.deepEqual(r.silence, { kept: [true, true], moved: 60 }, 'silence scrolling by leaves the picture');
    assert.deepEqual(r.signal, [false, true], 'a level paints the traces, not the lines');
    assert.deepEqual(r.edit, [true, false], 'a threshold edit paints the lines, not the traces');
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('the history and the transfer graph, painted piece by piece as the sequence plays, are the pictures a whole painting gives', skip, async () => {
  for (const [width, height, scale] of [[1180, 660, 1], [1680, 900, 2]]) {
    const e = await openEditor(scale, playHeld, [width, height]);
    try {
      await played(e);
      await frames(e.page);
      // The pictures stay in the page (moving them out would stall it long enough for
      // the meters to count as stopped); only the counts come back.
      const keep = (name) => e.page.evaluate((name) => {
        const shot = (id) => { const c = document.getElementById(id); return c.getContext('2d').getImageData(0, 0, c.width, c.height).data; };
        window.kvxShots = window.kvxShots || {};
        window.kvxShots[name] = { total: vx.displays.history.view().total, dot: vx.displays.transfer.dot(), history: shot('history'), transfer: shot('transfer') };
      }, name);
      await keep('piecewise');
      // An edit of Range and back repaints the whole transfer graph; another size and
      // back the whole history.
      await e.page.evaluate(async () => {
        const settle = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const range = vx.params.value(106);
        vx.params.set(106, range > 0.5 ? 0.2 : 0.8);
        await settle();
        vx.params.set(106, range);
        await settle();
      });
      await keep('transfer');
      await e.page.setViewportSize({ width: width + 40, height: height + 40 });
      await frames(e.page);
      await e.page.setViewportSize({ width, height });
      await frames(e.page);
      await keep('history');
      const r = await e.page.evaluate(() => {
        const { piecewise, transfer, history } = window.kvxShots;
        const differ = (a, b) => {
          if (a.length !== b.length) return { differ: -1, worst: 0 };
          let n = 0, worst = 0;
          for (let i = 0; i < a.length; ++i) { const d = Math.abs(a[i] - b[i]); if (d) { ++n; worst = Math.max(worst, d); } }
          return { differ: n, worst };
        };
        return { totals: [piecewise.total, history.total], dots: [piecewise.dot, transfer.dot],
          history: differ(piecewise.history, history.history), transfer: differ(piecewise.transfer, transfer.transfer) };
      });
      const at = `at ${width} x ${height}, scale ${scale}`;
      assert.equal(r.totals[1], r.totals[0], 'no slice came in between');
      assert.deepEqual(r.dots[1], r.dots[0], at);
      for (const name of ['history', 'transfer']) {
        assert.equal(r[name].differ, 0, `${name}: ${r[name].differ} channel values differ, by up to ${r[name].worst}, ${at}`);
      }
    } finally {
      await e.close();
    }
  }
});
