// Names, memos and device names from Drive are text: nothing in them becomes markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive } from './world.mjs';

let world;
let room;
const hostile = { device: '<img src=x onerror="window.owned=1">', sender: 'e'.repeat(32) };

before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  room = await drive.room('<b>굵게</b> & "따옴표"');
  await drive.parcels([
    { name: '<script>window.owned=2</script>.png', room: room.ID, from: hostile },
    { note: '<img src=x onerror="window.owned=3">\n</textarea><svg onload="window.owned=4">', room: room.ID, from: hostile },
  ]);
});
after(async () => { await world?.stop(); });

test('hostile names, memos and devices show as written and run nothing', async () => {
  const page = await world.page();
  const row = page.locator(`.roomRow[data-room="${room.ID}"]`);
  await row.waitFor();
  assert.equal(await row.locator('.roomName').textContent(), '<b>굵게</b> & "따옴표"');
  assert.equal(await row.locator('b').count(), 0);
  await row.click();
  await page.locator('#feed article').first().waitFor();
  assert.equal(await page.locator('#title').textContent(), '<b>굵게</b> & "따옴표"');
  assert.equal(await page.locator('#feed .fileName').textContent(), '<script>window.owned=2</script>.png');
  assert.equal(await page.locator('#feed .memoText').textContent(), '<img src=x onerror="window.owned=3">\n</textarea><svg onload="window.owned=4">');
  assert.equal(await page.locator('#feed .who').first().textContent(), hostile.device);
  assert.equal(await page.locator('#feed img, #feed script, #feed b, #directory b').count(), 0);
  await page.locator('#openFiles').click();
  assert.equal(await page.locator('#fileList .shelfName').textContent(), '<script>window.owned=2</script>.png');
  assert.equal(await page.locator('#fileList script').count(), 0);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.owned), undefined);
  assert.deepEqual(page.errors, []);
});
