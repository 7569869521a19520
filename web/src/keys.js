// The page's one keyboard handler. Shortcuts work wherever the focus is (the time slider, a
// button, the viewport) except in a field that takes typing. While a plug-in window holds the
// page modally, or one of its popup menus is open, every key goes to the window layer; otherwise
// a key no shortcut takes goes to the plug-in window that has the focus.
//
// Shortcuts are named as they show in menus: 'Ctrl+Z', 'Ctrl+Shift+Z', 'H', 'Escape', 'Delete'.

const TEXT_INPUTS = new Set(['text', 'search', 'email', 'number', 'password', 'url', 'tel']);

export function takesTyping(el) {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable || el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type) && !el.readOnly;
}

function nameOf(e) {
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

export class Keys {
  constructor(app) {
    this.app = app;
    this.shortcuts = new Map();
    document.addEventListener('keydown', (e) => this.onKey(e));
  }

  // Binds a shortcut; a later binding of the same keys replaces the earlier one.
  add(keys, run) {
    this.shortcuts.set(keys, run);
  }

  onKey(e) {
    if (e.defaultPrevented) return;
    // The page's own dialogs take their keys themselves.
    if (document.querySelector('.modal-backdrop')) return;
    const screen = this.app.screen;
    if (screen?.holdsPage()) {
      if (takesTyping(e.target) && screen.root.contains(e.target)) return;
      e.preventDefault();
      screen.forwardKey(e);
      return;
    }
    if (takesTyping(e.target)) return;
    const run = this.shortcuts.get(nameOf(e));
    if (run) {
      e.preventDefault();
      run(e);
      return;
    }
    screen?.forwardKey(e);
  }
}
