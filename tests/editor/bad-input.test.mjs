// Whatever the native side sends, the page throws nothing, keeps the console clean, and stays
// usable.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest();

// Every call written as the native side would write it, with arguments it should never send.
const ODD_CALLS = [
  'load()', 'load(null)', 'load(42)', 'load("not json")', 'load({"notes":"x"})', 'load([1,2])',
  'load({"notes":[{"id":1,"text":"x"},{"text":"no id"},{"id":"x","text":7},null]})',
  'activate()', 'activate(42)', 'activate("no such tab")', 'saved()', 'saved("yes")', 'notice()',
  'notice(null)', 'notice(12)', 'setPinned("true")', 'setDragHover(3)', 'statusIcon(null)', 'launchAtLogin("yes")',
  'monitoring({})', 'triggers("x11")', 'triggers({ session: "mir", edgePush: true, modifierTap: true, desktopShortcut: false })', 'triggers({ session: "x11", edgePush: 1 })', 'focus(1, 2, 3)', 'prepareNativeAnimation(true)', 'animate()', 'animate("x", "y", "z")',
  'animate(true, false, -5)', 'animate(false, false, 1e12)', 'animate(true, true, NaN)', 'guideShown()', 'guideShown("elsewhere")',
  'guideHidden(1)', 'configureGuide({"step":"x"}, "yes")', 'configureGuide([1], true)', 'configureGuide({"step":99,"done":1}, true)',
  'shortcuts("nope")', 'shortcuts([7, -1, "a"])', 'updateSettings(1, 2)', 'animationSettings("a", -5, 1e9)',
  'setFontSize()', 'setFontSize("big")', 'setFontSize(Infinity)', 'newTab(1)', 'sortSelection(1)',
  'foldAction("x")', 'allFolds()', 'allFolds("no such tab", true)', 'find(7)', 'undo(1)', 'redo(1)', 'previewFolds(1)',
  'resume()', 'resume(null, 7)', 'resume("x", "")', 'resume([1, 2], null)',
  `resume({"${ids.a}": "x"}, "")`, `resume({"${ids.a}": [-3, 1e300]}, "")`, `resume({"${ids.a}": [1]}, "")`,
  `resume({"${ids.a}": [NaN, 2.5]}, "")`, 'resume({"__proto__": [1, 1]}, "")',
];

test('odd calls before and after the library neither throw nor break the page', async () => {
  for (const round of ['before', 'after']) {
    if (round === 'after') await p.call('load', library([note(ids.a, '还能打字')]));
    for (const call of ODD_CALLS) {
      await assert.doesNotReject(p.script(`void window.zenMirl.${call}`), `${call} ${round} the library`);
    }
  }
  await p.call('activate', ids.a);
  await p.typeAtEnd('。');
  assert.equal((await p.last('changed')).text, '还能打字。');
  const results = await p.call('runSmokeTest');
  assert.deepEqual(Object.entries(results).filter(([, ok]) => ok !== true), [], 'the page’s own checks pass after odd calls');
});

test('a library without the optional keys, with stray values and duplicate ids', async () => {
  await p.script(`window.zenMirl.load({"notes":[{"id":"${ids.a}","text":"最少的键"},{"id":"${ids.b}","text":"第二","generation":1.5,"closed":"yes","folds":"bad"},{"id":"${ids.a}","text":"重复"}]})`);
  assert.deepEqual(await p.tabTitles(), ['最少的键', '第二']);
  await p.call('activate', ids.b);
  await p.typeAtEnd('!');
  assert.deepEqual(await p.last('changed'), { type: 'changed', id: ids.b, text: '第二!', generation: 1, folds: [] });
});

test('an empty library after a real one keeps the tabs and what was typed', async () => {
  await p.call('load', library([note(ids.a, '别丢')]));
  await p.typeAtEnd('下');
  await p.script('window.zenMirl.load({"notes":[],"activeID":""})');
  assert.equal(await p.text(), '别丢下');
  assert.equal(await p.page.getAttribute('#surface', 'data-mode'), 'editing');
});

test('a library of 500 tabs and a 5 MB note load and stay editable', async () => {
  // 288 bytes of UTF-8 and a line break per line, about 5 MB in all.
  const big = '长文本一行。'.repeat(16).concat('\n').repeat(Math.round((5 * 2 ** 20) / 289));
  const notes = Array.from({ length: 500 }, (_, i) => note(`00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, `第 ${i} 条\n内容`));
  notes[250] = note(notes[250].id, big, { generation: 2 });
  await p.page.evaluate((lib) => window.zenMirl.load(lib), library(notes, notes[250].id));
  assert.equal(await p.page.locator('.tab').count(), 500);
  await p.page.click('.cm-content');
  await p.page.keyboard.press('Control+End');
  await p.page.keyboard.type('尾');
  const changed = await p.page.evaluate(() => {
    const last = window.__posted.filter((m) => m.type === 'changed').pop();
    return { length: last.text.length, end: last.text.slice(-2), generation: last.generation };
  });
  assert.deepEqual(changed, { length: big.length + 1, end: '\n尾', generation: 3 });
});
