// Drives the built editor page in Debian's Chromium: one browser per test file, one fresh page
// per test, every message the page posts recorded in the order it was posted.
import assert from 'node:assert/strict';
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, afterEach, before, beforeEach } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const editorDir = path.resolve(here, '../../Editor');
const { chromium } = createRequire(path.join(editorDir, 'package.json'))('playwright-core');

export const pagePath =
  process.env.ZENMIRL_EDITOR_PAGE ?? path.resolve(here, '../../build/Zenmirl/share/zenmirl/Editor/index.html');

function chromiumOnPath() {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  throw new Error('chromium was not found on PATH');
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumOnPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// The two ways a message leaves the page: the script-message handler (as WebKit on the Mac
// offers it) and the DOM event that the Linux web view's isolated bridge listens for.
const recorders = {
  handler: () => {
    window.__posted = [];
    window.webkit = {
      messageHandlers: {
        zenMirl: { postMessage: (message) => window.__posted.push(JSON.parse(JSON.stringify(message))) },
      },
    };
  },
  event: () => {
    window.__posted = [];
    document.addEventListener('zenmirl-message', (event) => {
      if (typeof event.detail !== 'string') {
        window.__posted.push({ type: '<detail is not JSON text>' });
        return;
      }
      window.__posted.push(JSON.parse(event.detail));
    });
  },
};

export const transports = Object.keys(recorders);

// The panel the application opens first: a 780 × 520 paper inside its shadow margin.
const PAPER = { width: 780, height: 520 };

export async function openPage(browser, { transport = 'handler', colorScheme = 'light', reducedMotion = 'no-preference' } = {}) {
  const context = await browser.newContext({
    viewport: { width: PAPER.width + 352, height: PAPER.height + 464 },
    colorScheme,
    reducedMotion,
  });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  await page.addInitScript(recorders[transport]);
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.__posted.some((m) => m.type === 'ready'));
  return new EditorPage(page, context, problems);
}

// One browser for the calling test file and a fresh page for each of its tests, whose console must stay
// clean. The returned page takes on each test's fresh page in turn, so a file can hold it once at its
// top and share it with its own helpers; `prepare` brings each fresh page to where the file's tests begin.
export function pagePerTest(prepare = async () => {}) {
  const current = Object.create(EditorPage.prototype);
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  beforeEach(async () => {
    Object.assign(current, await openPage(browser));
    await prepare(current);
  });
  afterEach(async () => {
    assert.deepEqual(current.problems, [], 'the console stays clean');
    await current.close();
  });
  return current;
}

export class EditorPage {
  constructor(page, context, problems) {
    this.page = page;
    this.context = context;
    this.problems = problems;
  }

  close() {
    return this.context.close();
  }

  // Calls window.zenMirl.<name>(...args) the way the native side does, and returns its result.
  call(name, ...args) {
    return this.page.evaluate(([fn, list]) => window.zenMirl[fn](...list), [name, args]);
  }

  // Evaluates a page call written as the native side writes it.
  script(text) {
    return this.page.evaluate(text);
  }

  messages(type) {
    return this.page.evaluate((kind) => window.__posted.filter((m) => kind === undefined || m.type === kind), type);
  }

  async last(type) {
    const list = await this.messages(type);
    return list[list.length - 1];
  }

  clear() {
    return this.page.evaluate(() => {
      window.__posted.length = 0;
    });
  }

  text() {
    return this.page.evaluate(() => document.querySelector('.cm-content').innerText);
  }

  tabTitles() {
    return this.page.$$eval('.tab .tab-title', (items) => items.map((item) => item.textContent));
  }

  activeTitle() {
    return this.page.$eval('.tab.active .tab-title', (item) => item.textContent);
  }

  tab(index) {
    return this.page.locator('.tab').nth(index);
  }

  async typeAtEnd(text) {
    await this.page.click('.cm-content');
    await this.page.keyboard.press('Control+End');
    await this.page.keyboard.type(text);
  }

  // Selects whole lines first…last (1-based) with the keyboard, as a user would.
  async selectLines(first, last) {
    await this.page.click('.cm-content');
    await this.page.keyboard.press('Control+Home');
    for (let line = 1; line < first; line += 1) await this.page.keyboard.press('ArrowDown');
    await this.page.keyboard.press('Home');
    for (let line = first; line < last; line += 1) await this.page.keyboard.press('Shift+ArrowDown');
    await this.page.keyboard.press('Shift+End');
  }
}

export const ids = {
  a: '6F9619FF-8B86-D011-B42D-00C04FC964FF',
  b: '7C9E6679-7425-40DE-944B-E07FC1F90AE7',
  c: '3F2504E0-4F89-11D3-9A0C-0305E82C3301',
};

export function note(id, text, extra = {}) {
  return { id, text, closed: false, generation: 0, ...extra };
}

export function library(notes, activeID = notes[0]?.id ?? '') {
  return { activeID, importedVersions: [], notes };
}
