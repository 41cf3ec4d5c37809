// The presets browser: lists by category, loads, saves and deletes by name. Saving
// over a preset that exists asks first, in the page, and says when it is one of the
// presets that came with the plug-in.
'use strict';
vx.presets = (function () {
  const factory = new Set(['Drums/Kick', 'Drums/Snare Bottom', 'Drums/Tom 8in', 'Drums/Tom 10in', 'Drums/Tom 12in',
    'Drums/Tom 14in', 'Drums/Tom 16in', 'Drums/Hi-Hat Tidy', 'Bus-FX/Snare Verb Ducker', 'Bus-FX/Room Mic Expander',
    'General/Default', 'General/Vocal Expander', 'General/Guitar Noise Gate', 'General/Bass-Synth Ducker']);
  let list, loaded, nameInput, message, deleteButton, confirmBox, confirmText, replaceButton;
  let armedDelete = '';
  let pendingSave = '';
  // The names the list holds. The presets folder may sit on a file system that
  // ignores letter case, where "drums/kick" is the file of "Drums/Kick".
  const known = () => [...list.querySelectorAll('option')].map((o) => o.value);
  const existing = (name) => known().find((n) => n.toLowerCase() === name.toLowerCase()) || '';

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
    const there = existing(name);
    if (there) {
      ask(name, there);
      return;
    }
    await write(name);
  }
  async function write(name) {
    const ok = await vx.call('savePresetByName', name);
    say(ok ? 'Saved ' + name : 'Could not save ' + name);
    if (ok) {
      await refresh();
      list.value = existing(name) || name;
    }
  }
  function ask(name, there) {
    pendingSave = name;
    confirmText.textContent = factory.has(there)
      ? '"' + there + '" is a factory preset. Replace it with the current settings?'
      : '"' + there + '" exists. Replace it with the current settings?';
    confirmBox.hidden = false;
    say('');
    replaceButton.focus();
  }
  function cancelSave() {
    pendingSave = '';
    confirmBox.hidden = true;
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
    confirmBox = document.getElementById('preset-confirm');
    confirmText = document.getElementById('preset-confirm-text');
    replaceButton = document.getElementById('preset-replace');
    replaceButton.addEventListener('click', () => {
      const name = pendingSave;
      cancelSave();
      if (name) write(name);
      nameInput.focus();
    });
    document.getElementById('preset-keep').addEventListener('click', () => {
      cancelSave();
      say('Not saved');
      nameInput.focus();
    });
    confirmBox.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        cancelSave();
        nameInput.focus();
      }
    });
    nameInput.addEventListener('input', cancelSave);
    document.getElementById('preset-load').addEventListener('click', load);
    document.getElementById('preset-save').addEventListener('click', save);
    deleteButton.addEventListener('click', remove);
    list.addEventListener('change', () => {
      disarm();
      cancelSave();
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
