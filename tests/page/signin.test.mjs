// First start signed out, and a sign-in that the page's next refresh picks up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld } from './world.mjs';

let world;
before(async () => { world = await startWorld({ signedIn: false }); });
after(async () => { await world?.stop(); });

test('a signed-out first start shows the login card and nothing else to do', async () => {
  const page = await world.page();
  const access = page.locator('#access');
  await access.waitFor();
  assert.equal(await page.locator('#accessTitle').textContent(), '내 기기를 하나의 채팅방으로 연결하세요');
  assert.match(await access.textContent(), /같은 계정으로 로그인하면 파일과 메모를 주고받을 수 있습니다\./);
  assert.equal(await page.locator('#login').textContent(), 'Google 계정으로 로그인');
  for (const id of ['searchBar', 'compose', 'find', 'openFiles', 'directory', 'roomsBar', 'feed']) {
    assert.equal(await page.locator('#' + id).isVisible(), false, id);
  }
  assert.equal(await page.title(), 'PC A · kitepost · 나와의 채팅');
  assert.equal(await page.locator('#title').textContent(), 'kitepost');
  await page.waitForFunction(() => document.getElementById('state').textContent.startsWith('로그인 대기 · '));
  assert.equal(await page.locator('#state').textContent(), '로그인 대기 · PC A');
  assert.deepEqual(page.errors, []);
});

test('signing in through the browser is picked up by the next refresh', async () => {
  const page = await world.page();
  await page.locator('#login').click();
  await page.locator('#note').getByText('브라우저에서 Google 계정을 선택한 뒤 돌아오세요.').waitFor();
  // The scripted browser completes the consent; the 6-second poll notices.
  await page.locator('#directory .roomRow.inboxCard').waitFor({ timeout: 20000 });
  assert.equal(await page.locator('#access').isVisible(), false);
  assert.equal(await page.locator('#roomsBar').isVisible(), true);
  assert.equal(await page.locator('#roomCount').textContent(), '1');
  assert.equal(await page.locator('.inboxCard .roomName').textContent(), 'Inbox');
  assert.equal(await page.locator('.inboxCard .preview').textContent(), '파일이나 메모를 보내세요');
  await page.waitForFunction(() => document.getElementById('state').textContent === '● PC A · Google Drive');
  assert.deepEqual(page.errors, []);
});

test('a second login while signed in shows the service refusal', async () => {
  const page = await world.page();
  await page.locator('#directory .roomRow').first().waitFor();
  // The card is gone, so ask the way the button does.
  const text = await page.evaluate(async () => {
    try { await api('login'); return 'ok'; } catch (e) { return failureText(e); }
  });
  assert.equal(text, '이미 로그인되어 있습니다.');
});

test('the waiting picture is the still one when the user asks for reduced motion', async () => {
  for (const [motion, picture] of [['reduce', 'mascot.svg'], ['no-preference', 'flight.webp']]) {
    const page = await world.page({ reducedMotion: motion });
    const block = await page.evaluate(() => {
      const b = placeholders(document.getElementById('directory'));
      const result = { src: b.querySelector('img').getAttribute('src'), role: b.getAttribute('role'), label: b.getAttribute('aria-label'), text: b.textContent };
      b.remove();
      return result;
    });
    assert.deepEqual(block, { src: picture, role: 'status', label: '채팅방 불러오는 중', text: '채팅방 불러오는 중' });
  }
});
