// The tab row as a user meets it with many notes, the tab keys, and where the caret waits in a
// note that is shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest();

function manyNotes(count) {
  return Array.from({ length: count }, (_, index) => {
    const tail = String(index).padStart(12, '0');
    return note(`6F9619FF-8B86-D011-B42D-${tail}`, `第 ${index + 1} 条很长的笔记标题`);
  });
}

// Whether the active tab lies inside the visible part of the row (to within a pixel's fraction).
async function activeTabShown() {
  return (await activeTabShare()) > 0.99;
}

// The share of the active tab in view; with a library, measured in the same task as its load,
// before a frame could run the row's resize observer: what the first frame after the load paints.
function activeTabShare(loadFirst = null) {
  return p.page.evaluate((lib) => {
    if (lib) window.zenMirl.load(lib, true);
    const list = document.querySelector('.tab-list').getBoundingClientRect();
    const tab = document.querySelector('.tab.active').getBoundingClientRect();
    const inside = Math.min(tab.right, list.right) - Math.max(tab.left, list.left);
    return Math.max(0, inside) / tab.width;
  }, loadFirst);
}

test('more tabs than fit: the row offers the list of all tabs and keeps the active one in view', async () => {
  await p.call('load', library([note(ids.a, '一'), note(ids.b, '二')]));
  assert.equal(await p.page.isVisible('.tab-more'), false, 'two tabs fit');

  const notes = manyNotes(24);
  const last = notes[notes.length - 1].id;
  assert.ok((await activeTabShare(library(notes, last))) > 0.99, 'the active tab is in view at once');
  assert.equal(await p.page.isVisible('.tab-more'), true);
  assert.equal(await p.page.textContent('.tab-more-count'), '24');
  assert.equal(await activeTabShown(), true, 'the active tab at the far end is scrolled into view');

  await p.page.click('.tab-more');
  const entries = p.page.locator('.tab-menu .menu-item');
  assert.equal(await entries.count(), 24);
  assert.equal(await p.page.textContent('.tab-menu .menu-item.checked'), '第 24 条很长的笔记标题');
  await entries.nth(0).click();
  assert.equal((await p.last('select')).id, notes[0].id);
  assert.equal(await p.activeTitle(), '第 1 条很长的笔记标题');
  assert.equal(await activeTabShown(), true);
  assert.equal(await p.page.isVisible('.tab-menu'), false);
});

test('a page loaded before the paper has its width shows the active tab once it gets one', async () => {
  await p.page.setViewportSize({ width: 200, height: 300 });
  await p.page.evaluate(() => {
    document.getElementById('surface').style.display = 'none';
  });
  const notes = manyNotes(20);
  await p.call('load', library(notes, notes[17].id));
  await p.page.evaluate(() => {
    document.getElementById('surface').style.display = '';
  });
  await p.page.setViewportSize({ width: 1132, height: 984 });
  await p.page.waitForFunction(() => document.querySelector('.tab-list').scrollLeft > 0);
  assert.equal(await activeTabShown(), true);
});

test('Ctrl+Tab and Ctrl+Shift+Tab step round the row; Ctrl+Shift+T asks for the closed tab back', async () => {
  await p.call('load', library([note(ids.a, '一'), note(ids.b, '二'), note(ids.c, '三')]));
  const cases = [
    ['Control+Tab', '二'],
    ['Control+Tab', '三'],
    ['Control+Tab', '一'],
    ['Control+Shift+Tab', '三'],
  ];
  await p.page.click('.cm-content');
  for (const [keys, title] of cases) {
    await p.page.keyboard.press(keys);
    assert.equal(await p.activeTitle(), title, keys);
  }
  assert.equal(await p.text(), '三', 'the tab key typed nothing into the note');
  await p.page.locator('.tab', { hasText: '一' }).click();
  await p.page.keyboard.press('Control+Tab');
  assert.equal(await p.activeTitle(), '二', 'also with the focus on the row');

  await p.clear();
  await p.page.keyboard.press('Control+Shift+T');
  assert.deepEqual(await p.messages('reopenTab'), [{ type: 'reopenTab' }]);
});

test('a note is shown with the caret where it was last, else at the end of its text', async () => {
  await p.call('load', library([note(ids.a, '第一行\n已有的文字'), note(ids.b, 'B\r\nB2')]));
  await p.call('focus');
  await p.page.keyboard.type('。');
  assert.equal(await p.text(), '第一行\n已有的文字。');

  await p.page.keyboard.press('Control+Home');
  await p.page.keyboard.type('>');
  await p.tab(1).click();
  await p.call('focus');
  await p.page.keyboard.type('!');
  assert.equal((await p.last('changed')).text, 'B\r\nB2!', 'at the end, past a CR LF line end');
  await p.tab(0).click();
  await p.call('focus');
  await p.page.keyboard.type('>');
  assert.equal(await p.text(), '>>第一行\n已有的文字。');
});

test('after the text size changes, the caret is drawn at its place in the new size', async () => {
  await p.call('load', library([note(ids.a, '一行文字在这里')]));
  await p.typeAtEnd('');
  const gap = () =>
    p.page.evaluate(() => {
      const caret = document.querySelector('.cm-cursor-primary').getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.cm-line'));
      const text = range.getBoundingClientRect();
      return Math.abs(caret.left - text.right) + Math.abs(caret.top - text.top);
    });
  await p.page.waitForSelector('.cm-cursor-primary');
  assert.ok((await gap()) < 4);
  await p.call('setFontSize', 30);
  await p.page.waitForTimeout(100);
  const after = await gap();
  assert.ok(after < 4, `the caret follows the end of the line without another key (off by ${after} px)`);
});
