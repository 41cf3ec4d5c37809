// Calls into the plug-in through the page functions it bound. A function that is
// not bound (an older module, a missing group) answers null instead of failing.
'use strict';
window.vx = window.vx || {};
vx.call = function (name, ...args) {
  const fn = window[name];
  if (typeof fn !== 'function') return Promise.resolve(null);
  try {
    return Promise.resolve(fn(...args)).catch(() => null);
  } catch (e) {
    return Promise.resolve(null);
  }
};
vx.el = function (tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('aria-') || k.startsWith('data-') || k === 'role' || k === 'for') node.setAttribute(k, v);
    else node[k] = v;
  }
  for (const c of children) node.append(c);
  return node;
};
