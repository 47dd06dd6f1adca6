// The row of tabs: selecting, closing, dragging into a new order and asking for a tab's menu.
const DRAG_START = 5;

export class TabBar {
  // actions: { select(id), close(id), reorder(ids), menu(id, x, y), create() }
  constructor(root, actions) {
    this.root = root;
    this.actions = actions;
    this.list = root.querySelector('.tab-list');
    this.drag = null;
    this.list.addEventListener('pointerdown', (event) => this.pointerDown(event));
    this.list.addEventListener('pointermove', (event) => this.pointerMove(event));
    this.list.addEventListener('pointerup', (event) => this.pointerUp(event));
    this.list.addEventListener('pointercancel', () => this.cancelDrag());
    this.list.addEventListener('auxclick', (event) => this.auxClick(event));
    this.list.addEventListener('contextmenu', (event) => this.contextMenu(event));
    this.list.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    root.querySelector('.tab-new').addEventListener('click', () => actions.create());
  }

  render(order, titleOf, activeID) {
    const items = order.map((id) => this.item(id, titleOf(id), id === activeID));
    this.list.replaceChildren(...items);
    this.list.querySelector('.tab.active')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  item(id, title, active) {
    const tab = document.createElement('div');
    tab.className = active ? 'tab active' : 'tab';
    tab.dataset.id = id;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(active));
    tab.title = title;
    const label = document.createElement('span');
    label.className = 'tab-title';
    label.textContent = title;
    const close = document.createElement('button');
    close.className = 'tab-close';
    close.type = 'button';
    close.title = '关闭标签';
    close.setAttribute('aria-label', '关闭标签');
    close.textContent = '×';
    tab.append(label, close);
    return tab;
  }

  setTitle(id, title) {
    const tab = this.find(id);
    if (!tab) return;
    tab.title = title;
    tab.querySelector('.tab-title').textContent = title;
  }

  find(id) {
    return [...this.list.children].find((tab) => tab.dataset.id === id) ?? null;
  }

  ids() {
    return [...this.list.children].map((tab) => tab.dataset.id);
  }

  pointerDown(event) {
    const tab = event.target.closest('.tab');
    if (!tab || event.button !== 0) return;
    event.preventDefault();
    if (event.target.closest('.tab-close')) {
      this.actions.close(tab.dataset.id);
      return;
    }
    this.actions.select(tab.dataset.id);
    this.drag = { id: tab.dataset.id, x: event.clientX, moving: false, before: this.ids() };
    this.list.setPointerCapture(event.pointerId);
  }

  pointerMove(event) {
    if (!this.drag) return;
    if (!this.drag.moving && Math.abs(event.clientX - this.drag.x) < DRAG_START) return;
    const tab = this.find(this.drag.id);
    if (!tab) return;
    this.drag.moving = true;
    tab.classList.add('dragging');
    const others = [...this.list.children].filter((other) => other !== tab);
    const after = others.find((other) => {
      const box = other.getBoundingClientRect();
      return event.clientX < box.left + box.width / 2;
    });
    if (after) this.list.insertBefore(tab, after);
    else this.list.append(tab);
  }

  pointerUp() {
    const drag = this.drag;
    this.drag = null;
    if (!drag?.moving) return;
    this.find(drag.id)?.classList.remove('dragging');
    const ids = this.ids();
    if (ids.some((id, index) => id !== drag.before[index])) this.actions.reorder(ids);
  }

  cancelDrag() {
    if (!this.drag) return;
    const before = this.drag.before;
    this.drag = null;
    const tabs = new Map([...this.list.children].map((tab) => [tab.dataset.id, tab]));
    this.list.replaceChildren(...before.map((id) => tabs.get(id)).filter(Boolean));
    this.list.querySelector('.dragging')?.classList.remove('dragging');
  }

  auxClick(event) {
    const tab = event.target.closest('.tab');
    if (tab && event.button === 1) {
      event.preventDefault();
      this.actions.close(tab.dataset.id);
    }
  }

  contextMenu(event) {
    const tab = event.target.closest('.tab');
    event.preventDefault();
    if (tab) this.actions.menu(tab.dataset.id, event.clientX, event.clientY);
  }

  wheel(event) {
    if (event.deltaY === 0 || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
    event.preventDefault();
    this.list.scrollLeft += event.deltaY;
  }
}
