// The host tools around the viewport: Select, Move, Rotate and Scale with snapping on the
// toolbar (Q, W, E, R, S), Delete and Select All / None / Invert in Edit, the undo history,
// the views, a cylinder's parameters in Modify, the file dialogs with recent files, the
// status bar's word on the selection, and a tooltip on every button.
import './tools.css';
import { api } from './api.js';
import { Gizmo } from './gizmo.js';
import { HistoryPanel } from './history.js';
import { Views, VIEWS } from './views.js';
import { CylinderPanel } from './cylinder_panel.js';
import { RectSelect } from './rect_select.js';
import { Busy } from './busy.js';
import { addShortcut } from './shortcuts.js';
import { toolsApi } from './tools_api.js';
import { addRecentFile, askUnsaved, chooseSceneFile, recentFiles } from './file_dialog.js';

const TOOLS = [
  ['move', 'Move', 'W', 'Move the selection: drag an arrow or a plane of the gizmo'],
  ['rotate', 'Rotate', 'E', 'Rotate the selection: drag a ring of the gizmo'],
  ['scale', 'Scale', 'R', 'Scale the selection: drag an axis or the centre of the gizmo'],
];

const TOOLTIPS = {
  'tool-select': 'Select objects (Q): click one, Ctrl+click for more, or drag a rectangle',
  'tool-bind': 'Bind to Space Warp: click the object, then the space warp to bind it to',
  'tool-frame': 'Zoom Extents: show the whole scene',
  'tab-create': 'Create objects of the loaded classes',
  'tab-modify': 'The selected object, its modifiers and their parameters',
};

export class Tools {
  constructor(app) {
    this.app = app;
    const viewport = app.viewport;
    this.gizmo = new Gizmo(app, viewport);
    this.views = new Views(app, viewport);
    this.rect = new RectSelect(app, viewport);
    this.history = new HistoryPanel(app, document.getElementById('viewport'));
    this.cylinder = new CylinderPanel(app);
    this.selectionInfo = document.createElement('div');
    this.selectionInfo.id = 'selection-info';
    document.getElementById('app').append(this.selectionInfo);
    this.busy = new Busy(document.getElementById('app'));
    this.buildToolbar();
    this.buildMenus();
    this.bindKeys();
    this.watchTooltips();
    if (viewport.cameraInfo) this.cameraChanged(viewport.cameraInfo);
    // Leaving the page with unsaved changes asks first, as the browser lets a page ask.
    window.addEventListener('beforeunload', (e) => {
      if (this.app.scene?.modified) e.preventDefault();
    });
  }

  buildToolbar() {
    const bar = document.getElementById('toolbar');
    const select = document.getElementById('tool-select');
    select.addEventListener('click', () => this.useTool('select'));
    this.toolButtons = { select };
    let after = select;
    for (const [id, label, key, tip] of TOOLS) {
      const b = document.createElement('button');
      b.id = `tool-${id}`;
      b.textContent = label;
      b.title = `${tip} (${key})`;
      b.addEventListener('click', () => this.useTool(id));
      after.after(b);
      after = b;
      this.toolButtons[id] = b;
    }
    this.snapButton = document.createElement('button');
    this.snapButton.id = 'tool-snap';
    this.snapButton.textContent = 'Snap';
    this.snapButton.title = 'Snap moves to whole units, turns to 15° and scales to tenths (S)';
    this.snapButton.addEventListener('click', () => this.toggleSnap());
    after.after(this.snapButton);
    const history = document.createElement('button');
    history.id = 'tool-history';
    history.textContent = 'History';
    history.title = 'Show the undo history: click a step to go back to it';
    history.addEventListener('click', () => this.history.toggle());
    const zoomSelected = document.createElement('button');
    zoomSelected.id = 'tool-zoom-selected';
    zoomSelected.textContent = 'Zoom Selected';
    zoomSelected.title = 'Zoom Extents Selected: show the selection (Z)';
    zoomSelected.addEventListener('click', () => this.views.zoomSelected());
    bar.append(zoomSelected, history);
  }

  buildMenus() {
    const menus = this.app.menubar.menus;
    const file = menus.find((m) => m.title === 'File');
    this.fileItems = file.items;
    const edit = menus.find((m) => m.title === 'Edit');
    const sel = () => this.app.scene?.nodes.some((n) => n.selected);
    edit.items.push(
      { id: 'edit-delete', label: () => 'Delete', key: 'Delete', enabled: sel, run: () => this.deleteSelected() },
      { id: 'edit-select-all', label: () => 'Select All', key: 'Ctrl+A', run: () => this.selectAll() },
      { id: 'edit-select-none', label: () => 'Select None', key: 'Ctrl+D', run: () => this.selectNone() },
      { id: 'edit-select-invert', label: () => 'Select Invert', key: 'Ctrl+I', run: () => this.selectInvert() },
      { id: 'edit-history', label: () => 'Undo History…', run: () => this.history.toggle() },
    );
    menus.push({ title: 'Views', items: this.views.menuItems().map((i) => ({ ...i, label: () => (i.checked?.() ? '✓ ' : '') + i.label })) });
    this.app.menubar.build();
    this.refreshRecent();
  }

  // File lists the recent files after its own commands.
  refreshRecent() {
    const own = this.fileItems.filter((i) => !i.recent);
    const recent = recentFiles().map((path, k) => ({
      id: `file-recent-${k}`,
      recent: true,
      label: () => `${k + 1} ${path.split('/').pop()}`,
      run: () => this.app.openFile(path),
    }));
    this.fileItems.splice(0, this.fileItems.length, ...own, ...recent);
  }

  bindKeys() {
    const app = this.app;
    addShortcut(app, 'Q', () => this.useTool('select'));
    for (const [id, , key] of TOOLS) addShortcut(app, key, () => this.useTool(id));
    addShortcut(app, 'S', () => this.toggleSnap());
    addShortcut(app, 'Delete', () => this.deleteSelected());
    addShortcut(app, 'Ctrl+A', () => this.selectAll());
    addShortcut(app, 'Ctrl+D', () => this.selectNone());
    addShortcut(app, 'Ctrl+I', () => this.selectInvert());
    for (const [id, , key] of VIEWS) addShortcut(app, key, () => this.views.setView(id));
    addShortcut(app, 'Z', () => this.views.zoomSelected());
    addShortcut(app, 'F3', () => this.views.setDisplay('wireframe'));
    addShortcut(app, 'Alt+X', () => this.views.setDisplay('xray'));
  }

  // Every button gets a tooltip: its own where it has none of its own words, else its label.
  watchTooltips() {
    const give = (b) => {
      if (b.title || !(b instanceof HTMLButtonElement) || b.closest('#screen-layer')) return;
      if (b.classList.contains('menu-item')) {
        const [label, key] = [...b.children].map((c) => c.textContent.trim());
        b.title = key ? `${label} (${key})` : label;
      } else {
        b.title = TOOLTIPS[b.id] ?? (b.classList.contains('class-button') ? `Create a ${b.textContent}: click in the viewport` : b.textContent.trim());
      }
    };
    const all = () => document.querySelectorAll('button:not([title])').forEach(give);
    all();
    new MutationObserver(all).observe(document.body, { childList: true, subtree: true });
  }

  useTool(tool) {
    if (tool !== 'select' && this.app.scene?.mode !== 'select') this.app.setMode('select');
    this.gizmo.setTool(tool);
    this.show(this.app.scene);
    const label = tool === 'select' ? 'Select' : TOOLS.find(([id]) => id === tool)[1];
    this.app.status(tool === 'select' ? 'Select: click an object or drag a rectangle' : `${label}: drag a handle of the gizmo on the selection`);
  }

  toggleSnap() {
    this.gizmo.setSnap(!this.gizmo.snap);
    this.snapButton.classList.toggle('pressed', this.gizmo.snap);
    this.app.status(this.gizmo.snap ? 'Snap on' : 'Snap off');
  }

  // After every scene the stage answers.
  show(scene) {
    if (!scene) return;
    const mode = scene.mode ?? 'select';
    for (const [id, b] of Object.entries(this.toolButtons)) b.classList.toggle('pressed', mode === 'select' && !scene.creating && this.gizmo.tool === id);
    this.gizmo.show(scene);
    this.history.show(scene);
    const sel = scene.nodes.filter((n) => n.selected);
    this.selectionInfo.textContent = sel.length === 0 ? 'Nothing selected' : sel.length === 1 ? `${sel[0].name} selected` : `${sel.length} objects selected`;
  }

  showModify(scene, page) {
    this.cylinder.show(scene, page);
  }

  cameraChanged(camera) {
    this.gizmo.syncCamera(camera);
    this.views.drawTripod(camera);
  }

  meshesChanged() {
    this.views.styleMeshes();
  }

  // Whether the page takes this press in the viewport (a gizmo handle), not the stage's mode.
  claims(e) {
    return this.gizmo.claims(e);
  }

  selectedIds() {
    return this.app.scene.nodes.filter((n) => n.selected).map((n) => n.id);
  }

  async deleteSelected() {
    const ids = this.selectedIds();
    if (!ids.length) return this.app.status('Nothing selected to delete');
    const scene = await this.app.act(() => toolsApi.deleteNodes(ids));
    if (scene) this.app.status(`Deleted ${ids.length === 1 ? '1 object' : `${ids.length} objects`}`);
  }

  selectAll() {
    return this.app.act(() => api.select(this.app.scene.nodes.map((n) => n.id)), { geometry: false });
  }

  selectNone() {
    return this.app.act(() => api.select([]), { geometry: false });
  }

  selectInvert() {
    return this.app.act(() => api.select(this.app.scene.nodes.filter((n) => !n.selected).map((n) => n.id)), { geometry: false });
  }

  // File > Open: asks before unsaved changes are lost, then for the file (unless given).
  async confirmLeave(doing) {
    if (!this.app.scene?.modified) return true;
    const answer = await askUnsaved(this.app, doing);
    if (answer === null) return false;
    if (answer === 'save') return !!(await this.app.saveFile(false));
    return true;
  }

  chooseFile(title, save) {
    return chooseSceneFile({ title, save, initial: this.app.scene?.path ?? '' });
  }

  fileDone(scene) {
    if (scene?.path) addRecentFile(scene.path);
    this.refreshRecent();
  }
}
