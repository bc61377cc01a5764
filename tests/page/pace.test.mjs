// Speed and time left of sends and saves, from the progress the service
// reports: bytes done of the total, the speed, and the minutes left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC, dropFiles, waitFor } from './world.mjs';

let world;
let big;
before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  [big] = await drive.parcels([{ name: '느린받기.bin', bytes: 3 * 1024 * 1024, from: otherPC, at: Date.now() - 60000 }]);
});
after(async () => { await world?.stop(); });

const LINE = /^(\d+(\.\d)? (B|KB|MB)) \/ (\d+\.\d MB)(?: · (\d+\.\d) (KB|MB)\/s · (1분 미만|\d+분) 남음)?$/;

async function inbox(page) {
  await page.waitForFunction(() => state.seen !== null);
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => !state.listing && state.online);
}

// Every text the element showed while `run` went on.
async function watch(page, selector) {
  await page.evaluate((s) => {
    window.shown = [];
    new MutationObserver(() => {
      const node = document.querySelector(s);
      if (node && node.textContent && window.shown.at(-1) !== node.textContent) window.shown.push(node.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, selector);
  return () => page.evaluate(() => window.shown);
}

test('a send shows bytes sent of the total, the speed and the time left', async () => {
  const page = await world.page();
  await inbox(page);
  await world.g.fault({ method: 'PUT', path: '/upload/drive/v3/files', throttleBytesPerSec: 4 * 1024 * 1024, always: true });
  try {
    const shown = await watch(page, '.transferPace');
    // Larger than what the loopback socket buffers take in at once.
    await dropFiles(page, [{ name: '느린보내기.bin', size: 24 * 1024 * 1024 }]);
    await waitFor(async () => (await shown()).some((t) => t.includes('/s')), 'a speed', 30000)
      .catch(async (e) => {
        console.log(await shown(), await page.evaluate(() => JSON.stringify(state.outbox.map((o) => [o.Name, o.phase, o.pct, o.problem, o.paceText]))));
        throw e;
      });
    await page.waitForFunction(() => !state.sending, null, { timeout: 60000 });
    const lines = await shown();
    for (const line of lines) assert.match(line, LINE);
    const paced = lines.map((l) => l.match(LINE)).filter((m) => m[5]);
    assert.ok(paced.length >= 1, lines.join(' | '));
    for (const m of paced) {
      assert.equal(m[4], '24.0 MB');
      assert.ok(Number(m[5]) > 0);
    }
    assert.equal(await page.locator('.transferPace:not([hidden])').count(), 0, 'gone once sent');
  } finally {
    await world.g.clearFaults();
  }
});

test('a save shows bytes stored of the total, the speed and the time left in the footer', async () => {
  const page = await world.page();
  await inbox(page);
  await world.g.fault({ method: 'GET', path: `/drive/v3/files/${big.id}`, throttleBytesPerSec: 768 * 1024, always: true });
  try {
    const shown = await watch(page, '#footer.active #tip');
    await page.locator('article', { hasText: '느린받기.bin' }).locator('.download').click();
    await waitFor(async () => (await shown()).some((t) => t.includes('/s')), 'a speed', 30000);
    await page.locator('#note').getByText('저장 완료').waitFor({ timeout: 60000 });
    const lines = (await shown()).filter((t) => t !== '준비 중…');
    for (const line of lines) assert.match(line, LINE);
    const paced = lines.map((l) => l.match(LINE)).filter((m) => m[5]);
    assert.ok(paced.length >= 1, lines.join(' | '));
    for (const m of paced) assert.equal(m[4], '3.0 MB');
    assert.equal(await page.locator('#tip').textContent(), '파일 드롭 · 이미지 Ctrl+V');
  } finally {
    await world.g.clearFaults();
  }
});
