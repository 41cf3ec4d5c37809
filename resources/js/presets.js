// The presets browser: lists by category, loads, saves and deletes by name.
'use strict';
vx.presets = (function () {
  let list, loaded, nameInput, message, deleteButton;
  let armedDelete = '';

  function say(text) {
    message.textContent = text;
  }
  // The list's first entry, when it is "Custom", holds the presets at the top of the
  // folder, named by their stems; every other entry is a folder, one named "Custom"
  // included, and its presets are named category/stem.
  function nameOf(topLevel, category, preset) {
    return topLevel ? preset : category + '/' + preset;
  }
  async function refreshLoaded() {
    const record = await vx.call('getLoadedPreset');
    loaded.textContent = record && typeof record.name === 'string' ? record.name : 'none';
  }
  async function refresh() {
    const answer = await vx.call('listPresetsByCategory');
    const categories = Array.isArray(answer) ? answer : [];
    const keep = list.value;
    list.replaceChildren();
    categories.forEach((entry, i) => {
      if (!entry || !Array.isArray(entry.presets) || !entry.presets.length) return;
      const topLevel = i === 0 && entry.category === 'Custom';
      const group = vx.el('optgroup', { label: entry.category });
      for (const p of entry.presets) group.append(vx.el('option', { value: nameOf(topLevel, entry.category, p), text: p }));
      list.append(group);
    });
    if (keep) list.value = keep;
    await refreshLoaded();
  }
  function disarm() {
    armedDelete = '';
    deleteButton.textContent = 'Delete';
  }
  async function load() {
    const name = list.value;
    if (!name) return;
    say((await vx.call('loadPresetByName', name)) ? 'Loaded ' + name : 'Could not load ' + name);
    await refreshLoaded();
  }
  async function save() {
    const name = nameInput.value.trim();
    if (!name) {
      say('Enter a name to save');
      nameInput.focus();
      return;
    }
    // The list shows one level of category folders; a deeper file would be saved
    // where no list could name it.
    if (name.split('/').length > 2) {
      say('Use at most one "/": category/name');
      nameInput.focus();
      return;
    }
    const ok = await vx.call('savePresetByName', name);
    say(ok ? 'Saved ' + name : 'Could not save ' + name);
    if (ok) {
      await refresh();
      list.value = name;
    }
  }
  async function remove() {
    const name = list.value;
    if (!name) return;
    // The first press asks, the second deletes.
    if (armedDelete !== name) {
      armedDelete = name;
      deleteButton.textContent = 'Confirm delete';
      say('Press again to delete ' + name);
      return;
    }
    disarm();
    say((await vx.call('deletePresetByName', name)) ? 'Deleted ' + name : 'Could not delete ' + name);
    await refresh();
  }
  function start() {
    list = document.getElementById('preset-list');
    loaded = document.getElementById('preset-loaded');
    nameInput = document.getElementById('preset-name');
    message = document.getElementById('preset-message');
    deleteButton = document.getElementById('preset-delete');
    document.getElementById('preset-load').addEventListener('click', load);
    document.getElementById('preset-save').addEventListener('click', save);
    deleteButton.addEventListener('click', remove);
    list.addEventListener('change', () => {
      disarm();
      nameInput.value = list.value;
    });
    list.addEventListener('dblclick', load);
    list.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') load();
    });
    nameInput.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') save();
    });
    return refresh();
  }
  return { start, refresh };
})();
