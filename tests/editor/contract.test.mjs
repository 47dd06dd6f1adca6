// The page's side of the bridge, over both ways a message can leave the page: the handshake,
// loading, typing with generations, loads that arrive while the user types, and the tabs.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { ids, launch, library, note, openPage, transports } from './harness.mjs';

const PAGE_FUNCTIONS = [
  'load', 'loadChanged', 'activate', 'saved', 'notice', 'setPinned', 'setDragHover', 'statusIcon', 'launchAtLogin', 'monitoring',
  'triggers',  'focus', 'prepareNativeAnimation', 'animate', 'guideShown', 'guideHidden', 'configureGuide',
  'shortcuts', 'updateSettings', 'animationSettings', 'setFontSize', 'newTab', 'sortSelection',
  'foldAction', 'allFolds', 'find', 'undo', 'redo', 'runSmokeTest', 'previewFolds', 'libraryUnreadable', 'resume',
];

const UUID = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/;

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

for (const transport of transports) {
  describe(`page contract over the ${transport}`, () => {
    let p;
    beforeEach(async () => {
      p = await openPage(browser, { transport });
    });
    afterEach(async () => {
      assert.deepEqual(p.problems, [], 'the console stays clean');
      await p.close();
    });

    test('installs every page function, then posts ready once', async () => {
      const kinds = await p.page.evaluate((names) => names.filter((n) => typeof window.zenMirl[n] !== 'function'), PAGE_FUNCTIONS);
      assert.deepEqual(kinds, []);
      assert.deepEqual(await p.messages(), [{ type: 'ready' }]);
    });

    test('holds the placeholder quietly and takes no typing until the real library', async () => {
      await p.script('window.zenMirl.load({"notes":[],"activeID":""})');
      assert.equal(await p.page.getAttribute('#surface', 'data-mode'), 'loading');
      assert.equal(await p.page.isVisible('.loading'), true);
      await p.page.mouse.click(560, 450);
      await p.page.keyboard.type('lost?');
      await p.call('newTab');
      await p.call('focus');
      assert.deepEqual(await p.messages(), [{ type: 'ready' }]);

      await p.call('load', library([note(ids.a, '第一条')]));
      assert.equal(await p.page.getAttribute('#surface', 'data-mode'), 'editing');
      assert.equal(await p.text(), '第一条');
      assert.deepEqual(await p.messages(), [{ type: 'ready' }], 'load itself posts nothing');
    });

    test('an unreadable library: the path and the ways out instead of a loading paper, and no typing', async () => {
      const path = '/home/用户/.local/share/Zenmirl/library.json';
      await p.script('window.zenMirl.load({"notes":[],"activeID":""})');
      await p.script(`window.zenMirl.libraryUnreadable(${JSON.stringify(path)})`);
      assert.equal(await p.page.isVisible('.loading'), false);
      assert.equal(await p.page.isVisible('.unreadable'), true);
      assert.equal(await p.page.textContent('.unreadable-path'), path);
      const text = await p.page.textContent('.unreadable');
      assert.match(text, /移到别处.*笔记会从同步文件夹重新建立/);
      assert.match(text, /zenmirl-store --help/);
      await p.page.mouse.click(560, 450);
      await p.page.keyboard.type('lost?');
      await p.page.click('#unreadable-reveal');
      await p.page.click('#unreadable-quit');
      assert.deepEqual(await p.messages(), [{ type: 'ready' }, { type: 'revealRecovery' }, { type: 'quit' }]);

      await p.call('load', library([note(ids.a, '不会出现')]));
      assert.equal(await p.page.getAttribute('#surface', 'data-mode'), 'unreadable', 'stays for the rest of the run');
    });

    test('typing posts the full text, the folds and a generation continuing from the library', async () => {
      await p.call('load', library([note(ids.a, 'alpha', { generation: 41 })]));
      await p.typeAtEnd('子b');
      const changed = await p.messages('changed');
      assert.deepEqual(changed, [
        { type: 'changed', id: ids.a, text: 'alpha子', generation: 42, folds: [] },
        { type: 'changed', id: ids.a, text: 'alpha子b', generation: 43, folds: [] },
      ]);
    });

    test('a load during typing disturbs nothing; an outside edit is taken in', async () => {
      const before = library([note(ids.a, 'alpha', { generation: 5 })]);
      await p.call('load', before);
      await p.typeAtEnd('X');
      await p.call('load', before);
      await p.call('load', library([note(ids.a, 'alphaX', { generation: 6 })]));
      await p.page.keyboard.type('Y');
      assert.equal(await p.text(), 'alphaXY');
      assert.deepEqual((await p.messages('changed')).map((m) => [m.text, m.generation]), [['alphaX', 6], ['alphaXY', 7]]);

      await p.call('load', library([note(ids.a, '外面改的\nalphaXY', { generation: 7 })]));
      assert.equal(await p.text(), '外面改的\nalphaXY');
      assert.equal((await p.messages('changed')).length, 2, 'taking the outside edit posts nothing');
      await p.page.keyboard.type('Z');
      assert.deepEqual(await p.last('changed'), { type: 'changed', id: ids.a, text: '外面改的\nalphaXYZ', generation: 8, folds: [] });

      for (let i = 0; i < 3; i += 1) await p.call('undo');
      assert.equal(await p.text(), '外面改的\nalpha', 'the user’s own edits stay undoable, the outside edit stays');
      const generations = (await p.messages('changed')).map((m) => m.generation);
      assert.deepEqual(generations, generations.map((_, i) => 6 + i), 'generations never repeat');
    });

    test('loadChanged takes in the notes it names and leaves every other tab, the caret and typing alone', async () => {
      await p.call('load', library([note(ids.a, 'alpha\nline two', { generation: 3 }), note(ids.b, 'beta'), note(ids.c, 'gamma')]));
      await p.page.click('.cm-content');
      await p.page.keyboard.press('Control+Home');
      await p.page.keyboard.press('ArrowRight');
      await p.page.keyboard.press('ArrowRight');
      await p.script(`window.zenMirl.loadChanged(${JSON.stringify(library([note(ids.b, 'beta 别处改的')], ids.a))})`);
      assert.deepEqual(await p.tabTitles(), ['alpha', 'beta 别处改的', 'gamma']);
      await p.call('loadChanged', library([note(ids.a, '外面\nalpha\nline two', { generation: 3 })], ids.a));
      assert.equal(await p.text(), '外面\nalpha\nline two');
      await p.page.keyboard.type('Y');
      assert.deepEqual(await p.last('changed'), { type: 'changed', id: ids.a, text: '外面\nalYpha\nline two', generation: 4, folds: [] },
        'the caret moved with the text around it');

      // A note the page typed ahead of keeps its text; taking changes in posts nothing.
      await p.call('loadChanged', library([note(ids.a, '外面\nalpha\nline two', { generation: 3 })], ids.a));
      assert.equal(await p.text(), '外面\nalYpha\nline two');
      assert.equal((await p.messages('changed')).length, 1);
      await p.call('activate', ids.c);
      assert.equal(await p.text(), 'gamma', 'a tab loadChanged did not name is as it was');
    });

    test('loadChanged closes the tab of a note that went away, opens a new note last, and keeps a tab closed here closed', async () => {
      await p.call('load', library([note(ids.a, 'A 笔记'), note(ids.b, 'B 笔记'), note(ids.c, 'C 笔记')], ids.b));
      await p.tab(2).locator('.tab-close').click();
      await p.clear();
      const copy = '11111111-2222-4333-8444-777777777777';
      await p.call('loadChanged', library([
        note(ids.b, 'B 笔记', { fileMissing: true }),
        note(ids.c, 'C 笔记 别处改的'),
        note(copy, 'B 的副本'),
      ], copy));
      assert.deepEqual(await p.tabTitles(), ['A 笔记', 'B 的副本']);
      assert.equal(await p.activeTitle(), 'B 的副本', 'the shown tab closed: the library’s active note takes its place');
      assert.equal(await p.text(), 'B 的副本');
      assert.deepEqual(await p.messages(), [], 'taking changes in posts nothing');

      await p.call('loadChanged', library([note(ids.a, 'A 笔记 改了')], ids.a));
      assert.equal(await p.activeTitle(), 'B 的副本', 'the active tab stays while it is there');
      assert.deepEqual(await p.tabTitles(), ['A 笔记 改了', 'B 的副本']);
    });

    test('loadChanged before the real library, or with nothing usable, changes nothing', async () => {
      await p.call('loadChanged', library([note(ids.a, '太早')]));
      assert.equal(await p.page.getAttribute('#surface', 'data-mode'), 'loading');
      await p.call('load', library([note(ids.a, 'alpha')]));
      await p.call('loadChanged', '{not json');
      await p.call('loadChanged', { notes: [{ id: ids.b }], activeID: 42 });
      assert.deepEqual(await p.tabTitles(), ['alpha']);
      assert.equal(await p.text(), 'alpha');
    });

    test('a load of unchanged text keeps the scroll position and the selection', async () => {
      const long = Array.from({ length: 300 }, (_, i) => `第 ${i} 行`).join('\n');
      const lib = library([note(ids.a, long, { generation: 2 }), note(ids.b, '别的')]);
      await p.call('load', lib);
      await p.page.click('.cm-content');
      await p.page.keyboard.press('Control+End');
      await p.page.keyboard.press('Shift+ArrowUp');
      const view = () => p.page.evaluate(() => [document.querySelector('.cm-scroller').scrollTop, getSelection().toString()]);
      const before = await view();
      assert.ok(before[0] > 1000 && before[1] === '\n第 299 行', JSON.stringify(before));
      await p.call('load', lib);
      await p.call('load', library([note(ids.a, long, { generation: 2 }), note(ids.b, '别的外面改了')]));
      assert.deepEqual(await view(), before);
      assert.deepEqual(await p.messages('changed'), []);
    });

    test('every caret move is reported, and a page started again gets the carets and the text typed meanwhile', async () => {
      await p.call('load', library([note(ids.a, 'alphabeta', { generation: 3 }), note(ids.b, '第二\r\n行')]));
      await p.typeAtEnd('');
      for (let i = 0; i < 4; i += 1) await p.page.keyboard.press('ArrowLeft');
      await p.page.keyboard.press('Shift+ArrowLeft');
      assert.deepEqual(await p.last('caret'), { type: 'caret', id: ids.a, anchor: 5, head: 4 });
      await p.page.keyboard.type('X');
      assert.deepEqual(await p.last('caret'), { type: 'caret', id: ids.a, anchor: 5, head: 5 });
      assert.equal((await p.last('changed')).text, 'alphXbeta');
      // An outside edit of a tab in the background moves its caret with the text, which is reported.
      await p.call('load', library([note(ids.a, 'alphXbeta', { generation: 4 }), note(ids.b, '前面\r\n第二\r\n行')]));
      assert.deepEqual(await p.last('caret'), { type: 'caret', id: ids.b, anchor: 7, head: 7 });

      // What the native side kept goes to a fresh page that starts from the stored library.
      const fresh = await openPage(browser, { transport });
      try {
        await fresh.call('load', library([note(ids.a, 'alphXbeta', { generation: 4 }), note(ids.b, '第二\r\n行')]));
        assert.equal(await fresh.call('resume', { [ids.a]: [5, 5], [ids.b]: [99, 99] }, 'mn\n'), true);
        assert.deepEqual(await fresh.last('changed'), { type: 'changed', id: ids.a, text: 'alphXmn\nbeta', generation: 5, folds: [] });
        await fresh.page.keyboard.type('o');
        assert.equal((await fresh.last('changed')).text, 'alphXmn\nobeta', 'typing goes on at the caret');
        await fresh.call('activate', ids.b);
        await fresh.call('resume', { [ids.b]: [99, 99] }, '\n');
        assert.deepEqual(await fresh.last('changed'), { type: 'changed', id: ids.b, text: '第二\r\n行\r\n', generation: 1, folds: [] },
          'a caret beyond the text stops at its end; the note keeps its line ends');
        assert.deepEqual(fresh.problems, []);
      } finally {
        await fresh.close();
      }
    });

    test('text typed while the page was gone is refused only when no tab can take it', async () => {
      assert.equal(await p.call('resume', {}, ''), true);
      assert.equal(await p.call('resume', {}, 'lost'), false);
      assert.deepEqual(await p.messages('changed'), []);
    });

    test('a load during a composition leaves the composition alone', async () => {
      await p.call('load', library([note(ids.a, '拼音', { generation: 1 })]));
      await p.typeAtEnd('');
      const cdp = await p.context.newCDPSession(p.page);
      await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 });
      await p.call('load', library([note(ids.a, '拼音', { generation: 1 })]));
      await cdp.send('Input.imeSetComposition', { text: 'nih', selectionStart: 3, selectionEnd: 3 });
      await cdp.send('Input.insertText', { text: '你好' });
      assert.equal(await p.text(), '拼音你好');
      assert.deepEqual((await p.messages('composing')).map((m) => m.value), [true, false]);
      assert.equal((await p.last('changed')).text, '拼音你好');
    });

    test('tabs: only visible notes, select, new, close, drag and reopen', async () => {
      await p.call('load', library([
        note(ids.a, 'A 笔记'),
        note(ids.b, 'B 笔记'),
        note(ids.c, 'C 笔记', { closed: true }),
        note('11111111-2222-4333-8444-555555555555', '丢失', { fileMissing: true }),
        note('11111111-2222-4333-8444-666666666666', '删除', { deleted: true }),
      ], ids.b));
      assert.deepEqual(await p.tabTitles(), ['A 笔记', 'B 笔记']);
      assert.equal(await p.activeTitle(), 'B 笔记');

      await p.call('activate', ids.a);
      assert.equal(await p.text(), 'A 笔记');
      await p.tab(1).click();
      assert.deepEqual(await p.messages('select'), [{ type: 'select', id: ids.b }]);

      await p.clear();
      await p.page.click('.tab-new');
      const [created] = await p.messages('changed');
      assert.match(created.id, UUID);
      assert.deepEqual(await p.messages(), [
        { type: 'changed', id: created.id, text: '', generation: 0, folds: [] },
        { type: 'select', id: created.id },
      ]);
      assert.deepEqual(await p.tabTitles(), ['A 笔记', 'B 笔记', '未命名']);

      // Dragging the first tab past the last one.
      const first = await p.tab(0).boundingBox();
      const last = await p.tab(2).boundingBox();
      await p.page.mouse.move(first.x + 10, first.y + 10);
      await p.page.mouse.down();
      await p.page.mouse.move(first.x + 40, first.y + 10, { steps: 3 });
      await p.page.mouse.move(last.x + last.width + 5, last.y + 10, { steps: 5 });
      await p.page.mouse.up();
      assert.deepEqual(await p.last('reorderTabs'), { type: 'reorderTabs', ids: [ids.b, created.id, ids.a] });

      // Closing the active tab selects its neighbour.
      await p.clear();
      await p.call('activate', created.id);
      await p.tab(1).locator('.tab-close').click();
      assert.deepEqual(await p.messages(), [
        { type: 'closeTab', id: created.id },
        { type: 'select', id: ids.a },
      ]);
      assert.deepEqual(await p.tabTitles(), ['B 笔记', 'A 笔记']);

      // A library taken before the close reached the store does not bring the tab back.
      await p.call('load', library([note(ids.b, 'B 笔记'), note(created.id, ''), note(ids.a, 'A 笔记')], ids.b));
      assert.deepEqual(await p.tabTitles(), ['B 笔记', 'A 笔记']);
      assert.equal(await p.activeTitle(), 'A 笔记');

      await p.clear();
      await p.page.click('#menu-button');
      await p.page.getByRole('menuitem', { name: '恢复最近关闭的标签' }).click();
      assert.deepEqual(await p.messages(), [{ type: 'reopenTab' }]);
      const reopened = library([note(ids.b, 'B 笔记'), note(created.id, '回来了'), note(ids.a, 'A 笔记')], created.id);
      await p.script(`window.zenMirl.load(${JSON.stringify(reopened)}, true); window.zenMirl.activate((${JSON.stringify(reopened)}).activeID)`);
      assert.deepEqual(await p.tabTitles(), ['B 笔记', '回来了', 'A 笔记']);
      assert.equal(await p.text(), '回来了');
      assert.deepEqual(await p.messages(), [{ type: 'reopenTab' }]);
    });

    test('closing the last tab leaves a fresh empty one', async () => {
      await p.call('load', library([note(ids.a, '唯一')]));
      await p.tab(0).locator('.tab-close').click();
      const messages = await p.messages();
      const fresh = messages.find((m) => m.type === 'changed');
      assert.deepEqual(messages.slice(1), [
        { type: 'closeTab', id: ids.a },
        { type: 'changed', id: fresh.id, text: '', generation: 0, folds: [] },
        { type: 'select', id: fresh.id },
      ]);
      assert.deepEqual(await p.tabTitles(), ['未命名']);
    });
  });
}

describe('context menus and document actions', () => {
  let p;
  beforeEach(async () => {
    p = await openPage(browser);
    await p.call('load', library([note(ids.a, '第一行\n第二行\n第三行'), note(ids.b, '另一条')]));
  });
  afterEach(async () => {
    assert.deepEqual(p.problems, []);
    await p.close();
  });

  test('a tab’s own menu reports its id, position and folds', async () => {
    const box = await p.tab(1).boundingBox();
    await p.page.mouse.click(box.x + 20, box.y + 12, { button: 'right' });
    assert.deepEqual(await p.messages('tabContextMenu'), [
      { type: 'tabContextMenu', id: ids.b, x: box.x + 20, y: box.y + 12, hasFolds: false },
    ]);
  });

  test('the text’s own menu reports what folding, sorting and copying can do', async () => {
    await p.selectLines(1, 2);
    const box = await p.page.locator('.cm-line').first().boundingBox();
    await p.page.mouse.click(box.x + 10, box.y + 8, { button: 'right' });
    assert.deepEqual(await p.messages('editorContextMenu'), [{
      type: 'editorContextMenu', x: box.x + 10, y: box.y + 8,
      title: '折叠所选行', enabled: true, sortTitle: '按状态和层级排序', sortEnabled: true,
      existing: false, hasSelection: true,
    }]);
    await p.page.keyboard.press('Control+End');
    await p.page.mouse.click(box.x + 10, box.y + 8, { button: 'right' });
    const plain = await p.last('editorContextMenu');
    assert.deepEqual([plain.enabled, plain.sortEnabled, plain.existing, plain.hasSelection], [false, false, false, false]);
  });

  test('the page menu asks the native side for copy, paste, reveal, trash, folder and position', async () => {
    const items = ['复制', '粘贴', '在文件管理器中显示', '移到回收站…', '选择同步文件夹…', '回到顶部位置'];
    for (const name of items) {
      await p.page.click('#menu-button');
      await p.page.getByRole('menuitem', { name }).click();
    }
    assert.deepEqual((await p.messages()).slice(1), [
      { type: 'copy' },
      { type: 'paste' },
      { type: 'revealDocument', id: ids.a },
      { type: 'trashDocument', id: ids.a },
      { type: 'chooseFolder' },
      { type: 'restorePosition' },
    ]);
  });

  test('Escape asks to hide, but first closes the find panel', async () => {
    await p.call('find', true);
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.isVisible('.cm-search'), false);
    assert.deepEqual(await p.messages('hide'), []);
    await p.page.click('.cm-content');
    await p.page.keyboard.press('Escape');
    assert.deepEqual(await p.messages('hide'), [{ type: 'hide' }]);
    await p.page.evaluate(() => document.activeElement.blur());
    await p.page.keyboard.press('Escape');
    assert.deepEqual(await p.messages('hide'), [{ type: 'hide' }, { type: 'hide' }], 'also with the focus outside the text');
  });
});
