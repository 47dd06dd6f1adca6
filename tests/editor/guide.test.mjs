// The first-run guide: started or resumed by the native side, advanced by the user and by the
// paper being summoned and hidden, its progress reported as a nested state.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ids, library, note, pagePerTest } from './harness.mjs';

const p = pagePerTest((page) => page.call('load', library([note(ids.a, '引导')])));

const states = async () => (await p.messages('guideState')).map((m) => m.state);
const press = (name) => p.page.locator('.guide-actions .button', { hasText: name }).click();
const step = () => p.page.getAttribute('#guide', 'data-step');

test('a new user walks through all eight steps, practising both triggers', async () => {
  await p.script('window.zenMirl.configureGuide(null, true)');
  assert.equal(await p.page.isVisible('#guide'), true);
  assert.deepEqual(await states(), [{ step: 0, done: false, demoID: '', waiting: false }]);

  await press('开始');
  await press('试一试');
  assert.deepEqual(await p.last('guidePractice'), { type: 'guidePractice', kind: 'edge' });
  assert.deepEqual(await p.last('guideState'), { type: 'guideState', state: { step: 1, done: false, demoID: '', waiting: true } });
  await p.script('window.zenMirl.guideHidden()');
  await p.script('window.zenMirl.guideShown("manual")');
  assert.equal(await step(), '1', 'another way of opening does not count');
  assert.equal((await p.last('guideState')).state.waiting, false);
  await press('试一试');
  await p.script('window.zenMirl.guideShown("edge")');
  assert.equal(await step(), '2');

  await press('试一试');
  assert.deepEqual(await p.last('guidePractice'), { type: 'guidePractice', kind: 'shortcut' });
  await p.script('window.zenMirl.guideShown("shortcut")');
  assert.deepEqual((await p.last('guideState')).state, { step: 3, done: false, demoID: '', waiting: true });

  // Step 3 waits for the paper to hide and come back.
  await p.script('window.zenMirl.guideShown("manual")');
  assert.equal(await step(), '3');
  await p.script('window.zenMirl.guideHidden()');
  await p.script('window.zenMirl.guideShown("edge")');
  assert.equal(await step(), '4');

  await p.page.click('#pin');
  assert.equal(await step(), '5', 'pinning is the lesson of step 4');
  await press('下一步');
  assert.equal(await step(), '6');
  assert.equal(await p.page.locator('.tab').count(), 2, 'the folding step opens a practice note');
  const demo = (await p.last('guideState')).state.demoID;
  assert.equal((await p.last('select')).id, demo);
  assert.match(await p.text(), /按状态和层级排序/);
  await press('下一步');
  assert.match(await p.page.textContent('.guide-body'), /未完成的任务（- \[ \]）排在已完成的任务（- \[x\]）之前/);
  await press('完成');
  assert.equal(await p.page.isVisible('#guide'), false);
  assert.deepEqual((await p.last('guideState')).state, { step: 7, done: true, demoID: demo, waiting: false });
  assert.equal(await p.page.locator('.tab').count(), 2, 'the practice note was opened once');
});

test('a stored progress resumes where it was; a finished or missing one shows nothing', async () => {
  const cases = [
    ['{"step":5,"done":false,"demoID":"","waiting":false}, false', '5'],
    ['{"step":3,"done":false,"demoID":"","waiting":true}, false', '3'],
    ['{"step":12,"done":false,"demoID":"x","waiting":false}, false', '7'],
    ['{"step":-4,"done":false,"demoID":"","waiting":false}, false', '0'],
    ['{"step":2,"done":true,"demoID":"","waiting":false}, true', null],
    ['null, false', null],
    ['{"step":"x"}, false', null],
    ['[1, 2], "yes"', null],
  ];
  for (const [args, expected] of cases) {
    await p.page.reload();
    await p.call('load', library([note(ids.a, '引导')]));
    await p.script(`window.zenMirl.configureGuide(${args})`);
    const visible = await p.page.isVisible('#guide');
    assert.equal(visible ? await step() : null, expected, args);
  }
  // Resumed while waiting for a hide, the guide still waits for it.
  await p.page.reload();
  await p.call('load', library([note(ids.a, '引导')]));
  await p.script('window.zenMirl.configureGuide({"step":3,"done":false,"demoID":"","waiting":true}, false)');
  await p.script('window.zenMirl.guideShown("edge")');
  assert.equal(await step(), '3');
  await p.script('window.zenMirl.guideHidden(); window.zenMirl.guideShown("shortcut")');
  assert.equal(await step(), '4');
});

test('a practice note of the stored progress is reused, and demoID stays within 64 characters', async () => {
  const longID = 'D'.repeat(100);
  await p.script(`window.zenMirl.configureGuide({"step":6,"done":false,"demoID":"${ids.a}","waiting":false}, false)`);
  assert.equal(await p.page.locator('.tab').count(), 1, 'the stored practice note is the one shown');
  await press('下一步');
  assert.equal((await p.last('guideState')).state.demoID, ids.a);

  await p.page.reload();
  await p.call('load', library([note(ids.a, '引导')]));
  await p.script(`window.zenMirl.configureGuide({"step":4,"done":false,"demoID":"${longID}","waiting":false}, false)`);
  await press('下一步');
  assert.equal((await p.last('guideState')).state.demoID, 'D'.repeat(64));
});

test('unknown reasons are ignored, the guide can be skipped and restarted from the settings', async () => {
  await p.script('window.zenMirl.configureGuide(null, true)');
  await press('开始');
  await press('试一试');
  await p.script('window.zenMirl.guideShown("elsewhere"); window.zenMirl.guideShown(7)');
  assert.equal((await p.last('guideState')).state.waiting, true);
  await p.page.click('.guide-skip');
  assert.deepEqual((await p.last('guideState')).state, { step: 1, done: true, demoID: '', waiting: false });
  assert.equal(await p.page.isVisible('#guide'), false);

  await p.page.click('#settings-button');
  await p.page.click('#set-restart-guide');
  assert.equal(await step(), '0');
  assert.deepEqual((await p.last('guideState')).state, { step: 0, done: false, demoID: '', waiting: false });
});

test('the pin step with a paper the double tap already pinned: one click on the pin completes it', async () => {
  await p.script('window.zenMirl.configureGuide({"step":4,"done":false,"demoID":"","waiting":false}, false)');
  assert.equal(await p.page.isVisible('.guide-wait'), false);
  await p.script('window.zenMirl.setPinned(true)');
  assert.match(await p.page.textContent('.guide-wait'), /已经固定住了.*点一下图钉取消固定/);

  await p.page.hover('#pin');
  assert.equal((await p.page.textContent('#pin')).trim(), '已固定', 'the state is written on the hovered pin');
  assert.match(await p.page.getAttribute('#pin', 'title'), /^已固定/);
  await p.page.click('#pin');
  assert.deepEqual(await p.last('pin'), { type: 'pin', value: false });
  assert.equal(await step(), '5');
  await p.page.hover('#pin');
  assert.equal((await p.page.textContent('#pin')).trim(), '');
  assert.match(await p.page.getAttribute('#pin', 'title'), /^未固定/);
});
