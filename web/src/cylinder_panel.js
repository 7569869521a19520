// A cylinder's parameters in Modify: radius, height, height segments, sides and caps. Each
// change is one undo step in the stage; the fields always show what the stage holds.
import { toolsApi } from './tools_api.js';

const FIELDS = [
  ['radius', 'Radius', { min: 0, step: 0.1 }],
  ['height', 'Height', { step: 0.1 }],
  ['heightSegments', 'Height Segments', { min: 1, max: 1000, step: 1 }],
  ['sides', 'Sides', { min: 3, max: 1000, step: 1 }],
];

export class CylinderPanel {
  constructor(app) {
    this.app = app;
    this.root = document.createElement('div');
    this.root.id = 'cylinder-params';
    this.root.className = 'params';
    const title = document.createElement('div');
    title.className = 'rollup-title';
    title.textContent = 'Parameters';
    this.root.append(title);
    this.inputs = {};
    for (const [key, label, attrs] of FIELDS) {
      const row = document.createElement('label');
      row.className = 'param-row';
      row.textContent = label;
      const input = document.createElement('input');
      input.type = 'number';
      input.name = key;
      Object.assign(input, attrs);
      input.addEventListener('change', () => this.send());
      row.append(input);
      this.root.append(row);
      this.inputs[key] = input;
    }
    const caps = document.createElement('label');
    caps.className = 'param-row';
    const cap = document.createElement('input');
    cap.type = 'checkbox';
    cap.name = 'capped';
    cap.addEventListener('change', () => this.send());
    caps.append(cap, 'Cap ends');
    this.root.append(caps);
    this.inputs.capped = cap;
  }

  // Puts the panel in Modify's page, before the rollups, while one cylinder is selected.
  show(scene, page) {
    const selected = scene.nodes.filter((n) => n.selected);
    const params = selected.length === 1 ? scene.cylinders?.[selected[0].id] : null;
    if (!params) {
      this.root.remove();
      this.node = null;
      return;
    }
    this.node = selected[0].id;
    const rollups = page.querySelector('#rollups');
    if (this.root.parentElement !== page) page.insertBefore(this.root, rollups);
    for (const [key, input] of Object.entries(this.inputs)) {
      if (input.type === 'checkbox') input.checked = params[key];
      else if (document.activeElement !== input) input.value = String(Math.round(params[key] * 1000) / 1000);
    }
  }

  send() {
    const v = (k) => Number(this.inputs[k].value);
    const params = {
      radius: v('radius'),
      height: v('height'),
      heightSegments: Math.round(v('heightSegments')),
      sides: Math.round(v('sides')),
      capped: this.inputs.capped.checked,
    };
    if (!this.node || Object.values(params).some((x) => typeof x === 'number' && !Number.isFinite(x))) return;
    return this.app.act(() => toolsApi.cylinder(this.node, params));
  }
}
