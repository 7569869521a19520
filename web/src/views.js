// The viewport's views: Top, Front, Left and Perspective from the menu on the viewport's label
// (and T, F, L, P), Zoom Extents Selected (Z), an axis tripod in the corner, and how meshes are
// drawn: shaded, wireframe (F3) or X-ray (Alt+X), which shows the bones inside a skin.
import { toolsApi } from './tools_api.js';

export const VIEWS = [
  ['top', 'Top', 'T'],
  ['front', 'Front', 'F'],
  ['left', 'Left', 'L'],
  ['perspective', 'Perspective', 'P'],
];
const DISPLAY = [
  ['shaded', 'Shaded'],
  ['wireframe', 'Wireframe', 'F3'],
  ['xray', 'X-Ray', 'Alt+X'],
];

export class Views {
  constructor(app, viewport) {
    this.app = app;
    this.viewport = viewport;
    this.display = 'shaded';
    const host = viewport.canvas.parentElement;
    this.label = document.getElementById('viewport-label');
    this.label.title = 'Click to change the view or how it is drawn';
    this.label.setAttribute('role', 'button');
    this.label.addEventListener('click', (e) => {
      e.stopPropagation();
      this.toggleMenu();
    });
    this.menu = document.createElement('div');
    this.menu.id = 'view-menu';
    this.menu.className = 'menu-list view-menu';
    this.menu.setAttribute('role', 'menu');
    host.append(this.menu);
    document.addEventListener('pointerdown', (e) => {
      if (!this.menu.contains(e.target) && e.target !== this.label) this.menu.classList.remove('open');
    });
    this.tripod = document.createElement('canvas');
    this.tripod.id = 'axis-tripod';
    this.tripod.width = this.tripod.height = 64;
    host.append(this.tripod);
  }

  menuItems() {
    const items = VIEWS.map(([id, label, key]) => ({ id: `view-${id}`, label, key, run: () => this.setView(id) }));
    items.push({ id: 'view-zoom-selected', label: 'Zoom Extents Selected', key: 'Z', run: () => this.zoomSelected() });
    for (const [id, label, key] of DISPLAY) items.push({ id: `display-${id}`, label, key, run: () => this.setDisplay(id), checked: () => this.display === id });
    return items;
  }

  toggleMenu() {
    if (this.menu.classList.toggle('open')) {
      this.menu.innerHTML = '';
      for (const item of this.menuItems()) {
        const b = document.createElement('button');
        b.className = 'menu-item';
        b.dataset.id = item.id;
        b.setAttribute('role', 'menuitem');
        const text = document.createElement('span');
        text.textContent = (item.checked?.() ? '✓ ' : '') + item.label;
        const key = document.createElement('span');
        key.className = 'menu-key';
        key.textContent = item.key ?? '';
        b.append(text, key);
        b.addEventListener('click', () => {
          this.menu.classList.remove('open');
          item.run();
        });
        this.menu.append(b);
      }
    }
  }

  async setView(view) {
    try {
      await this.viewport.flushCamera();
      this.viewport.setCamera(await toolsApi.view(this.viewport.id, view));
    } catch (e) {
      this.app.report(e);
    }
  }

  zoomSelected() {
    return this.setView('selected');
  }

  setDisplay(mode) {
    this.display = this.display === mode && mode !== 'shaded' ? 'shaded' : mode;
    this.styleMeshes();
    this.app.status(`Drawing: ${DISPLAY.find(([id]) => id === this.display)[1]}`);
  }

  // Every mesh drawn as the display mode says; space-warp icons keep their own look.
  styleMeshes() {
    const wire = this.display === 'wireframe';
    const xray = this.display === 'xray';
    for (const m of this.viewport.meshes.values()) {
      if (m.icon) continue;
      const mat = m.surface.material;
      if (mat.wireframe !== wire || mat.transparent !== xray) {
        mat.wireframe = wire;
        mat.transparent = xray;
        mat.opacity = xray ? 0.35 : 1;
        mat.depthWrite = !xray;
        mat.needsUpdate = true;
      }
    }
    this.viewport.requestDraw();
  }

  // The world's axes as the camera sees them: X red, Y green, Z blue.
  drawTripod(camera) {
    const g = this.tripod.getContext('2d');
    const v = camera.view;
    const c = this.tripod.width / 2;
    g.clearRect(0, 0, this.tripod.width, this.tripod.height);
    g.lineWidth = 2;
    g.font = 'bold 11px sans-serif';
    const axes = [
      ['X', 0, '#e05050'],
      ['Y', 1, '#50c050'],
      ['Z', 2, '#5080f0'],
    ];
    // Farther axes first, so the nearer ones draw over them.
    axes.sort((a, b) => v[a[1] * 4 + 2] - v[b[1] * 4 + 2]);
    for (const [name, i, color] of axes) {
      const x = c + v[i * 4] * 22;
      const y = c - v[i * 4 + 1] * 22;
      g.strokeStyle = g.fillStyle = color;
      g.beginPath();
      g.moveTo(c, c);
      g.lineTo(x, y);
      g.stroke();
      g.fillText(name, x + (x >= c ? 2 : -9), y + (y >= c ? 10 : -2));
    }
  }
}
