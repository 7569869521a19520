// The stage's own small dialogs (file paths, messages), drawn by the page. Dialogs of the
// plug-in come from the window layer and are drawn by screen.js instead.

export function modal(title, build) {
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'modal-backdrop';
    const box = document.createElement('div');
    box.className = 'modal';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', title);
    const head = document.createElement('div');
    head.className = 'modal-title';
    head.textContent = title;
    const body = document.createElement('div');
    body.className = 'modal-body';
    const buttons = document.createElement('div');
    buttons.className = 'modal-buttons';
    box.append(head, body, buttons);
    backdrop.append(box);
    document.body.append(backdrop);
    // The focus goes back where it was, so the keys work on as before the dialog.
    const focused = document.activeElement;
    const close = (value) => {
      backdrop.remove();
      if (focused instanceof HTMLElement && focused.isConnected) focused.focus();
      resolve(value);
    };
    build({ body, buttons, close });
    backdrop.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      close(null);
    });
    box.querySelector('input, button')?.focus();
  });
}

function button(text, onClick, primary = false) {
  const b = document.createElement('button');
  b.textContent = text;
  if (primary) b.className = 'primary';
  b.addEventListener('click', onClick);
  return b;
}

// Asks for a file path; resolves to the typed path or null when cancelled.
export function promptPath(title, initial = '') {
  return modal(title, ({ body, buttons, close }) => {
    const label = document.createElement('label');
    label.textContent = 'Scene file path';
    const input = document.createElement('input');
    input.type = 'text';
    input.name = 'path';
    input.value = initial;
    input.spellcheck = false;
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') close(input.value.trim() || null);
      if (e.key === 'Escape') close(null);
    });
    label.append(input);
    body.append(label);
    buttons.append(button('OK', () => close(input.value.trim() || null), true), button('Cancel', () => close(null)));
  });
}

// A message: what happened in plain words, and below it, smaller, the detail the stage gave
// (file offsets, window handles) for whoever needs to look closer.
export function message(title, text, detail = '') {
  return modal(title, ({ body, buttons, close }) => {
    const p = document.createElement('p');
    p.className = 'message-text';
    p.textContent = text;
    body.append(p);
    if (detail && detail !== text) {
      const d = document.createElement('p');
      d.className = 'message-detail';
      d.textContent = detail;
      body.append(d);
    }
    buttons.append(button('OK', () => close(true), true));
  });
}

// A question; resolves to true when the user chose yes (the first button), else false.
export function ask(title, text, yes, no = 'Cancel') {
  return modal(title, ({ body, buttons, close }) => {
    const p = document.createElement('p');
    p.className = 'message-text';
    p.textContent = text;
    body.append(p);
    buttons.append(button(no, () => close(false), true), button(yes, () => close(true)));
  });
}

// A list to pick one entry from; resolves to its value or null.
export function pickFromList(title, entries) {
  return modal(title, ({ body, buttons, close }) => {
    const list = document.createElement('select');
    list.size = Math.min(12, Math.max(4, entries.length));
    list.className = 'pick-list';
    for (const e of entries) {
      const o = document.createElement('option');
      o.value = String(e.value);
      o.textContent = e.label;
      list.append(o);
    }
    list.addEventListener('dblclick', () => list.value && close(list.value));
    body.append(list);
    buttons.append(button('Select', () => close(list.value || null), true), button('Cancel', () => close(null)));
  });
}
