// A slider that works like a plug-in's: dragging moves the value by how far the
// pointer went, not to where it is (a click on the track changes nothing), Shift
// makes it ten times finer, the wheel nudges, double-click resets to the default and
// the keys step. A drag, or a run of wheel turns, is one edit.
'use strict';
vx.slider = (function () {
  const fine = 0.1;
  const wheelStep = 0.01;
  const keyStep = 0.01;
  const pageStep = 0.1;
  const dragThresholdPx = 2;
  // A run of wheel turns ends when the wheel rests this long or the pointer leaves.
  const timing = { wheelIdleMs: 500 };

  // p: the page's parameter functions; object: the parameter; labelId: what names it.
  function make(object, labelId, p) {
    const id = object.info.id;
    const steps = object.info.stepCount;
    const root = vx.el('div', { class: 'slider', id: 'p' + id, role: 'slider', tabIndex: 0, 'aria-labelledby': labelId,
      'aria-valuemin': '0', 'aria-valuemax': '1' });
    const fill = vx.el('div', { class: 'fill' });
    const thumb = vx.el('div', { class: 'thumb' });
    root.append(vx.el('div', { class: 'track' }, fill, thumb));
    let value = object.normalized;
    let drag = null;
    let wheelTimer = 0;

    function show(v, text) {
      value = v;
      const pc = (Math.min(1, Math.max(0, v)) * 100).toFixed(3) + '%';
      fill.style.width = pc;
      thumb.style.left = pc;
      root.setAttribute('aria-valuenow', String(v));
      if (text !== undefined) root.setAttribute('aria-valuetext', text);
    }
    // The smallest move of a stepped parameter is one step.
    const step = (size) => (steps > 0 ? Math.max(1, Math.round(size * steps)) / steps : size);
    function nudge(by) {
      p.set(id, Math.min(1, Math.max(0, value + by)));
    }

    root.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || wheelTimer) return;
      e.preventDefault();
      root.focus();
      root.setPointerCapture(e.pointerId);
      drag = { x: e.clientX, v: value, at: value, shift: e.shiftKey, moved: false };
    });
    root.addEventListener('pointermove', (e) => {
      if (!drag) return;
      // Shift pressed or let go mid-drag: carry on from here at the new speed.
      if (e.shiftKey !== drag.shift) Object.assign(drag, { x: e.clientX, v: drag.at, shift: e.shiftKey });
      const dx = e.clientX - drag.x;
      if (!drag.moved && Math.abs(dx) < dragThresholdPx) return;
      if (!drag.moved) {
        drag.moved = true;
        p.beginGesture(id);
      }
      const width = Math.max(1, root.getBoundingClientRect().width);
      drag.at = Math.min(1, Math.max(0, drag.v + (dx / width) * (drag.shift ? fine : 1)));
      p.moveGesture(id, drag.at);
    });
    const release = () => {
      if (!drag) return;
      const moved = drag.moved;
      drag = null;
      if (moved) p.endGesture(id);
    };
    root.addEventListener('pointerup', release);
    root.addEventListener('pointercancel', release);
    root.addEventListener('lostpointercapture', release);
    root.addEventListener('dblclick', (e) => {
      e.preventDefault();
      p.set(id, object.info.defaultNormalizedValue);
    });
    const endWheel = () => {
      if (!wheelTimer) return;
      clearTimeout(wheelTimer);
      wheelTimer = 0;
      p.endGesture(id);
    };
    root.addEventListener('wheel', (e) => {
      const d = e.deltaY || e.deltaX;
      if (drag || !d) return;
      e.preventDefault();
      if (!wheelTimer) p.beginGesture(id);
      clearTimeout(wheelTimer);
      const by = step(e.shiftKey ? wheelStep * fine : wheelStep) * (d < 0 ? 1 : -1);
      p.moveGesture(id, Math.min(1, Math.max(0, value + by)));
      wheelTimer = setTimeout(endWheel, timing.wheelIdleMs);
    }, { passive: false });
    root.addEventListener('pointerleave', endWheel);
    root.addEventListener('keydown', (e) => {
      const small = step(e.shiftKey ? keyStep * fine : keyStep);
      const moves = { ArrowRight: small, ArrowUp: small, ArrowLeft: -small, ArrowDown: -small, PageUp: step(pageStep), PageDown: -step(pageStep) };
      if (e.key in moves) nudge(moves[e.key]);
      else if (e.key === 'Home') p.set(id, 0);
      else if (e.key === 'End') p.set(id, 1);
      else return;
      e.preventDefault();
    });
    show(value);
    return { root, show, busy: () => !!drag };
  }
  return { make, timing };
})();
