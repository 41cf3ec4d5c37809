// What the displays share: one redraw per animation frame for all of them, canvases
// sized to the device's pixels with their static parts kept in a layer of their own,
// the level and frequency axes, and dragging a parameter's handle as one edit.
'use strict';
vx.displays = (function () {
  const dirty = new Set();
  let frame = 0;
  let frames = 0;  // animation frames that drew, for checks
  let lowerWaited = false;

  // Asks for display d to be drawn at the next animation frame; any number of asks
  // before it draw once. A display marked lower (below the history and meters) draws
  // in a frame of its own when both rows have something to draw, the row that waited
  // first: a browser may repaint the bounding box of all that one frame changed, and
  // the history and a transfer dot or status text far below it made that most of the
  // window at every answer.
  function request(d) {
    dirty.add(d);
    if (!frame) frame = requestAnimationFrame(run);
  }
  function run() {
    frame = 0;
    ++frames;
    let top = false, lower = false;
    for (const d of dirty) {
      if (d.lower) lower = true;
      else top = true;
    }
    const drawLower = lower && (!top || lowerWaited);
    lowerWaited = lower && !drawLower;
    for (const d of dirty) {
      if (Boolean(d.lower) !== drawLower) continue;
      dirty.delete(d);
      d.draw();
    }
    if (dirty.size && !frame) frame = requestAnimationFrame(run);
  }

  // A canvas backed by device pixels, with a layer for what changes only with its
  // size or an edit (grids, scales, curves). paintStatic(g, s) fills the layer; a
  // surface without one paints its canvas itself and uses no begin().
  class Surface {
    constructor(canvas, paintStatic) {
      this.canvas = canvas;
      this.g = canvas.getContext('2d');
      this.layer = paintStatic ? document.createElement('canvas') : null;
      this.lg = this.layer ? this.layer.getContext('2d') : null;
      this.paintStatic = paintStatic;
      this.w = 0;
      this.h = 0;
      this.ratio = 1;
      this.stale = true;
    }
    // Matches the backing store to the element's size; true when it changed.
    fit() {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
      const h = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
      if (w === this.w && h === this.h && ratio === this.ratio) return false;
      this.canvas.width = this.w = w;
      this.canvas.height = this.h = h;
      if (this.layer) {
        this.layer.width = w;
        this.layer.height = h;
      }
      this.ratio = ratio;
      this.stale = true;
      return true;
    }
    invalidate() {
      this.stale = true;
    }
    // Fits, repaints the layer when needed and copies it onto the canvas.
    begin() {
      this.fit();
      if (this.stale) {
        this.stale = false;
        this.lg.setTransform(1, 0, 0, 1, 0, 0);
        this.lg.clearRect(0, 0, this.w, this.h);
        this.paintStatic(this.lg, this);
      }
      this.g.setTransform(1, 0, 0, 1, 0, 0);
      this.g.clearRect(0, 0, this.w, this.h);
      this.g.drawImage(this.layer, 0, 0);
      return this.g;
    }
    // Device pixels of a length in CSS pixels.
    px(n) {
      return n * this.ratio;
    }
  }

  // A level axis from top dB (y 0) to bottom dB (y h).
  function dbAxis(top, bottom) {
    return {
      top, bottom,
      y: (db, h) => ((top - Math.max(bottom, Math.min(top, db))) / (top - bottom)) * h,
      db: (y, h) => top - (y / h) * (top - bottom),
    };
  }
  // A logarithmic frequency axis from lo Hz (x 0) to hi Hz (x w).
  function freqAxis(lo, hi) {
    const span = Math.log(hi / lo);
    return {
      lo, hi,
      x: (f, w) => (Math.log(Math.max(lo, Math.min(hi, f)) / lo) / span) * w,
      f: (x, w) => lo * Math.exp((x / w) * span),
    };
  }

  function font(s, size) {
    return Math.round(s.px(size)) + 'px system-ui, "Segoe UI", sans-serif';
  }
  function formatHz(f) {
    return f >= 1000 ? (f / 1000).toFixed(f >= 10000 ? 0 : 1).replace(/\.0$/, '') + 'k' : String(Math.round(f));
  }

  // Handles on a surface: handles() lists {id, x, y, axis: 'x' | 'y', value(px)} in
  // device pixels, value giving the normalized value for a pointer at px along the
  // axis. A drag is one edit: begin, moves, end.
  function handleDrags(surface, handles, onHover) {
    const canvas = surface.canvas;
    let held = null;
    const at = (e) => {
      const r = canvas.getBoundingClientRect();
      return [(e.clientX - r.left) * surface.ratio, (e.clientY - r.top) * surface.ratio];
    };
    const near = (x, y) => {
      let best = null;
      let bestD = surface.px(9);
      for (const h of handles()) {
        const d = h.axis === 'y' && h.x === undefined ? Math.abs(y - h.y) : Math.hypot(x - h.x, y - h.y);
        if (d <= bestD) {
          bestD = d;
          best = h;
        }
      }
      return best;
    };
    canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      const [x, y] = at(e);
      const h = near(x, y);
      if (!h) return;
      e.preventDefault();
      held = { id: h.id, axis: h.axis, value: h.value, pointer: e.pointerId };
      canvas.setPointerCapture(e.pointerId);
      vx.params.beginGesture(h.id);
    });
    canvas.addEventListener('pointermove', (e) => {
      const [x, y] = at(e);
      if (!held) {
        const h = near(x, y);
        canvas.style.cursor = h ? (h.axis === 'y' ? 'ns-resize' : 'ew-resize') : '';
        if (onHover) onHover(h);
        return;
      }
      if (e.pointerId !== held.pointer) return;
      const v = held.value(held.axis === 'y' ? y : x);
      if (Number.isFinite(v)) vx.params.moveGesture(held.id, Math.max(0, Math.min(1, v)));
    });
    const release = (e) => {
      if (!held || e.pointerId !== held.pointer) return;
      const id = held.id;
      held = null;
      vx.params.endGesture(id);
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('lostpointercapture', release);
  }

  return { request, frames: () => frames, Surface, dbAxis, freqAxis, font, formatHz, handleDrags };
})();
