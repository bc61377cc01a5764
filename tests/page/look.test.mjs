// The page's look: the dark theme (the system's choice or a forced one, with
// the light theme's contrast), this PC's name in the title and icon, and
// colour emoji.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startWorld, Drive, otherPC, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await startWorld({ devices: ['PC A', 'PC B'] });
  const drive = new Drive(world.g);
  await drive.room('회사 업무');
  await drive.parcels([
    { note: '받은 메모 https://example.com/a 😀🎉', from: otherPC, at: Date.now() - 60000 },
    { name: '보고서.pdf', bytes: 2000, from: otherPC, at: Date.now() - 50000 },
  ]);
});
after(async () => { await world?.stop(); });

const scheme = (colorScheme) => ({ onPage: (page) => page.emulateMedia({ colorScheme }) });

async function inbox(page) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator('.inboxCard').click();
  await page.locator('#feed .memoText').first().waitFor();
}

// Contrast ratios (WCAG) of text against the first solid background behind it.
function contrasts(page) {
  return page.evaluate(() => {
    note('연결 상태 안내');
    const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const channel = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const behind = (node) => {
      for (let e = node; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const ratio = (selector) => {
      const node = document.querySelector(selector);
      if (!node) return null;
      const a = luminance(rgb(getComputedStyle(node).color));
      const b = luminance(behind(node));
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    };
    const out = {};
    for (const selector of ['#feed .item:not(.mine) .memoText', '#feed .item:not(.mine) .memoLink', '#feed .who span',
      '#feed .stamp', '#feed .day span', '#feed .fileName', '#feed .fileSize', '#memo', '#note .noteText', '#filter']) {
      out[selector] = ratio(selector);
    }
    out.canvas = luminance(behind(document.body));
    return out;
  });
}

test('the dark theme follows the system and keeps the light theme\'s contrast', async () => {
  const light = await world.page(scheme('light'));
  const dark = await world.page(scheme('dark'));
  for (const page of [light, dark]) {
    await inbox(page);
    await page.locator('#find').click();
  }
  assert.equal(await light.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await dark.evaluate(() => document.documentElement.dataset.theme), 'dark');
  const a = await contrasts(light);
  const b = await contrasts(dark);
  assert.ok(a.canvas > 0.8, `light canvas ${a.canvas}`);
  assert.ok(b.canvas < 0.02, `dark canvas ${b.canvas}`);
  if (process.env.SHOW_CONTRAST) console.log(JSON.stringify({ a, b }, null, 1));
  for (const selector of Object.keys(a).filter((k) => k !== 'canvas')) {
    assert.ok(a[selector] && b[selector], selector);
    assert.ok(b[selector] >= a[selector] - 0.05, `${selector}: light ${a[selector].toFixed(2)}, dark ${b[selector].toFixed(2)}`);
  }
  // Form controls and scroll bars follow the theme too.
  assert.equal(await dark.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');

  // The system switching over while the page is open.
  await light.emulateMedia({ colorScheme: 'dark' });
  await light.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.deepEqual(light.errors, []);
  assert.deepEqual(dark.errors, []);
});

test('the settings force light or dark; the choice shows at once and stays for the next start', async () => {
  const page = await world.page(scheme('light'));
  await page.waitForFunction(() => state.seen !== null);
  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
  const open = async () => {
    await page.locator('#toolsButton').click();
    await page.locator('#settings').click();
  };
  await open();
  assert.equal(await page.locator('#themeOptions input:checked').getAttribute('value'), '');
  assert.equal(await page.locator('#themeLabel').textContent(), '화면 테마');
  await page.getByLabel('어둡게').check();
  assert.equal(await theme(), 'dark', 'a preview at once');
  await page.locator('#close').click();
  // The dialog's close event comes as a task of its own, after the click.
  await page.locator('#setup').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, { timeout: 2000 }).catch(() => {});
  assert.equal(await theme(), 'light', 'closing without saving goes back');

  await open();
  await page.getByLabel('어둡게').check();
  await page.locator('#connect').click();
  await page.locator('#setup').waitFor({ state: 'hidden' });
  assert.equal(await theme(), 'dark');
  const settings = JSON.parse(await readFile(join(world.app.data, 'settings.json'), 'utf8'));
  assert.equal(settings.Theme, 'dark');

  // A new window of a system that prefers light starts dark, with no light frame first.
  const next = await world.page({
    onPage: async (p) => {
      await p.emulateMedia({ colorScheme: 'light' });
      await p.addInitScript(() => {
        window.firstTheme = null;
        document.addEventListener('DOMContentLoaded', () => { window.firstTheme = document.documentElement.dataset.theme; });
      });
    },
  });
  await next.waitForFunction(() => window.firstTheme !== null);
  assert.equal(await next.evaluate(() => window.firstTheme), 'dark');

  await open();
  assert.equal(await page.locator('#themeOptions input:checked').getAttribute('value'), 'dark');
  await page.getByLabel('밝게').check();
  await page.locator('#connect').click();
  await page.locator('#setup').waitFor({ state: 'hidden' });
  assert.equal(await theme(), 'light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(100);
  assert.equal(await theme(), 'light', 'a forced light theme ignores the system');
  await open();
  await page.getByLabel('시스템 설정').check();
  await page.locator('#connect').click();
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
});

test('an answer asked for before saving does not put the old theme back', async () => {
  const page = await world.page(scheme('light'));
  await page.waitForFunction(() => state.seen !== null && !state.loading);
  let release;
  const released = new Promise((r) => { release = r; });
  const held = [];
  await page.route('**/info', async (route) => {
    const response = await route.fetch();
    held.push(route);
    await (held.length === 1 ? released : new Promise(() => {}));
    await route.fulfill({ response }).catch(() => {});
  });
  await page.evaluate(() => { refresh(); });
  await waitFor(() => held.length === 1, 'the held answer');
  await page.locator('#toolsButton').click();
  await page.locator('#settings').click();
  await page.getByLabel('어둡게').check();
  await page.locator('#connect').click();
  await page.locator('#setup').waitFor({ state: 'hidden' });
  release();
  await waitFor(() => held.length === 2, 'the refresh asked again');
  assert.equal(await page.evaluate(() => [cfg.Theme, document.documentElement.dataset.theme].join()), 'dark,dark');
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await world.app.api('setup', { body: { Device: 'PC A', Theme: '' } });
});

// The icon's pixels as a data address, read through an image of its own.
function iconPixels(page) {
  return page.evaluate(async () => {
    const link = document.getElementById('favicon');
    const image = new Image();
    image.src = link.href;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    canvas.getContext('2d').drawImage(image, 0, 0);
    return { href: link.href, width: image.naturalWidth, pixels: canvas.toDataURL() };
  });
}

test('the title and the icon carry this PC\'s name, and follow a new one', async () => {
  const a = await world.page({ app: world.apps[0] });
  const b = await world.page({ app: world.apps[1] });
  await a.waitForFunction(() => document.getElementById('favicon').href.startsWith('blob:'));
  await b.waitForFunction(() => document.getElementById('favicon').href.startsWith('blob:'));
  assert.equal(await a.title(), 'PC A · kitepost · 나와의 채팅');
  assert.equal(await b.title(), 'PC B · kitepost · 나와의 채팅');
  const iconA = await iconPixels(a);
  const iconB = await iconPixels(b);
  assert.equal(iconA.width, 64);
  assert.notEqual(iconA.pixels, iconB.pixels, 'two PCs, two icons');

  await a.locator('#toolsButton').click();
  await a.locator('#settings').click();
  await a.locator('#device').fill('서재 노트북');
  await a.locator('#connect').click();
  await a.waitForFunction(() => document.title === '서재 노트북 · kitepost · 나와의 채팅');
  await a.waitForFunction((old) => document.getElementById('favicon').href !== old, iconA.href);
  const renamed = await iconPixels(a);
  assert.notEqual(renamed.pixels, iconA.pixels);
  await world.apps[0].api('setup', { body: { Device: 'PC A' } });
  assert.deepEqual(a.errors, []);
});

test('emoji are drawn from the colour emoji font named in the font stack', async () => {
  const page = await world.page();
  await inbox(page);
  const memo = page.locator('#feed .memoText', { hasText: '😀' });
  assert.match(await memo.evaluate((m) => getComputedStyle(m).fontFamily), /"Noto Color Emoji"/);
  const session = await page.context().newCDPSession(page);
  await session.send('DOM.enable');
  await session.send('CSS.enable');
  const { root } = await session.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await session.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: '#feed .memoText' });
  const families = new Set();
  for (const nodeId of nodeIds) {
    const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
    for (const font of fonts) families.add(font.familyName);
  }
  assert.ok(families.has('Noto Color Emoji'), [...families].join(', '));
});
