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
function sortLevel(lines) {
  const filled = lines.filter((line) => !isBlank(line));
  if (filled.length < 2) return lines;
  const base = Math.min(...filled.map(indentOf));
  const leading = [];
  const blocks = [];
  for (const line of lines) {
    if (!isBlank(line) && indentOf(line) <= base) blocks.push({ head: line, children: [] });
    else if (blocks.length > 0) blocks[blocks.length - 1].children.push(line);
    else leading.push(line);
  }
  const ordered = [...blocks.filter((b) => !isDone(b.head)), ...blocks.filter((b) => isDone(b.head))];
  return [...leading, ...ordered.flatMap((b) => [b.head, ...sortLevel(b.children)])];
}

export function sortLines(lines) {
  return sortLevel(lines);
}

export const SORT_TITLE = '按状态和层级排序';
export const SORT_RULE = '未完成的任务（- [ ]）排在已完成的任务（- [x]）之前，子项跟着上级一起移动，其余顺序不变。';
