// Builds the editor once the document is ready.
'use strict';
(function () {
  async function start() {
    vx.keys.start();
    const version = await vx.call('getPluginVersion');
    if (typeof version === 'string') document.getElementById('version').textContent = version;
    await vx.params.build(document.getElementById('params'));
    vx.meters.start(document.getElementById('bars'), document.getElementById('history'), document.getElementById('status'));
    await Promise.all([vx.monitor.start(document.getElementById('monitor')), vx.presets.start(), vx.size.start(), vx.update.start()]);
    document.body.dataset.ready = 'true';
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
