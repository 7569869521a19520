// File dialogs: a folder's sub-folders and scene files as the stage lists them (read only,
// starting in the folder the stage was started in), the recent files, and the questions before
// replacing a file and before losing unsaved changes.
import { modal } from './dialogs.js';
import { toolsApi } from './tools_api.js';

const RECENT_KEY = 'sarkel.recentFiles';
const RECENT_MAX = 8;

export function recentFiles() {
  try {
    const list = JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((p) => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

export function addRecentFile(path) {
  if (!path) return;
  const list = [path, ...recentFiles().filter((p) => p !== path)].slice(0, RECENT_MAX);
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(list));
  } catch {
    // storage full or refused: the list is a convenience
  }
}

const baseName = (p) => p.split('/').pop();
const dirName = (p) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) || '/' : '');
const join = (dir, name) => (name.startsWith('/') ? name : `${dir.replace(/\/$/, '')}/${name}`);

function button(text, onClick, className = '') {
  const b = document.createElement('button');
  b.textContent = text;
  if (className) b.className = className;
  b.addEventListener('click', onClick);
  return b;
}

// A question with buttons; resolves to the value of the button chosen, or null for Escape.
export function askChoice(title, text, choices) {
  return modal(title, ({ body, buttons, close }) => {
    const p = document.createElement('p');
    p.className = 'message-text';
    p.textContent = text;
    body.append(p);
    body.closest('.modal').addEventListener('keydown', (e) => e.key === 'Escape' && close(null));
    choices.forEach(([label, value], i) => buttons.append(button(label, () => close(value), i === 0 ? 'primary' : '')));
  });
}

// Before the open scene is replaced: 'save', 'discard', or null to stay.
export function askUnsaved(app, doing) {
  const name = app.scene?.path ? baseName(app.scene.path) : 'the default scene';
  return askChoice('Unsaved changes', `Save the changes to ${name} before ${doing}?`, [
    ['Save', 'save'],
    ["Don't Save", 'discard'],
    ['Cancel', null],
  ]);
}

// Resolves to the chosen file's absolute path, or null. With save, a name that is not there
// yet may be typed, and choosing a file that is there asks first.
export function chooseSceneFile({ title, save = false, initial = '' }) {
  return modal(title, ({ body, buttons, close }) => {
    body.closest('.modal').classList.add('file-dialog');
    const where = document.createElement('div');
    where.className = 'file-where';
    const up = button('Up', () => go(listing?.parent), 'file-up');
    up.title = 'The folder above';
    const folder = document.createElement('span');
    folder.id = 'file-folder';
    where.append(up, folder);
    const list = document.createElement('div');
    list.className = 'file-list';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'Folders and scene files');
    const label = document.createElement('label');
    label.textContent = 'File name';
    const input = document.createElement('input');
    input.type = 'text';
    input.name = 'path';
    input.spellcheck = false;
    input.value = initial ? baseName(initial) : '';
    label.append(input);
    body.append(where, list, label);
    const recent = recentFiles();
    if (!save && recent.length) {
      const r = document.createElement('div');
      r.className = 'file-recent';
      r.append('Recent: ');
      for (const p of recent) {
        const b = button(baseName(p), () => close(p), 'file-recent-entry');
        b.title = p;
        r.append(b);
      }
      body.append(r);
    }
    const error = document.createElement('p');
    error.className = 'file-error';
    body.append(error);
    const ok = button(save ? 'Save' : 'Open', () => accept(), 'primary');
    buttons.append(ok, button('Cancel', () => close(null)));

    let listing = null;
    async function go(path) {
      if (path === undefined) return;
      try {
        listing = await toolsApi.folder(path);
        error.textContent = '';
      } catch (e) {
        error.textContent = e.message;
        return;
      }
      folder.textContent = listing.path;
      up.disabled = !listing.parent;
      list.innerHTML = '';
      for (const e of listing.entries) {
        const b = document.createElement('button');
        b.className = `file-entry ${e.folder ? 'folder' : 'scene'}`;
        b.dataset.name = e.name;
        b.setAttribute('role', 'option');
        b.textContent = e.folder ? `${e.name}/` : e.name;
        b.title = e.folder ? `Open the folder ${e.name}` : e.name;
        b.addEventListener('click', () => (e.folder ? go(join(listing.path, e.name)) : (input.value = e.name)));
        b.addEventListener('dblclick', () => !e.folder && accept());
        list.append(b);
      }
      if (!listing.entries.length) list.textContent = 'No folders or scene files here';
    }

    async function accept() {
      const typed = input.value.trim();
      if (!typed) return;
      const path = listing ? join(listing.path, typed) : typed;
      const inFolder = !!listing && dirName(path) === listing.path;
      const there = inFolder && listing.entries.some((e) => !e.folder && e.name === baseName(path));
      const isFolder = inFolder && listing.entries.some((e) => e.folder && e.name === baseName(path));
      if (isFolder) return go(path);
      if (save && there) {
        const yes = await askChoice('Replace file', `${baseName(path)} already exists. Replace it?`, [
          ['Replace', true],
          ['Cancel', false],
        ]);
        if (!yes) return;
      }
      close(path);
    }

    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') accept();
      if (e.key === 'Escape') close(null);
    });
    go(initial && initial.includes('/') ? dirName(initial) : '');
  });
}
