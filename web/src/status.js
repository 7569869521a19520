// The status bar: one line saying what just happened, what went wrong, or what the current
// mode expects next. A newer message always replaces the older one, so it never goes stale.
export class StatusBar {
  constructor(root) {
    this.root = root;
  }

  show(text) {
    this.root.textContent = text;
    this.root.classList.remove('failed');
  }

  // A failure, in the plain words of the message box that tells it.
  failed(text) {
    this.root.textContent = text;
    this.root.classList.add('failed');
  }

  get text() {
    return this.root.textContent;
  }
}
