// Long work shows it is under way: once a request has taken longer than a moment, a bar in the
// status line names it and runs until the answer comes.
const DELAY_MS = 250;

export class Busy {
  constructor(parent) {
    this.root = document.createElement('div');
    this.root.id = 'busy';
    this.root.hidden = true;
    this.root.setAttribute('role', 'progressbar');
    this.text = document.createElement('span');
    const bar = document.createElement('span');
    bar.className = 'busy-bar';
    this.root.append(this.text, bar);
    parent.append(this.root);
    this.count = 0;
  }

  // Resolves as promise does; shows text while it is pending past the delay.
  async run(text, promise) {
    const timer = setTimeout(() => {
      this.count++;
      this.text.textContent = text;
      this.root.setAttribute('aria-label', text);
      this.root.hidden = false;
      this.shown = true;
    }, DELAY_MS);
    try {
      return await promise;
    } finally {
      clearTimeout(timer);
      if (this.shown) {
        this.shown = false;
        this.root.hidden = true;
      }
    }
  }
}
