// The paper's motion, the resting layout for native snapshots, the drag hover, the appearance,
// and the page's self-test support.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { ids, launch, library, note, openPage } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

let p;
async function open(options) {
  p = await openPage(browser, options);
  await p.call('load', library([note(ids.a, '动效')]));
}
afterEach(async () => {
  assert.deepEqual(p.problems, [], 'the console stays clean');
  await p.close();
});

// The first animation of the surface, its timing and the opacity it leaves once finished.
function surfaceAnimation() {
  return p.page.evaluate(() => {
    const surface = document.getElementById('surface');
    const [animation] = surface.getAnimations();
    if (!animation) return null;
    const { duration, fill } = animation.effect.getTiming();
    const frames = animation.effect.getKeyframes().map((frame) => frame.transform ?? 'none');
    animation.finish();
    return { duration, fill, moves: frames.some((t) => t !== 'none'), opacity: getComputedStyle(surface).opacity };
  });
}

test('animate runs the show and hide motion over the given time and leaves the end state', async () => {
  await open();
  const cases = [
    ['window.zenMirl.animate(true, false, 200.0)', { duration: 200, fill: 'forwards', moves: true, opacity: '1' }],
    ['window.zenMirl.animate(false, false, 120.0)', { duration: 120, fill: 'forwards', moves: true, opacity: '0' }],
    ['window.zenMirl.animate(true, true, 100.0)', { duration: 100, fill: 'forwards', moves: false, opacity: '1' }],
    ['window.zenMirl.animate(true, true)', { duration: 0, fill: 'forwards', moves: false, opacity: '1' }],
    ['window.zenMirl.animate(false, false)', { duration: 400, fill: 'forwards', moves: true, opacity: '0' }],
    ['window.zenMirl.animate(true, false, 50000)', { duration: 10000, fill: 'forwards', moves: true, opacity: '1' }],
  ];
  for (const [call, expected] of cases) {
    await p.script(call);
    assert.equal(await p.page.evaluate(() => document.getElementById('surface').getAnimations().length), 1, `${call} replaces the last motion`);
    assert.deepEqual(await surfaceAnimation(), expected, call);
  }
});

test('the native motion capture can freeze the show animation at any time', async () => {
  await open();
  const opacities = [];
  for (const time of [70, 170, 330, 563]) {
    await p.page.evaluate(`(async () => {window.zenMirl.animate(true,false);
const animation=document.getElementById('surface').getAnimations()[0];
animation.pause(); animation.currentTime=${time};
await new Promise(resolve=>requestAnimationFrame(()=>requestAnimationFrame(resolve)));})()`);
    opacities.push(Number(await p.page.$eval('#surface', (el) => getComputedStyle(el).opacity)));
  }
  assert.ok(opacities.every((value, i) => value > 0 && (i === 0 || value > opacities[i - 1])), `rising: ${opacities}`);
  assert.ok(opacities[3] < 1, 'still moving at 563 ms');
});

test('prepareNativeAnimation shows the open paper at once, also after a hide', async () => {
  await open();
  await p.script('window.zenMirl.animate(false, false, 5000.0)');
  const opacity = await p.page.evaluate(async () => {
    window.zenMirl.prepareNativeAnimation();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const surface = document.getElementById('surface');
    return [getComputedStyle(surface).opacity, getComputedStyle(surface).transform, surface.getAnimations().length];
  });
  assert.deepEqual(opacity, ['1', 'none', 0]);
});

test('with reduced motion the paper only fades, briefly', async () => {
  await open({ reducedMotion: 'reduce' });
  await p.script('window.zenMirl.animate(true, false, 600.0)');
  const animation = await surfaceAnimation();
  assert.deepEqual([animation.moves, animation.duration <= 160], [false, true]);
});

test('the drag hover shows on the handle', async () => {
  await open();
  await p.call('setDragHover', true);
  assert.equal(await p.page.isVisible('.drag-hint'), true);
  await p.call('setDragHover', false);
  assert.equal(await p.page.isVisible('.drag-hint'), false);
});

test('light and dark follow the system, and the text stays legible at 10…36', async () => {
  const colours = {};
  for (const colorScheme of ['light', 'dark']) {
    await open({ colorScheme });
    colours[colorScheme] = await p.page.evaluate(() => [getComputedStyle(document.getElementById('surface')).backgroundColor, getComputedStyle(document.querySelector('.cm-content')).color]);
    for (const size of [10, 36]) {
      await p.call('setFontSize', size);
      const fits = await p.page.evaluate(() => {
        const line = document.querySelector('.cm-line').getBoundingClientRect();
        return line.height >= Number.parseFloat(getComputedStyle(document.querySelector('.cm-content')).fontSize);
      });
      assert.equal(fits, true, `${colorScheme} at ${size}`);
    }
    if (colorScheme === 'light') await p.close();
  }
  assert.notDeepEqual(colours.light, colours.dark);
});

test('the page’s own self-test passes on the fixed self-test library and leaves the paper as it was', async () => {
  p = await openPage(browser);
  await p.script('window.zenMirl.load({"notes":[{"id":"00000000-0000-0000-0000-000000000001","text":"","generation":0}],"activeID":"00000000-0000-0000-0000-000000000001"})');
  const results = await p.page.evaluate(() => (async () => await window.zenMirl.runSmokeTest())());
  assert.ok(Object.keys(results).length >= 10, JSON.stringify(results));
  assert.deepEqual(Object.entries(results).filter(([, ok]) => ok !== true), []);
  assert.deepEqual(await p.messages(), [{ type: 'ready' }], 'the checks post nothing to the native side');
  assert.deepEqual([await p.tabTitles(), await p.page.isVisible('.cm-placeholder')], [['未命名'], true]);
  assert.equal(await p.page.evaluate(() => document.getElementById('surface').getAnimations().length), 0);
});

test('previewFolds shows a note with open and collapsed folds', async () => {
  await open();
  await p.call('previewFolds');
  assert.equal(await p.activeTitle(), '折叠预览');
  assert.equal(await p.page.locator('.zen-folded').count(), 2);
  const markers = await p.page.$$eval('.zen-fold-marker', (items) => items.filter((item) => item.checkVisibility({ visibilityProperty: true })).length);
  assert.equal(markers, 4);
});
