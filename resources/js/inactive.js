// Which controls have no effect in the current settings, so that the page can show
// them as inactive. They stay operable: a value set now takes effect once the
// setting that rules it changes.
'use strict';
vx.inactive = (function () {
  // value(id) gives the normalized value or null; monitor is the monitor mode.
  function rules(value, monitor) {
    const on = (id) => value(id) !== null && value(id) >= 0.5;
    // The item of a list parameter, as the controller reads it.
    const item = (id, count) => {
      const v = value(id);
      return v === null ? -1 : Math.min(count - 1, Math.floor(Math.min(1, Math.max(0, v)) * count));
    };
    const mode = item(100, 3);  // Gate, Expand, Duck
    const dynamic = item(503, 2) === 1;
    const multiband = on(2000);
    const threeBands = item(2001, 2) === 1;
    const bleed = on(400);
    const midi = on(500);
    return new Map([
      // The expander has no close threshold; ratio and knee are the expander's alone.
      [102, mode === 1], [107, mode !== 1], [108, mode !== 1],
      [301, !on(300)], [302, !on(300)], [304, !on(303)], [305, !on(303)], [307, !on(306)], [308, !on(306)],
      // The Focus and Notch monitors play the band and the notch as set, switched on or not.
      [601, !on(600) && monitor !== 3], [602, !on(600) && monitor !== 3], [603, !on(600) && monitor !== 3],
      [605, !on(604) && monitor !== 4], [606, !on(604) && monitor !== 4], [607, !on(604) && monitor !== 4],
      // With the sidechain as reference the reject band-pass is not used.
      [401, !bleed || item(404, 2) === 1], [402, !bleed || item(404, 2) === 1], [403, !bleed], [404, !bleed],
      [501, !midi], [502, !midi], [503, !midi], [504, !midi || !dynamic], [505, !midi || dynamic],
      [506, !midi], [507, !midi], [508, !midi],
      [1001, item(1000, 9) === 0],
      [2001, !multiband], [2002, !multiband], [2003, !multiband || !threeBands], [2004, !multiband],
      [2016, !multiband], [2017, !multiband || !on(2016)],
      [2032, !multiband], [2033, !multiband || !on(2032)],
      [2048, !multiband || !threeBands], [2049, !multiband || !threeBands || !on(2048)],
    ]);
  }
  // Whether a folded section is switched on, for its heading.
  function sectionOn(key, value) {
    const on = (id) => value(id) !== null && value(id) >= 0.5;
    switch (key) {
      case 'filters': return on(300) || on(303) || on(306);
      case 'focus': return on(600) || on(604);
      case 'bleed': return on(400);
      case 'midi': return on(500);
      case 'link': return value(1000) !== null && Math.floor(Math.min(1, value(1000)) * 9) >= 1;
      case 'multiband': return on(2000);
      default: return false;
    }
  }
  return { rules, sectionOn };
})();
