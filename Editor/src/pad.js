// The notes on the page: one editor state per tab (each with its own undo history), the tab
// order, the active tab, and how a library from the native side is taken in without disturbing
// the user's typing.
import { Annotation, Compartment, EditorSelection, EditorState, Transaction } from '@codemirror/state';
import { EditorView, drawSelection, keymap, placeholder } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from '@codemirror/commands';
import { closeSearchPanel, openSearchPanel, search, searchKeymap } from '@codemirror/search';
import {
  collapseAll,
  foldExtension,
  foldOffer,
  foldSelection,
  foldTitle,
  foldsJSON,
  marksOf,
  selectedLines,
  setMarks,
} from './folds.js';
import { newNoteId, readLibrary, titleOf } from './library.js';
import { StoreTexts, changesBetween } from './rebase.js';
import { SORT_TITLE, sortOrder } from './sort.js';
import { taskLines } from './tasks.js';
import { phrases } from './phrases.js';

// Marks the transactions that carry a library's text into a tab, which the store already has.
const fromLibrary = Annotation.define();

// The note's own line ends, which a text from outside may change under the user's typing.
const lineEnds = new Compartment();

// A note written with CR LF line ends keeps them: the editor would otherwise hand back every
// line end as LF with the first keystroke, and the file would change in lines the user never
// touched. Mixed line ends are read as the editor reads them, as LF.
function lineSeparatorOf(text) {
  return text.includes('\r\n') && !/\r(?!\n)|(?<!\r)\n/.test(text) ? '\r\n' : null;
}

// The editor counts every line end as one position, whatever its characters.
function asEditorText(text) {
  return text.replace(/\r\n?/g, '\n');
}

function lineEndsOf(text) {
  const separator = lineSeparatorOf(text);
  return separator ? EditorState.lineSeparator.of(separator) : [];
}

export class Pad {
  // hooks: { changedTabs(), changedTitle(id), changedMode() } for the parts of the page that show
  // tabs; post sends a message to the native side (the self-test gives its own).
  constructor(parent, hooks, post) {
    this.hooks = hooks;
    this.post = post;
    this.tabs = new Map();
    this.order = [];
    this.activeID = '';
    this.shownID = '';
    this.real = false;
    this.closedLocally = new Set();
    this.extensions = this.makeExtensions();
    this.view = new EditorView({
      parent,
      state: EditorState.create({ extensions: this.extensions }),
      dispatchTransactions: (transactions, view) => this.dispatch(transactions, view),
    });
  }

  makeExtensions() {
    return [
      history(),
      drawSelection(),
      EditorView.lineWrapping,
      EditorState.allowMultipleSelections.of(false),
      EditorState.phrases.of(phrases),
      placeholder('写点什么…'),
      search({ top: true }),
      foldExtension(),
      taskLines,
      keymap.of([
        ...searchKeymap,
        ...historyKeymap,
        ...defaultKeymap,
        indentWithTab,
        { key: 'Escape', run: (view) => this.escape(view) },
        { key: 'Mod-PageDown', run: () => this.selectNeighbour(1) },
        { key: 'Mod-PageUp', run: () => this.selectNeighbour(-1) },
      ]),
      EditorView.domEventHandlers({
        contextmenu: (event, view) => this.editorMenu(event, view),
        compositionstart: () => this.post({ type: 'composing', value: true }),
        compositionend: () => this.post({ type: 'composing', value: false }),
      }),
    ];
  }

  makeState(text, folds) {
    const extensions = [this.extensions, lineEnds.of(lineEndsOf(text))];
    // The caret starts at the end, so that the first words typed follow what is there.
    const selection = EditorSelection.cursor(asEditorText(text).length);
    const state = EditorState.create({ doc: text, extensions, selection });
    return folds ? state.update({ effects: setMarks.of(folds), annotations: fromLibrary.of(true) }).state : state;
  }

  get active() {
    return this.tabs.get(this.activeID) ?? null;
  }

  title(id) {
    const tab = this.tabs.get(id);
    return tab ? titleOf(tab.state.doc.sliceString(0, 400)) : '';
  }

  hasFolds(id) {
    const tab = this.tabs.get(id);
    return tab ? marksOf(tab.state).length > 0 : false;
  }

  // The store hears of a change before the screen is redrawn: a keystroke's text is on its way
  // to the recovery file before the editor spends time on layout.
  dispatch(transactions, view) {
    const tab = this.tabs.get(this.shownID);
    const state = transactions[transactions.length - 1].state;
    const startState = transactions[0].startState;
    if (!tab || startState !== tab.state) {
      view.update(transactions);
      return;
    }
    tab.state = state;
    const docChanged = transactions.some((tr) => tr.docChanged);
    const external = transactions.some((tr) => tr.annotation(fromLibrary));
    // A text from the library is in the tab's store texts already (see takeIn).
    for (const tr of transactions) if (tr.docChanged && !tr.annotation(fromLibrary)) tab.texts.typed(tr.changes);
    if (!external && docChanged) {
      tab.generation += 1;
      this.postChanged(tab);
    } else if (!external && marksOf(startState) !== marksOf(state)) {
      this.postFolds(tab);
    }
    view.update(transactions);
    if (docChanged) this.hooks.changedTitle(tab.id);
    if (!state.selection.eq(startState.selection)) this.postCaret(tab);
  }

  // The native side keeps each tab's caret, so that a page that has to start again can put it back.
  postCaret(tab) {
    const { anchor, head } = tab.state.selection.main;
    this.post({ type: 'caret', id: tab.id, anchor, head });
  }

  postChanged(tab) {
    tab.texts.sent(tab.generation, tab.state.doc);
    this.post({
      type: 'changed',
      id: tab.id,
      text: tab.state.sliceDoc(),
      generation: tab.generation,
      folds: foldsJSON(tab.state),
    });
  }

  postFolds(tab) {
    this.post({ type: 'folds', id: tab.id, generation: tab.generation, folds: foldsJSON(tab.state) });
  }

  // Takes in a library. A tab the user has typed ahead of the library keeps everything; a tab
  // whose text did not change keeps everything; only a real outside edit replaces a text.
  load(input, reopen) {
    const library = readLibrary(input);
    // An empty library is the placeholder sent before the store has loaded; once a real one has
    // arrived, taking an empty one in would throw the user's tabs away.
    if (library.notes.length === 0) return;
    const authoritative = reopen === true || !this.real;
    this.real = true;
    if (reopen === true) this.closedLocally.clear();
    const incoming = this.incomingNotes(library);
    const next = this.tabsAfterLoad(library, incoming);
    this.order = this.orderAfterLoad(incoming.map((note) => note.id), next, authoritative);
    this.tabs = next;
    const keep = !authoritative && next.has(this.activeID);
    const active = keep ? this.activeID : next.has(library.activeID) ? library.activeID : (this.order[0] ?? '');
    if (active !== this.shownID || !next.has(this.shownID)) this.show(active);
    this.hooks.changedTabs();
    this.hooks.changedMode();
  }

  // Takes in the notes a sync pass changed, beside the tabs as they are: each note as load takes it
  // in, a note no longer shown closes its tab, and a new one opens last. The active tab stays
  // unless it closed; then the library's active note, else the first tab, is shown.
  loadChanged(input) {
    if (!this.real) return;
    const library = readLibrary(input);
    for (const note of library.notes) {
      const tab = this.tabs.get(note.id);
      if (!note.visible) {
        this.closedLocally.delete(note.id);
        if (!tab) continue;
        this.tabs.delete(note.id);
        this.order = this.order.filter((id) => id !== note.id);
        continue;
      }
      if (this.closedLocally.has(note.id)) continue;
      if (tab) {
        this.takeIn(tab, note);
      } else {
        this.tabs.set(note.id, this.createTab(note));
        this.order.push(note.id);
      }
    }
    if (!this.tabs.has(this.shownID)) {
      this.show(this.tabs.has(library.activeID) ? library.activeID : (this.order[0] ?? ''));
    }
    this.hooks.changedTabs();
    this.hooks.changedMode();
  }

  // The visible notes, without those closed here whose closing the library does not show yet.
  incomingNotes(library) {
    const visible = library.notes.filter((note) => note.visible);
    const shown = new Set(visible.map((note) => note.id));
    for (const id of this.closedLocally) {
      if (!shown.has(id)) this.closedLocally.delete(id);
    }
    return visible.filter((note) => !this.closedLocally.has(note.id));
  }

  tabsAfterLoad(library, incoming) {
    const next = new Map();
    for (const note of incoming) {
      const tab = this.tabs.get(note.id);
      next.set(note.id, tab ? this.takeIn(tab, note) : this.createTab(note));
    }
    // Tabs made on this page that no library has listed yet: their first change is on its way.
    const known = new Set(library.notes.map((note) => note.id));
    for (const [id, tab] of this.tabs) {
      if (!next.has(id) && !tab.seen && !known.has(id)) next.set(id, tab);
    }
    return next;
  }

  // The page's own order wins over a library's: only the page reorders, and a library may have
  // been taken before the page's last reorder reached the store.
  orderAfterLoad(libraryOrder, tabs, authoritative) {
    const pending = this.order.filter((id) => tabs.has(id) && !libraryOrder.includes(id));
    if (authoritative) return [...libraryOrder, ...pending];
    const order = this.order.filter((id) => tabs.has(id));
    const placed = new Set(order);
    libraryOrder.forEach((id, index) => {
      if (placed.has(id)) return;
      let at = 0;
      for (let before = index - 1; before >= 0; before -= 1) {
        const found = order.indexOf(libraryOrder[before]);
        if (found >= 0) {
          at = found + 1;
          break;
        }
      }
      order.splice(at, 0, id);
      placed.add(id);
    });
    return order;
  }

  createTab(note) {
    return this.makeTab(note.id, this.makeState(note.text, note.folds), note.generation, true);
  }

  // texts: what the store may yet build a text for this tab on (see rebase.js).
  makeTab(id, state, generation, seen) {
    return { id, state, generation, seen, scroll: null, texts: new StoreTexts(generation, state.doc) };
  }

  // A text the store holds is taken in as a change of the text it was made from, carried over
  // what was typed since; the result, when it holds keys the store has not had, goes back to it.
  takeIn(tab, note) {
    tab.seen = true;
    const text = asEditorText(note.text);
    const sameEnds = lineSeparatorOf(note.text) === (tab.state.facet(EditorState.lineSeparator) ?? null);
    const ends = sameEnds ? null : note.text;
    const rebased = tab.texts.takeIn(note.generation, text);
    if (rebased === null) {
      // Built on a text this page no longer knows: a store ahead of the page is taken as it is.
      if (tab.generation > note.generation) return tab;
      tab.generation = note.generation;
      const changes = changesBetween(tab.state.doc, text);
      if (!changes.empty || !sameEnds) this.editFromOutside(tab, changes, ends, note.folds ?? []);
      tab.texts.reset(tab.generation, tab.state.doc);
      return tab;
    }
    const { changes, typedSince } = rebased;
    if (changes.empty && sameEnds) return tab;
    // The store's folds belong to its text; over keys typed since, the tab's own folds move with
    // the change instead.
    this.editFromOutside(tab, changes, ends, typedSince ? null : (note.folds ?? []));
    if (typedSince) {
      tab.generation += 1;
      this.postChanged(tab);
    }
    return tab;
  }

  // An outside edit as one change that the user's own undo history steps over. `ends`, when
  // given, is a text whose line ends the tab takes on; `folds`, when given, replace the tab's.
  editFromOutside(tab, changes, ends, folds) {
    const effects = [];
    if (folds !== null) effects.push(setMarks.of(folds));
    if (ends !== null) effects.push(lineEnds.reconfigure(lineEndsOf(ends)));
    const outsideEdit = { changes, effects, annotations: [fromLibrary.of(true), Transaction.addToHistory.of(false)] };
    if (tab.id === this.shownID) {
      this.view.dispatch(outsideEdit);
      return;
    }
    const before = tab.state.selection;
    tab.state = tab.state.update(outsideEdit).state;
    if (!tab.state.selection.eq(before)) this.postCaret(tab);
    this.hooks.changedTitle(tab.id);
  }

  show(id) {
    const current = this.tabs.get(this.shownID);
    if (current && current.state === this.view.state) current.scroll = this.view.scrollSnapshot();
    const tab = this.tabs.get(id);
    this.activeID = tab ? id : '';
    this.shownID = this.activeID;
    if (!tab) return;
    this.view.setState(tab.state);
    const scroll = tab.scroll ?? EditorView.scrollIntoView(tab.state.selection.main.head, { y: 'nearest' });
    this.view.dispatch({ effects: scroll });
  }

  // The store holds these generations of these notes' texts ({ id: generation }); it builds no
  // text for them on an older one again.
  stored(generations) {
    if (generations === null || typeof generations !== 'object') return;
    for (const [id, generation] of Object.entries(generations)) {
      if (Number.isSafeInteger(generation)) this.tabs.get(id)?.texts.stored(generation);
    }
  }

  // Selecting from the native side: the store already knows.
  activate(id) {
    if (typeof id !== 'string' || !this.tabs.has(id) || id === this.activeID) return;
    this.show(id);
    this.hooks.changedTabs();
  }

  select(id) {
    if (!this.tabs.has(id) || id === this.activeID) return;
    this.show(id);
    this.post({ type: 'select', id });
    this.hooks.changedTabs();
  }

  // The next or previous tab, round the row; the keys browsers use for their tabs.
  selectNeighbour(step) {
    const index = this.order.indexOf(this.activeID);
    if (index < 0 || this.order.length < 2) return false;
    this.select(this.order[(index + step + this.order.length) % this.order.length]);
    return true;
  }

  // A new note with a fresh id; the store learns of it from its first change. Returns the id.
  newTab(text = '', folds = null) {
    if (!this.real) return '';
    const id = newNoteId();
    this.tabs.set(id, this.makeTab(id, this.makeState(text, folds), 0, false));
    this.order.push(id);
    this.postChanged(this.tabs.get(id));
    this.show(id);
    this.post({ type: 'select', id });
    this.hooks.changedTabs();
    this.hooks.changedMode();
    this.view.focus();
    return id;
  }

  // Closing the last tab leaves a fresh empty one, so that there is always paper to write on.
  close(id) {
    const index = this.order.indexOf(id);
    if (index < 0) return;
    this.post({ type: 'closeTab', id });
    this.closedLocally.add(id);
    this.order.splice(index, 1);
    const wasActive = id === this.activeID;
    if (wasActive) this.show(this.order[index] ?? this.order[index - 1] ?? '');
    this.tabs.delete(id);
    if (wasActive && this.activeID !== '') this.post({ type: 'select', id: this.activeID });
    if (this.order.length === 0) {
      this.newTab();
      return;
    }
    this.hooks.changedTabs();
  }

  reorder(ids) {
    if (ids.length !== this.order.length || !ids.every((id) => this.tabs.has(id))) return;
    if (ids.every((id, index) => id === this.order[index])) return;
    this.order = [...ids];
    this.post({ type: 'reorderTabs', ids: [...ids] });
    this.hooks.changedTabs();
  }

  foldAction(unmark) {
    if (!this.active) return;
    foldSelection(this.view, unmark === true);
  }

  allFolds(id, collapse) {
    const tab = this.tabs.get(id);
    if (!tab || typeof collapse !== 'boolean' || marksOf(tab.state).length === 0) return;
    if (id === this.shownID) {
      this.view.dispatch({ effects: collapseAll(collapse) });
      return;
    }
    const before = marksOf(tab.state);
    tab.state = tab.state.update({ effects: collapseAll(collapse) }).state;
    if (marksOf(tab.state) !== before) this.postFolds(tab);
  }

  // Sorting moves whole lines, so folds inside the sorted lines move with them; a fold whose
  // lines are pulled apart by the sort is dropped.
  sortSelection() {
    if (!this.active) return false;
    const { state } = this.view;
    const { first, last } = selectedLines(state);
    if (last.number <= first.number) return false;
    const lines = state.doc.sliceString(first.from, last.to).split('\n');
    const order = sortOrder(lines);
    if (order.every((old, index) => old === index)) return false;
    const sorted = order.map((i) => lines[i]);
    const length = sorted.join('\n').length;
    this.view.dispatch({
      changes: { from: first.from, to: last.to, insert: state.toText(sorted.join(state.lineBreak)) },
      selection: EditorSelection.range(first.from, first.from + length),
      effects: setMarks.of(this.marksAfterSort(state, first, last, order, lines)),
      userEvent: 'input.sort',
    });
    return true;
  }

  marksAfterSort(state, first, last, order, lines) {
    const place = new Array(order.length);
    order.forEach((old, index) => {
      place[old] = index;
    });
    const starts = [];
    let offset = first.from;
    for (const old of order) {
      starts.push(offset);
      offset += lines[old].length + 1;
    }
    const lineEnd = (index) => starts[index] + lines[order[index]].length;
    const marks = [];
    for (const mark of marksOf(state)) {
      if (mark.to < first.from || mark.from > last.to || (mark.from < first.from && mark.to >= last.to)) {
        marks.push(mark);
        continue;
      }
      if (mark.from < first.from || mark.to > last.to) continue;
      const head = state.doc.lineAt(mark.from).number - first.number;
      const tail = state.doc.lineAt(mark.to).number - first.number;
      const moved = Array.from({ length: tail - head + 1 }, (_, k) => place[head + k]);
      if (moved.every((index, k) => index === moved[0] + k)) {
        marks.push({ from: lineEnd(moved[0]), to: lineEnd(moved[moved.length - 1]), collapsed: mark.collapsed });
      }
    }
    return marks;
  }

  find(open) {
    if (!this.active) return;
    if (open === false) closeSearchPanel(this.view);
    else openSearchPanel(this.view);
  }

  undo() {
    if (this.active) undo(this.view);
  }

  redo() {
    if (this.active) redo(this.view);
  }

  focus() {
    if (this.active) this.view.focus();
  }

  // The page starts again after its process died: each tab's caret goes back where the native side
  // last heard it was, and what was typed meanwhile is typed at the active tab's caret, as the
  // user's own edit that the store hears of. Returns whether that text went into a tab.
  resume(carets, typed) {
    const known = carets !== null && typeof carets === 'object' ? carets : {};
    for (const [id, tab] of this.tabs) {
      const caret = Object.hasOwn(known, id) ? known[id] : null;
      if (!Array.isArray(caret) || caret.length !== 2) continue;
      const length = tab.state.doc.length;
      const [anchor, head] = caret.map((at) => (Number.isSafeInteger(at) ? Math.min(Math.max(at, 0), length) : length));
      const selection = EditorSelection.single(anchor, head);
      if (id === this.shownID) this.view.dispatch({ selection, scrollIntoView: true });
      else tab.state = tab.state.update({ selection }).state;
    }
    if (this.active) this.view.focus();
    if (typeof typed !== 'string' || typed === '') return true;
    if (!this.active) return false;
    const { state } = this.view;
    this.view.dispatch(state.replaceSelection(typed.replace(/\n/g, state.lineBreak)), {
      userEvent: 'input.type',
      scrollIntoView: true,
    });
    return true;
  }

  // A new text size moves every position, but the editor redraws its caret only for a change of
  // text or selection: the selection is set again to itself so that the caret follows at once.
  textResized() {
    this.view.requestMeasure();
    this.view.dispatch({ selection: this.view.state.selection });
  }

  escape(view) {
    if (view.composing) return false;
    this.post({ type: 'hide' });
    return true;
  }

  editorMenu(event, view) {
    event.preventDefault();
    const offer = foldOffer(view.state);
    const { first, last } = selectedLines(view.state);
    this.post({
      type: 'editorContextMenu',
      x: event.clientX,
      y: event.clientY,
      title: foldTitle(offer),
      enabled: offer.enabled,
      sortTitle: SORT_TITLE,
      sortEnabled: last.number > first.number,
      existing: offer.existing,
      hasSelection: !view.state.selection.main.empty,
    });
    return true;
  }
}
