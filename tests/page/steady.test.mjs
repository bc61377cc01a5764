// Nothing moves under the pointer when a status line shows or hides: the
// download footer and the message line float over the conversation's bottom
// edge, so the conversation keeps its size and the next file's button stays
// where it was while a save starts, runs, ends and its message comes and
// goes, in a long conversation held at its end and in a short one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, Drive, otherPC } from './world.mjs';

let world, rooms;

before(async () => {
  world = await startWorld();
  const drive = new Drive(world.g);
  rooms = { long: await drive.room('긴 대화'), short: await drive.room('짧은 대화') };
  const at = Date.now() - 3600000;
  const specs = [];
  for (let i = 0; i < 14; i++) {
    specs.push({ name: `문서-${String(i).padStart(2, '0')}.txt`, bytes: i === 12 ? 2 * 1024 * 1024 : 64, room: rooms.long.ID, from: otherPC, at: at + i * 1000 });
  }
  specs.push({ name: '하나.bin', bytes: 2 * 1024 * 1024, room: rooms.short.ID, from: otherPC, at: at + 20000 });
  specs.push({ name: '둘.txt', content: '둘', room: rooms.short.ID, from: otherPC, at: at + 21000 });
  await drive.parcels(specs);
});
after(async () => { await world?.stop(); });

// The conversation's box, and where each download button is, by file name.
function layout(page) {
  return page.evaluate(() => {
    const feed = $('feed').getBoundingClientRect();
    const buttons = Object.fromEntries([...document.querySelectorAll('#feed article')].map((a) =>
      [a.querySelector('.fileName').textContent, Math.round(a.querySelector('.download')?.getBoundingClientRect().top ?? -1)]));
    return { feed: [Math.round(feed.top), Math.round(feed.height)], buttons };
  });
}

for (const [label, room, clicked, next] of [
  ['long, at its end', 'long', '문서-12.txt', '문서-13.txt'],
  ['short', 'short', '하나.bin', '둘.txt'],
]) {
  test(`a save's status lines come and go without moving the conversation (${label})`, async () => {
    const page = await world.page();
    await page.waitForFunction(() => state.seen !== null);
    await page.locator(`.roomRow[data-room="${rooms[room].ID}"]`).click();
    await page.waitForFunction(() => !state.listing && document.querySelectorAll('#feed article').length > 0);
    // A slow download, so its footer is seen while it runs.
    await world.g.fault({ method: 'GET', path: '/drive/v3/files/*', query: { alt: 'media' }, throttleBytesPerSec: 1024 * 1024, count: 1 });
    const button = page.locator('article', { hasText: clicked }).locator('.download');
    await button.hover();
    const start = await layout(page);
    const seen = [];
    await button.click();
    await page.locator('#footer.active').waitFor();
    seen.push(['while the footer shows', await layout(page)]);
    await page.locator('#note .noteText', { hasText: '저장 완료 · ' }).waitFor();
    await page.waitForFunction(() => !$('footer').classList.contains('active'));
    const saved = await layout(page);
    seen.push(['with the saved message', saved]);
    await page.evaluate(() => note('연결을 확인하세요. 이 안내는 길어서 좁은 창에서는 두 줄이나 세 줄로 접히는 문장입니다.'));
    assert.ok(await page.evaluate(() => $('note').offsetHeight > 50), 'a message of more than one line');
    seen.push(['with a longer message', await layout(page)]);
    await page.evaluate(() => note(''));
    seen.push(['without a message', await layout(page)]);

    for (const [when, now] of seen) {
      assert.deepEqual(now.feed, start.feed, `the conversation keeps its box ${when}`);
      assert.equal(now.buttons[next], start.buttons[next], `the next file's button stays ${when}`);
    }
    // Once the save is done, only the message changes: every button stays.
    for (const [when, now] of seen.slice(2)) assert.deepEqual(now.buttons, saved.buttons, when);

    // The new-messages pill stays above a message.
    const [pill, line] = await page.evaluate(async () => {
      note('저장 완료 · 여기');
      $('newMessages').hidden = false;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return [$('newMessages').getBoundingClientRect().bottom, $('note').getBoundingClientRect().top];
    });
    assert.ok(pill <= line, `the pill (${pill}) above the message (${line})`);
    assert.deepEqual(page.errors, []);
  });
}
