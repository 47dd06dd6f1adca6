// Entry of the editor page: builds the paper, installs window.zenMirl, then says ready.
import { post } from './bridge.js';
import { Guide } from './guide.js';
import { PageMenu } from './menu.js';
import { Motion } from './motion.js';
import { Pad } from './pad.js';
import { FOLD_PREVIEW } from './preview.js';
import { Settings } from './settings.js';
import { runSmokeTest } from './smoke.js';
import { Status } from './status.js';
import { TabBar } from './tabbar.js';

const FONT_MIN = 10;
const FONT_MAX = 36;

// Native calls must never throw into the caller, whatever arguments they bring; what went wrong
// is kept for the page's self-test.
const faults = [];
function guarded(fn) {
  return (...args) => {
    try {
      const result = fn(...args);
      if (result instanceof Promise) {
        return result.catch((error) => {
          faults.push(String(error));
          return {};
        });
      }
      return result;
    } catch (error) {
      faults.push(String(error));
      return undefined;
    }
  };
}

function setFontSize(size) {
  if (typeof size !== 'number' || !Number.isFinite(size)) return;
  const clamped = Math.min(FONT_MAX, Math.max(FONT_MIN, Math.round(size)));
  document.documentElement.style.setProperty('--text-size', `${clamped}px`);
  pad.textResized();
}

const surface = document.getElementById('surface');
const status = new Status(surface);
// The tab row's actions reach the notes only when the user acts, long after both exist.
const tabBar = new TabBar(document.getElementById('tabs'), {
  select: (id) => pad.select(id),
  close: (id) => pad.close(id),
  reorder: (ids) => pad.reorder(ids),
  menu: (id, x, y) => post({ type: 'tabContextMenu', id, x, y, hasFolds: pad.hasFolds(id) }),
  create: () => pad.newTab(),
});
const pad = new Pad(document.getElementById('editor'), {
  changedTabs: () => tabBar.render(pad.order, (id) => pad.title(id), pad.activeID),
  changedTitle: (id) => tabBar.setTitle(id, pad.title(id)),
  changedMode: () => {
    if (surface.dataset.mode === 'unreadable') return;
    surface.dataset.mode = !pad.real ? 'loading' : pad.order.length === 0 ? 'empty' : 'editing';
  },
}, post);
const motion = new Motion(surface, document.getElementById('drag-handle'));
const settings = new Settings(surface, post);
const guide = new Guide(surface, pad, post);
settings.onRestartGuide = () => guide.restart();
status.onPin = () => guide.pinned();
guide.isPinned = () => status.pinned;
document.getElementById('settings-button').addEventListener('click', () => settings.toggle());
surface.querySelector('.empty-new').addEventListener('click', () => pad.newTab());
document.getElementById('unreadable-reveal').addEventListener('click', () => post({ type: 'revealRecovery' }));
document.getElementById('unreadable-quit').addEventListener('click', () => post({ type: 'quit' }));

// The library could not be read: instead of waiting for it, the paper says where the file is and
// what the user can do. Nothing can be typed, since nothing typed could be stored.
function libraryUnreadable(path) {
  if (typeof path !== 'string') return;
  surface.querySelector('.unreadable-path').textContent = path;
  surface.dataset.mode = 'unreadable';
}

const withActive = (run) => () => {
  if (pad.active) run(pad.active.id);
};
new PageMenu(document.getElementById('menu-button'), document.getElementById('menu'), [
  { label: '新建标签', run: () => pad.newTab(), enabled: () => pad.real },
  { label: '恢复最近关闭的标签', run: () => post({ type: 'reopenTab' }), enabled: () => pad.real },
  'separator',
  { label: '查找和替换', run: () => pad.find(true), enabled: () => !!pad.active },
  { label: '复制', run: () => post({ type: 'copy' }), enabled: () => !!pad.active },
  { label: '粘贴', run: () => post({ type: 'paste' }), enabled: () => !!pad.active },
  'separator',
  { label: '在文件管理器中显示', run: withActive((id) => post({ type: 'revealDocument', id })), enabled: () => !!pad.active },
  { label: '移到回收站…', run: withActive((id) => post({ type: 'trashDocument', id })), enabled: () => !!pad.active },
  { label: '选择同步文件夹…', run: () => post({ type: 'chooseFolder' }) },
  { label: '回到顶部位置', run: () => post({ type: 'restorePosition' }) },
]);

// Escape hides the paper wherever the focus is, unless something on the page took it first
// (the find panel, a menu, the settings) or an input method is composing.
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !event.defaultPrevented && !event.isComposing) post({ type: 'hide' });
});

// The tab keys of browsers and editors, wherever the focus is on the paper: Ctrl+Tab and
// Ctrl+Shift+Tab step round the row, Ctrl+Shift+T brings back the tab closed last.
document.addEventListener('keydown', (event) => {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.isComposing || !pad.real) return;
  if (event.key === 'Tab') pad.selectNeighbour(event.shiftKey ? -1 : 1);
  else if (event.shiftKey && event.code === 'KeyT') post({ type: 'reopenTab' });
  else return;
  event.preventDefault();
  event.stopPropagation();
}, true);

// The browser's own menu offers nothing that belongs on the paper; text fields keep theirs.
document.addEventListener('contextmenu', (event) => {
  if (!event.target.closest('input, textarea')) event.preventDefault();
});

window.zenMirl = Object.freeze({
    load : guarded((library, reopen) => pad.load(library, reopen)),
    loadChanged : guarded((changes) => pad.loadChanged(changes)),
    activate : guarded((id) => pad.activate(id)),
    saved : guarded((saved, generations) => {
        status.setSaved(saved);
        if (saved === true) pad.stored(generations);
    }),
    notice : guarded((text) => status.setNotice(text)),
    libraryUnreadable : guarded(libraryUnreadable),
    setPinned : guarded((pinned) => {
        status.setPinned(pinned);
        guide.render();
    }),
    setDragHover : guarded((hover) => motion.setDragHover(hover)),
    statusIcon : guarded((shown, trayPresent) => settings.statusIcon(shown, trayPresent)),
    launchAtLogin : guarded((enabled) => settings.launchAtLogin(enabled)),
    monitoring : guarded((granted) => settings.monitoring(granted)),
    triggers : guarded((support) => settings.triggers(support)),
    focus : guarded(() => pad.focus()),
    resume : guarded((carets, typed) => pad.resume(carets, typed)),
    prepareNativeAnimation : guarded(() => motion.rest()),
    animate : guarded((show, reduce, ms) => { motion.animate(show, reduce, ms); }),
    guideShown : guarded((reason) => guide.shown(reason)),
    guideHidden : guarded(() => guide.hidden()),
    configureGuide : guarded((state, fresh) => guide.configure(state, fresh)),
    shortcuts : guarded((groups) => settings.shortcuts(groups)),
    updateSettings : guarded((version, automatic, packageManager) =>
                                 settings.updateSettings(version, automatic, packageManager)),
    animationSettings :
        guarded((disabled, showMs, hideMs) => settings.animationSettings(disabled, showMs, hideMs)),
    setFontSize : guarded(setFontSize),
    newTab : guarded(() => pad.newTab()),
    sortSelection : guarded(() => pad.sortSelection()),
    foldAction : guarded((unmark) => pad.foldAction(unmark)),
    allFolds : guarded((id, collapse) => pad.allFolds(id, collapse)),
    find : guarded((open) => pad.find(open)),
    undo : guarded(() => pad.undo()),
    redo : guarded(() => pad.redo()),
    runSmokeTest : guarded(async () => runSmokeTest({pad, settings, motion, faults})),
    previewFolds : guarded(() => { pad.newTab(FOLD_PREVIEW.text, FOLD_PREVIEW.folds); }),
});

surface.dataset.mode = 'loading';
post({ type: 'ready' });
