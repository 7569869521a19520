// Shortcuts of the editing tools, named as menus show them ('Ctrl+A', 'Delete', 'W'). They go
// to the page's key handler when it has one; until then a listener of their own takes them,
// wherever the focus is except in a field that takes typing, and never under a page dialog.
const TEXT_INPUTS = new Set(['text', 'search', 'email', 'number', 'password', 'url', 'tel']);

function takesTyping(el) {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type) && !el.readOnly;
}

export function keyName(e) {
  let key = e.key;
  if (key === ' ') key = 'Space';
  else if (key.length === 1) key = key.toUpperCase();
  const parts = [];
  if (e.ctrlKey || e.metaKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}

const own = new Map();
let listening = false;

export function addShortcut(app, keys, run) {
  if (app.keys?.add) return app.keys.add(keys, run);
  own.set(keys, run);
  if (listening) return;
  listening = true;
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || takesTyping(e.target) || document.querySelector('.modal-backdrop')) return;
    const run = own.get(keyName(e));
    if (!run) return;
    e.preventDefault();
    run(e);
  });
}
