// The stage's front end: menu bar, viewport, time slider and command panel around one scene
// that lives in the stage. The page keeps no scene of its own: every change is a request, and
// the stage's answer is what is drawn.
import './style.css';
import { api } from './api.js';
import { Viewport } from './viewport.js';
import { Menubar } from './menubar.js';
import { Timeline } from './timeline.js';
import { CommandPanel } from './panel.js';
import { ScreenLayer } from './screen.js';
import { message, pickFromList } from './dialogs.js';
import { saveScene } from './save.js';
import { Tools } from './tools.js';

class App {
  constructor() {
    this.scene = null;
    this.frameWanted = null;
    this.frameBusy = null;
  }

  async start() {
    this.menubar = new Menubar(this, document.getElementById('menubar'));
    this.timeline = new Timeline(this, document.getElementById('timeline'));
    this.panel = new CommandPanel(this, document.getElementById('command-panel'));
    this.viewport = new Viewport(this, document.getElementById('view3d'));
    this.screen = new ScreenLayer(this, document.getElementById('screen-layer'));
    this.api = api;
    this.buildToolbar();
    this.tools = new Tools(this);
    await Promise.all([this.viewport.start(), this.panel.start(api)]);
    await this.sendLayout();
    window.addEventListener('resize', () => this.sendLayout());
    await this.setScene(await api.scene());
    await this.screen.refresh();
    this.status('Ready');
  }

  buildToolbar() {
    const bar = document.getElementById('toolbar');
    const tools = [
      ['tool-select', 'Select', () => this.setMode('select')],
      ['tool-bind', 'Bind to Space Warp', () => this.setMode('bind')],
      ['tool-frame', 'Zoom Extents', () => this.viewport.queueCamera('frame', {})],
    ];
    for (const [id, label, run] of tools) {
      const b = document.createElement('button');
      b.id = id;
      b.textContent = label;
      b.addEventListener('click', run);
      bar.append(b);
    }
    this.showMode();
  }

  // The stage's command mode: select or bind. Creation is armed from the Create panel.
  setMode(mode) {
    return this.act(() => api.mode(mode), { geometry: false });
  }

  showMode() {
    const mode = this.scene?.mode ?? 'select';
    document.getElementById('tool-select').classList.toggle('pressed', mode === 'select');
    document.getElementById('tool-bind').classList.toggle('pressed', mode === 'bind');
  }

  status(text) {
    document.getElementById('status').textContent = text;
  }

  async report(e) {
    console.error(e);
    await message('Stage', e.message ?? String(e));
  }

  // Runs an action that answers a new scene; failures become message boxes.
  async act(fn, options) {
    try {
      const scene = await fn();
      if (scene) await this.setScene(scene, options);
      await this.screen.refresh();
      return scene;
    } catch (e) {
      await this.report(e);
      return null;
    }
  }

  async setScene(scene, { geometry = true } = {}) {
    this.scene = scene;
    this.timeline.show(scene);
    this.panel.show(scene);
    this.showMode();
    this.tools?.show(scene);
    if (scene.creating) this.promptCreate();
    else if (scene.prompt !== this.shownPrompt) this.status(scene.prompt);
    this.shownPrompt = scene.prompt;
    const title = scene.path ? scene.path.split('/').pop() : 'Default scene';
    document.title = `${title} - Sarkel stage`;
    await this.viewport.update(scene, { geometry });
  }

  // Scrubbing asks for frames faster than they come back; only the newest wanted frame goes.
  setFrame(frame) {
    this.frameWanted = frame;
    if (!this.frameBusy) {
      this.frameBusy = (async () => {
        try {
          while (this.frameWanted !== null) {
            const f = this.frameWanted;
            this.frameWanted = null;
            await this.setScene(await api.setFrame(f));
          }
        } catch (e) {
          this.report(e);
        } finally {
          this.frameBusy = null;
        }
      })();
    }
    return this.frameBusy;
  }

  async beginCreate(cls, category) {
    const scene = await this.act(() => api.create(cls, category), { geometry: false });
    if (scene) this.promptCreate();
  }

  promptCreate() {
    const s = this.scene;
    if (!s.creating) return this.status('');
    this.status(`Create ${s.creating}: click in the viewport (${s.createClicks === 0 ? 'first' : 'second'} of two clicks)`);
  }

  // Escape aborts the mode's mouse cycle when one is under way; otherwise it ends creation or
  // binding.
  async escape() {
    if (this.viewport.input.abort()) return;
    if (this.scene?.creating) await this.act(() => api.cancelCreate(), { geometry: false });
    else if (this.scene?.mode === 'bind') await this.setMode('select');
  }

  undo() {
    if (!this.scene?.undo) return;
    return this.act(() => api.undo());
  }

  redo() {
    if (!this.scene?.redo) return;
    return this.act(() => api.redo());
  }

  // path: a recent file; else the file dialog asks. Unsaved changes are asked about first.
  async openFile(path) {
    if (!(await this.tools.confirmLeave('opening another file'))) return;
    path ??= await this.tools.chooseFile('Open Scene', false);
    if (!path) return;
    const scene = await this.act(() => this.tools.busy.run(`Opening ${path}…`, api.open(path)));
    if (scene) {
      await this.viewport.flushCamera();
      this.viewport.setCamera((await api.cameras())[this.viewport.id]);
      this.status(`Opened ${path}`);
      this.tools.fileDone(scene);
    }
  }

  // Answers the saved scene, or null when nothing was saved.
  async saveFile(as) {
    let path = as || !this.scene?.path ? await this.tools.chooseFile('Save Scene As', true) : '';
    if (path === null) return null;
    const scene = await this.act(() => saveScene(path || undefined), { geometry: false });
    if (scene) {
      this.status(`Saved ${scene.path}`);
      this.tools.fileDone(scene);
    }
    return scene;
  }

  async selectByName() {
    const entries = this.scene.nodes.map((n) => ({ value: n.id, label: n.name }));
    const id = await pickFromList('Select by Name', entries);
    if (id) await this.act(() => api.select([Number(id)]), { geometry: false });
  }

  // Tells the stage where the page shows the command panel's pages and the viewport, so its
  // windows stand where the page draws those areas.
  async sendLayout() {
    const v = document.getElementById('view3d').getBoundingClientRect();
    const layout = {
      width: Math.max(64, window.innerWidth),
      height: Math.max(64, window.innerHeight),
      panel: this.panel.rollupArea(),
      viewport: { x: Math.round(v.x), y: Math.round(v.y), w: Math.max(16, Math.round(v.width)), h: Math.max(16, Math.round(v.height)) },
    };
    try {
      this.screen?.show(await api.layout(layout));
    } catch (e) {
      console.error(e);
    }
  }

  panelTabChanged(tab) {
    this.screen?.refresh();
    this.tab = tab;
  }
}

const app = new App();
// What the browser tests read and the speed measurement drives.
window.sarkel = {
  app,
  ready: app.start().then(() => true),
  coveredPixels: () => app.viewport.coveredPixels(),
  colorPixels: (name) => app.viewport.colorPixels(name),
  positions: (name) => {
    const node = app.scene.nodes.find((n) => n.name === name);
    const m = node && app.viewport.meshes.get(node.id);
    return m ? Array.from(m.positions) : null;
  },
  // Steps the time slider through frames as scrubbing does: each frame is evaluated by the
  // stage, fetched and uploaded, and drawn at the browser's next animation frame while the
  // next one is already asked for. Answers the distinct frames drawn per second, and the
  // latency of one frame from asking to its drawing when nothing overlaps.
  async measureScrub(frames) {
    const s = app.scene;
    const v = app.viewport;
    const frameAt = (i) => s.start + ((i + 1) % (s.end - s.start + 1));
    const drawnBefore = v.framesDrawn ?? 0;
    const started = performance.now();
    for (let i = 0; i < frames; i++) await app.setFrame(frameAt(i));
    await v.drawn();
    const seconds = (performance.now() - started) / 1000;
    const drawn = (v.framesDrawn ?? 0) - drawnBefore;
    const one = performance.now();
    const latencyFrames = Math.min(frames, 30);
    for (let i = 0; i < latencyFrames; i++) {
      await app.setFrame(frameAt(frames + i));
      await v.drawn();
    }
    const latencyMs = (performance.now() - one) / latencyFrames;
    return { frames, drawn, seconds, fps: drawn / seconds, latencyMs };
  },
};
