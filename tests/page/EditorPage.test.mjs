// The editor page in headless Chromium, with the web view's real call stubs and a
// stand-in for the plug-in behind them: controls, notifications, meters, presets,
// keyboard use and key strokes handed to the host, and screenshots at two scales.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { writableIds, meterFrame } from './StandInModule.mjs';
import { usePage, openEditor, skip, artifacts, methodsOf, edits, settle, frames, meterBars } from './PageHarness.mjs';

usePage();

// Opens the tab that holds a parameter's control, as a click on it does.
async function openTabOf(e, id) {
  const tab = await e.page.evaluate((i) => {
    const panel = document.querySelector(`[data-id="${i}"]`).closest('[role=tabpanel]');
    return panel && panel.hidden ? 'tab-' + panel.dataset.group : null;
  }, id);
  if (tab) await e.page.click('#' + tab);
}

test('every writable parameter gets a control with the controller\'s title, and nothing comes from the network', skip, async () => {
  const e = await openEditor();
  try {
    for (const id of writableIds) {
      const title = e.module.parameter(id).info.title;
      assert.equal(await e.page.locator(`[data-id="${id}"] label`).first().textContent(), title, `control of ${id}`);
    }
    assert.deepEqual(e.requests.filter((u) => !u.startsWith('file:')), []);
    assert.deepEqual(e.errors, []);
    const subscribed = e.module.calls.filter((c) => c.method === 'subscribeParameter').map((c) => c.params[0]);
    assert.deepEqual(subscribed.sort((a, b) => a - b), [...writableIds].sort((a, b) => a - b));
    assert.equal(await e.page.inputValue('#v101'), '-40.0 dB');
    assert.equal(await e.page.locator('#p100 option:checked').textContent(), 'Gate');
  } finally {
    await e.close();
  }
});

test('every control moves its parameter with one begin, perform and end edit', skip, async () => {
  const e = await openEditor();
  try {
    for (const id of writableIds) {
      const o = e.module.parameter(id);
      await openTabOf(e, id);
      e.module.calls.length = 0;
      const control = e.page.locator(`#p${id}`);
      let want;
      if (o.info.flags & 8) {
        await control.selectOption(String(o.info.stepCount));
        want = 1;
      } else if (!o.isRangeParameter) {
        want = o.normalized >= 0.5 ? 0 : 1;
        await control.click();
      } else {
        want = o.normalized >= 0.5 ? 0 : 1;
        await control.focus();
        await e.page.keyboard.press(want ? 'End' : 'Home');
      }
      await settle(e);
      const got = methodsOf(e.module.calls, edits);
      assert.deepEqual(got.map((c) => c[0]), edits, `edits of ${id}`);
      assert.ok(got.every((c) => c[1] === id), `ids of ${id}`);
      assert.equal(got[1][2], want, `value of ${id}`);
      assert.equal(e.module.parameter(id).normalized, want);
    }
    // A drag is one edit however far it goes.
    await e.page.locator('#p101').scrollIntoViewIfNeeded();
    const box = await e.page.locator('#p101').boundingBox();
    e.module.calls.length = 0;
    await e.page.mouse.move(box.x + 5, box.y + box.height / 2);
    await e.page.mouse.down();
    for (let i = 1; i <= 5; ++i) await e.page.mouse.move(box.x + 5 + i * (box.width / 6), box.y + box.height / 2);
    await e.page.mouse.up();
    await settle(e);
    const drag = methodsOf(e.module.calls, edits).map((c) => c[0]);
    assert.equal(drag[0], 'beginEdit');
    assert.equal(drag.at(-1), 'endEdit');
    assert.equal(drag.filter((m) => m === 'beginEdit').length, 1);
    assert.ok(drag.filter((m) => m === 'performEdit').length >= 2);
  } finally {
    await e.close();
  }
});

test('a notification from the controller moves the control and its text', skip, async () => {
  const e = await openEditor();
  try {
    // MIDI Note by its name as well, middle C being C4; a value that rounds to zero without a sign.
    const cases = [[101, 0.25, '-60.0 dB'], [107, 1.0, '10.00:1'], [501, 60 / 127, 'C4 (60)'], [501, 1 / 127, 'C#-1 (1)'],
      [112, 0.5 - 1e-12, '0.0 dB'], [2017, 0.004, '0%']];
    for (const [id, value, text] of cases) {
      const o = { ...e.module.parameter(id), normalized: value };
      e.module.parameter(id).normalized = value;
      await e.page.evaluate((obj) => window.notifyParameterChange(obj), o);
      await e.page.waitForFunction(([i, t]) => document.getElementById(`v${i}`).value === t, [id, text]);
      assert.equal(Number(await e.page.locator(`#p${id}`).getAttribute('aria-valuenow')), value);
      assert.equal(await e.page.locator(`#p${id}`).getAttribute('aria-valuetext'), text);
    }
    for (const [id, value, check] of [[110, 0.0, false], [1, 1.0, true]]) {
      await e.page.evaluate((obj) => window.notifyParameterChange(obj), { ...e.module.parameter(id), normalized: value });
      assert.equal(await e.page.locator(`#p${id}`).isChecked(), check);
    }
    await e.page.evaluate((obj) => window.notifyParameterChange(obj), { ...e.module.parameter(1000), normalized: 0.25 });
    assert.equal(await e.page.locator('#p1000 option:checked').textContent(), 'B');
    assert.equal(methodsOf(e.module.calls, edits).length, 0, 'a notification is no edit');
  } finally {
    await e.close();
  }
});

test('the page\'s parameter functions: values, objects, listeners and edits as gestures', skip, async () => {
  const e = await openEditor(1, () => {}, [1180, 660]);
  try {
    // Listeners heard every parameter once after the build; a late listener hears them at once.
    const heard = await e.page.evaluate(() => {
      const seen = new Map();
      vx.params.onChange((id, v) => seen.set(id, v));
      vx.params.onChange(() => { throw new Error('a broken listener'); });
      window.__seen = [];
      vx.params.onChange((id, v) => window.__seen.push([id, v]));
      return [...seen];
    });
    assert.deepEqual(heard.map(([id]) => id).sort((a, b) => a - b), [...writableIds].sort((a, b) => a - b));
    assert.ok(heard.every(([id, v]) => v === e.module.parameter(id).normalized));
    const got = await e.page.evaluate(() => [vx.params.value(101), vx.params.value(99999), vx.params.object(101).info.title, vx.params.object(99999)]);
    assert.deepEqual(got, [e.module.parameter(101).normalized, null, e.module.parameter(101).info.title, null]);

    // A gesture is one edit; its moves reach the controller, the control and the listeners.
    e.module.calls.length = 0;
    await e.page.evaluate(() => {
      window.__seen.length = 0;
      vx.params.beginGesture(101);
      vx.params.beginGesture(101);
      vx.params.moveGesture(101, 0.25);
      vx.params.moveGesture(101, 0.25);
      vx.params.moveGesture(101, 0.75);
      vx.params.endGesture(101);
      vx.params.endGesture(101);
    });
    await settle(e);
    assert.deepEqual(methodsOf(e.module.calls, edits), [['beginEdit', 101], ['performEdit', 101, 0.25], ['setParamNormalized', 101, 0.25],
      ['performEdit', 101, 0.75], ['setParamNormalized', 101, 0.75], ['endEdit', 101]]);
    await e.page.waitForFunction(() => document.getElementById('v101').value === '-20.0 dB');
    // Out of range clamps, a stepped parameter snaps to its step, nonsense is no edit.
    e.module.calls.length = 0;
    await e.page.evaluate(() => { vx.params.set(102, 7); vx.params.set(100, 0.4); vx.params.set(101, NaN); vx.params.set(99999, 0.5); });
    await settle(e);
    assert.deepEqual(methodsOf(e.module.calls, edits), [['beginEdit', 102], ['performEdit', 102, 1], ['setParamNormalized', 102, 1], ['endEdit', 102],
      ['beginEdit', 100], ['performEdit', 100, 0.5], ['setParamNormalized', 100, 0.5], ['endEdit', 100]]);
    assert.equal(await e.page.locator('#p100 option:checked').textContent(), 'Expand');
    // A change from the controller reaches the listeners too; the page's own edits came first.
    await e.page.evaluate((obj) => window.notifyParameterChange(obj), { ...e.module.parameter(103), normalized: 0.125 });
    const seen = await e.page.evaluate(() => window.__seen);
    assert.deepEqual(seen.filter(([id]) => id !== 101 && id !== 102 && id !== 100).at(-1), [103, 0.125]);
    assert.deepEqual(seen.filter(([id]) => id === 101).map(([, v]) => v).slice(0, 2), [0.25, 0.75]);
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('meters and their history draw from a recorded meter sequence', skip, async () => {
  const e = await openEditor(1, (m) => {
    const slices = (n, key) => Array.from({ length: n }, (_, i) => [key, -12.0, -14.0, i % 2 ? 6.0 : 0.0, 1, i === 0 ? 1 : 0]);
    m.meterFrames = [
      meterFrame({ in: [-12.0, -18.0], key: -9.0, out: [-14.0, -20.0], gr: 6.0, state: 1, trig: 1, vel: 100, slices: slices(32, -9.0), arm: 1 }),
      meterFrame({ in: [-6.0, -6.0], key: -3.0, out: [-6.0, -6.0], gr: 0.0, state: 2, slices: slices(40, -3.0), arm: 0 }),
    ];
    // Blocks keep coming, none yet with a whole slice: the figures stay however slow the checks.
    m.idleFrame = { ...meterFrame({ in: [-6.0, -6.0], key: -3.0, out: [-6.0, -6.0], state: 2, arm: 0 }), fresh: true };
  });
  try {
    await e.page.waitForFunction(() => vx.meters.sliceCount() >= 72);
    assert.equal(await e.page.evaluate(() => vx.meters.sliceCount()), 72);
    const bars = await e.page.evaluate(() => [...document.querySelectorAll('.bar')].map((b) => b.getAttribute('aria-valuenow')));
    assert.deepEqual(bars.slice(0, 6), ['-6.0', '-6.0', '-3.0', '-6.0', '-6.0', '0.0']);
    // The status list changes at the frame of the displays below the history.
    await frames(e.page);
    const statusText = await e.page.locator('#status').textContent();
    assert.match(statusText, /Gate\s*Hold/);
    assert.match(statusText, /Record arm\s*Off/);
    // The newest slices are drawn at the right edge of the history, at their level,
    // at the animation frame after they arrived: wait for it on a slow machine.
    await e.page
      .waitForFunction(() => {
        const v = vx.displays.history.view();
        const c = v.width - 1;
        return Math.abs(v.top - (v.columns.key[c] / v.height) * (v.top - v.bottom) - -3.0) < 0.05;
      }, null, { timeout: 5000 })
      .catch(() => {});
    const newest = await e.page.evaluate(() => {
      const v = vx.displays.history.view();
      const c = v.width - 1;
      return { held: v.columns.held.slice(-4).every(Boolean), keyDb: v.top - (v.columns.key[c] / v.height) * (v.top - v.bottom) };
    });
    assert.ok(newest.held, 'the right edge holds the newest slices');
    assert.ok(Math.abs(newest.keyDb - -3.0) < 0.05, `newest key drawn at ${newest.keyDb} dB`);
  } finally {
    await e.close();
  }
});

test('without meter blocks the meters rest and say so, and blocks bring them back at once', skip, async () => {
  // What the module answers before its first block: the empty accumulation, whose
  // state, transport and latency are only defaults.
  const nothingYet = meterFrame({ lat: 0 });
  const moving = meterFrame({ in: [-12.0, -14.0], key: -9.0, out: [-14.0, -16.0], gr: 6.0, state: 1, lat: 96,
    slices: Array.from({ length: 8 }, (_, i) => [-9.0, -12.0, -14.0, 6.0, 1, i === 0 ? 1 : 0]) });
  // Blocks stopped: levels empty again, the last state kept.
  const stopped = meterFrame({ state: 1, lat: 96 });
  const e = await openEditor(1, (m) => { m.idleFrame = nothingYet; });
  const polls = () => e.module.calls.filter((c) => c.method === 'getVxMeters').length;
  const shot = (name) => e.page.screenshot({ path: path.join(artifacts, `meters-${name}.png`) });
  // The bars as their canvas shows them once a frame has drawn, and the page's texts.
  const view = async () => {
    await frames(e.page);
    const lit = await meterBars(e.page);
    return { lit, ...await e.page.evaluate(() => {
    const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
    const note = document.getElementById('meter-note');
    return {
      note: note.hidden ? null : { text: note.textContent, box: box(note), font: parseFloat(getComputedStyle(note.querySelector('strong')).fontSize) },
      history: box(document.getElementById('history')),
      bars: [...document.querySelectorAll('.bar')].map((b) => ({ now: b.getAttribute('aria-valuenow') })),
      texts: [...document.querySelectorAll('.barbox .db')].map((t) => t.textContent),
      status: document.getElementById('status').textContent,
    };
    }) };
  };
  const atRest = async (wording) => {
    while ((await meterBars(e.page)).some((b) => b > 0)) await new Promise((r) => setTimeout(r, 50));
    const v = await view();
    assert.deepEqual(v.lit, Array(6).fill(0), 'every bar at rest');
    assert.ok(v.note, 'the note shows');
    assert.match(v.note.text, wording);
    assert.ok(v.note.font >= 11, `readable: ${v.note.font}px`);
    const inside = v.note.box.x >= v.history.x && v.note.box.y >= v.history.y &&
      v.note.box.x + v.note.box.w <= v.history.x + v.history.w + 0.5 && v.note.box.y + v.note.box.h <= v.history.y + v.history.h + 0.5;
    assert.ok(inside, 'the note sits on the history');
    assert.ok(v.bars.every((b) => b.now === null), 'no meter claims a value');
    assert.deepEqual(v.texts, Array(6).fill('\u2014'));
    assert.doesNotMatch(v.status, /Closed|Open|Playing|Stopped|smp|Internal|Sidechain/);
    assert.match(v.status, /^Gate\u2014Triggers\u2014Key\u2014Latency\u2014Transport\u2014$/);
    return v;
  };
  const comesBack = async () => {
    const before = polls();
    e.module.idleFrame = moving;
    await e.page.waitForFunction(() => document.getElementById('meter-note').hidden);
    assert.ok(polls() - before <= 2, `back with the first fresh answer (${polls() - before} polls)`);
    const v = await view();
    assert.deepEqual(v.texts, ['-12.0', '-14.0', '-9.0', '-14.0', '-16.0', '6.0']);
    assert.ok(v.lit[0] > 0.75, `input bar up: ${v.lit[0]}`);
    assert.match(v.status, /Gate\s*Open/);
    assert.match(v.status, /96 smp/);
  };
  try {
    fs.mkdirSync(artifacts, { recursive: true });
    // Before any block, also after many polls.
    const first = polls();
    await e.page.waitForFunction(() => !document.getElementById('meter-note').hidden);
    while (polls() < first + 20) await new Promise((r) => setTimeout(r, 50));
    await atRest(/^No meter data yet/);
    await shot('no-data-yet');

    await comesBack();
    await shot('live');

    // Blocks stop: a poll without news holds the bars; a while later they rest.
    e.module.idleFrame = stopped;
    const stoppedAt = Date.now();
    const held = await e.page.waitForFunction(() => {
      const m = vx.meters.last();
      return m && m.fresh === false ? document.querySelector('.bar').getAttribute('aria-valuenow') : null;
    });
    assert.equal(await held.jsonValue(), '-12.0');
    await e.page.waitForFunction(() => !document.getElementById('meter-note').hidden);
    const after = Date.now() - stoppedAt;
    assert.ok(after >= 300 && after < 3000, `no data shown after ${after} ms`);
    const v = await atRest(/^No meter data(?! yet)/);
    assert.match(v.note.text, /resume/);
    await shot('stopped');

    await comesBack();
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('an editor nobody can see polls and draws nothing, and draws the current state at once when seen again', skip, async () => {
  const moving = meterFrame({ in: [-12.0, -14.0], key: -9.0, out: [-14.0, -16.0], gr: 6.0, state: 1, lat: 96,
    slices: Array.from({ length: 8 }, (_, i) => [-9.0, -12.0, -14.0, 6.0, 1, i === 0 ? 1 : 0]) });
  const e = await openEditor(1, (m) => { m.idleFrame = moving; });
  const polls = () => e.module.calls.filter((c) => c.method === 'getVxMeters').length;
  try {
    await e.page.waitForFunction(() => vx.meters.isLive() && vx.meters.sliceCount() > 0);
    await e.page.evaluate(() => vx.meters.shown(false));
    await settle(e);
    const unseen = { polls: polls(), ...await e.page.evaluate(() => ({ frames: vx.displays.frames(), slices: vx.meters.sliceCount() })) };
    // Longer than the half second after which the meters say that no data arrives.
    await new Promise((r) => setTimeout(r, 800));
    const after = { polls: polls(), ...await e.page.evaluate(() => ({ frames: vx.displays.frames(), slices: vx.meters.sliceCount() })) };
    assert.ok(after.polls - unseen.polls <= 1, `${after.polls - unseen.polls} polls while unseen`);
    assert.ok(after.frames - unseen.frames <= 2, `${after.frames - unseen.frames} frames drawn while unseen`);
    // Seen again: a poll at once, its slices drawn, and no note that data stopped.
    await e.page.evaluate(() => {
      const note = document.getElementById('meter-note');
      window.__noteShown = false;
      new MutationObserver(() => { if (!note.hidden) window.__noteShown = true; }).observe(note, { attributes: true });
      vx.meters.shown(true);
    });
    await settle(e);
    assert.ok(polls() > after.polls, 'a poll when seen again');
    await e.page.waitForFunction((n) => vx.meters.sliceCount() > n, after.slices);
    await frames(e.page);
    // Answers keep arriving, so the history and the count are read in one go in the
    // page, at the first frame (within 5 s) that shows every slice counted.
    const v = await e.page.evaluate(async () => {
      const deadline = performance.now() + 5000;
      while (vx.displays.history.view().total !== vx.meters.sliceCount() && performance.now() < deadline)
        await new Promise((r) => requestAnimationFrame(r));
      return { noteShown: window.__noteShown, live: vx.meters.isLive(),
        newest: vx.displays.history.view().newestColumn, total: vx.displays.history.view().total, slices: vx.meters.sliceCount() };
    });
    assert.equal(v.noteShown, false, 'the time unseen is not taken for data that stopped');
    assert.ok(v.live);
    assert.equal(v.total, v.slices, 'the history shows the newest slices');
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('presets save, list, load and delete through the page', skip, async () => {
  const e = await openEditor();
  try {
    await e.page.click('#tab-presets');
    const options = () => e.page.evaluate(() => [...document.querySelectorAll('#preset-list optgroup')].map((g) => [g.label, [...g.children].map((o) => o.textContent)]));
    assert.deepEqual(await options(), [['Drums', ['Kick', 'Snare']], ['General', ['Vocal']]]);
    await e.page.fill('#preset-name', 'Mine/Tight Snare');
    await e.page.click('#preset-save');
    await e.page.waitForFunction(() => document.getElementById('preset-loaded').textContent === 'Mine/Tight Snare');
    assert.deepEqual((await options())[2], ['Mine', ['Tight Snare']]);
    await e.page.selectOption('#preset-list', 'Drums/Kick');
    await e.page.click('#preset-load');
    await e.page.waitForFunction(() => document.getElementById('preset-loaded').textContent === 'Drums/Kick');
    await e.page.selectOption('#preset-list', 'Mine/Tight Snare');
    await e.page.click('#preset-delete');
    assert.ok(e.module.presets.has('Mine/Tight Snare'), 'the first press only asks');
    await e.page.click('#preset-delete');
    await e.page.waitForFunction(() => ![...document.querySelectorAll('#preset-list optgroup')].some((g) => g.label === 'Mine'));
    assert.ok(!e.module.presets.has('Mine/Tight Snare'));
    assert.deepEqual(methodsOf(e.module.calls, ['savePresetByName', 'loadPresetByName', 'deletePresetByName']),
      [['savePresetByName', 'Mine/Tight Snare'], ['loadPresetByName', 'Drums/Kick'], ['deletePresetByName', 'Mine/Tight Snare']]);
  } finally {
    await e.close();
  }
});

test('presets of a folder "Custom" keep their folder in the name, and the save box saves only what the list shows', skip, async () => {
  const e = await openEditor(1, (m) => {
    m.presets = new Map(['Kick', 'Custom/Kick', 'Custom/Tr\u00f6mmel \u{1F941}', 'Drums/Kick'].map((n) => [n, {}]));
  });
  try {
    await e.page.click('#tab-presets');
    const values = () => e.page.evaluate(() => [...document.querySelectorAll('#preset-list optgroup')].map((g) => [g.label, [...g.children].map((o) => o.value)]));
    assert.deepEqual(await values(), [['Custom', ['Kick']], ['Custom', ['Custom/Kick', 'Custom/Tr\u00f6mmel \u{1F941}']], ['Drums', ['Drums/Kick']]]);
    await e.page.selectOption('#preset-list', 'Custom/Kick');
    assert.equal(await e.page.inputValue('#preset-name'), 'Custom/Kick');
    await e.page.click('#preset-load');
    await e.page.waitForFunction(() => document.getElementById('preset-loaded').textContent === 'Custom/Kick');
    await e.page.click('#preset-delete');
    await e.page.click('#preset-delete');
    await e.page.waitForFunction(() => !document.querySelector('#preset-list option[value="Custom/Kick"]'));
    assert.ok(e.module.presets.has('Kick'), 'the preset at the top stays');

    // With nothing at the top the folder "Custom" still names its presets with it.
    await e.page.selectOption('#preset-list', 'Kick');
    await e.page.click('#preset-delete');
    await e.page.click('#preset-delete');
    await e.page.waitForFunction(() => !document.querySelector('#preset-list option[value="Kick"]'));
    assert.deepEqual(await values(), [['Custom', ['Custom/Tr\u00f6mmel \u{1F941}']], ['Drums', ['Drums/Kick']]]);
    await e.page.selectOption('#preset-list', 'Custom/Tr\u00f6mmel \u{1F941}');
    await e.page.click('#preset-load');
    await e.page.waitForFunction(() => document.getElementById('preset-loaded').textContent === 'Custom/Tr\u00f6mmel \u{1F941}');

    // A name deeper than category/name would be saved where the list cannot show it.
    await e.page.fill('#preset-name', 'Drums/Toms/Floor');
    await e.page.click('#preset-save');
    await e.page.waitForFunction(() => /at most one/.test(document.getElementById('preset-message').textContent));
    await e.page.fill('#preset-name', ' Custom/Snare ');
    await e.page.click('#preset-save');
    await e.page.waitForFunction(() => document.getElementById('preset-loaded').textContent === 'Custom/Snare');
    assert.equal(await e.page.inputValue('#preset-list'), 'Custom/Snare');
    assert.deepEqual(methodsOf(e.module.calls, ['savePresetByName', 'loadPresetByName', 'deletePresetByName']), [
      ['loadPresetByName', 'Custom/Kick'], ['deletePresetByName', 'Custom/Kick'], ['deletePresetByName', 'Kick'],
      ['loadPresetByName', 'Custom/Tr\u00f6mmel \u{1F941}'], ['savePresetByName', 'Custom/Snare']]);
  } finally {
    await e.close();
  }
});

test('keyboard: controls are reached with Tab, monitor and size work, and unused keys go to the host', skip, async () => {
  const e = await openEditor();
  try {
    await e.page.keyboard.press('Tab');
    assert.equal(await e.page.evaluate(() => document.activeElement.dataset.mode), '0');
    await e.page.keyboard.press('Tab');
    await e.page.keyboard.press('Enter');
    await e.page.waitForFunction(() => document.querySelector('[data-mode="1"]').getAttribute('aria-pressed') === 'true');
    assert.equal(e.module.monitor, 1);
    assert.deepEqual(methodsOf(e.module.calls, ['forwardKeyToHost']), [], 'keys that operate a control stay in the page');

    await e.page.evaluate(() => document.activeElement.blur());
    e.module.calls.length = 0;
    await e.page.keyboard.press('Space');
    await e.page.keyboard.press('Control+z');
    await e.page.focus('#p101');
    await e.page.keyboard.press('r');
    await e.page.evaluate(() => vx.params.openTab('presets'));
    await e.page.focus('#preset-name');
    await e.page.keyboard.type('ab ');
    await settle(e);
    const forwarded = methodsOf(e.module.calls, ['forwardKeyToHost']).map((c) => c.slice(1));
    assert.deepEqual(forwarded, [
      [true, 32, false, false, false, false], [false, 32, false, false, false, false],
      [true, 17, false, false, false, true], [true, 90, false, false, false, true], [false, 90, false, false, false, true], [false, 17, false, false, false, false],
      [true, 82, false, false, false, false], [false, 82, false, false, false, false],
    ]);

    // The tabs: arrows go from one to the next, round the ends, and show its section.
    const selected = () => e.page.evaluate(() => [document.activeElement.id, document.querySelector('[role=tab][aria-selected=true]').id,
      [...document.querySelectorAll('[role=tabpanel]')].filter((p) => !p.hidden).map((p) => p.id)]);
    await e.page.focus('#tab-filters');
    await e.page.keyboard.press('ArrowRight');
    assert.deepEqual(await selected(), ['tab-focus', 'tab-focus', ['panel-focus']]);
    await e.page.keyboard.press('ArrowLeft');
    await e.page.keyboard.press('ArrowLeft');
    assert.deepEqual(await selected(), ['tab-presets', 'tab-presets', ['panel-presets']]);
    assert.deepEqual(methodsOf(e.module.calls, ['forwardKeyToHost']).slice(forwarded.length), [], 'arrows on the tabs stay in the page');

    await e.page.selectOption('#scale', '1.5');
    await e.page.waitForFunction(() => document.getElementById('scale').value === '1.5');
    assert.deepEqual(e.module.size.scale, 1.5);
    await e.page.click('#default-size');
    assert.deepEqual(methodsOf(e.module.calls, ['setWindowSize']).at(-1), ['setWindowSize', 1180, 660]);
  } finally {
    await e.close();
  }
});

test('the update notice shows a newer version and acts on it', skip, async () => {
  const e = await openEditor(1, (m) => Object.assign(m.update, { updateAvailable: true, show: true, latestVersion: '1.2.0', downloadUrl: 'https://example.invalid/get', notes: 'Faster.' }));
  try {
    assert.equal(await e.page.locator('#update').isVisible(), true);
    assert.match(await e.page.locator('#update-text').textContent(), /1\.2\.0/);
    await e.page.click('#update-download');
    await e.page.click('#update-skip');
    await e.page.waitForFunction(() => document.getElementById('update').hidden);
    assert.deepEqual(methodsOf(e.module.calls, ['openExternalUrl', 'skipUpdateVersion']),
      [['openExternalUrl', 'https://example.invalid/get'], ['skipUpdateVersion', '1.2.0']]);
  } finally {
    await e.close();
  }
});

test('screenshots at scales 1 and 2', skip, async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  for (const scale of [1, 2]) {
    const e = await openEditor(scale, (m) => {
      m.meterFrames = [meterFrame({ in: [-12.0, -14.0], key: -10.0, out: [-13.0, -15.0], gr: 8.0, state: 1,
        slices: Array.from({ length: 400 }, (_, i) => [-30 + 20 * Math.sin(i / 20), -20.0, -24.0, (i % 50) / 5, i % 80 < 50 ? 1 : 0, 0]) })];
    });
    try {
      await e.page.waitForFunction(() => vx.meters.sliceCount() >= 400);
      const file = path.join(artifacts, `editor-scale-${scale}.png`);
      await e.page.screenshot({ path: file });
      assert.ok(fs.statSync(file).size > 10000);
      const width = await e.page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= 1180, `no horizontal overflow at scale ${scale}: ${width}`);
    } finally {
      await e.close();
    }
  }
});
