// The page's own menu behind the "more" button. Its buttons never take the focus, so that the
// text keeps its selection for copy and the other commands.
export class PageMenu {
  // items: [{ label, run, enabled?(), checked? } | 'separator'], or a function that gives them at
  // each opening.
  constructor(button, panel, items) {
    this.button = button;
    this.panel = panel;
    this.items = items;
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => (this.panel.hidden ? this.open() : this.close()));
    panel.addEventListener('mousedown', (event) => event.preventDefault());
    document.addEventListener('pointerdown', (event) => {
      if (!this.panel.hidden && !panel.contains(event.target) && !button.contains(event.target)) this.close();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !this.panel.hidden) {
        event.stopPropagation();
        event.preventDefault();
        this.close();
      }
    }, true);
  }

  open() {
    const items = typeof this.items === 'function' ? this.items() : this.items;
    this.panel.replaceChildren(...items.map((item) => this.entry(item)));
    this.panel.hidden = false;
    this.button.setAttribute('aria-expanded', 'true');
  }

  close() {
    this.panel.hidden = true;
    this.button.setAttribute('aria-expanded', 'false');
  }

  entry(item) {
    if (item === 'separator') {
      const line = document.createElement('div');
      line.className = 'menu-separator';
      line.setAttribute('role', 'separator');
      return line;
    }
    const entry = document.createElement('button');
    entry.type = 'button';
    entry.className = 'menu-item';
    entry.setAttribute('role', 'menuitem');
    entry.textContent = item.label;
    entry.disabled = item.enabled ? !item.enabled() : false;
    if (item.checked) entry.classList.add('checked');
    entry.addEventListener('click', () => {
      this.close();
      item.run();
    });
    return entry;
  }
}
