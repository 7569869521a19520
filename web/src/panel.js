// The command panel on the right: Create lists the loaded modules' public classes by
// category; Modify shows the selected node, its modifiers and their rollup pages.

export class CommandPanel {
  constructor(app, root) {
    this.app = app;
    this.root = root;
    this.classes = [];
    this.tab = 'create';
    this.modifyOpen = 0; // the node whose modifier panel the stage has open, 0 for none
    root.innerHTML = '';
    const tabs = document.createElement('div');
    tabs.className = 'panel-tabs';
    tabs.setAttribute('role', 'tablist');
    this.tabButtons = {};
    for (const [id, label] of [
      ['create', 'Create'],
      ['modify', 'Modify'],
    ]) {
      const b = document.createElement('button');
      b.textContent = label;
      b.id = `tab-${id}`;
      b.setAttribute('role', 'tab');
      b.addEventListener('click', () => this.showTab(id));
      tabs.append(b);
      this.tabButtons[id] = b;
    }
    this.createPage = document.createElement('div');
    this.createPage.className = 'panel-page';
    this.createPage.id = 'create-page';
    this.modifyPage = document.createElement('div');
    this.modifyPage.className = 'panel-page';
    this.modifyPage.id = 'modify-page';
    root.append(tabs, this.createPage, this.modifyPage);
    this.showTab('create');
  }

  async start(api) {
    this.classes = await api.classes();
    this.buildCreate();
  }

  showTab(id) {
    this.tab = id;
    for (const [k, b] of Object.entries(this.tabButtons)) b.setAttribute('aria-selected', String(k === id));
    this.createPage.hidden = id !== 'create';
    this.modifyPage.hidden = id !== 'modify';
    this.app.panelTabChanged(id);
    this.syncModify();
  }

  buildCreate() {
    const page = this.createPage;
    page.innerHTML = '';
    const select = document.createElement('select');
    select.id = 'create-category';
    select.setAttribute('aria-label', 'Category');
    for (const c of this.classes) {
      const o = document.createElement('option');
      o.value = c.category;
      o.textContent = c.category;
      select.append(o);
    }
    const buttons = document.createElement('div');
    buttons.className = 'class-buttons';
    const fill = () => {
      buttons.innerHTML = '';
      const cat = this.classes.find((c) => c.category === select.value);
      for (const cls of cat?.classes ?? []) {
        const b = document.createElement('button');
        b.className = 'class-button';
        b.textContent = cls.name;
        b.dataset.class = cls.name;
        b.addEventListener('click', () => this.app.beginCreate(cls.name, cat.category));
        buttons.append(b);
      }
      this.show(this.app.scene);
    };
    select.addEventListener('change', fill);
    const title = document.createElement('div');
    title.className = 'rollup-title';
    title.textContent = 'Object Type';
    page.append(select, title, buttons);
    fill();
  }

  show(scene) {
    if (!scene) return;
    for (const b of this.createPage.querySelectorAll('.class-button')) {
      b.classList.toggle('pressed', scene.creating === b.dataset.class);
    }
    this.showModify(scene);
    this.app.tools?.showModify(scene, this.modifyPage);
  }

  showModify(scene) {
    const page = this.modifyPage;
    const selected = scene.nodes.filter((n) => n.selected);
    // Bones' segments move with every frame and every drag step, and show nowhere on the page.
    const skins = scene.skins.map((k) => ({ ...k, bones: k.bones.map(({ segment, ...b }) => b) }));
    const key = JSON.stringify([selected.map((n) => [n.id, n.name, n.bindings]), skins]);
    if (key === this.modifyKey) return;
    this.modifyKey = key;
    let rollups = page.querySelector('#rollups');
    if (rollups) rollups.remove();
    page.innerHTML = '';
    const name = document.createElement('input');
    name.id = 'modify-node-name';
    name.readOnly = true;
    name.setAttribute('aria-label', 'Selected object');
    name.value = selected.length === 1 ? selected[0].name : selected.length ? `${selected.length} objects selected` : '';
    const stack = document.createElement('ul');
    stack.id = 'modifier-stack';
    stack.className = 'stack';
    if (selected.length === 1) {
      const n = selected[0];
      for (const b of n.bindings) {
        const warp = scene.nodes.find((w) => w.id === b.spaceWarp);
        const li = document.createElement('li');
        li.textContent = b.name ?? b.modifier;
        li.title = warp ? `Bound to ${warp.name}` : '';
        stack.append(li);
      }
      const base = document.createElement('li');
      base.className = 'stack-base';
      base.textContent = n.class || 'Node';
      stack.append(base);
    }
    rollups ??= document.createElement('div');
    rollups.id = 'rollups';
    page.append(name, stack, rollups);
    // The page's own parameters go above the rollups before their place is measured.
    this.app.tools?.showModify(scene, page);
    this.syncModify(scene);
  }

  // The stage opens the panel of what the Modify tab shows, and closes it when the tab is left
  // or nothing with a modifier is selected; its rollup pages are drawn over #rollups.
  async syncModify(scene = this.app.scene) {
    if (!scene) return;
    const selected = scene.nodes.filter((n) => n.selected);
    const node = this.tab === 'modify' && selected.length === 1 && selected[0].bindings.length ? selected[0].id : 0;
    if (node === (scene.modify ?? 0) && node === this.modifyOpen) return;
    this.modifyOpen = node;
    try {
      if (node) await this.app.sendLayout();
      const answer = await this.app.api.modify(node);
      this.app.screen.show(answer.screen);
      await this.app.setScene(answer.scene, { geometry: false });
    } catch (e) {
      this.app.report(e, { title: 'Modify', text: "Could not open the modifier's panel." });
    }
  }

  // Where the rollup pages go, in page pixels: below the stack, down to the panel's bottom.
  rollupArea() {
    const r = this.modifyPage.querySelector('#rollups')?.getBoundingClientRect();
    const p = this.root.getBoundingClientRect();
    if (!r || this.tab !== 'modify') return { x: Math.round(p.x), y: Math.round(p.y), w: Math.round(p.width), h: Math.round(p.height) };
    return { x: Math.round(p.x), y: Math.round(r.y), w: Math.round(p.width), h: Math.max(16, Math.round(p.bottom - r.y)) };
  }
}
