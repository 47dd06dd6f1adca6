// User fold marks: ranges of whole lines that the user marked and can collapse or expand.
// A mark runs from the end of its first line (the header, which stays visible) to the end of
// its last line, in the editor's own units (UTF-16 offsets), which is also the form the store
// keeps and hands back: { from, to, collapsed }.
import { StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  GutterMarker,
  ViewPlugin,
  WidgetType,
  gutter,
} from '@codemirror/view';

export const setMarks = StateEffect.define();
const addMark = StateEffect.define();
const removeMark = StateEffect.define();
const setCollapsed = StateEffect.define();

// Snaps a mapped or stored range to line ends; null when it no longer spans two lines.
function normalise(doc, from, to) {
  if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) return null;
  if (from < 0 || to > doc.length || from >= to) return null;
  const head = doc.lineAt(from);
  const last = doc.lineAt(to);
  if (last.number <= head.number) return null;
  return { from: head.to, to: last.to };
}

function sameRange(a, b) {
  return a.from === b.from && a.to === b.to;
}

function partlyOverlaps(a, b) {
  return (a.from < b.from && b.from < a.to && a.to < b.to) || (b.from < a.from && a.from < b.to && b.to < a.to);
}

function insert(marks, mark) {
  if (marks.some((m) => sameRange(m, mark) || partlyOverlaps(m, mark))) return marks;
  return [...marks, mark].sort((a, b) => a.from - b.from || b.to - a.to);
}

// Reads folds that came from outside (the library), dropping what does not fit this text.
export function readMarks(doc, folds) {
  if (!Array.isArray(folds)) return [];
  let marks = [];
  for (const fold of folds) {
    if (fold === null || typeof fold !== 'object') continue;
    const range = normalise(doc, fold.from, fold.to);
    if (range) marks = insert(marks, { ...range, collapsed: fold.collapsed === true });
  }
  return marks;
}

function mapMarks(marks, tr) {
  if (marks.length === 0) return marks;
  let mapped = [];
  for (const mark of marks) {
    const range = normalise(
      tr.state.doc,
      tr.changes.mapPos(mark.from, -1),
      tr.changes.mapPos(mark.to, -1),
    );
    if (range) mapped = insert(mapped, { ...range, collapsed: mark.collapsed });
  }
  const unchanged =
    mapped.length === marks.length &&
    mapped.every((m, i) => sameRange(m, marks[i]) && m.collapsed === marks[i].collapsed);
  return unchanged ? marks : mapped;
}

export const foldMarks = StateField.define({
  create: () => [],
  update(marks, tr) {
    let next = tr.docChanged ? mapMarks(marks, tr) : marks;
    for (const effect of tr.effects) {
      if (effect.is(setMarks)) next = readMarks(tr.state.doc, effect.value);
      else if (effect.is(addMark)) next = insert(next, effect.value);
      else if (effect.is(removeMark)) next = next.filter((m) => !sameRange(m, effect.value));
      else if (effect.is(setCollapsed)) {
        const { range, collapsed } = effect.value;
        next = next.map((m) => (range === null || sameRange(m, range) ? { ...m, collapsed } : m));
      }
    }
    return next;
  },
});

export function marksOf(state) {
  return state.field(foldMarks, false) ?? [];
}

export function foldsJSON(state) {
  return marksOf(state).map(({ from, to, collapsed }) => ({ from, to, collapsed }));
}

// The innermost mark whose lines hold the position.
export function markAt(state, pos) {
  let found = null;
  for (const mark of marksOf(state)) {
    const start = state.doc.lineAt(mark.from).from;
    if (start <= pos && pos <= mark.to && (!found || mark.to - mark.from < found.to - found.from)) {
      found = mark;
    }
  }
  return found;
}

// The lines a selection covers; a selection ending at the start of a line leaves that line out.
export function selectedLines(state) {
  const range = state.selection.main;
  const first = state.doc.lineAt(range.from);
  let last = state.doc.lineAt(range.to);
  if (range.to > range.from && range.to === last.from && last.number > first.number) {
    last = state.doc.line(last.number - 1);
  }
  return { first, last };
}

// What folding the selection would do, for the page's own context menu.
export function foldOffer(state) {
  const { first, last } = selectedLines(state);
  const existing = markAt(state, state.selection.main.head);
  if (last.number > first.number) {
    const range = { from: first.to, to: last.to };
    const clash = marksOf(state).some((m) => partlyOverlaps(m, range));
    const same = marksOf(state).find((m) => sameRange(m, range));
    return { kind: 'new', range, enabled: !clash && !(same && same.collapsed), existing: !!existing };
  }
  if (existing) return { kind: 'toggle', range: existing, enabled: true, existing: true };
  return { kind: 'none', enabled: false, existing: false };
}

export function foldTitle(offer) {
  if (offer.kind === 'toggle') return offer.range.collapsed ? '展开此块' : '折叠此块';
  return '折叠所选行';
}

// Folds the selected lines, or toggles the mark under the cursor; with unmark, removes that mark.
export function foldSelection(view, unmark = false) {
  const state = view.state;
  if (unmark) {
    const mark = markAt(state, state.selection.main.head);
    if (mark) view.dispatch({ effects: removeMark.of(mark) });
    return !!mark;
  }
  const offer = foldOffer(state);
  if (!offer.enabled) return false;
  if (offer.kind === 'toggle') {
    view.dispatch({ effects: setCollapsed.of({ range: offer.range, collapsed: !offer.range.collapsed }) });
    return true;
  }
  const exists = marksOf(state).some((m) => sameRange(m, offer.range));
  const effects = exists
    ? setCollapsed.of({ range: offer.range, collapsed: true })
    : addMark.of({ ...offer.range, collapsed: true });
  view.dispatch({ effects, selection: { anchor: state.doc.lineAt(offer.range.from).from } });
  return true;
}

export function collapseAll(collapsed) {
  return setCollapsed.of({ range: null, collapsed });
}

export function toggleMark(mark) {
  return setCollapsed.of({ range: mark, collapsed: !mark.collapsed });
}

class FoldedWidget extends WidgetType {
  constructor(lines, mark) {
    super();
    this.lines = lines;
    this.mark = mark;
  }
  eq(other) {
    return other.lines === this.lines && sameRange(other.mark, this.mark);
  }
  toDOM(view) {
    const button = document.createElement('span');
    button.className = 'zen-folded';
    button.textContent = `已折叠 ${this.lines} 行`;
    button.title = '点击展开';
    button.onmousedown = (event) => {
      event.preventDefault();
      view.dispatch({ effects: setCollapsed.of({ range: this.mark, collapsed: false }) });
    };
    return button;
  }
  ignoreEvent() {
    return false;
  }
}

function collapsedDecorations(state) {
  const builder = new RangeSetBuilder();
  let coveredTo = -1;
  for (const mark of marksOf(state)) {
    if (!mark.collapsed || mark.from < coveredTo) continue;
    const lines = state.doc.lineAt(mark.to).number - state.doc.lineAt(mark.from).number;
    builder.add(mark.from, mark.to, Decoration.replace({ widget: new FoldedWidget(lines, mark) }));
    coveredTo = mark.to;
  }
  return builder.finish();
}

const collapsed = StateField.define({
  create: (state) => collapsedDecorations(state),
  update(value, tr) {
    return marksOf(tr.startState) === marksOf(tr.state) ? value.map(tr.changes) : collapsedDecorations(tr.state);
  },
  provide: (field) => [EditorView.decorations.from(field), EditorView.atomicRanges.of((view) => view.state.field(field))],
});

// Marks the body of an open fold with a quiet rule in the margin, only for the visible lines.
const openBodies = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = this.build(view);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged || marksOf(update.startState) !== marksOf(update.state)) {
        this.decorations = this.build(update.view);
      }
    }
    build(view) {
      const { doc } = view.state;
      const starts = new Set();
      for (const { from, to } of view.visibleRanges) {
        for (const mark of marksOf(view.state)) {
          if (mark.collapsed || mark.to < from || mark.from > to) continue;
          let line = doc.lineAt(Math.max(mark.from, from));
          if (line.to === mark.from) line = doc.line(line.number + 1);
          while (line.from <= Math.min(mark.to, to)) {
            starts.add(line.from);
            if (line.number === doc.lines) break;
            line = doc.line(line.number + 1);
          }
        }
      }
      const builder = new RangeSetBuilder();
      const body = Decoration.line({ class: 'zen-fold-body' });
      for (const start of [...starts].sort((a, b) => a - b)) builder.add(start, start, body);
      return builder.finish();
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

class MarkGutter extends GutterMarker {
  constructor(collapsed) {
    super();
    this.collapsed = collapsed;
  }
  eq(other) {
    return other.collapsed === this.collapsed;
  }
  toDOM() {
    const span = document.createElement('span');
    span.className = this.collapsed ? 'zen-fold-marker zen-collapsed' : 'zen-fold-marker';
    span.textContent = this.collapsed ? '▸' : '▾';
    span.title = this.collapsed ? '展开' : '折叠';
    return span;
  }
}

const openMarker = new MarkGutter(false);
const closedMarker = new MarkGutter(true);

function headerMark(state, line) {
  return marksOf(state).find((m) => m.from === line.to) ?? null;
}

const foldGutter = gutter({
  class: 'zen-fold-gutter',
  lineMarker(view, line) {
    const mark = headerMark(view.state, view.state.doc.lineAt(line.from));
    if (!mark) return null;
    return mark.collapsed ? closedMarker : openMarker;
  },
  lineMarkerChange: (update) => marksOf(update.startState) !== marksOf(update.state),
  initialSpacer: () => openMarker,
  domEventHandlers: {
    mousedown(view, line, event) {
      const mark = headerMark(view.state, view.state.doc.lineAt(line.from));
      if (!mark) return false;
      event.preventDefault();
      view.dispatch({ effects: toggleMark(mark) });
      return true;
    },
  },
});

export function foldExtension() {
  return [foldMarks, collapsed, openBodies, foldGutter];
}
