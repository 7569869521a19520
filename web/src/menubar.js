// The menu bar: File (Open, Save, Save As) and Edit (Undo and Redo naming their steps, Select
// by Name), with the usual keys.

export class Menubar {
  constructor(app, root) {
    this.app = app;
    this.root = root;
    this.open = null;
    this.menus = [
      {
        title: 'File',
        items: [
          { id: 'file-open', label: () => 'Open…', key: 'Ctrl+O', run: () => app.openFile() },
          { id: 'file-save', label: () => 'Save', key: 'Ctrl+S', run: () => app.saveFile(false) },
          { id: 'file-save-as', label: () => 'Save As…', run: () => app.saveFile(true) },
        ],
      },
      {
        title: 'Edit',
        items: [
          {
            id: 'edit-undo',
            label: () => (app.scene?.undo ? `Undo ${app.scene.undo}` : 'Undo'),
            enabled: () => !!app.scene?.undo,
            key: 'Ctrl+Z',
            run: () => app.undo(),
          },
          {
            id: 'edit-redo',
            label: () => (app.scene?.redo ? `Redo ${app.scene.redo}` : 'Redo'),
            enabled: () => !!app.scene?.redo,
            key: 'Ctrl+Y',
            run: () => app.redo(),
          },
          { id: 'edit-select-by-name', label: () => 'Select by Name…', key: 'H', run: () => app.selectByName() },
        ],
      },
    ];
    this.build();
    document.addEventListener('pointerdown', (e) => {
      if (this.open && !this.root.contains(e.target)) this.close();
    });
    for (const menu of this.menus) {
      for (const item of menu.items) if (item.key) app.keys.add(item.key, () => (this.close(), item.run()));
    }
    app.keys.add('Ctrl+Shift+Z', () => app.redo());
  }

  build() {
    this.root.innerHTML = '';
    for (const menu of this.menus) {
      const wrap = document.createElement('div');
      wrap.className = 'menu';
      const title = document.createElement('button');
      title.className = 'menu-title';
      title.textContent = menu.title;
      title.setAttribute('role', 'menuitem');
      title.setAttribute('aria-haspopup', 'true');
      title.addEventListener('click', () => (this.open === wrap ? this.close() : this.show(wrap, menu)));
      title.addEventListener('pointerenter', () => this.open && this.open !== wrap && this.show(wrap, menu));
      const list = document.createElement('div');
      list.className = 'menu-list';
      list.setAttribute('role', 'menu');
      wrap.append(title, list);
      this.root.append(wrap);
    }
  }

  show(wrap, menu) {
    this.close();
    const list = wrap.querySelector('.menu-list');
    list.innerHTML = '';
    for (const item of menu.items) {
      const b = document.createElement('button');
      b.className = 'menu-item';
      b.dataset.id = item.id;
      b.setAttribute('role', 'menuitem');
      const enabled = item.enabled ? item.enabled() : true;
      b.disabled = !enabled;
      const label = document.createElement('span');
      label.textContent = item.label();
      const key = document.createElement('span');
      key.className = 'menu-key';
      key.textContent = item.key ?? '';
      b.append(label, key);
      b.addEventListener('click', () => {
        this.close();
        item.run();
      });
      list.append(b);
    }
    wrap.classList.add('open');
    this.open = wrap;
  }

  close() {
    this.open?.classList.remove('open');
    this.open = null;
  }
}
