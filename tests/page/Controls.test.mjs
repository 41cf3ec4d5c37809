// The controls as a user works them: dragging by distance (no jump on a click,
// Shift for fine, one edit per drag), the wheel, keys, double-click to the default,
// typed values through the controller's curve, inactive controls, the question
// before a preset is replaced, the resize grip and the scale that fits.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openEditor, skip, methodsOf, edits, settle } from './PageHarness.mjs';

usePage();

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} is not ${b} (within ${tol})`);
// The stand-in's value and the edits it got since the last call of this.
function take(e) {
  const got = methodsOf(e.module.calls, edits);
  e.module.calls.length = 0;
  return got;
}
// The edits' outline: each run of performEdit and setParamNormalized is one 'move'.
const shape = (got) => got.map((c) => (c[0] === 'performEdit' || c[0] === 'setParamNormalized' ? 'move' : c[0])).filter((m, i, a) => m !== 'move' || a[i - 1] !== m);
const oneEdit = ['beginEdit', 'move', 'endEdit'];
const notify = (e, id, value) => {
  e.module.parameter(id).normalized = value;
  return e.page.evaluate((o) => window.notifyParameterChange(o), { ...e.module.parameter(id), normalized: value });
};

test('a slider drags by distance, finer with Shift, and a click or a double-click is no drag', skip, async () => {
  const e = await openEditor();
  try {
    const box = await e.page.locator('#p101').boundingBox();
    const y = box.y + box.height / 2;
    const drag = async (from, by, { shift = false, shiftAfter = 0 } = {}) => {
      await e.page.mouse.move(box.x + from, y);
      if (shift) await e.page.keyboard.down('Shift');
      await e.page.mouse.down();
      for (let i = 1; i <= 8; ++i) {
        if (shiftAfter && i === shiftAfter) await e.page.keyboard.down('Shift');
        await e.page.mouse.move(box.x + from + (by * i) / 8, y);
      }
      await e.page.mouse.up();
      await e.page.keyboard.up('Shift');
      await settle(e);
      return take(e);
    };
    take(e);
    // A click anywhere on the track, far from the thumb, changes nothing.
    for (const at of [4, box.width - 4]) {
      assert.deepEqual(await drag(at, 0), [], `click at ${at}`);
    }
    assert.equal(e.module.parameter(101).normalized, 0.5);
    // [from, pixels, options, value after]: a quarter of the width is a quarter of the range, a tenth of that with Shift,
    // and Shift pressed halfway through goes on finely from where the drag got to.
    const w = box.width;
    const cases = [[4, w / 4, {}, 0.75], [w - 4, -w / 2, {}, 0.25], [w / 2, w / 2, { shift: true }, 0.3], [10, w / 2, { shiftAfter: 5 }, 0.3 + 0.25 + 0.025]];
    for (const [from, by, options, want] of cases) {
      const got = await drag(from, by, options);
      const at = `drag ${JSON.stringify([from, by, options])}`;
      assert.deepEqual(shape(got), oneEdit, at);
      assert.ok(got.every((c) => c[1] === 101), at);
      near(e.module.parameter(101).normalized, want, 0.02, at);
      near(got.at(-2)[2], e.module.parameter(101).normalized, 0, at);
    }
    // Double-click: the default, as one edit.
    await e.page.mouse.dblclick(box.x + 10, y);
    await settle(e);
    const reset = take(e);
    assert.deepEqual(reset, [['beginEdit', 101], ['performEdit', 101, 0.5], ['setParamNormalized', 101, 0.5], ['endEdit', 101]]);
    await e.page.waitForFunction(() => document.getElementById('v101').value === '-40.0 dB');
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('the wheel and the keys step a slider; a run of wheel turns is one edit', skip, async () => {
  const e = await openEditor();
  try {
    // [id, input, value after]: continuous sliders step by a hundredth, a thousandth with Shift;
    // a stepped one (MIDI Channel, 16 steps) by one step whatever the modifier.
    const cases = [
      [101, ['wheel', -100, -100, -100], 0.53], [101, ['wheel', 100], 0.52], [101, ['Shift', 'wheel', -100, -100], 0.522],
      [101, ['key', 'ArrowRight', 'ArrowUp'], 0.542], [101, ['key', 'Shift+ArrowLeft'], 0.541], [101, ['key', 'PageDown'], 0.441],
      [101, ['key', 'End'], 1], [502, ['wheel', -100], 10 / 15], [502, ['Shift', 'wheel', 100, 100], 8 / 15], [502, ['key', 'ArrowLeft'], 7 / 15],
    ];
    // A run ends when the pointer leaves; the wheel's rest is long here, so that a slow
    // machine does not split a run.
    await e.page.evaluate(() => { vx.slider.timing.wheelIdleMs = 60000; });
    for (const [id, [how, ...steps], want] of cases) {
      const at = `${id} ${how} ${steps}`;
      if (id === 502) await e.page.click('#tab-midi');
      const box = await e.page.locator(`#p${id}`).boundingBox();
      await e.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      take(e);
      if (how === 'key') {
        await e.page.focus(`#p${id}`);
        for (const k of steps) await e.page.keyboard.press(k);
        await settle(e);
        assert.deepEqual(shape(take(e)), Array(steps.length).fill(oneEdit).flat(), at);
      } else {
        const shift = how === 'Shift';
        if (shift) await e.page.keyboard.down('Shift');
        for (const dy of steps.filter((s) => typeof s === 'number')) await e.page.mouse.wheel(0, dy);
        if (shift) await e.page.keyboard.up('Shift');
        await e.page.mouse.move(0, 0);
        await settle(e);
        const got = take(e);
        assert.deepEqual(shape(got), oneEdit, at);
        assert.equal(got.filter((c) => c[0] === 'performEdit').length, steps.filter((s) => typeof s === 'number').length, at);
      }
      near(e.module.parameter(id).normalized, want, 1e-9, at);
    }
    // A wheel that rests ends its run too.
    await e.page.evaluate(() => { vx.slider.timing.wheelIdleMs = 50; });
    const box = await e.page.locator('#p101').boundingBox();
    await e.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Threshold stands at its top: a turn up is no edit at all.
    take(e);
    await e.page.mouse.wheel(0, -100);
    await e.page.mouse.move(0, 0);
    await settle(e);
    assert.deepEqual(take(e), [], 'a wheel at the end of the range');
    await e.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await e.page.mouse.wheel(0, 100);
    for (let i = 0; i < 200 && !e.module.calls.some((c) => c.method === 'endEdit'); ++i) await new Promise((r) => setTimeout(r, 25));
    assert.deepEqual(shape(take(e)), oneEdit, 'a wheel at rest');
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('a typed value is set through the controller\'s conversion, and what cannot be read changes nothing', skip, async () => {
  const e = await openEditor();
  try {
    // [id, typed, normalized set or null for none, text shown after]
    const cases = [
      [101, '-12.5', 67.5 / 80, '-12.5 dB'], [101, ' -20 dB ', 0.75, '-20.0 dB'], [101, '\u221260,0', 0.25, '-60.0 dB'],
      [101, '25', 1, '0.0 dB'], [101, '-200', 0, '-80.0 dB'], [101, 'loud', null, '-80.0 dB'], [101, '-10 ms', null, '-80.0 dB'],
      [107, '4:1', 3 / 9, '4.00:1'], [112, '-0.01', (24 - 0.01) / 48, '0.0 dB'],
      [501, 'C4', 60 / 127, 'C4 (60)'], [501, 'f#2', 42 / 127, 'F#2 (42)'], [501, '37.4', 37 / 127, 'C#2 (37)'], [501, 'H2', null, 'C#2 (37)'],
      [502, '12.6', 12 / 15, '13'],
    ];
    for (const [id, typed, want, text] of cases) {
      const at = `${id} "${typed}"`;
      const field = `#v${id}`;
      if (id === 501 || id === 502) await e.page.click('#tab-midi');
      take(e);
      await e.page.fill(field, typed);
      await e.page.press(field, 'Enter');
      await e.page.waitForFunction(([f, t]) => document.activeElement !== document.querySelector(f) && document.querySelector(f).value === t, [field, text]);
      await settle(e);
      const got = take(e);
      if (want === null) {
        assert.deepEqual(got, [], at);
      } else {
        assert.deepEqual(shape(got), oneEdit, at);
        near(got[1][2], want, 1e-9, at);
      }
    }
    // A field that was only clicked into sets nothing when left, also after the value
    // moved meanwhile; a click selects the whole text, so typing replaces it.
    await e.page.click('#v101');
    await notify(e, 101, 0.5);
    await e.page.click('#p104');
    await settle(e);
    assert.deepEqual(take(e), []);
    await e.page.waitForFunction(() => document.getElementById('v101').value === '-40.0 dB');
    await e.page.click('#v101');
    await e.page.keyboard.type('-6');
    await e.page.keyboard.press('Tab');
    await e.page.waitForFunction(() => document.getElementById('v101').value === '-6.0 dB');
    await settle(e);
    near(take(e)[1][2], 74 / 80, 1e-9, 'typed over the selected text');
    // Escape leaves the value as it was.
    await e.page.fill('#v101', '-3');
    await e.page.press('#v101', 'Escape');
    await settle(e);
    assert.deepEqual(take(e), []);
    assert.equal(await e.page.inputValue('#v101'), '-6.0 dB');
    assert.deepEqual(e.errors, []);
  } finally {
    await e.close();
  }
});

test('controls without effect in the current settings are shown inactive, and tabs show which sections are on', skip, async () => {
  const e = await openEditor();
  try {
    // [settings, inactive, active]
    const cases = [
      [{ 100: 0 }, [107, 108], [102, 101]], [{ 100: 0.5 }, [102], [107, 108]], [{ 100: 1 }, [107, 108], [102]],
      [{ 300: 0, 303: 1, 306: 0 }, [301, 302, 307, 308], [304, 305]],
      [{ 600: 1, 604: 0 }, [605, 606, 607], [601, 602, 603]],
      [{ 400: 1, 404: 1 }, [401, 402], [403, 404]], [{ 400: 1, 404: 0 }, [], [401, 402, 403]], [{ 400: 0 }, [401, 402, 403, 404], []],
      [{ 500: 1, 503: 1 }, [505], [501, 502, 503, 504, 506, 507, 508]], [{ 500: 1, 503: 0 }, [504], [505]], [{ 500: 0 }, [501, 504, 505, 508], []],
      [{ 1000: 0 }, [1001], []], [{ 1000: 0.125 }, [], [1001]],
      [{ 2000: 1, 2001: 0, 2016: 1, 2032: 0 }, [2003, 2048, 2049, 2033], [2001, 2002, 2004, 2016, 2017, 2032]],
      [{ 2000: 1, 2001: 1, 2048: 1 }, [], [2003, 2048, 2049]], [{ 2000: 0 }, [2001, 2002, 2016, 2017], []],
    ];
    // The Focus and Notch monitors (modes 3 and 4) play the band and the notch as set, also when switched off.
    cases.push([{ 600: 0, 604: 0, monitor: 3 }, [605, 606, 607], [601, 602, 603]], [{ monitor: 4 }, [601, 602, 603], [605, 606, 607]],
      [{ monitor: 0, 600: 1 }, [], [601, 602, 603]]);
    for (const [settings, inactive, active] of cases) {
      for (const [id, v] of Object.entries(settings)) {
        if (id === 'monitor') {
          await e.page.click(`[data-mode="${v}"]`);
          await e.page.waitForSelector(`[data-mode="${v}"][aria-pressed=true]`);
        }
        else await notify(e, Number(id), v);
      }
      const at = JSON.stringify(settings);
      const state = await e.page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.param')].map((r) => [r.dataset.id, r.classList.contains('inactive')])));
      assert.deepEqual(inactive.filter((id) => !state[id]), [], `inactive with ${at}`);
      assert.deepEqual(active.filter((id) => state[id]), [], `active with ${at}`);
    }
    // A section switched on marks its tab.
    const onTabs = () => e.page.evaluate(() => [...document.querySelectorAll('.tab.on')].map((t) => t.id));
    assert.deepEqual(await onTabs(), ['tab-filters', 'tab-focus', 'tab-link']);
    for (const [id, v] of [[303, 0], [1000, 0], [500, 1], [2000, 1]]) await notify(e, id, v);
    assert.deepEqual(await onTabs(), ['tab-focus', 'tab-midi', 'tab-multiband']);
    // An inactive control still edits.
    await notify(e, 100, 0);
    take(e);
    await e.page.focus('#p107');
    await e.page.keyboard.press('End');
    await settle(e);
    assert.deepEqual(take(e).map((c) => c[0]), edits);
  } finally {
    await e.close();
  }
});

test('saving over a preset asks first in the page, and says when it is a factory preset', skip, async () => {
  const e = await openEditor(1, (m) => { m.presets.set('Mine/Loud', {}); });
  try {
    await e.page.click('#tab-presets');
    const saves = () => methodsOf(e.module.calls, ['savePresetByName']).map((c) => c[1]);
    // [name typed, answer, question asked (null: none), saved]
    const cases = [
      ['Drums/Kick', 'preset-keep', /"Drums\/Kick" is a factory preset/, []],
      ['drums/KICK', 'preset-replace', /"Drums\/Kick" is a factory preset/, ['drums/KICK']],
      ['Mine/Loud', 'preset-replace', /^"Mine\/Loud" exists\. Replace/, ['Mine/Loud']],
      ['Mine/Quiet', null, null, ['Mine/Quiet']],
    ];
    let dialogs = 0;
    e.page.on('dialog', (d) => { ++dialogs; d.dismiss(); });
    for (const [name, answer, question, saved] of cases) {
      e.module.calls.length = 0;
      await e.page.fill('#preset-name', name);
      await e.page.click('#preset-save');
      if (question) {
        await e.page.waitForSelector('#preset-confirm:not([hidden])');
        assert.match(await e.page.textContent('#preset-confirm-text'), question);
        await settle(e);
        assert.deepEqual(saves(), [], `nothing saved before the answer: ${name}`);
        await e.page.click('#' + answer);
        assert.equal(await e.page.locator('#preset-confirm').isVisible(), false);
      }
      await settle(e);
      await e.page.waitForFunction(() => !document.querySelector('#preset-confirm:not([hidden])'));
      await settle(e);
      assert.deepEqual(saves(), saved, name);
    }
    // A question left open goes when the name changes.
    await e.page.fill('#preset-name', 'Drums/Kick');
    await e.page.click('#preset-save');
    await e.page.waitForSelector('#preset-confirm:not([hidden])');
    await e.page.fill('#preset-name', 'Drums/Kick 2');
    assert.equal(await e.page.locator('#preset-confirm').isVisible(), false);
    assert.equal(dialogs, 0, 'no native dialog');
  } finally {
    await e.close();
  }
});

test('the grip resizes from the size the window has now and selects no text; a scale too large for the work area fits', skip, async () => {
  const e = await openEditor(1, (m) => { m.size.fitScale = 1.6; });
  try {
    // The host made the window larger since the page last asked.
    await e.page.setViewportSize({ width: 1400, height: 800 });
    const grip = await e.page.locator('#grip').boundingBox();
    const [x, y] = [grip.x + grip.width / 2, grip.y + grip.height / 2];
    e.module.calls.length = 0;
    await e.page.mouse.move(x, y);
    await e.page.mouse.down();
    // Across the page's text, as a drag that overshoots does.
    for (const [dx, dy] of [[-300, -200], [-100, -50], [40, 25]]) await e.page.mouse.move(x + dx, y + dy);
    await e.page.mouse.up();
    await settle(e);
    const sizes = methodsOf(e.module.calls, ['setWindowSize']);
    assert.deepEqual(sizes.at(-1), ['setWindowSize', 1440, 825]);
    assert.ok(sizes.every(([, w, h]) => w >= 1000 && h >= 550), JSON.stringify(sizes));
    assert.equal(await e.page.evaluate(() => String(window.getSelection())), '');
    assert.equal(await e.page.evaluate(() => document.body.classList.contains('resizing')), false);

    // 200 % would not fit: the page asks for the scale that does, and shows it.
    e.module.calls.length = 0;
    await e.page.selectOption('#scale', '2');
    await e.page.waitForFunction(() => document.getElementById('scale').value === '1.6');
    assert.deepEqual(methodsOf(e.module.calls, ['setUiScale']), [['setUiScale', 1.6]]);
    assert.match(await e.page.textContent('#scale option[value="2"]'), /fits 160%/);
    await e.page.selectOption('#scale', '1.25');
    await e.page.waitForFunction(() => document.getElementById('scale').value === '1.25');
    assert.deepEqual(methodsOf(e.module.calls, ['setUiScale']).at(-1), ['setUiScale', 1.25]);
  } finally {
    await e.close();
  }
});
