// Two installations through the fake: PC A sends a file and a memo into a
// room, PC B sees them arrive, downloads the file and gets the same bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startWorld, dropFiles, patternBytes, waitFor } from './world.mjs';

let world;
before(async () => { world = await startWorld({ devices: ['PC A', 'PC B'] }); });
after(async () => { await world?.stop(); });

test('a file and a memo from PC A reach PC B, byte for byte', async () => {
  const [a, b] = world.apps;
  const pageB = await world.page({ app: b });
  await pageB.waitForFunction(() => state.seen !== null);
  const pageA = await world.page({ app: a });
  await pageA.locator('#plus').click();
  await pageA.locator('#roomName').fill('주고받기');
  await pageA.locator('#create').click();
  await pageA.locator('#title').getByText('주고받기').waitFor();
  await dropFiles(pageA, [{ name: '사진묶음.bin', size: 3 * 1024 * 1024 + 17 }]);
  await pageA.waitForFunction(() => !state.sending && state.outbox.length === 0, null, { timeout: 60000 });
  await pageA.locator('#memo').fill('잘 받았는지 확인해 주세요');
  await pageA.locator('#memo').press('Enter');
  await pageA.waitForFunction(() => !state.sending && state.outbox.length === 0, null, { timeout: 30000 });

  // PC B's next poll counts both as arrivals in the new room.
  const room = pageB.locator('.roomRow', { hasText: '주고받기' });
  await pageB.waitForFunction(() => document.title === '(2) PC B · kitepost · 나와의 채팅', null, { timeout: 20000 });
  assert.equal(await room.locator('.badge').textContent(), '2');
  await room.click();
  const file = pageB.locator('article', { hasText: '사진묶음.bin' });
  await file.waitFor();
  assert.equal(await file.evaluate((x) => x.classList.contains('mine')), false);
  assert.match(await file.locator('.who').textContent(), /PC A/);
  assert.equal(await pageB.locator('article .memoText', { hasText: '잘 받았는지 확인해 주세요' }).count(), 1);
  await file.locator('.download').click();
  const message = pageB.locator('#note .noteText');
  await waitFor(async () => (await message.textContent().catch(() => '')).startsWith('저장 완료 · '), 'the download', 60000);
  const path = (await message.textContent()).slice('저장 완료 · '.length);
  assert.ok((await readFile(path)).equals(patternBytes(3 * 1024 * 1024 + 17)), 'the same bytes');
});
