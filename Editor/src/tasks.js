// Task lines read at a glance: the check box stands out a little and done items step back.
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, ViewPlugin } from '@codemirror/view';

const TASK = /^(\s*(?:[-*+]|\d+[.)])\s+)\[([ xX])\]/;
const doneLine = Decoration.line({ class: 'zen-task-done' });
const box = Decoration.mark({ class: 'zen-task-box' });

function decorate(view) {
  const builder = new RangeSetBuilder();
  const { doc } = view.state;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      const match = TASK.exec(line.text.slice(0, 200));
      if (match) {
        if (match[2] !== ' ') builder.add(line.from, line.from, doneLine);
        const start = line.from + match[1].length;
        builder.add(start, start + 3, box);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export const taskLines = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = decorate(view);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.decorations = decorate(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
