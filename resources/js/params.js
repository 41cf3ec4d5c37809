// One control per writable parameter, titled with the controller's own texts. The
// gate's controls stand in one column; the key filters, the sections that are off on
// most tracks and the presets share a second as tabs; Bypass sits in the header.
// Every user change is a begin/perform/end edit; the controller's notifications move
// the controls back. The rest of the page reads and edits values through value,
// onChange, the gestures and set.
'use strict';
vx.params = (function () {
  const kList = 8;
  // [title, key, ids, the shorter title of its tab]
  const sections = [
    ['Gate', 'gate', [100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112]],
    ['Key Filters', 'filters', [300, 301, 302, 303, 304, 305, 306, 307, 308]],
    ['Key Focus & Notch', 'focus', [600, 601, 602, 603, 604, 605, 606, 607], 'Focus & Notch'],
    ['Bleed Reject', 'bleed', [400, 401, 402, 403, 404]],
    ['MIDI Trigger', 'midi', [500, 501, 502, 503, 504, 505, 506, 507, 508], 'MIDI'],
    ['Link', 'link', [1000, 1001]],
    ['Multiband', 'multiband', [2000, 2001, 2002, 2003, 2004, 2016, 2017, 2032, 2033, 2048, 2049]],
    ['Bypass', 'bypass', [1]],
  ];
  const openFirst = 'filters';
  // The entries of the list parameters, in the order of their values.
  const listItems = {
    100: ['Gate', 'Expand', 'Duck'],
    111: ['Internal', 'External'],
    302: ['12 dB/oct', '24 dB/oct'],
    305: ['12 dB/oct', '24 dB/oct'],
    404: ['Band', 'Sidechain'],
    503: ['Fixed', 'Dynamic'],
    603: ['24 dB/oct', '48 dB/oct'],
    1000: ['Off', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'],
    1001: ['Send & Receive', 'Send', 'Receive'],
    2001: ['2', '3'],
    2004: ['Zero Latency', 'Linear Phase'],
  };
  const controls = new Map();  // id -> {kind, row, input, value, slider, object, editing}
  const objects = new Map();   // id -> the newest parameter object, on the page or not
  const tabs = new Map();      // key -> {tab, panel}
  const listeners = [];
  const gestures = new Map();  // id -> whether the host was told of the page's edit yet
  let built = false;

  function ids() {
    return sections.flatMap((s) => s[2]);
  }
  function kindOf(object) {
    if (object.info.flags & kList) return 'list';
    if (!object.isRangeParameter && object.info.stepCount === 1) return 'toggle';
    return 'range';
  }
  async function showValue(c) {
    const v = c.object.normalized;
    if (c.kind === 'toggle') {
      c.input.checked = v >= 0.5;
      return;
    }
    const steps = c.object.info.stepCount;
    if (c.kind === 'list') {
      c.input.value = String(Math.min(steps, Math.round(v * steps)));
      return;
    }
    c.slider.show(v);
    const plain = await vx.call('normalizedParamToPlain', c.object.info.id, v);
    if (c.object.normalized !== v || typeof plain !== 'number') return;  // a newer value is on its way
    const text = vx.convert.text(c.object, plain);
    c.text = text;
    if (!c.editing) c.value.value = text;
    c.slider.show(v, text);
  }
  // Tells every listener; one that throws must not keep the others or the page from their work.
  function tell(id, v) {
    for (const fn of listeners) {
      try {
        fn(id, v);
      } catch (e) {
        // The listener's fault is its own.
      }
    }
  }
  function snap(object, v) {
    const n = Math.min(1, Math.max(0, Number(v)));
    if (!Number.isFinite(n)) return null;
    const steps = object.info.stepCount;
    return steps > 0 ? Math.round(n * steps) / steps : n;
  }
  function store(object, v) {
    object.normalized = v;
    const c = controls.get(object.info.id);
    if (c) {
      c.object = object;
      showValue(c);
    }
    showStates();
    tell(object.info.id, v);
  }
  // Dims what has no effect now, and marks the tabs whose sections are switched on.
  function showStates() {
    if (!built) return;
    for (const [id, off] of vx.inactive.rules(value, vx.monitor ? vx.monitor.mode() : 0)) {
      const c = controls.get(id);
      if (c) c.row.classList.toggle('inactive', off);
    }
    for (const [key, t] of tabs) t.tab.classList.toggle('on', vx.inactive.sectionOn(key, value));
  }
  // One edit: begin, any number of moves (perform and set, controls and listeners
  // following), end. The host hears of the edit with its first real change, so a
  // gesture that changes nothing (a wheel at the end of the range) is no edit. A move
  // outside a gesture is a whole edit of its own.
  function beginGesture(id) {
    if (!objects.has(id) || gestures.has(id)) return;
    gestures.set(id, false);
  }
  function moveGesture(id, normalized) {
    const object = objects.get(id);
    if (!object) return;
    const v = snap(object, normalized);
    if (v === null) return;
    if (!gestures.has(id)) {
      set(id, v);
      return;
    }
    if (v === object.normalized) return;
    if (!gestures.get(id)) {
      gestures.set(id, true);
      vx.call('beginEdit', id);
    }
    vx.call('performEdit', id, v);
    vx.call('setParamNormalized', id, v);
    store(object, v);
  }
  function endGesture(id) {
    if (!gestures.has(id)) return;
    const begun = gestures.get(id);
    gestures.delete(id);
    if (begun) vx.call('endEdit', id);
  }
  function set(id, normalized) {
    const object = objects.get(id);
    if (!object || gestures.has(id)) return;
    const v = snap(object, normalized);
    if (v === null) return;
    vx.call('beginEdit', id);
    vx.call('performEdit', id, v);
    vx.call('setParamNormalized', id, v);
    vx.call('endEdit', id);
    store(object, v);
  }
  // A typed value goes through the controller's curve; what cannot be read shows
  // the value as it was.
  async function commit(c) {
    const typed = c.value.value;
    const typedSome = c.typed;
    c.editing = false;
    c.typed = false;
    // A field only looked at sets nothing, also when the value moved meanwhile.
    if (!typedSome || typed === c.text) {
      c.value.value = c.text || '';
      return;
    }
    const plain = vx.convert.parse(c.object, typed);
    const n = plain === null ? null : await vx.convert.toNormalized(c.object, plain);
    if (n === null) {
      c.value.value = c.text || '';
      c.row.classList.add('refused');
      setTimeout(() => c.row.classList.remove('refused'), 600);
      return;
    }
    set(c.object.info.id, n);
    showValue(c);
  }
  function makeValueField(c, title) {
    const field = vx.el('input', { type: 'text', class: 'value', id: 'v' + c.object.info.id, spellcheck: false,
      autocomplete: 'off', 'aria-label': title + ' value' });
    let justFocused = false;
    field.addEventListener('focus', () => {
      c.editing = true;
      c.typed = false;
      justFocused = true;
      field.select();
    });
    // The click that focused the field keeps the whole text selected, ready to be typed over.
    field.addEventListener('mouseup', (e) => {
      if (justFocused) e.preventDefault();
      justFocused = false;
    });
    field.addEventListener('input', () => {
      c.typed = true;
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        commit(c);
        field.blur();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        c.editing = false;
        c.typed = false;
        field.value = c.text || '';
        field.blur();
      }
    });
    field.addEventListener('blur', () => {
      if (c.editing) commit(c);
    });
    return field;
  }
  function makeControl(object) {
    const id = object.info.id;
    const kind = kindOf(object);
    const inputId = 'p' + id;
    const c = { kind, object, row: null, input: null, value: null, slider: null, editing: false, typed: false, text: '' };
    const row = vx.el('div', { class: 'param ' + kind, 'data-id': String(id) });
    c.row = row;
    if (kind === 'toggle') {
      c.input = vx.el('input', { type: 'checkbox', id: inputId });
      c.input.addEventListener('change', () => set(id, c.input.checked ? 1 : 0));
      row.append(vx.el('label', { class: 'check', for: inputId }, c.input, vx.el('span', { text: object.info.title })));
    } else if (kind === 'list') {
      c.input = vx.el('select', { id: inputId });
      const items = listItems[id] || [];
      for (let i = 0; i <= object.info.stepCount; ++i) {
        c.input.append(vx.el('option', { value: String(i), text: items[i] !== undefined ? items[i] : String(i) }));
      }
      c.input.addEventListener('change', () => set(id, Number(c.input.value) / object.info.stepCount));
      row.append(vx.el('label', { for: inputId, text: object.info.title }), c.input);
    } else {
      const labelId = 'l' + id;
      c.slider = vx.slider.make(object, labelId, vx.params);
      c.value = makeValueField(c, object.info.title);
      row.append(vx.el('label', { id: labelId, for: c.value.id, text: object.info.title }), c.value, c.slider.root);
    }
    controls.set(id, c);
    showValue(c);
    return row;
  }
  // Shows one tab's section and hides the others.
  function openTab(key) {
    if (!tabs.has(key)) return;
    for (const [k, t] of tabs) {
      const open = k === key;
      t.tab.setAttribute('aria-selected', String(open));
      t.tab.tabIndex = open ? 0 : -1;
      t.panel.hidden = !open;
    }
  }
  function makeTab(tablist, key, title, fullTitle) {
    const tab = vx.el('button', { type: 'button', role: 'tab', class: 'tab', id: 'tab-' + key, 'aria-selected': 'false',
      'aria-controls': 'panel-' + key, text: title });
    const panel = vx.el('div', { class: 'tabpanel', role: 'tabpanel', id: 'panel-' + key, 'data-group': key, 'aria-label': fullTitle || title });
    panel.hidden = true;
    tab.addEventListener('click', () => openTab(key));
    // Arrows go from tab to tab, as in any tab row.
    tab.addEventListener('keydown', (e) => {
      const keys = [...tabs.keys()];
      const by = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
      if (!by) return;
      e.preventDefault();
      const next = keys[(keys.indexOf(key) + by + keys.length) % keys.length];
      openTab(next);
      tabs.get(next).tab.focus();
    });
    tablist.append(tab);
    tabs.set(key, { tab, panel });
    return panel;
  }
  async function build(container) {
    const list = ids();
    const answer = (await vx.call('getParameterObjects', list)) || [];
    for (const id of list) {
      const o = answer[id];
      if (o && o.info && o.info.id === id) objects.set(id, o);
    }
    const main = vx.el('div', { class: 'pcol main' });
    const side = vx.el('div', { class: 'pcol side' });
    const tablist = vx.el('div', { class: 'tablist', role: 'tablist', 'aria-label': 'Sections' });
    const tabbed = vx.el('section', { class: 'group tabbed', 'aria-label': 'Sections' }, tablist);
    side.append(tabbed);
    for (const [title, key, members, short] of sections) {
      const found = members.filter((id) => objects.has(id));
      if (!found.length) continue;
      if (key === 'bypass') {
        const slot = document.getElementById('bypass');
        for (const id of found) slot.append(makeControl(objects.get(id)));
      } else if (key === 'gate') {
        const heading = vx.el('h2', { text: title, id: 'sec-' + found[0] });
        const box = vx.el('section', { class: 'group', 'data-group': key, 'aria-labelledby': heading.id }, heading);
        for (const id of found) box.append(makeControl(objects.get(id)));
        main.append(box);
      } else {
        const body = makeTab(tablist, key, short || title, title);
        for (const id of found) body.append(makeControl(objects.get(id)));
        tabbed.append(body);
      }
    }
    // The page's presets panel is a tab too.
    const presets = document.getElementById('presets');
    if (presets) {
      const body = makeTab(tablist, 'presets', 'Presets');
      body.classList.add('presets');
      body.append(...presets.childNodes);
      presets.remove();
      tabbed.append(body);
    }
    container.replaceChildren(main, side);
    openTab(tabs.has(openFirst) ? openFirst : tabs.keys().next().value);
    for (const id of list) if (objects.has(id)) vx.call('subscribeParameter', id);
    built = true;
    document.addEventListener('vx-monitor', showStates);
    showStates();
    for (const [id, o] of objects) tell(id, o.normalized);
  }
  // A change the controller tells, whoever made it.
  function notify(object) {
    if (!object || !object.info || typeof object.normalized !== 'number') return;
    const id = object.info.id;
    if (!objects.has(id)) return;
    objects.set(id, object);
    store(object, object.normalized);
  }
  // fn(id, normalized) after every change; also at once for every parameter when the
  // page is built already, else once each when it is.
  function onChange(fn) {
    if (typeof fn !== 'function') return;
    listeners.push(fn);
    if (!built) return;
    for (const [id, o] of objects) {
      try {
        fn(id, o.normalized);
      } catch (e) {
        // As in tell().
      }
    }
  }
  function value(id) {
    const o = objects.get(id);
    return o ? o.normalized : null;
  }
  function object(id) {
    return objects.get(id) || null;
  }
  return { build, notify, onChange, value, object, beginGesture, moveGesture, endGesture, set, openTab, controls, ids };
})();
// Called by the plug-in for every change of a subscribed parameter.
window.notifyParameterChange = function (object) {
  vx.params.notify(object);
};
