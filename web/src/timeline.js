// The time bar: the slider over a strip of frame ticks with the selection's keys marked, the
// current frame as a number to type, the range's start and end, go to start and end, previous
// and next frame and key, Play (at the scene's frame rate, or as fast as the stage answers),
// Auto Key and Delete Key. Keys: Home and End, ',' and '.' for frames, Alt+',' and Alt+'.' for
// keys, '/' plays, N toggles Auto Key. A scene with a bind pose has a Bind pose button beside
// it, a time apart from the animation where bones can be picked and their rest pose reset.
import { toolsApi } from './tools_api.js';
import { addShortcut } from './shortcuts.js';

function button(id, text, title, run) {
  const b = document.createElement('button');
  b.id = id;
  b.textContent = text;
  b.title = title;
  b.addEventListener('click', run);
  return b;
}

function numberField(id, label, onChange) {
  const input = document.createElement('input');
  input.type = 'number';
  input.id = id;
  input.step = 1;
  input.className = 'frame-field';
  input.title = label;
  input.setAttribute('aria-label', label);
  const commit = () => onChange(Math.round(Number(input.value)));
  input.addEventListener('change', commit);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') input.blur();
    if (e.key === 'Escape') {
      input.value = input.dataset.shown ?? '';
      input.blur();
    }
  });
  return input;
}

export class Timeline {
  constructor(app, root) {
    this.app = app;
    this.playing = false;
    this.keys = [];
    root.innerHTML = '';
    this.autoKey = button('auto-key', 'Auto Key', 'Auto Key (N): moves, rotations and scales set keys at the current frame', () => this.toggleAutoKey());
    const start = button('go-start', '|◀', 'Go to start (Home)', () => this.go(this.scene.start));
    const prevKey = button('prev-key', '◀◆', 'Previous key (Alt+,)', () => this.stepKey(-1));
    const prev = button('prev-frame', '◀', 'Previous frame (,)', () => this.step(-1));
    this.play = button('play', 'Play', 'Play the animation (/)', () => this.toggle());
    const next = button('next-frame', '▶', 'Next frame (.)', () => this.step(1));
    const nextKey = button('next-key', '◆▶', 'Next key (Alt+.)', () => this.stepKey(1));
    const end = button('go-end', '▶|', 'Go to end (End)', () => this.go(this.scene.end));
    this.deleteKey = button('delete-key', 'Delete Key', 'Delete the selection’s keys at the current frame', () => this.deleteKeys());

    const track = document.createElement('div');
    track.className = 'time-track';
    this.slider = document.createElement('input');
    this.slider.type = 'range';
    this.slider.id = 'time-slider';
    this.slider.setAttribute('aria-label', 'Time');
    this.slider.title = 'Drag to scrub through the frames';
    this.slider.min = 0;
    this.slider.max = 100;
    this.slider.step = 1;
    this.slider.addEventListener('input', () => this.app.setFrame(Number(this.slider.value)));
    this.ticks = document.createElement('canvas');
    this.ticks.id = 'time-ticks';
    track.append(this.ticks, this.slider);
    new ResizeObserver(() => this.drawTicks()).observe(track);

    this.bind = button('bind-pose', 'Bind pose', 'Go to the bind pose, apart from the animation, where bones are picked', () => {
      const frame = this.app.scene?.bindFrame;
      if (frame !== null && frame !== undefined) this.app.setFrame(frame);
    });
    this.bind.hidden = true;
    this.frameField = numberField('frame-field', 'Current frame', (f) => this.go(f));
    this.label = document.createElement('span');
    this.label.id = 'frame-number';
    this.startField = numberField('range-start', 'Start of the animation range', (f) => this.setRange(f, this.scene.end));
    this.endField = numberField('range-end', 'End of the animation range', (f) => this.setRange(this.scene.start, f));
    const range = document.createElement('span');
    range.className = 'range-fields';
    range.append(this.startField, '–', this.endField);
    root.append(this.autoKey, start, prevKey, prev, this.play, next, nextKey, end, track, this.bind, this.frameField, this.label, range, this.deleteKey);

    addShortcut(app, 'Home', () => this.go(this.scene.start));
    addShortcut(app, 'End', () => this.go(this.scene.end));
    addShortcut(app, ',', () => this.step(-1));
    addShortcut(app, '.', () => this.step(1));
    addShortcut(app, 'Alt+,', () => this.stepKey(-1));
    addShortcut(app, 'Alt+.', () => this.stepKey(1));
    addShortcut(app, '/', () => this.toggle());
    addShortcut(app, 'N', () => this.toggleAutoKey());
  }

  get scene() {
    return this.app.scene;
  }

  show(scene) {
    this.slider.min = scene.start;
    this.slider.max = scene.end;
    const atBind = scene.bindFrame !== null && scene.bindFrame !== undefined && scene.frame === scene.bindFrame;
    this.bind.hidden = scene.bindFrame === null || scene.bindFrame === undefined;
    this.bind.setAttribute('aria-pressed', String(atBind));
    if (!atBind && (document.activeElement !== this.slider || this.playing)) this.slider.value = scene.frame;
    this.label.textContent = atBind ? `Bind pose / ${scene.end}` : `${scene.frame} / ${scene.end}`;
    for (const [field, value] of [
      [this.frameField, scene.frame],
      [this.startField, scene.start],
      [this.endField, scene.end],
    ]) {
      field.dataset.shown = String(value);
      if (document.activeElement !== field) field.value = String(value);
    }
    this.autoKey.classList.toggle('pressed', !!scene.autoKey);
    this.autoKey.setAttribute('aria-pressed', String(!!scene.autoKey));
    document.getElementById('viewport')?.classList.toggle('auto-key', !!scene.autoKey);
    const keys = scene.keys ?? [];
    if (JSON.stringify(keys) !== JSON.stringify(this.keys) || this.range !== `${scene.start}:${scene.end}:${scene.frame}`) {
      this.keys = keys;
      this.range = `${scene.start}:${scene.end}:${scene.frame}`;
      this.drawTicks();
    }
  }

  // Ticks every frame when there is room (longer every 5 and 10), key markers for the
  // selection, and the current frame.
  drawTicks() {
    const s = this.scene;
    const c = this.ticks;
    const w = c.clientWidth;
    const h = c.clientHeight;
    if (!s || !w || !h) return;
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
    const g = c.getContext('2d');
    g.clearRect(0, 0, w, h);
    const span = Math.max(1, s.end - s.start);
    // The slider's thumb centre runs from about 8 px in to 8 px before the end.
    const x = (f) => 8 + ((f - s.start) / span) * (w - 16);
    const every = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000].find((n) => (w - 16) / (span / n) >= 6) ?? 1000;
    g.strokeStyle = '#8a9099';
    g.beginPath();
    for (let f = Math.ceil(s.start / every) * every; f <= s.end; f += every) {
      const major = f % (every * 10) === 0;
      g.moveTo(Math.round(x(f)) + 0.5, h);
      g.lineTo(Math.round(x(f)) + 0.5, h - (major ? 8 : 4));
    }
    g.stroke();
    g.fillStyle = '#e8c04a';
    for (const f of this.keys) {
      if (f < s.start || f > s.end) continue;
      g.fillRect(Math.round(x(f)) - 2, 0, 4, h - 2);
    }
    c.dataset.keys = this.keys.filter((f) => f >= s.start && f <= s.end).join(',');
  }

  go(frame) {
    const s = this.scene;
    if (!Number.isFinite(frame)) return;
    return this.app.setFrame(Math.min(s.end, Math.max(s.start, frame)));
  }

  step(d) {
    const s = this.scene;
    const f = s.frame < s.start ? (d > 0 ? s.start : s.end) : s.frame + d;
    return this.go(f > s.end ? s.start : f < s.start ? s.end : f);
  }

  stepKey(d) {
    const s = this.scene;
    const keys = this.keys.filter((f) => f >= s.start && f <= s.end);
    const f = d > 0 ? keys.find((k) => k > s.frame) : [...keys].reverse().find((k) => k < s.frame);
    if (f === undefined) return this.app.status(d > 0 ? 'No key after this frame' : 'No key before this frame');
    return this.go(f);
  }

  setRange(start, end) {
    if (!Number.isFinite(start) || !Number.isFinite(end)) return;
    if (start > end) {
      this.show(this.scene);
      return this.app.status('The range must start before it ends');
    }
    return this.app.act(() => toolsApi.range(start, end), { geometry: true });
  }

  toggleAutoKey() {
    return this.app.act(() => toolsApi.autoKey(!this.scene.autoKey), { geometry: false });
  }

  async deleteKeys() {
    const nodes = this.scene.nodes.filter((n) => n.selected).map((n) => n.id);
    if (!nodes.length) return this.app.status('Select the objects whose keys to delete');
    const before = this.scene.history?.undo.length;
    const scene = await this.app.act(() => toolsApi.deleteKeys(nodes));
    if (scene) this.app.status(scene.history?.undo.length === before ? `No keys at frame ${scene.frame}` : `Deleted the keys at frame ${scene.frame}`);
  }

  async toggle() {
    if (this.playing) {
      this.playing = false;
      this.play.textContent = 'Play';
      return;
    }
    this.playing = true;
    this.play.textContent = 'Stop';
    const rate = this.app.scene?.frameRate ?? 30;
    while (this.playing) {
      const started = performance.now();
      const s = this.app.scene;
      // From the bind pose, as from the last frame, play starts over.
      const next = s.frame >= s.end || s.frame < s.start ? s.start : s.frame + 1;
      await this.app.setFrame(next);
      const wait = 1000 / rate - (performance.now() - started);
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
  }
}
