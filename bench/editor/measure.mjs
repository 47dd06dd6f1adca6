// Measures the editor page in Chromium: keystroke to posted `changed` in a 10 KB and a 1 MB note,
// through the script-message handler and through the DOM event the Linux bridge listens for (with the
// bridge's own step, the lone-surrogate repair, done before the time is taken), and
// `load` of a 500-tab library (first load and the unchanged reload a sync pass sends).
// Usage: ZENMIRL_EDITOR_PAGE=<built index.html> node bench/editor/measure.mjs
import { ids, launch, library, note, openPage } from '../../tests/editor/harness.mjs';

const KEYSTROKES = 200;

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms (n=${sorted.length})`;
}

function noteOfBytes(bytes) {
  const line = '这是一行用来测量的文字，Zenmirl 记事本。'.repeat(3) + '\n';
  const lineBytes = Buffer.byteLength(line);
  return line.repeat(Math.max(1, Math.round(bytes / lineBytes)));
}

async function keystrokes(browser, bytes, transport) {
  const p = await openPage(browser, { transport });
  await p.call('load', library([note(ids.a, noteOfBytes(bytes))]));
  await p.page.evaluate((viaEvent) => {
    window.__keys = [];
    window.__posts = [];
    document.addEventListener(
      'keydown',
      (event) => {
        if (event.key.length === 1) window.__keys.push(performance.now());
      },
      true,
    );
    // The messages are dropped here: keeping two hundred copies of a 1 MB text would measure the
    // garbage collector.
    if (viaEvent) {
      document.addEventListener(
        'zenmirl-message',
        (event) => {
          // A keystroke also posts the caret after its change; only the change is timed, after the
          // Linux bridge's own step on it.
          if (event.detail.startsWith('{"type":"changed"') && event.detail.toWellFormed()) {
            window.__posts.push(performance.now());
          }
          event.stopImmediatePropagation();
        },
        true,
      );
      return;
    }
    window.webkit.messageHandlers.zenMirl.postMessage = (message) => {
      if (message.type === 'changed') window.__posts.push(performance.now());
    };
  }, transport === 'event');
  await p.page.click('.cm-content');
  await p.page.keyboard.press('Control+End');
  for (let i = 0; i < KEYSTROKES; i += 1) await p.page.keyboard.type(i % 10 === 9 ? ' ' : 'a');
  const { keys, posts } = await p.page.evaluate(() => ({ keys: window.__keys, posts: window.__posts }));
  await p.close();
  return keys.map((key, i) => posts[i] - key);
}

async function loads(browser) {
  const notes = Array.from({ length: 500 }, (_, i) =>
    note(`00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, `第 ${i} 条笔记\n${'内容'.repeat(200)}`),
  );
  const json = JSON.stringify(library(notes));
  const first = [];
  const again = [];
  for (let run = 0; run < 5; run += 1) {
    const p = await openPage(browser);
    const times = await p.page.evaluate(async (text) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      let start = performance.now();
      window.zenMirl.load(JSON.parse(text));
      const firstLoad = performance.now() - start;
      await frame();
      start = performance.now();
      window.zenMirl.load(JSON.parse(text));
      return [firstLoad, performance.now() - start];
    }, json);
    first.push(times[0]);
    again.push(times[1]);
    await p.close();
  }
  return { first, again };
}

const browser = await launch();
try {
  for (const transport of ['handler', 'event']) {
    for (const [name, bytes] of [['10 KB', 10 * 1024], ['1 MB', 1024 * 1024]]) {
      console.log(`keystroke to changed, ${name} note, ${transport}: ${summary(await keystrokes(browser, bytes, transport))}`);
    }
  }
  const { first, again } = await loads(browser);
  console.log(`load of 500 tabs, first:          ${summary(first)}`);
  console.log(`load of 500 tabs, unchanged again: ${summary(again)}`);
} finally {
  await browser.close();
}
