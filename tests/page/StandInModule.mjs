// A stand-in for the plug-in behind the editor page: answers every page function
// in the shapes the module gives, keeps its own parameters, presets, size and
// update status, and records every call in order.

const kCanAutomate = 1;
const kList = 8;

// [id, title, kind, units, precision, stepCount, min, max, default normalized]
const table = [
  [100, 'Mode', 'list', '', 0, 2], [101, 'Threshold', 'range', 'dB', 1, 0, -80, 0, 0.5],
  [102, 'Hysteresis', 'range', 'dB', 1, 0, 0, 20, 0.2], [103, 'Attack', 'range', 'ms', 2, 0, 0.01, 100, 0.1],
  [104, 'Hold', 'range', 'ms', 1, 0, 0, 2000, 0.2], [105, 'Release', 'range', 'ms', 1, 0, 1, 5000, 0.3],
  [106, 'Range', 'range', 'dB', 1, 0, 0, 90, 0.44], [107, 'Ratio', 'range', ':1', 2, 0, 1, 10, 0.2],
  [108, 'Knee', 'range', 'dB', 1, 0, 0, 24, 0.25], [109, 'Lookahead', 'range', 'ms', 2, 0, 0, 10, 0.1],
  [110, 'Stereo Link', 'toggle'], [111, 'Key Source', 'list', '', 0, 1], [112, 'Output', 'range', 'dB', 1, 0, -24, 24, 0.5],
  [300, 'Key HP', 'toggle'], [301, 'Key HP Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.1], [302, 'Key HP Slope', 'list', '', 0, 1],
  [303, 'Key LP', 'toggle'], [304, 'Key LP Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.9], [305, 'Key LP Slope', 'list', '', 0, 1],
  [306, 'Key Band', 'toggle'], [307, 'Key Band Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.3], [308, 'Key Band Q', 'range', '', 2, 0, 0.1, 10, 0.2],
  [400, 'Bleed Reject', 'toggle'], [401, 'Reject Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.3], [402, 'Reject Q', 'range', '', 2, 0, 0.1, 10, 0.2],
  [403, 'Reject Margin', 'range', 'dB', 1, 0, 0, 24, 0.25], [404, 'Reject Source', 'list', '', 0, 1],
  [500, 'MIDI Out', 'toggle'], [501, 'MIDI Note', 'range', '', 0, 127, 0, 127, 36 / 127], [502, 'MIDI Channel', 'range', '', 0, 15, 1, 16, 9 / 15],
  [503, 'Velocity Mode', 'list', '', 0, 1], [504, 'Velocity Span', 'range', 'dB', 1, 0, 1, 60, 0.4], [505, 'Fixed Velocity', 'range', '', 0, 126, 1, 127, 99 / 126],
  [506, 'Retrigger Sensitivity', 'range', 'dB', 1, 0, 0, 24, 0.25], [507, 'Retrigger Time', 'range', 'ms', 1, 0, 5, 500, 0.1],
  [508, 'Note Length', 'range', 'ms', 1, 0, 1, 1000, 0.05], [1, 'Bypass', 'toggle'],
  [600, 'Key Focus', 'toggle'], [601, 'Focus Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.3], [602, 'Focus Width', 'range', 'oct', 2, 0, 0.1, 4, 0.1],
  [603, 'Focus Slope', 'list', '', 0, 1], [604, 'Key Notch', 'toggle'], [605, 'Notch Freq', 'range', 'Hz', 0, 0, 20, 20000, 0.35],
  [606, 'Notch Q', 'range', '', 2, 0, 0.5, 20, 0.25], [607, 'Notch Depth', 'range', 'dB', 1, 0, 0, 60, 0.5],
  [1000, 'Link Group', 'list', '', 0, 8], [1001, 'Link Role', 'list', '', 0, 2],
  [2000, 'Multiband', 'toggle'], [2001, 'Bands', 'list', '', 0, 1], [2002, 'Crossover Low', 'range', 'Hz', 0, 0, 20, 20000, 0.3],
  [2003, 'Crossover High', 'range', 'Hz', 0, 0, 20, 20000, 0.6], [2004, 'Crossover Phase', 'list', '', 0, 1],
  [2016, 'Band 1 Gate', 'toggle'], [2017, 'Band 1 Depth', 'range', '%', 0, 0, 0, 100, 1],
  [2032, 'Band 2 Gate', 'toggle'], [2033, 'Band 2 Depth', 'range', '%', 0, 0, 0, 100, 1],
  [2048, 'Band 3 Gate', 'toggle'], [2049, 'Band 3 Depth', 'range', '%', 0, 0, 0, 100, 1],
];

export const writableIds = table.map((row) => row[0]);

function makeParameter([id, title, kind, units = '', precision = 0, steps = 1, min = 0, max = 1, def = 0]) {
  const object = {
    normalized: def,
    precision,
    unitID: 0,
    info: { id, title, stepCount: kind === 'range' ? steps : steps, flags: kCanAutomate | (kind === 'list' ? kList : 0),
      defaultNormalizedValue: def, units, shortTitle: '' },
    isRangeParameter: kind === 'range',
  };
  if (kind === 'range') Object.assign(object, { min, max });
  return object;
}

export class StandInModule {
  constructor() {
    this.calls = [];
    this.parameters = new Map(table.map((row) => [row[0], makeParameter(row)]));
    this.monitor = 0;
    this.presets = new Map([['Drums/Kick', {}], ['Drums/Snare', {}], ['General/Vocal', {}]]);
    this.loaded = null;
    this.meterFrames = [];
    this.idleFrame = meterFrame({});  // what a poll without new blocks answers
    this.size = { mode: 'auto', scale: 1.0, width: 1180, height: 660, fitScale: 2.0 };
    this.update = { enabled: true, checked: true, updateAvailable: false, show: false, latestVersion: '', downloadUrl: '', notes: '' };
  }
  parameter(id) {
    return this.parameters.get(id) ?? null;
  }
  // The top level first, as "Custom", also empty when a folder "Custom" is listed;
  // names of more than two parts lie too deep to be listed.
  listing() {
    const custom = [], byCategory = new Map();
    for (const name of [...this.presets.keys()].sort()) {
      const parts = name.split('/');
      if (parts.length === 1) custom.push(name);
      else if (parts.length === 2) {
        if (!byCategory.has(parts[0])) byCategory.set(parts[0], []);
        byCategory.get(parts[0]).push(parts[1]);
      }
    }
    const out = custom.length || byCategory.has('Custom') ? [{ category: 'Custom', presets: custom }] : [];
    for (const c of [...byCategory.keys()].sort()) out.push({ category: c, presets: byCategory.get(c) });
    return out;
  }
  // One page function; the answer is what the module would resolve the promise with.
  answer(method, params) {
    this.calls.push({ method, params });
    const p = this.parameter.bind(this);
    switch (method) {
      case 'getParameterObject': return p(params[0]);
      case 'getParameterObjects': {
        let out = null;
        for (const id of params[0]) {
          const o = p(id);
          if (!o) continue;
          out ??= [];
          while (out.length <= id) out.push(null);
          out[id] = o;
        }
        return out;
      }
      case 'subscribeParameter': return p(params[0]) ? true : null;
      case 'setParamNormalized': { const o = p(params[0]); if (o) o.normalized = params[1]; return !!o; }
      case 'normalizedParamToPlain': {
        const o = p(params[0]);
        if (!o) return 0.0;
        return o.isRangeParameter ? o.min + params[1] * (o.max - o.min) : params[1] * o.info.stepCount;
      }
      case 'getParamNormalized': return p(params[0])?.normalized ?? 0.0;
      case 'beginEdit': case 'performEdit': case 'endEdit': return !!p(params[0]);
      case 'getVxMeters': return this.meterFrames.length ? this.meterFrames.shift() : this.idleFrame;
      case 'setMonitor': this.monitor = Number.isInteger(params[0]) && params[0] >= 1 && params[0] <= 4 ? params[0] : 0; return this.monitor;
      case 'getMonitor': return this.monitor;
      case 'getPluginVersion': return '1.1.0.0';
      case 'openExternalUrl': return typeof params[0] === 'string' && /^https?:\/\//.test(params[0]);
      case 'forwardKeyToHost': return params.length >= 6;
      case 'getUiSize': return { kind: 'reflow', mode: this.size.mode, scale: this.size.scale, autoScale: 1.0, fitScale: this.size.fitScale,
        presets: [0.75, 1.0, 1.25, 1.5, 1.75, 2.0], minWidth: 1040, minHeight: 600, maxWidth: 3840, maxHeight: 2400,
        width: this.size.width, height: this.size.height, defaultWidth: 1180, defaultHeight: 660, resizable: true };
      case 'setUiScale':
        if (params[0] === 'auto') Object.assign(this.size, { mode: 'auto', scale: 1.0 });
        else if (typeof params[0] === 'number' && params[0] > 0) Object.assign(this.size, { mode: 'fixed', scale: Math.min(2, Math.max(0.75, params[0])) });
        else return false;
        return true;
      case 'setWindowSize': Object.assign(this.size, { width: params[0], height: params[1] }); return true;
      case 'listPresetsByCategory': return this.listing();
      case 'loadPresetByName': if (!this.presets.has(params[0])) return false; this.loaded = params[0]; return true;
      case 'savePresetByName': if (typeof params[0] !== 'string' || !params[0]) return false; this.presets.set(params[0], {}); this.loaded = params[0]; return true;
      case 'deletePresetByName': if (!this.presets.delete(params[0])) return false; if (this.loaded === params[0]) this.loaded = null; return true;
      case 'getLoadedPreset': return this.loaded ? { name: this.loaded, values: {} } : null;
      case 'getUpdateCheckResult': return { ...this.update };
      case 'setUpdateCheckEnabled': if (typeof params[0] === 'boolean') this.update.enabled = params[0]; return { ...this.update };
      case 'remindUpdateLater': this.update.show = false; return { ...this.update };
      case 'skipUpdateVersion': if (params[0] === this.update.latestVersion) this.update.show = false; return { ...this.update };
      default: return undefined;  // not bound: no answer
    }
  }
}

export const pageFunctions = ['getParameterObject', 'getParameterObjects', 'subscribeParameter', 'setParamNormalized',
  'normalizedParamToPlain', 'getParamNormalized', 'beginEdit', 'performEdit', 'endEdit', 'getParameterCount',
  'getSelectedUnit', 'selectUnit', 'sendMessage', 'getVxMeters', 'setMonitor', 'getMonitor', 'getPluginVersion',
  'openExternalUrl', 'getUiSize', 'setUiScale', 'setWindowSize', 'forwardKeyToHost', 'listPresetsByCategory',
  'loadPresetByName', 'savePresetByName', 'deletePresetByName', 'getLoadedPreset', 'getUpdateCheckResult',
  'setUpdateCheckEnabled', 'remindUpdateLater', 'skipUpdateVersion'];

// A meter answer with every field of the module's meter object.
export function meterFrame(o) {
  const slices = o.slices ?? [];
  return {
    fresh: slices.length > 0, in: o.in ?? [-200.0, -200.0], key: o.key ?? -200.0, out: o.out ?? [-200.0, -200.0], gr: o.gr ?? 0.0,
    state: o.state ?? 0, trig: o.trig ?? 0, vel: o.vel ?? 0, flags: o.flags ?? 0, sc: false, lat: o.lat ?? 48,
    sliceSec: 0.0024999999441206455, fs: 48000.0,
    sk: slices.map((s) => s[0]), si: slices.map((s) => s[1]), so: slices.map((s) => s[2]), sg: slices.map((s) => s[3]),
    ss: slices.map((s) => s[4]), st: slices.map((s) => s[5] ?? 0), sv: slices.map(() => 0),
    play: true, arm: o.arm ?? -1, mb: false, mbBands: 2, bandGr: [0.0, 0.0, 0.0],
    link: { active: false, clock: false, port: false, members: 0, senders: 0, late: 0, reads: 0 },
  };
}
