// The notice of a newer version, and the switch of the check. The plug-in never
// tells the page on its own: the status is asked for until a result is in.
'use strict';
vx.update = (function () {
  let status = null;
  let timer = 0;

  function show(s) {
    if (!s || typeof s !== 'object') return;
    status = s;
    document.getElementById('update-enabled').checked = !!s.enabled;
    const box = document.getElementById('update');
    box.hidden = !s.show;
    if (s.show) {
      document.getElementById('update-text').textContent =
        'Version ' + s.latestVersion + ' is available.' + (s.notes ? ' ' + s.notes : '');
      document.getElementById('update-download').hidden = !s.downloadUrl;
    }
    if (s.checked || !s.enabled) clearInterval(timer);
  }
  async function ask(name, ...args) {
    show(await vx.call(name, ...args));
  }
  function start(intervalMs) {
    document.getElementById('update-download').addEventListener('click', () => {
      if (status && status.downloadUrl) vx.call('openExternalUrl', status.downloadUrl);
    });
    document.getElementById('update-later').addEventListener('click', () => ask('remindUpdateLater'));
    document.getElementById('update-skip').addEventListener('click', () => {
      if (status) ask('skipUpdateVersion', status.latestVersion);
    });
    document.getElementById('update-enabled').addEventListener('change', (e) => {
      clearInterval(timer);
      ask('setUpdateCheckEnabled', e.target.checked).then(() => {
        if (status && status.enabled && !status.checked) timer = setInterval(() => ask('getUpdateCheckResult'), intervalMs || 5000);
      });
    });
    timer = setInterval(() => ask('getUpdateCheckResult'), intervalMs || 5000);
    return ask('getUpdateCheckResult');
  }
  return { start };
})();
