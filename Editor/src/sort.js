// Sorting lines by task status: open items before done items, each line keeping its indented
// children under it, and everything else in its original order.
const TASK = /^\s*(?:[-*+]|\d+[.)])\s+\[([ xX])\]/;

function isDone(line) {
  const match = TASK.exec(line);
  return match !== null && match[1] !== ' ';
}

function indentOf(line) {
  let width = 0;
  for (const ch of line) {
    if (ch === ' ') width += 1;
    else if (ch === '\t') width += 4;
    else if (ch === '\u3000') width += 2;
    else break;
  }
  return width;
}

const isBlank = (line) => line.trim() === '';

// Blocks at the shallowest indent of these lines; blank lines stay with the block above them.
// Works on line numbers, so that what was on a line can be followed to its new place.
function sortLevel(lines, indices) {
  const filled = indices.filter((i) => !isBlank(lines[i]));
  if (filled.length < 2) return indices;
  const base = Math.min(...filled.map((i) => indentOf(lines[i])));
  const leading = [];
  const blocks = [];
  for (const i of indices) {
    if (!isBlank(lines[i]) && indentOf(lines[i]) <= base) blocks.push({ head: i, children: [] });
    else if (blocks.length > 0) blocks[blocks.length - 1].children.push(i);
    else leading.push(i);
  }
  const done = (block) => isDone(lines[block.head]);
  const ordered = [...blocks.filter((b) => !done(b)), ...blocks.filter(done)];
  return [...leading, ...ordered.flatMap((b) => [b.head, ...sortLevel(lines, b.children)])];
}

// The new order of the lines, as their old indices.
export function sortOrder(lines) {
  return sortLevel(lines, lines.map((_, i) => i));
}

export function sortLines(lines) {
  return sortOrder(lines).map((i) => lines[i]);
}

export const SORT_TITLE = '按状态和层级排序';
export const SORT_RULE = '未完成的任务（- [ ]）排在已完成的任务（- [x]）之前，子项跟着上级一起移动，其余顺序不变。';
