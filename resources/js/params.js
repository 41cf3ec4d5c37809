// One control per writable parameter, titled and labelled with the controller's own
// texts. Every user change is a begin/perform/end edit; the controller's
// notifications move the controls back.
'use strict';
vx.params = (function () {
  const kList = 8;
  // [title, key the columns below name the group by, ids]
  const sections = [
    ['Gate', 'gate', [100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112]],
    ['Key Filters', 'filters', [300, 301, 302, 303, 304, 305, 306, 307, 308]],
    ['Key Focus & Notch', 'focus', [600, 601, 602, 603, 604, 605, 606, 607]],
    ['Bleed Reject', 'bleed', [400, 401, 402, 403, 404]],
    ['MIDI Trigger', 'midi', [500, 501, 502, 503, 504, 505, 506, 507, 508]],
    ['Link', 'link', [1000, 1001]],
    ['Multiband', 'multiband', [2000, 2001, 2002, 2003, 2004, 2016, 2017, 2032, 2033, 2048, 2049]],
    ['Bypass', 'bypass', [1]],
  ];
  // The groups of each column, by the number of columns editor.css asks for; columns
  // of about equal height. The page is in this order too, so Tab goes as the eye does.
  const columns = {
    2: [['gate', 'filters', 'focus'], ['multiband', 'bleed', 'midi', 'link', 'bypass']],
    3: [['gate', 'bleed', 'bypass'], ['filters', 'focus', 'link'], ['multiband', 'midi']],
  };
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
  const controls = new Map();  // id -> {kind, input, output, object, dragging}
  const objects = new Map();   // id -> the newest parameter object, on the page or not
  const listeners = [];
  const gestures = new Set();  // ids inside an edit begun by the page

  function ids() {
    return sections.flatMap((s) => s[2]);
  }
  function kindOf(object) {
    if (object.info.flags & kList) return 'list';
    if (!object.isRangeParameter && object.info.stepCount === 1) return 'toggle';
    return 'range';
  }
  function withUnits(text, units) {
    if (!units) return text;
    return /^[:%]/.test(units) ? text + units : text + ' ' + units;
  }
  async function showValue(c) {
    const v = c.object.normalized;
    if (c.kind === 'toggle') {
      c.input.checked = v >= 0.5;
      return;
    }
    const steps = c.object.info.stepCount;
    if (c.kind === 'list') {
      c.input.value = String(Math.round(v * steps));
      return;
    }
    if (!c.dragging) c.input.value = String(steps > 0 ? Math.round(v * steps) : v);
    const plain = await vx.call('normalizedParamToPlain', c.object.info.id, v);
    if (c.object.normalized !== v || typeof plain !== 'number') return;  // a newer value is on its way
    const text = withUnits(plain.toFixed(steps > 0 ? 0 : c.object.precision), c.object.info.units);
    c.output.textContent = text;
    c.input.setAttribute('aria-valuetext', text);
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
    tell(object.info.id, v);
  }
  // One edit: begin, any number of moves (perform and set, controls and listeners
  // following), end. A move outside a gesture is a whole edit of its own.
  function beginGesture(id) {
    if (!objects.has(id) || gestures.has(id)) return;
    gestures.add(id);
    vx.call('beginEdit', id);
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
    vx.call('performEdit', id, v);
    vx.call('setParamNormalized', id, v);
    store(object, v);
  }
  function endGesture(id) {
    if (!gestures.delete(id)) return;
    vx.call('endEdit', id);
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
  function edit(c, value) {
    const id = c.object.info.id;
    if (c.dragging) moveGesture(id, value);
    else set(id, value);
  }
  function makeControl(object) {
    const id = object.info.id;
    const kind = kindOf(object);
    const inputId = 'p' + id;
    const c = { kind, object, dragging: false, input: null, output: null };
    const row = vx.el('div', { class: 'param ' + kind, 'data-id': String(id) });
    if (kind === 'toggle') {
      c.input = vx.el('input', { type: 'checkbox', id: inputId });
      c.input.addEventListener('change', () => edit(c, c.input.checked ? 1 : 0));
      row.append(vx.el('label', { class: 'check', for: inputId }, c.input, object.info.title));
    } else if (kind === 'list') {
      c.input = vx.el('select', { id: inputId });
      const items = listItems[id] || [];
      for (let i = 0; i <= object.info.stepCount; ++i) {
        c.input.append(vx.el('option', { value: String(i), text: items[i] !== undefined ? items[i] : String(i) }));
      }
      c.input.addEventListener('change', () => edit(c, Number(c.input.value) / object.info.stepCount));
      row.append(vx.el('label', { for: inputId, text: object.info.title }), c.input);
    } else {
      const steps = object.info.stepCount;
      // A stepped parameter moves in whole steps; the others continuously over 0..1.
      c.input = vx.el('input', { type: 'range', id: inputId, min: '0', max: steps > 0 ? String(steps) : '1', step: steps > 0 ? '1' : 'any' });
      const valueOf = () => (steps > 0 ? Number(c.input.value) / steps : Number(c.input.value));
      c.output = vx.el('output', { for: inputId });
      c.input.addEventListener('pointerdown', () => {
        c.dragging = true;
        beginGesture(id);
      });
      const release = () => {
        if (!c.dragging) return;
        c.dragging = false;
        endGesture(id);
      };
      c.input.addEventListener('pointerup', release);
      c.input.addEventListener('pointercancel', release);
      c.input.addEventListener('lostpointercapture', release);
      c.input.addEventListener('input', () => edit(c, valueOf()));
      c.input.addEventListener('dblclick', () => edit(c, object.info.defaultNormalizedValue));
      row.append(vx.el('label', { for: inputId, text: object.info.title }), c.input, c.output);
    }
    controls.set(id, c);
    showValue(c);
    return row;
  }
  // Puts the groups into the columns the window's size asks for, keeping the focus.
  let placed = 0;
  function place(container) {
    const n = getComputedStyle(container).getPropertyValue('--columns').trim() === '2' ? 2 : 3;
    if (n === placed) return;
    placed = n;
    const focused = document.activeElement;
    const groups = new Map([...container.querySelectorAll('.group')].map((g) => [g.dataset.group, g]));
    container.replaceChildren(...columns[n].map((keys) => vx.el('div', { class: 'pcol' }, ...keys.map((k) => groups.get(k)).filter(Boolean))));
    if (focused && container.contains(focused)) focused.focus();
  }
  async function build(container) {
    const list = ids();
    const found0 = (await vx.call('getParameterObjects', list)) || [];
    const objectsById = {};
    for (const id of list) {
      const o = found0[id];
      if (o && o.info && o.info.id === id) {
        objectsById[id] = o;
        objects.set(id, o);
      }
    }
    for (const [title, key, members] of sections) {
      const found = members.filter((id) => objectsById[id]);
      if (!found.length) continue;
      const heading = vx.el('h2', { text: title, id: 'sec-' + found[0] });
      const box = vx.el('section', { class: 'group', 'data-group': key, 'aria-labelledby': heading.id }, heading);
      for (const id of found) box.append(makeControl(objectsById[id]));
      box.style.flexGrow = String(found.length + 1);  // the title counts as a row
      container.append(box);
    }
    place(container);
    window.addEventListener('resize', () => place(container));
    for (const id of list) if (objectsById[id]) vx.call('subscribeParameter', id);
    built = true;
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
  let built = false;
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
  return { build, notify, onChange, value, object, beginGesture, moveGesture, endGesture, set, controls, ids };
})();
// Called by the plug-in for every change of a subscribed parameter.
window.notifyParameterChange = function (object) {
  vx.params.notify(object);
};
