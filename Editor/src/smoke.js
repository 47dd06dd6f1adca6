// The page's own checks for the self-test mode. The editing checks run on a second, hidden set of
// notes that posts into a recorder, so that the paper the user sees and the store stay untouched.
import { EditorSelection } from '@codemirror/state';
import { findNext, openSearchPanel, searchPanelOpen, SearchQuery, setSearchQuery } from '@codemirror/search';
import { foldSelection, foldsJSON, marksOf } from './folds.js';
import { Pad } from './pad.js';

const A = 'F0000000-0000-4000-8000-00000000000A';
const B = 'F0000000-0000-4000-8000-00000000000B';
const LIBRARY = {
  activeID: A,
  notes: [
    { id: A, text: '第一条\n- [x] 已完成\n- [ ] 未完成\n尾行', generation: 4, closed: false },
    { id: B, text: '第二条', generation: 0, closed: false },
  ],
};

function selectLines(view, first, last) {
  const { doc } = view.state;
  view.dispatch({ selection: EditorSelection.range(doc.line(first).from, doc.line(last).to) });
}

export async function runSmokeTest({ pad, settings, motion, faults }) {
  const results = {};
  const check = (name, run) => {
    try {
      results[name] = run() === true;
    } catch {
      results[name] = false;
    }
  };
  const box = document.createElement('div');
  box.className = 'smoke-sandbox';
  document.body.append(box);
  const posted = [];
  const quiet = { changedTabs() {}, changedTitle() {}, changedMode() {} };
  const sandbox = new Pad(box, quiet, (message) => posted.push(message));
  const lastPosted = (type) => posted.filter((m) => m.type === type).pop();
  try {
    check('pageShowsLibrary', () => pad.real && pad.active !== null && pad.view.state === pad.active.state);
    check('loadAndActivate', () => {
      sandbox.load(LIBRARY);
      sandbox.activate(B);
      return sandbox.activeID === B && sandbox.view.state.doc.toString() === '第二条' && posted.length === 0;
    });
    check('tabs', () => {
      const id = sandbox.newTab();
      const created = sandbox.order.length === 3 && sandbox.activeID === id && lastPosted('select')?.id === id;
      sandbox.close(id);
      return created && sandbox.order.length === 2 && lastPosted('closeTab')?.id === id && sandbox.activeID === B;
    });
    check('typingAndGeneration', () => {
      sandbox.activate(A);
      const end = sandbox.view.state.doc.length;
      sandbox.view.dispatch({ changes: { from: end, insert: '。' }, userEvent: 'input.type' });
      const changed = lastPosted('changed');
      return changed.id === A && changed.generation === 5 && changed.text.endsWith('尾行。');
    });
    check('loadKeepsTyping', () => {
      sandbox.load(LIBRARY);
      return sandbox.view.state.doc.toString().endsWith('尾行。') && sandbox.tabs.get(A).generation === 5;
    });
    check('foldRoundTrip', () => {
      selectLines(sandbox.view, 1, 3);
      foldSelection(sandbox.view);
      const folds = foldsJSON(sandbox.view.state);
      const reported = lastPosted('folds');
      const text = sandbox.view.state.doc.toString();
      sandbox.load({ activeID: A, notes: [{ ...LIBRARY.notes[0], text: `${text}!`, generation: 6, folds }, LIBRARY.notes[1]] });
      const restored = marksOf(sandbox.view.state);
      return folds.length === 1 && folds[0].collapsed && reported?.generation === 5 &&
        restored.length === 1 && restored[0].from === folds[0].from && restored[0].to === folds[0].to;
    });
    check('find', () => {
      openSearchPanel(sandbox.view);
      sandbox.view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '未完成' })) });
      findNext(sandbox.view);
      const { from, to } = sandbox.view.state.selection.main;
      return searchPanelOpen(sandbox.view.state) && sandbox.view.state.sliceDoc(from, to) === '未完成';
    });
    check('undoAndRedo', () => {
      sandbox.activate(B);
      sandbox.view.dispatch({ changes: { from: 3, insert: '！' }, userEvent: 'input.type' });
      sandbox.undo();
      const undone = sandbox.view.state.doc.toString() === '第二条';
      sandbox.redo();
      return undone && sandbox.view.state.doc.toString() === '第二条！' && lastPosted('changed').generation === 3;
    });
    check('sortSelection', () => {
      sandbox.activate(A);
      selectLines(sandbox.view, 2, 3);
      sandbox.sortSelection();
      return sandbox.view.state.doc.line(2).text === '- [ ] 未完成';
    });
    check('settingsControls', () => settings.selfTest());
    check('surfaceAnimation', () => {
      const animation = motion.animate(true, false, 240);
      const first = document.getElementById('surface').getAnimations()[0];
      const timed = first === animation && animation.effect.getTiming().duration === 240;
      animation.finish();
      const open = getComputedStyle(document.getElementById('surface')).opacity === '1';
      motion.rest();
      return timed && open;
    });
    results.noPageErrors = faults.length === 0;
  } finally {
    sandbox.view.destroy();
    box.remove();
  }
  return results;
}
