// Shortcuts of the editing tools, named as menus show them ('Ctrl+A', 'Delete', 'W'): they go to
// the page's one key handler (keys.js), which takes them wherever the focus is except in a field
// that takes typing, never under a page dialog, and not while a plug-in's modal window is open.
export function addShortcut(app, keys, run) {
  app.keys.add(keys, run);
}
