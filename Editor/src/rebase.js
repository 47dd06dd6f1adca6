// Taking in a text the native side sends for a tab while the user types. The store builds such a
// text from the text the page sent it last (a sync pass merges an outside edit into it), so the
// page takes it in as a change of that text, carried over the keys typed since, and never as a
// replacement of what is on the screen.
import { ChangeSet, Text } from '@codemirror/state';

// Beyond this many differing lines, one replacement stands for all of them: finding the fewest
// edits costs time and memory in the square of their number.
const MOST_LINE_EDITS = 1000;

// The text's lines, each with its line end but the last.
function linesOf(text) {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

// The runs of lines that differ, [fromA, toA, fromB, toB] in line indexes (ends excluded), by
// Myers' algorithm for the fewest lines deleted and inserted; null when there are too many.
function differingRuns(a, b) {
  const n = a.length;
  const m = b.length;
  const limit = Math.min(n + m, MOST_LINE_EDITS);
  const offset = limit + 1;
  const furthest = new Int32Array(2 * limit + 3);
  // Before each step d, the furthest points of the diagonals -d…d that step d starts from.
  const trace = [];
  let edits = -1;
  search: for (let d = 0; d <= limit; d += 1) {
    trace.push(furthest.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      const down = k === -d || (k !== d && furthest[offset + k - 1] < furthest[offset + k + 1]);
      let x = down ? furthest[offset + k + 1] : furthest[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x += 1;
        y += 1;
      }
      furthest[offset + k] = x;
      if (x >= n && y >= m) {
        edits = d;
        break search;
      }
    }
  }
  if (edits < 0) return null;
  const runs = [];
  let x = n;
  let y = m;
  for (let d = edits; d > 0; d -= 1) {
    const before = trace[d];
    const at = (k) => before[k + d + 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const fromX = at(down ? k + 1 : k - 1);
    const fromY = fromX - (down ? k + 1 : k - 1);
    const edit = down ? [fromX, fromX, fromY, fromY + 1] : [fromX, fromX + 1, fromY, fromY];
    const next = runs[runs.length - 1];
    if (next && next[0] === edit[1] && next[2] === edit[3]) {
      next[0] = edit[0];
      next[2] = edit[2];
    } else {
      runs.push(edit);
    }
    x = fromX;
    y = fromY;
  }
  return runs.reverse();
}

// One replacement of before[from, to) by `insert`, narrowed to the characters that differ.
function narrowed(before, from, to, insert) {
  let start = 0;
  const shorter = Math.min(to - from, insert.length);
  while (start < shorter && before.charCodeAt(from + start) === insert.charCodeAt(start)) start += 1;
  let end = 0;
  while (end < shorter - start && before.charCodeAt(to - 1 - end) === insert.charCodeAt(insert.length - 1 - end)) {
    end += 1;
  }
  return { from: from + start, to: to - end, insert: Text.of(insert.slice(start, insert.length - end).split('\n')) };
}

// The change that turns the document `before` into the text `after` (both in the editor's line
// ends, LF): only the lines that differ are replaced, each as narrowly as its characters allow, so
// that an edit elsewhere in the note keeps clear of the line being typed in.
export function changesBetween(before, after) {
  const text = before.toString();
  if (text === after) return ChangeSet.empty(text.length);
  const a = linesOf(text);
  const b = linesOf(after);
  let head = 0;
  let headLength = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) headLength += a[head++].length;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
  const middleA = a.slice(head, a.length - tail);
  const middleB = b.slice(head, b.length - tail);
  const runs = differingRuns(middleA, middleB) ?? [[0, middleA.length, 0, middleB.length]];
  const startsA = [headLength];
  for (const line of middleA) startsA.push(startsA[startsA.length - 1] + line.length);
  const startsB = [0];
  for (const line of middleB) startsB.push(startsB[startsB.length - 1] + line.length);
  const inserted = middleB.join('');
  const changes = runs.map(([fromA, toA, fromB, toB]) =>
    narrowed(text, startsA[fromA], startsA[toA], inserted.slice(startsB[fromB], startsB[toB])),
  );
  return ChangeSet.of(changes, text.length);
}

// The texts of one tab that the store may yet build on: the one it last said it holds and every
// one the page sent since, oldest first, each with the changes that lead from it to the tab's
// text now.
export class StoreTexts {
  constructor(generation, doc) {
    this.reset(generation, doc);
  }

  // The store holds `doc` as `generation`, and the page nothing newer.
  reset(generation, doc) {
    this.entries = [{ generation, doc, since: ChangeSet.empty(doc.length) }];
  }

  // The tab's text changed on the page.
  typed(changes) {
    for (const entry of this.entries) entry.since = entry.since.compose(changes);
  }

  // The page sent the tab's text, `doc`, as `generation`.
  sent(generation, doc) {
    if (this.entries[this.entries.length - 1].generation === generation) this.entries.pop();
    this.entries.push({ generation, doc, since: ChangeSet.empty(doc.length) });
  }

  // The store holds the text sent as `generation`: it never builds on an older one again.
  stored(generation) {
    const at = this.entries.findIndex((entry) => entry.generation === generation);
    if (at > 0) this.entries.splice(0, at);
  }

  // The store holds `text` (editor line ends) as `generation`. Returns the change that brings it
  // into the tab's text as it is now, and whether anything was typed since `generation` (then
  // the store has yet to hear of the result); null when the page does not know what the store
  // built `text` from.
  takeIn(generation, text) {
    const at = this.entries.findIndex((entry) => entry.generation === generation);
    if (at < 0) return null;
    this.entries.splice(0, at);
    const base = this.entries[0];
    const typedSince = this.entries.length > 1 || !base.since.empty;
    const outside = changesBetween(base.doc, text);
    if (outside.empty) return { changes: ChangeSet.empty(base.since.newLength), typedSince };
    // The keys typed since come first where both insert at one place: they are where the caret is.
    const onScreen = outside.map(base.since);
    for (const entry of this.entries.slice(1)) entry.since = entry.since.compose(onScreen);
    base.since = base.since.map(outside, true);
    base.doc = outside.apply(base.doc);
    return { changes: onScreen, typedSince };
  }
}
