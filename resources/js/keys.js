// Key strokes the page has no use for go on to the host, so that its shortcuts
// (play, record, undo...) work while the editor has the focus. Text fields keep
// every key; other controls keep only the keys that operate them.
'use strict';
vx.keys = (function () {
  const operating = new Set(['Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown', ' ', 'Enter', 'Escape']);
  // Keys on the navigation block, which Windows marks as extended.
  const extendedCodes = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete', 'NumpadEnter', 'NumpadDivide', 'ControlRight', 'AltRight', 'MetaLeft', 'MetaRight', 'ContextMenu']);

  function isTextField(node) {
    if (!node || !node.tagName) return false;
    if (node.isContentEditable || node.tagName === 'TEXTAREA') return true;
    return node.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button', 'submit', 'reset'].includes(node.type);
  }
  function wanted(e) {
    const target = e.target;
    if (isTextField(target)) return true;
    const onBody = !target || target === document.body || target === document.documentElement;
    if (e.ctrlKey || e.altKey || e.metaKey) return e.key === 'Tab';
    if (onBody) return e.key === 'Tab';
    if (target.tagName === 'SELECT') return operating.has(e.key) || e.key.length === 1;
    return operating.has(e.key);
  }
  function forward(e, down) {
    if (wanted(e)) return;
    const vk = e.keyCode;
    if (!(vk >= 1 && vk <= 254)) return;
    vx.call('forwardKeyToHost', down, vk, extendedCodes.has(e.code), !!e.repeat, e.altKey, e.ctrlKey);
    // Alt and F10 would otherwise move the focus to a menu the page does not have.
    if (e.altKey || e.key === 'F10') e.preventDefault();
  }
  function start() {
    document.addEventListener('keydown', (e) => forward(e, true));
    document.addEventListener('keyup', (e) => forward(e, false));
  }
  return { start, wanted };
})();
