// The undo history: every step by name, oldest first, under the state the scene opened in; the
// steps undone are listed after the current one, dimmed. A click goes to that step: the stage
// undoes or redoes as many steps as lie between.
import { toolsApi } from './tools_api.js';

export class HistoryPanel {
  constructor(app, parent) {
    this.app = app;
    this.root = document.createElement('div');
    this.root.id = 'history-panel';
    this.root.className = 'floating-panel';
    this.root.hidden = true;
    this.root.setAttribute('aria-label', 'Undo history');
    const head = document.createElement('div');
    head.className = 'floating-title';
    head.textContent = 'Undo History';
    const close = document.createElement('button');
    close.className = 'floating-close';
    close.textContent = '×';
    close.title = 'Close the undo history';
    close.setAttribute('aria-label', 'Close');
    close.addEventListener('click', () => this.toggle(false));
    head.append(close);
    this.list = document.createElement('ol');
    this.list.className = 'history-list';
    this.root.append(head, this.list);
    parent.append(this.root);
  }

  toggle(on = this.root.hidden) {
    this.root.hidden = !on;
    if (on) this.show(this.app.scene);
  }

  show(scene) {
    if (this.root.hidden || !scene?.history) return;
    const { undo, redo } = scene.history;
    const key = JSON.stringify([undo, redo]);
    if (key === this.shown) return;
    this.shown = key;
    this.list.innerHTML = '';
    const names = ['Open', ...undo, ...redo];
    names.forEach((name, i) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.className = 'history-step';
      b.textContent = name;
      b.dataset.step = String(i);
      b.title = i === 0 ? 'Go back to the scene as it was opened' : i <= undo.length ? `Go back to just after ${name}` : `Redo up to ${name}`;
      if (i === undo.length) b.classList.add('current');
      if (i > undo.length) b.classList.add('undone');
      b.addEventListener('click', () => this.goTo(i));
      li.append(b);
      this.list.append(li);
    });
  }

  goTo(step) {
    const here = this.app.scene.history.undo.length;
    if (step === here) return;
    const move = step < here ? { undo: here - step } : { redo: step - here };
    return this.app.act(() => toolsApi.history(move));
  }
}
