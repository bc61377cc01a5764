// Sending: drops, memos, the memo limit, pasted screenshots, cancelling,
// failures with "다시 전송", and progress of a large file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, dropFiles, waitFor } from './world.mjs';

let world;
before(async () => { world = await startWorld(); });
after(async () => { await world?.stop(); });

async function inbox(page) {
  await page.locator('.inboxCard').click();
  await page.waitForFunction(() => !state.listing && state.online && !state.loading);
}

async function parcelsNamed(names) {
  const items = await world.g.items();
  return items.filter((i) => names.includes(i.name));
}

test('three dropped files travel in order and show once each', async () => {
  const page = await world.page();
  await inbox(page);
  await dropFiles(page, [{ name: 'one.txt', text: '1' }], { leave: true });
  assert.equal(await page.evaluate(() => document.body.classList.contains('drag')), true);
  assert.equal(await page.locator('#dropText').textContent(), '여기에 파일을 놓으세요');
  await page.dispatchEvent('body', 'dragleave', { dataTransfer: await page.evaluateHandle(() => { const d = new DataTransfer(); d.items.add(new File(['1'], 'x')); return d; }) });
  assert.equal(await page.evaluate(() => document.body.classList.contains('drag')), false);

  const phases = new Set();
  await page.exposeFunction('seenPhase', (p) => phases.add(p));
  await page.evaluate(() => {
    new MutationObserver(() => {
      for (const b of document.querySelectorAll('.transfer')) window.seenPhase(b.dataset.phase);
    }).observe(document.getElementById('feed'), { subtree: true, childList: true, attributes: true });
  });
  await dropFiles(page, [
    { name: '첫째.txt', text: 'first file' },
    { name: '둘째.bin', size: 300000 },
    { name: '셋째.md', text: '# third' },
  ]);
  assert.equal(await page.locator('#feed .transfer').count(), 3, 'every item shows at once');
  await waitFor(async () => (await parcelsNamed(['첫째.txt', '둘째.bin', '셋째.md'])).length === 3, 'three parcels on Drive', 30000);
  await page.waitForFunction(() => !state.sending && state.outbox.length === 0, null, { timeout: 30000 });
  const names = await page.locator('#feed .fileName').allTextContents();
  for (const name of ['첫째.txt', '둘째.bin', '셋째.md']) {
    assert.equal(names.filter((n) => n === name).length, 1, `${name} shows once`);
  }
  const made = await parcelsNamed(['첫째.txt', '둘째.bin', '셋째.md']);
  made.sort((a, b) => Date.parse(a.createdTime) - Date.parse(b.createdTime));
  assert.deepEqual(made.map((i) => i.name), ['첫째.txt', '둘째.bin', '셋째.md']);
  assert.ok(phases.has('wait') && phases.has('done'), [...phases].join());
  assert.deepEqual(page.errors, []);
});

test('a memo goes by Enter; Shift+Enter breaks the line', async () => {
  const page = await world.page();
  await inbox(page);
  const memo = page.locator('#memo');
  await memo.click();
  await page.keyboard.type('첫 줄');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('둘째 줄');
  await page.keyboard.press('Enter');
  assert.equal(await memo.inputValue(), '');
  await waitFor(async () => (await world.g.items()).some((i) => i.description === '첫 줄\n둘째 줄'), 'the memo on Drive', 20000);
  await page.waitForFunction(() => state.outbox.length === 0 && !state.sending, null, { timeout: 20000 });
  assert.equal(await page.locator('#feed .memoText', { hasText: '둘째 줄' }).count(), 1);
  // The box grows with its text between 46 and 134 pixels.
  const height = () => memo.evaluate((m) => m.getBoundingClientRect().height);
  assert.ok(Math.abs((await height()) - 46) <= 1, `empty: ${await height()}`);
  await memo.fill('한 줄\n두 줄\n세 줄');
  await memo.dispatchEvent('input');
  const three = await height();
  assert.ok(three > 46 && three < 134, `three lines: ${three}`);
  await memo.fill(Array.from({ length: 20 }, (_, i) => `줄 ${i}`).join('\n'));
  await memo.dispatchEvent('input');
  assert.ok(Math.abs((await height()) - 134) <= 1, `twenty lines: ${await height()}`);
  // White space alone is not sent.
  await memo.fill('   ');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => state.outbox.length), 0);
});

test('a memo over 8,000 bytes warns while typing and is refused with its text kept', async () => {
  const page = await world.page();
  await inbox(page);
  const text = '가'.repeat(2700);
  await page.locator('#memo').fill(text);
  await page.locator('#note').getByText('메모는 UTF-8 기준 8,000바이트까지 가능합니다.').waitFor();
  const sends = [];
  page.on('request', (r) => { if (r.url().includes('/send?')) sends.push(r.url()); });
  await page.locator('#memo').press('Enter');
  assert.equal(await page.locator('#memo').inputValue(), text);
  assert.equal(await page.locator('#note .noteText').textContent(), '메모는 UTF-8 기준 8,000바이트까지 가능합니다.');
  assert.deepEqual(sends, []);
  await page.locator('#memo').fill('짧게');
  assert.equal(await page.locator('#note').isVisible(), false);
});

test('a pasted screenshot is sent as 캡처-<time>.png', async () => {
  const page = await world.page();
  await inbox(page);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])], 'image.png', { type: 'image/png' }));
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await waitFor(async () => (await world.g.items()).some((i) => /^캡처-\d{13}\.png$/.test(i.name)), 'the capture on Drive', 20000);
});

test('cancelling a waiting and a travelling item', async () => {
  const page = await world.page();
  await inbox(page);
  await world.g.delayNext('PUT', '/upload/drive/v3/files', 4000, 1);
  await dropFiles(page, [{ name: '느린.bin', size: 200000 }, { name: '대기.bin', size: 1000 }]);
  const waiting = page.locator('article', { hasText: '대기.bin' });
  await waiting.locator('.transfer[data-phase="wait"]').waitFor();
  await waiting.locator('.cancelItem').click();
  assert.equal(await page.locator('article', { hasText: '대기.bin' }).count(), 0);
  const travelling = page.locator('article', { hasText: '느린.bin' });
  const cancel = travelling.locator('.cancelItem');
  await cancel.click();
  await page.locator('#note').getByText('전송을 취소했습니다.').waitFor({ timeout: 15000 });
  assert.equal(await page.locator('article', { hasText: '느린.bin' }).count(), 0);
  await page.waitForFunction(() => !state.sending, null, { timeout: 15000 });
  const left = await parcelsNamed(['느린.bin', '대기.bin']);
  assert.deepEqual(left, [], 'nothing is left on Drive');
});

test('a refused send fails with the service text and goes again by "다시 전송"', async () => {
  const page = await world.page();
  await inbox(page);
  await world.g.failNext('POST', '/upload/drive/v3/files', 403, 5);
  await dropFiles(page, [{ name: '거절.txt', text: 'refused once' }]);
  const item = page.locator('article', { hasText: '거절.txt' });
  await item.locator('.transfer[data-phase="failed"]').waitFor({ timeout: 30000 });
  assert.match(await item.locator('.transferLabel').textContent(), /^전송 실패 · .+/);
  assert.equal(await item.locator('.retryItem').textContent(), '다시 전송');
  assert.equal(await item.locator('.dropItem').textContent(), '목록에서 빼기');
  await world.g.clearFaults();
  await item.locator('.retryItem').click();
  await waitFor(async () => (await parcelsNamed(['거절.txt'])).length === 1, 'the retried parcel', 30000);
});

test('a 50 MiB file shows growing progress', async () => {
  const page = await world.page();
  await inbox(page);
  const seen = [];
  await page.exposeFunction('seenPercent', (p) => seen.push(p));
  await page.evaluate(() => {
    new MutationObserver(() => {
      const pct = document.querySelector('.transferPct');
      if (pct) window.seenPercent(pct.textContent);
    }).observe(document.getElementById('feed'), { subtree: true, childList: true, characterData: true });
  });
  await dropFiles(page, [{ name: '큰파일.bin', size: 50 * 1024 * 1024 }]);
  await waitFor(async () => (await parcelsNamed(['큰파일.bin'])).length === 1, 'the large parcel', 120000)
    .catch(async (e) => { console.log(await page.evaluate(() => JSON.stringify(state.outbox.map((o) => [o.Name, o.phase, o.pct, o.problem])))); throw e; });
  const numbers = seen.filter((t) => t).map((t) => Number.parseInt(t, 10));
  assert.ok(numbers.length >= 2, `percentages seen: ${numbers.join(',')}`);
  for (let i = 1; i < numbers.length; i++) assert.ok(numbers[i] >= numbers[i - 1], numbers.join(','));
  assert.ok(!numbers.slice(0, -1).includes(100), 'no 100% before the answer');
});

test('a drop on the room list goes to the Inbox conversation', async () => {
  const page = await world.page();
  await page.waitForFunction(() => state.online && state.listing);
  await dropFiles(page, [{ name: '목록에서.txt', text: 'dropped on the list' }], { leave: true });
  assert.equal(await page.locator('#dropText').textContent(), 'Inbox에 파일 보내기');
  await page.dispatchEvent('body', 'drop', {
    dataTransfer: await page.evaluateHandle(() => {
      const d = new DataTransfer();
      d.items.add(new File(['dropped on the list'], '목록에서.txt'));
      return d;
    }),
  });
  await page.locator('#title').getByText('Inbox').waitFor();
  assert.equal(await page.evaluate(() => state.listing), false);
  await waitFor(async () => (await parcelsNamed(['목록에서.txt'])).length === 1, 'the parcel in the app folder', 20000);
});
