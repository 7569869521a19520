// The stage's front end: menu bar, viewport, time slider and command panel around one scene
// that lives in the stage. The page keeps no scene of its own: every change is a request, and
// the stage's answer is what is drawn.
import './style.css';
import { api, settled } from './api.js';
import { Viewport } from './viewport.js';
import { Menubar } from './menubar.js';
import { Timeline } from './timeline.js';
import { CommandPanel } from './panel.js';
import { ScreenLayer } from './screen.js';
import { Keys } from './keys.js';
import { StatusBar } from './status.js';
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
    // Asked for before anything is built: the stage answers while the page builds itself.
    const firstScene = api.scene();
    this.keys = new Keys(this);
    this.statusBar = new StatusBar(document.getElementById('status'));
    this.menubar = new Menubar(this, document.getElementById('menubar'));
    this.timeline = new Timeline(this, document.getElementById('timeline'));
    this.panel = new CommandPanel(this, document.getElementById('command-panel'));
    this.viewport = new Viewport(this, document.getElementById('view3d'));
    this.screen = new ScreenLayer(this, document.getElementById('screen-layer'));
    this.api = api;
    this.buildToolbar();
    this.keys.add('Escape', () => (this.menubar.close(), this.escape()));
    // The scene is drawn first; the editing tools, the panel's classes and the stage's windows
    // follow. The tools wait until the GPU has drawn the scene: building the gizmo's handles
    // takes the page tens of milliseconds that the first picture need not wait for.
    const classes = this.panel.start(api);
    await Promise.all([this.viewport.start(), firstScene.then((scene) => this.setScene(scene))]);
    await this.viewport.shown();
    this.tools = new Tools(this);
    this.panel.show(this.scene);
    this.tools.show(this.scene);
    await classes;
    await this.sendLayout();
    // Whatever changes the size of the viewport or the panel moves the stage's windows along.
    new ResizeObserver(() => this.sendLayout()).observe(document.getElementById('app'));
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
    return this.act(() => api.mode(mode), { geometry: false, failed: { title: 'Mode', text: `Could not change to ${mode} mode.` } });
  }

  showMode() {
    const mode = this.scene?.mode ?? 'select';
    document.getElementById('tool-select').classList.toggle('pressed', mode === 'select');
    document.getElementById('tool-bind').classList.toggle('pressed', mode === 'bind');
  }

  status(text) {
    this.statusBar.show(text);
  }

  // Tells a failure: what failed in plain words (failed.text, under the title failed.title)
  // in the status bar and a message box, with the stage's own words below as the detail.
  async report(e, failed = {}) {
    console.error(e);
    // fetch itself throws a TypeError when no answer comes at all.
    const text = e instanceof TypeError ? 'The stage does not answer: is it still running?' : (failed.text ?? 'The stage could not do that.');
    this.statusBar.failed(text);
    await message(failed.title ?? 'Sarkel stage', text, e.message ?? String(e));
  }

  // Runs an action that answers a new scene; failures become message boxes (options.failed
  // says what failed, for report).
  async act(fn, options = {}) {
    try {
      const scene = await fn();
      if (scene) await this.setScene(scene, options);
      await this.screen.refresh();
      return scene;
    } catch (e) {
      await this.report(e, options.failed);
      return null;
    }
  }

  // Shows the stage's scene; an answer older than the one shown is dropped.
  async setScene(scene, { geometry = true } = {}) {
    if (this.scene && scene.revision < this.scene.revision) return;
    this.scene = scene;
    // The meshes are asked for first; the rest of the page is brought up to date meanwhile.
    this.updating = this.viewport.update(scene, { geometry });
    this.timeline.show(scene);
    this.panel.show(scene);
    this.showMode();
    this.tools?.show(scene);
    if (scene.creating) this.promptCreate();
    else if (scene.prompt !== this.shownPrompt) this.status(scene.prompt);
    this.shownPrompt = scene.prompt;
    const title = scene.path ? scene.path.split('/').pop() : 'Default scene';
    document.title = `${title} - Sarkel stage`;
    await this.updating;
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
          this.report(e, { title: 'Time', text: `Could not go to frame ${this.frameWanted ?? frame}.` });
        } finally {
          this.frameBusy = null;
        }
      })();
    }
    return this.frameBusy;
  }

  async beginCreate(cls, category) {
    const scene = await this.act(() => api.create(cls, category), { geometry: false, failed: { title: `Create ${cls}`, text: `Could not start creating a ${cls}.` } });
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
    if (this.scene?.creating) await this.act(() => api.cancelCreate(), { geometry: false, failed: { title: 'Create', text: 'Could not stop creating.' } });
    else if (this.scene?.mode === 'bind') await this.setMode('select');
  }

  undo() {
    const step = this.scene?.undo;
    if (!step) return;
    return this.act(() => api.undo(), { failed: { title: 'Undo', text: `Could not undo ${step}.` } });
  }

  redo() {
    const step = this.scene?.redo;
    if (!step) return;
    return this.act(() => api.redo(), { failed: { title: 'Redo', text: `Could not redo ${step}.` } });
  }

  // path: a recent file; else the file dialog asks. Unsaved changes are asked about first.
  async openFile(path) {
    if (!(await this.tools.confirmLeave('opening another file'))) return;
    path ??= await this.tools.chooseFile('Open Scene', false);
    if (!path) return;
    const scene = await this.act(() => this.tools.busy.run(`Opening ${path}…`, api.open(path)), {
      failed: { title: 'Open Scene', text: `Could not open ${path}.` },
    });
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
    const target = path || this.scene?.path;
    const scene = await this.act(() => saveScene(path || undefined), { geometry: false, failed: { title: 'Save Scene', text: `Could not save ${target}.` } });
    if (scene) {
      this.status(`Saved ${scene.path}`);
      this.tools.fileDone(scene);
    }
    return scene;
  }

  async selectByName() {
    const entries = this.scene.nodes.map((n) => ({ value: n.id, label: n.name }));
    const id = await pickFromList('Select by Name', entries);
    if (id) await this.act(() => api.select([Number(id)]), { geometry: false, failed: { title: 'Select by Name', text: 'Could not change the selection.' } });
  }

  // Tells the stage where the page shows the command panel's pages and the viewport, so its
  // windows stand where the page draws those areas: measured as the page is laid out now, and
  // kept on the screen. Layouts asked for while one is on its way go as one, the newest.
  sendLayout() {
    this.layoutWanted = true;
    this.layoutBusy ??= (async () => {
      try {
        while (this.layoutWanted) {
          this.layoutWanted = false;
          await this.sendLayoutNow();
        }
      } finally {
        this.layoutBusy = null;
      }
    })();
    return this.layoutBusy;
  }

  async sendLayoutNow() {
    const width = Math.max(64, Math.floor(window.innerWidth));
    const height = Math.max(64, Math.floor(window.innerHeight));
    const onScreen = (r) => {
      const x = Math.min(Math.max(0, Math.round(r.x)), width - 16);
      const y = Math.min(Math.max(0, Math.round(r.y)), height - 16);
      return { x, y, w: Math.min(Math.max(16, Math.round(r.w ?? r.width)), width - x), h: Math.min(Math.max(16, Math.round(r.h ?? r.height)), height - y) };
    };
    const layout = {
      width,
      height,
      panel: onScreen(this.panel.rollupArea()),
      viewport: onScreen(document.getElementById('view3d').getBoundingClientRect()),
    };
    try {
      this.screen?.show(await api.layout(layout));
    } catch (e) {
      console.error(e);
    }
  }

  // A modal window of the window layer opened (on) or closed: the page behind it stops.
  modalChanged(on) {
    if (!on) return;
    if (this.timeline.playing) this.timeline.toggle();
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && !this.screen.root.contains(focused)) focused.blur();
    this.menubar.close();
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
  // Resolves once every change asked of the stage so far has been answered and shown.
  settled: async () => {
    await settled();
    // The answer's meshes are fetched after it; a fetch that failed the page has reported.
    await app.updating?.catch(() => {});
    await app.viewport.drawn();
  },
  pixelsAt: (points) => app.viewport.pixelsAt(points),
  // Milliseconds from the page's navigation to the first drawing of a scene.
  firstSceneDrawn: () => app.viewport.firstSceneDrawn,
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
