// Quiet text stays readable: hints and inactive tabs reach 4.5:1 against what lies behind them,
// in the light and the dark look, also under a hovered tab.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { ids, launch, library, note, openPage } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

// The contrast ratio of an element's text against its backgrounds composited from the paper up.
function contrastOf(selector) {
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, below) => ({
    r: top.r * top.a + below.r * (1 - top.a),
    g: top.g * top.a + below.g * (1 - top.a),
    b: top.b * top.a + below.b * (1 - top.a),
    a: 1,
  });
  const element = document.querySelector(selector);
  const layers = [];
  for (let node = element; node && node !== document.documentElement; node = node.parentElement) {
    const background = parse(getComputedStyle(node).backgroundColor);
    if (background.a > 0) layers.unshift(background);
    if (background.a === 1) break;
  }
  const behind = layers.reduce((below, top) => over(top, below), { r: 255, g: 255, b: 255, a: 1 });
  const text = over(parse(getComputedStyle(element).color), behind);
  const luminance = ({ r, g, b }) => {
    const channel = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const [light, dark] = [luminance(text), luminance(behind)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

for (const colorScheme of ['light', 'dark']) {
  test(`hints and inactive tabs reach 4.5:1 in the ${colorScheme} look`, async () => {
    const p = await openPage(browser, { colorScheme });
    try {
      await p.call('load', library([note(ids.a, '当前'), note(ids.b, '另一个')]));
      await p.page.click('#settings-button');
      for (const selector of ['.group .hint', '.tab:not(.active) .tab-title']) {
        const ratio = await p.page.evaluate(contrastOf, selector);
        assert.ok(ratio >= 4.5, `${selector}: ${ratio.toFixed(2)}:1`);
      }
      await p.page.click('.sheet-done');
      await p.page.hover('.tab:not(.active)');
      const hovered = await p.page.evaluate(contrastOf, '.tab:not(.active) .tab-title');
      assert.ok(hovered >= 4.5, `hovered tab: ${hovered.toFixed(2)}:1`);
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });
}
