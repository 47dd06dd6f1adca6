// A text the native side sends for a note while the user types in it: the store built it from a
// text the page sent a few keys ago (a sync pass merged an outside edit into it). Every key typed
// since stays, where it was typed, and the store is sent the result.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest();

// The text the page sent as `generation`, as the store holds it.
async function sentAs(generation) {
  const sent = (await p.messages('changed')).find((m) => m.id === ids.a && m.generation === generation);
  assert.ok(sent, `the page sent generation ${generation}`);
  return sent.text;
}

function merged(text, generation) {
  return library([note(ids.a, text, { generation })], ids.a);
}

for (const [where, outside, expected] of [
  ['above the line being typed in', (text) => `外面的一行\n${text}`, '外面的一行\nA concurrent line'],
  ['where the keys go on', (text) => `${text}\n外面的一行`, 'A concurrent line\n外面的一行'],
]) {
  test(`an outside line ${where}, merged into a text some keys ago, keeps every key`, async () => {
    await p.call('load', library([note(ids.a, 'A co', { generation: 5 })]));
    await p.typeAtEnd('ncurrent');
    assert.equal(await sentAs(7), 'A conc');
    await p.call('loadChanged', merged(outside('A conc'), 7));
    await p.page.keyboard.type(' line');
    assert.equal(await p.text(), expected);
    const last = await p.last('changed');
    assert.deepEqual([last.text, last.generation], [expected, 19], 'the store hears of the merged text with the keys');
  });
}

test('a merge that arrives while keys are arriving loses none of them', async () => {
  await p.call('load', library([note(ids.a, 'A co', { generation: 0 })]));
  await p.typeAtEnd('');
  const typing = p.page.keyboard.type('ncurrent line', { delay: 40 });
  await p.page.waitForFunction(() => window.__posted.filter((m) => m.type === 'changed').length >= 5);
  const sent = await p.messages('changed');
  const base = sent[sent.length - 3];
  await p.call('loadChanged', merged(`别处的一行\n${base.text}`, base.generation));
  await typing;
  assert.equal(await p.text(), '别处的一行\nA concurrent line');
  assert.equal((await p.last('changed')).text, '别处的一行\nA concurrent line');
});

test('only the lines that changed elsewhere change: the keys stay in their line and stay undoable', async () => {
  await p.call('load', library([note(ids.a, '一\n二\n三\n四\n五', { generation: 2 })]));
  await p.page.click('.cm-content');
  await p.page.keyboard.press('Control+Home');
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('End');
  await p.page.keyboard.type('xyz');
  // The store said it holds generation 3; a later merge still builds on that one.
  await p.call('saved', true, { [ids.a]: 3 });
  await p.call('loadChanged', merged('一改了\n二\n三x\n四\n五\n六', 3));
  assert.equal(await p.text(), '一改了\n二\n三xyz\n四\n五\n六');
  await p.page.keyboard.type('!');
  assert.equal((await p.last('changed')).text, '一改了\n二\n三xyz!\n四\n五\n六');
  for (let i = 0; i < 2; i += 1) await p.call('undo');
  assert.equal(await p.text(), '一改了\n二\n三\n四\n五\n六', 'undo takes back the typing, not the outside edit');
});

test('a tab in the background takes a merge over its keys and sends the result', async () => {
  await p.call('load', library([note(ids.a, 'alpha', { generation: 1 }), note(ids.b, 'beta')]));
  await p.typeAtEnd('123');
  await p.call('activate', ids.b);
  await p.clear();
  await p.call('loadChanged', merged('前言\nalpha1', 2));
  assert.deepEqual(await p.last('changed'), { type: 'changed', id: ids.a, text: '前言\nalpha123', generation: 5, folds: [] });
  assert.equal(await p.text(), 'beta', 'the shown tab is left alone');
  await p.call('activate', ids.a);
  assert.equal(await p.text(), '前言\nalpha123');
});

test('line ends changed elsewhere while keys are on their way keep the keys', async () => {
  await p.call('load', library([note(ids.a, '第一行\n第二行', { generation: 0 })]));
  await p.typeAtEnd('!?');
  await p.call('loadChanged', merged('第一行\r\n第二行', 0));
  assert.equal(await p.text(), '第一行\n第二行!?');
  assert.equal((await p.last('changed')).text, '第一行\r\n第二行!?');
  await p.page.keyboard.type('\n三');
  assert.equal((await p.last('changed')).text, '第一行\r\n第二行!?\r\n三');
});
