// The editor commands the native menus call, and the status the native side shows on the paper.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest();

const OUTLINE = '项目\n  第一步\n  第二步\n结尾';

describe('folds', () => {
  test('folding the selected lines reports the fold with the text’s generation, and unmarking removes it', async () => {
    await p.call('load', library([note(ids.a, OUTLINE, { generation: 3 })]));
    await p.selectLines(1, 3);
    await p.call('foldAction');
    const fold = { from: 2, to: 14, collapsed: true };
    assert.deepEqual(await p.messages('folds'), [{ type: 'folds', id: ids.a, generation: 3, folds: [fold] }]);
    assert.equal(await p.page.textContent('.zen-folded'), '已折叠 2 行');
    assert.equal(await p.page.isVisible('text=第一步'), false);

    // Typing above the fold moves it along, and the change carries it.
    await p.page.keyboard.press('Control+Home');
    await p.page.keyboard.type('新');
    assert.deepEqual((await p.last('changed')).folds, [{ from: 3, to: 15, collapsed: true }]);

    await p.call('foldAction', true);
    assert.deepEqual(await p.last('folds'), { type: 'folds', id: ids.a, generation: 4, folds: [] });
    assert.equal(await p.page.isVisible('text=第一步'), true);
  });

  test('folds come back from the library, and the tab menu and allFolds act on one tab', async () => {
    const folds = [{ from: 2, to: 14, collapsed: true }];
    await p.call('load', library([note(ids.a, '别的'), note(ids.b, OUTLINE, { generation: 9, folds })]));
    const tab = await p.tab(1).boundingBox();
    await p.page.mouse.click(tab.x + 20, tab.y + 10, { button: 'right' });
    assert.equal((await p.last('tabContextMenu')).hasFolds, true);

    await p.call('allFolds', ids.b, false);
    assert.deepEqual(await p.last('folds'), { type: 'folds', id: ids.b, generation: 9, folds: [{ ...folds[0], collapsed: false }] });
    await p.script(`window.zenMirl.allFolds('${ids.b}',true)`);
    assert.deepEqual((await p.last('folds')).folds, folds);

    await p.call('activate', ids.b);
    assert.equal(await p.page.textContent('.zen-folded'), '已折叠 2 行');
    await p.page.click('.zen-folded');
    assert.deepEqual((await p.last('folds')).folds, [{ ...folds[0], collapsed: false }]);
    assert.equal(await p.page.isVisible('text=第二步'), true);
  });

  test('folds that do not fit the text are left out', async () => {
    const folds = [{ from: 2, to: 999, collapsed: true }, { from: 5, to: 3, collapsed: true }, { from: 'a', to: 2 }, null, { from: 2, to: 8, collapsed: true }];
    await p.call('load', library([note(ids.a, OUTLINE, { folds })]));
    await p.typeAtEnd('!');
    assert.deepEqual((await p.last('changed')).folds, [{ from: 2, to: 8, collapsed: true }]);
  });
});

test('find opens the search panel and finds and replaces in the text', async () => {
  await p.call('load', library([note(ids.a, '苹果 香蕉 苹果')]));
  await p.script('window.zenMirl.find(true)');
  assert.equal(await p.page.isVisible('.cm-search'), true);
  await p.page.keyboard.type('苹果');
  await p.page.fill('.cm-search input[name=replace]', '梨');
  await p.page.click('.cm-search button[name=replaceAll]');
  assert.equal(await p.text(), '梨 香蕉 梨');
  assert.equal((await p.last('changed')).text, '梨 香蕉 梨');
});

test('undo and redo act on the active tab’s own history', async () => {
  await p.call('load', library([note(ids.a, 'A'), note(ids.b, 'B')]));
  await p.typeAtEnd('1');
  await p.tab(1).click();
  await p.typeAtEnd('2');
  await p.call('undo');
  assert.equal(await p.text(), 'B');
  await p.tab(0).click();
  assert.equal(await p.text(), 'A1');
  await p.call('undo');
  assert.equal(await p.text(), 'A');
  await p.call('redo');
  assert.equal(await p.text(), 'A1');
  const changed = (await p.messages('changed')).map((m) => [m.id === ids.a ? 'a' : 'b', m.text, m.generation]);
  assert.deepEqual(changed, [['a', 'A1', 1], ['b', 'B2', 1], ['b', 'B', 2], ['a', 'A', 2], ['a', 'A1', 3]]);
});

test('sorting the selected lines puts open items first and is one undoable change', async () => {
  const text = '清单\n- [x] 已买\n  - [ ] 细节\n- [ ] 待买\n尾';
  await p.call('load', library([note(ids.a, text)]));
  await p.selectLines(2, 4);
  await p.script('window.zenMirl.sortSelection()');
  const sorted = '清单\n- [ ] 待买\n- [x] 已买\n  - [ ] 细节\n尾';
  assert.equal(await p.text(), sorted);
  assert.deepEqual(await p.last('changed'), { type: 'changed', id: ids.a, text: sorted, generation: 1, folds: [] });
  await p.call('undo');
  assert.equal(await p.text(), text);
});

test('folds inside the sorted lines move with their lines', async () => {
  const text = '- [x] 甲\n  甲的细节\n  更多细节\n- [ ] 乙\n- [x] 丙\n  丙的细节';
  const folds = [{ from: 7, to: 21, collapsed: true }, { from: 37, to: 44, collapsed: false }];
  await p.call('load', library([note(ids.a, text, { folds })]));
  await p.page.click('.cm-content');
  await p.page.keyboard.press('Control+A');
  await p.call('sortSelection');
  const changed = await p.last('changed');
  assert.equal(changed.text, '- [ ] 乙\n- [x] 甲\n  甲的细节\n  更多细节\n- [x] 丙\n  丙的细节');
  assert.deepEqual(changed.folds, [{ from: 15, to: 29, collapsed: true }, { from: 37, to: 44, collapsed: false }]);
});

test('CR LF line ends stay as they were, also in new lines', async () => {
  await p.call('load', library([note(ids.a, '第一行\r\n第二行')]));
  await p.typeAtEnd('\n三');
  assert.equal((await p.last('changed')).text, '第一行\r\n第二行\r\n三');
  await p.call('load', library([note(ids.a, '第一行\r\n第二行\r\n三', { generation: 3 })]));
  assert.equal(await p.text(), '第一行\n第二行\n三', 'an unchanged text is not taken for an outside edit');
  await p.call('load', library([note(ids.a, '第一行\r\n改了\r\n三', { generation: 3 })]));
  await p.page.keyboard.type('!');
  assert.equal((await p.last('changed')).text, '第一行\r\n改了\r\n三!');
});

test('font size is applied within 10…36', async () => {
  await p.call('load', library([note(ids.a, '字号')]));
  const size = () => p.page.$eval('.cm-content', (el) => getComputedStyle(el).fontSize);
  for (const [given, shown] of [[20, '20px'], [5, '10px'], [40, '36px'], ['18', '36px'], [14.6, '15px']]) {
    await p.call('setFontSize', given);
    assert.equal(await size(), shown, `setFontSize(${JSON.stringify(given)})`);
  }
});

test('saved state, notices and pinning are shown, and the pin button asks to pin', async () => {
  await p.call('load', library([note(ids.a, '状态')]));
  await p.call('saved', false);
  assert.equal(await p.page.textContent('#saved'), '未保存');
  assert.equal(await p.page.getAttribute('#saved', 'class'), 'saved unsaved');
  await p.call('saved', true);
  assert.equal(await p.page.textContent('#saved'), '已保存');

  await p.call('notice', '同步文件夹不可用');
  assert.equal(await p.page.textContent('#notice'), '同步文件夹不可用');
  await p.call('notice', '');
  assert.equal(await p.page.isVisible('#notice'), false);

  await p.call('setPinned', true);
  assert.equal(await p.page.getAttribute('#pin', 'aria-pressed'), 'true');
  await p.page.click('#pin');
  await p.page.click('#pin');
  assert.deepEqual(await p.messages('pin'), [{ type: 'pin', value: false }, { type: 'pin', value: true }]);
});

test('Ctrl+PageDown and Ctrl+PageUp move through the tabs, round the row', async () => {
  await p.call('load', library([note(ids.a, 'A'), note(ids.b, 'B'), note(ids.c, 'C')]));
  await p.page.click('.cm-content');
  for (const key of ['Control+PageDown', 'Control+PageDown', 'Control+PageDown', 'Control+PageUp']) await p.page.keyboard.press(key);
  assert.deepEqual((await p.messages('select')).map((m) => m.id), [ids.b, ids.c, ids.a, ids.c]);
  assert.equal(await p.text(), 'C');
});

test('focus puts the caret into the text, at its end', async () => {
  await p.call('load', library([note(ids.a, '焦点')]));
  await p.call('focus');
  await p.page.keyboard.type('!');
  assert.equal(await p.text(), '焦点!');
});
