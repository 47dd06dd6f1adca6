// The document the fold preview shows: open and collapsed folds, nested, for a look at them.
const lines = [
  '折叠预览',
  '',
  '第一部分（已折叠）',
  '  这一行被收起',
  '  这一行也被收起',
  '',
  '第二部分（展开的折叠）',
  '  - [ ] 可以随时再收起',
  '  - [x] 行首的三角显示折叠的位置',
  '',
  '第三部分（外层展开，内层折叠）',
  '  小节甲',
  '    细节一',
  '    细节二',
  '  小节乙',
];
const text = lines.join('\n');
const lineEnd = (number) => lines.slice(0, number).join('\n').length;

export const FOLD_PREVIEW = {
  text,
  folds: [
    { from: lineEnd(3), to: lineEnd(5), collapsed: true },
    { from: lineEnd(7), to: lineEnd(9), collapsed: false },
    { from: lineEnd(11), to: lineEnd(15), collapsed: false },
    { from: lineEnd(12), to: lineEnd(14), collapsed: true },
  ],
};
