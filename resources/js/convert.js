// Texts of parameter values and typed values back to normalized ones. The plain
// values come from the controller's own conversion (normalizedParamToPlain), so the
// page shows what the host shows; a typed value is found on that same curve.
'use strict';
vx.convert = (function () {
  const kMidiNote = 501;
  const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const semitones = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

  // Middle C (60) is C4.
  function noteName(n) {
    return names[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
  }
  function noteNumber(text) {
    const m = /^([a-g])([#b\u266f\u266d]?)(-?\d+)$/i.exec(text);
    if (!m) return null;
    const shift = m[2] === '#' || m[2] === '\u266f' ? 1 : m[2] ? -1 : 0;
    return (Number(m[3]) + 1) * 12 + semitones[m[1].toLowerCase()] + shift;
  }
  function withUnits(text, units) {
    if (!units) return text;
    return /^[:%]/.test(units) ? text + units : text + ' ' + units;
  }
  // A plain value as the controller writes it: its precision, whole numbers for
  // stepped parameters, and no sign on a value that rounds to zero.
  function text(object, plain) {
    const id = object.info.id;
    const steps = object.info.stepCount;
    if (steps > 0) {
      const n = Math.round(plain);
      return id === kMidiNote ? noteName(n) + ' (' + n + ')' : String(n);
    }
    let t = plain.toFixed(Math.max(0, Math.min(6, object.precision | 0)));
    if (/^-0(\.0*)?$/.test(t)) t = t.slice(1);
    return withUnits(t, object.info.units);
  }
  // The plain value a typed text means: a number, optionally followed by the units;
  // for MIDI Note also a note name. Null for anything else.
  function parse(object, typed) {
    const t = String(typed).trim().replace(/\u2212/g, '-').replace(',', '.');
    if (object.info.id === kMidiNote) {
      const n = noteNumber(t.replace(/\s*\(\d+\)$/, ''));
      if (n !== null) return n;
    }
    const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*(.*)$/i.exec(t);
    if (!m) return null;
    const rest = m[2].trim().toLowerCase();
    const units = String(object.info.units || '').toLowerCase();
    if (rest && rest !== units && !(units.startsWith(':') && rest === units.slice(1))) {
      if (!(object.info.id === kMidiNote && /^\(\d+\)$/.test(rest))) return null;
    }
    const v = Number(m[1]);
    return Number.isFinite(v) ? v : null;
  }
  // The normalized value whose plain value is the given one, found on the
  // controller's curve (every curve rises or falls steadily): a whole step for a
  // stepped parameter, else to well below what the text shows. Null when the
  // controller does not answer.
  async function toNormalized(object, plain) {
    const id = object.info.id;
    const at = async (v) => {
      const p = await vx.call('normalizedParamToPlain', id, v);
      return typeof p === 'number' && Number.isFinite(p) ? p : null;
    };
    const low = await at(0);
    const high = await at(1);
    if (low === null || high === null) return null;
    const up = high >= low;
    const below = (p) => (up ? p < plain : p > plain);
    if (!below(low)) return 0;
    if (below(high)) return 1;
    const steps = object.info.stepCount;
    if (steps > 0) {
      // The first step not below, or the one before it when that is nearer.
      let lo = 0;
      let hi = steps;
      while (hi - lo > 1) {
        const mid = (lo + hi) >> 1;
        const p = await at(mid / steps);
        if (p === null) return null;
        if (below(p)) lo = mid;
        else hi = mid;
      }
      const pl = await at(lo / steps);
      const ph = await at(hi / steps);
      if (pl === null || ph === null) return null;
      return (Math.abs(plain - pl) < Math.abs(ph - plain) ? lo : hi) / steps;
    }
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 44; ++i) {
      const mid = (lo + hi) / 2;
      const p = await at(mid);
      if (p === null) return null;
      if (below(p)) lo = mid;
      else hi = mid;
    }
    return (lo + hi) / 2;
  }
  return { text, parse, toNormalized, noteName, withUnits };
})();
