// The page's layout by geometry, at the sizes and scales the size rules allow, with
// each tab open in turn: the controls in view, apart and unscrolled, no
// text cut, readable sizes and contrast (the displays' own texts too), and displays that grow with the window.
// Screenshots of each size go to the artifacts folder.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { usePage, openEditor, skip, artifacts, frames } from './PageHarness.mjs';

usePage();

// What the page shows of its own, outside the displays, measured in the page.
function measure() {
  const inDisplays = (el) => !!el.closest('#displays');
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  };
  const box = (el) => { const r = el.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
  const name = (el) => el.id || (el.closest('[data-id]') ? 'row ' + el.closest('[data-id]').dataset.id : '') + ' ' + el.tagName + ' ' + (el.textContent || '').trim().slice(0, 30);
  const controls = [...document.querySelectorAll('button, select, input, [role=slider], label, .grip')]
    .filter((el) => !inDisplays(el) && shown(el) && !(el.tagName === 'INPUT' && el.closest('label')))
    .map((el) => ({ el, name: name(el), box: box(el) }));
  // A list shows its longest entry whole when its natural width fits.
  const cutLists = [...document.querySelectorAll('select')].filter((s) => !inDisplays(s) && shown(s)).filter((s) => {
    const natural = s.cloneNode(true);
    natural.style.cssText = 'position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none';
    s.parentNode.append(natural);
    const cut = natural.getBoundingClientRect().width > s.getBoundingClientRect().width + 0.5;
    natural.remove();
    return cut;
  }).map((s) => s.id);
  // Every element that holds text of its own, the displays' meters, notes and status too.
  const texts = [...document.querySelectorAll('body *')].filter((el) => shown(el) &&
    ([...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) || (el.tagName === 'INPUT' && el.type === 'text')));
  const cutTexts = texts.filter((el) => el.tagName !== 'SELECT' && el.tagName !== 'OPTION' && el.tagName !== 'OPTGROUP' &&
    (el.scrollWidth > el.clientWidth + 0.5 || (/hidden|clip/.test(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight + 0.5)))
    .map(name);
  const rgb = (c) => { const m = c.match(/[\d.]+/g).map(Number); return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 }; };
  const lum = ({ r, g, b }) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
  const background = (el) => {
    const layers = [];
    for (let n = el; n; n = n.parentElement) {
      const c = rgb(getComputedStyle(n).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 1) break;
    }
    let out = { r: 0, g: 0, b: 0 };
    for (const c of layers.reverse()) out = { r: c.r * c.a + out.r * (1 - c.a), g: c.g * c.a + out.g * (1 - c.a), b: c.b * c.a + out.b * (1 - c.a) };
    return out;
  };
  const weak = [];
  for (const el of texts) {
    const style = getComputedStyle(el);
    const size = parseFloat(style.fontSize);
    // Inactive controls are exempt from contrast, as disabled ones are.
    const exempt = el.closest('.inactive, :disabled') !== null;
    const [a, b] = [lum(rgb(style.color)), lum(background(el))].sort((x, y) => y - x);
    const contrast = (a + 0.05) / (b + 0.05);
    if (size < 12 - 0.01 || (!exempt && contrast < 4.5)) weak.push(`${name(el)}: ${size}px, ${contrast.toFixed(2)}:1`);
  }
  const scrolled = [...document.querySelectorAll('.layout, .params, .pcol, .group, .tabpanel, header')]
    .filter((el) => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5).map(name);
  const displays = document.getElementById('displays').getBoundingClientRect();
  return {
    pageWidth: document.documentElement.scrollWidth, pageHeight: document.documentElement.scrollHeight,
    controls: controls.map(({ name, box, el }) => ({ name, box, kids: controls.filter((o) => o.el !== el && el.contains(o.el)).map((o) => o.name) })),
    cutLists, cutTexts, weak, scrolled, displays: { w: displays.width, h: displays.height },
    column: document.querySelector('.pcol').getBoundingClientRect().width,
    slider: Math.min(...[...document.querySelectorAll('[role=slider]')].filter(shown).map((r) => r.getBoundingClientRect().width)),
    normalSet: [...document.querySelectorAll('[data-group=gate] [data-id], [data-group=filters] [data-id], #bypass [data-id]')]
      .filter((row) => !shown(row)).map((row) => row.dataset.id),
  };
}

function check(m, width, height, at) {
  assert.ok(m.controls.length >= 20, `${m.controls.length} controls found ${at}`);
  assert.ok(m.pageWidth <= width && m.pageHeight <= height, `page ${m.pageWidth} x ${m.pageHeight} ${at}`);
  assert.deepEqual(m.scrolled, [], `scrolls ${at}`);
  for (const [i, c] of m.controls.entries()) {
    const b = c.box;
    assert.ok(b.l >= -0.5 && b.r <= width + 0.5 && b.t >= -0.5 && b.b <= height + 0.5, `${c.name} at ${b.l}..${b.r} x ${b.t}..${b.b} ${at}`);
    for (const d of m.controls.slice(i + 1)) {
      if (c.kids.includes(d.name) || d.kids.includes(c.name)) continue;
      const o = d.box;
      const apart = b.r <= o.l + 0.5 || o.r <= b.l + 0.5 || b.b <= o.t + 0.5 || o.b <= b.t + 0.5;
      assert.ok(apart, `${c.name} overlaps ${d.name} ${at}`);
    }
  }
  assert.deepEqual(m.cutTexts, [], `texts cut ${at}`);
  assert.deepEqual(m.cutLists, [], `lists cut ${at}`);
  assert.deepEqual(m.weak, [], `small or faint text ${at}`);
  assert.ok(m.slider >= 100, `sliders ${m.slider}px long ${at}`);
}

test('the controls fit, apart and whole, at every size and scale, with each tab open', skip, async () => {
  // [width, height, scale]: the default at scales 1 and 2, the smallest and the largest
  // logical size at each scale (1920 x 1200 is the most that 3840 x 2400 allows at 2),
  // a 1920 x 1080 work area at 200 % (auto-fit: 1125 x 600 at 1.6), a wide and a tall one.
  const sizes = [[1180, 660, 1], [1040, 600, 1], [1680, 900, 1], [1040, 1400, 1], [2400, 700, 1], [3840, 2400, 1],
    [1180, 660, 2], [1040, 600, 2], [1920, 1200, 2], [1125, 600, 1.6]];
  const editors = new Map();
  const grows = [];
  try {
    for (const [width, height, scale] of sizes) {
      // A work area too small for the largest scales: their entries say what fits, which makes the list wider.
      if (!editors.has(scale)) editors.set(scale, await openEditor(scale, (m) => { m.size.fitScale = 1.6; }, [width, height]));
      const { page, errors } = editors.get(scale);
      await page.setViewportSize({ width, height });
      const at = `at ${width} x ${height}, scale ${scale}`;
      const folds = await page.evaluate(() => [...document.querySelectorAll('[role=tabpanel]')].map((f) => f.dataset.group));
      assert.deepEqual(folds, ['filters', 'focus', 'bleed', 'midi', 'link', 'multiband', 'presets']);
      for (const fold of folds) {
        await page.evaluate((k) => vx.params.openTab(k), fold);
        await frames(page);
        const m = await page.evaluate(measure);
        check(m, width, height, `${at}, tab ${fold}`);
        if (fold === 'filters') {
          assert.deepEqual(m.normalSet, [], `the normal controls are all shown ${at}`);
          await page.screenshot({ path: path.join(artifacts, `layout-${width}x${height}-scale-${scale}.png`) });
          if (scale === 1) grows.push({ width, height, ...m });
        }
      }
      await page.evaluate(() => vx.params.openTab('filters'));
      assert.deepEqual(errors, []);
    }
    // A larger window gives larger displays, and no narrower control columns.
    for (const a of grows) {
      for (const b of grows) {
        if (b.width < a.width || b.height < a.height || (b.width === a.width && b.height === a.height)) continue;
        const at = `${a.width} x ${a.height} to ${b.width} x ${b.height}`;
        assert.ok(b.displays.w >= a.displays.w && b.displays.h >= a.displays.h, `displays shrink from ${at}`);
        assert.ok(b.displays.w * b.displays.h > a.displays.w * a.displays.h, `displays do not grow from ${at}`);
        assert.ok(b.column >= a.column - 0.5, `columns narrow from ${at}`);
      }
    }
    const d = grows[0].displays;
    assert.ok(d.w * d.h > 0.4 * 1180 * 660, `displays take the largest share at the default size: ${d.w} x ${d.h}`);
  } finally {
    for (const e of editors.values()) await e.close();
  }
});

test('the update notice and the confirmation of a save keep every control in view', skip, async () => {
  const e = await openEditor(1, (m) => Object.assign(m.update, { updateAvailable: true, show: true, latestVersion: '1.2.0',
    downloadUrl: 'https://example.invalid/get', notes: 'Faster meters, a new factory preset for toms, and a fix for hosts that resize the window while it opens. '.repeat(3) }));
  try {
    assert.equal(await e.page.locator('#update').isVisible(), true);
    // At the default and at the smallest size the notice sits over the displays, inside them.
    for (const [width, height] of [[1040, 600], [1180, 660]]) {
      await e.page.setViewportSize({ width, height });
      await frames(e.page);
      const m = await e.page.evaluate(measure);
      check(m, width, height, `with the update notice at ${width} x ${height}`);
      assert.deepEqual(m.normalSet, []);
      await e.page.screenshot({ path: path.join(artifacts, `layout-${width}x${height}-scale-1-notice.png`) });
      const [notice, displays] = await e.page.evaluate(() => ['update', 'displays'].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
      assert.ok(notice.left >= displays.left && notice.right <= displays.right && notice.top >= displays.top && notice.bottom <= displays.bottom);
    }

    await e.page.click('#tab-presets');
    await e.page.fill('#preset-name', 'Drums/Kick');
    await e.page.click('#preset-save');
    await e.page.waitForSelector('#preset-confirm:not([hidden])');
    check(await e.page.evaluate(measure), 1180, 660, 'with the save confirmation');
    await e.page.screenshot({ path: path.join(artifacts, 'layout-1180x660-scale-1-confirm.png') });
  } finally {
    await e.close();
  }
});
