// The sort rule on its own: open items before done ones, children stay under their line, and
// everything else keeps its order.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sortLines } from '../../Editor/src/sort.js';

const cases = [
  ['open before done, stable within each', ['- [x] a', '- [ ] b', '- [x] c', '- [ ] d'], ['- [ ] b', '- [ ] d', '- [x] a', '- [x] c']],
  ['plain lines count as open and keep their place', ['标题', '- [x] 完成', '备注'], ['标题', '备注', '- [x] 完成']],
  ['children travel with their line', ['- [x] 父', '  - [ ] 子', '- [ ] 另一个'], ['- [ ] 另一个', '- [x] 父', '  - [ ] 子']],
  ['children are sorted among themselves', ['- [ ] 父', '  - [X] 甲', '  - [ ] 乙', '    细节'], ['- [ ] 父', '  - [ ] 乙', '    细节', '  - [X] 甲']],
  ['blank lines stay with the line above', ['- [x] a', '', '- [ ] b'], ['- [ ] b', '- [x] a', '']],
  ['other list markers and tabs', ['* [x] a', '\t+ [ ] a1', '1. [ ] b'], ['1. [ ] b', '* [x] a', '\t+ [ ] a1']],
  ['a checkbox not at the start of an item is no task', ['文字 [x] 不是任务', '- [x] 是'], ['文字 [x] 不是任务', '- [x] 是']],
  ['already sorted text is unchanged', ['- [ ] a', '- [x] b'], ['- [ ] a', '- [x] b']],
];

for (const [name, input, expected] of cases) {
  test(name, () => {
    assert.deepEqual(sortLines(input), expected);
  });
}
