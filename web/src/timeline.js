// The time slider over the scene's animation range: the current frame, its number, and Play,
// which steps through the frames at the scene's frame rate (or as fast as the stage answers,
// when that is slower). A scene with a bind pose has a Bind pose button beside it, a time apart
// from the animation where bones can be picked and their rest pose reset.

export class Timeline {
  constructor(app, root) {
    this.app = app;
    this.playing = false;
    root.innerHTML = '';
    this.play = document.createElement('button');
    this.play.id = 'play';
    this.play.textContent = 'Play';
    this.play.addEventListener('click', () => this.toggle());
    this.slider = document.createElement('input');
    this.slider.type = 'range';
    this.slider.id = 'time-slider';
    this.slider.setAttribute('aria-label', 'Time');
    this.slider.min = 0;
    this.slider.max = 100;
    this.slider.step = 1;
    this.slider.addEventListener('input', () => this.app.setFrame(Number(this.slider.value)));
    this.bind = document.createElement('button');
    this.bind.id = 'bind-pose';
    this.bind.textContent = 'Bind pose';
    this.bind.hidden = true;
    this.bind.addEventListener('click', () => {
      const frame = this.app.scene?.bindFrame;
      if (frame !== null && frame !== undefined) this.app.setFrame(frame);
    });
    this.label = document.createElement('span');
    this.label.id = 'frame-number';
    root.append(this.play, this.slider, this.bind, this.label);
  }

  show(scene) {
    this.slider.min = scene.start;
    this.slider.max = scene.end;
    const atBind = scene.bindFrame !== null && scene.bindFrame !== undefined && scene.frame === scene.bindFrame;
    this.bind.hidden = scene.bindFrame === null || scene.bindFrame === undefined;
    this.bind.setAttribute('aria-pressed', String(atBind));
    if (!atBind && (document.activeElement !== this.slider || this.playing)) this.slider.value = scene.frame;
    this.label.textContent = atBind ? `Bind pose / ${scene.end}` : `${scene.frame} / ${scene.end}`;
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
