// The row of tabs: selecting, closing, dragging into a new order and asking for a tab's menu.
// A row longer than the paper fades at the side where more tabs wait and offers the list of all tabs.
import { PageMenu } from './menu.js';

const DRAG_START = 5;
// The width of the fade at an end of a long row (style.css); a tab brought into view clears it.
const FADE = 32;

export class TabBar {
  // actions: { select(id), close(id), reorder(ids), menu(id, x, y), create() }
  constructor(root, actions) {
    this.root = root;
    this.actions = actions;
    this.list = root.querySelector('.tab-list');
    this.drag = null;
    this.items = new Map();
    this.key = null;
    this.activeID = null;
    this.list.addEventListener('pointerdown', (event) => this.pointerDown(event));
    this.list.addEventListener('pointermove', (event) => this.pointerMove(event));
    this.list.addEventListener('pointerup', (event) => this.pointerUp(event));
    this.list.addEventListener('pointercancel', () => this.cancelDrag());
    this.list.addEventListener('auxclick', (event) => this.auxClick(event));
    this.list.addEventListener('contextmenu', (event) => this.contextMenu(event));
    this.list.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    this.list.addEventListener('scroll', () => this.markOverflow(), { passive: true });
    window.addEventListener('resize', () => this.markOverflow());
    root.querySelector('.tab-new').addEventListener('click', () => actions.create());
    this.more = root.querySelector('.tab-more');
    this.moreMenu = new PageMenu(this.more, root.querySelector('.tab-menu'), () => this.allTabs());
    // The row gets its width only once the paper is laid out (a page loaded behind a hidden panel
    // has none), so the active tab is brought into view again whenever the width changes.
    new ResizeObserver(() => {
      this.revealActive();
      this.markOverflow();
    }).observe(this.list);
  }

  markOverflow() {
    const { scrollLeft, scrollWidth, clientWidth } = this.list;
    const overflowing = scrollWidth > clientWidth + 1;
    this.list.classList.toggle('more-left', scrollLeft > 1);
    this.list.classList.toggle('more-right', scrollLeft + clientWidth < scrollWidth - 1);
    this.more.hidden = !overflowing;
    if (!overflowing) this.moreMenu.close();
    this.more.querySelector('.tab-more-count').textContent = String(this.items.size);
    this.more.title = `共 ${this.items.size} 个标签，点此列出全部`;
  }

  allTabs() {
    return [...this.items].map(([id, tab]) => ({
      label: tab.title,
      checked: id === this.activeID,
      run: () => this.actions.select(id),
    }));
  }

  // Keeps the elements of tabs that stay, so that the reload a sync pass sends every two seconds
  // costs nothing when the tabs did not change.
  render(order, titleOf, activeID) {
    const key = order.join('\n');
    const rebuilt = key !== this.key;
    if (rebuilt) {
      const items = new Map();
      for (const id of order) items.set(id, this.items.get(id) ?? this.item(id, titleOf(id)));
      this.items = items;
      this.key = key;
      this.list.replaceChildren(...items.values());
    }
    if (!rebuilt && activeID === this.activeID) return;
    for (const [id, tab] of this.items) {
      tab.classList.toggle('active', id === activeID);
      tab.setAttribute('aria-selected', String(id === activeID));
    }
    const moved = activeID !== this.activeID;
    this.activeID = activeID;
    // The "more" button takes its room from the row once the tabs overflow, so it is shown or
    // hidden before the active tab is brought into view, and the fades are set after the scroll.
    this.markOverflow();
    if (moved) {
      this.revealActive();
      this.markOverflow();
    }
  }

  revealActive() {
    const tab = this.items.get(this.activeID);
    if (!tab) return;
    const list = this.list.getBoundingClientRect();
    if (list.width === 0) return;
    const box = tab.getBoundingClientRect();
    if (box.left < list.left + FADE) this.list.scrollLeft -= list.left + FADE - box.left;
    else if (box.right > list.right - FADE) this.list.scrollLeft += box.right - (list.right - FADE);
  }

  item(id, title) {
    const tab = document.createElement('div');
    tab.className = 'tab';
    tab.dataset.id = id;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', 'false');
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
    if (!tab || tab.title === title) return;
    tab.title = title;
    tab.querySelector('.tab-title').textContent = title;
  }

  find(id) {
    return this.items?.get(id) ?? null;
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
