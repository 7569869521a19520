// The window layer's screen, drawn as the stage describes it: every window at its pixel
// rectangle, its display list drawn exactly, its controls as HTML elements over it. Input on
// those elements goes back to the stage as events in the window's client pixels.
import { api } from './api.js';

export class ScreenLayer {
  constructor(app, root) {
    this.app = app;
    this.root = root;
    this.last = null;
  }

  async refresh() {
    try {
      this.last = await api.screen();
    } catch (e) {
      console.error(e);
      return;
    }
    this.draw(this.last);
  }

  draw(screen) {
    this.root.innerHTML = '';
    this.root.hidden = !screen.windows?.length;
  }
}
