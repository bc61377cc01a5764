// The menu sheet's storage line, the settings dialog and sign-out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { startWorld, waitFor } from './world.mjs';

let world;
before(async () => { world = await startWorld(); });
after(async () => { await world?.stop(); });

test('the storage line with and without a limit, read once within two minutes', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').waitFor();
  await world.g.quota(null, 3 * 1024 * 1024);
  const abouts = [];
  page.on('request', (r) => { if (r.url().endsWith('/about')) abouts.push(r.url()); });
  await page.locator('#toolsButton').click();
  await page.locator('#space').getByText('저장 공간   3.0 MB 사용 중').waitFor();
  assert.equal(await page.locator('#usage').isVisible(), false);
  await page.waitForFunction(() => document.getElementById('state').textContent === '● PC A · kite.tester@gmail.com');
  await page.locator('#dismissTools').click();
  await page.locator('#toolsButton').click();
  await page.keyboard.press('Escape');
  assert.equal(abouts.length, 1);

  // A fresh page, and an account with a limit.
  await world.g.quota(16 * 1024 ** 3, 4 * 1024 ** 3);
  const second = await world.page();
  await second.locator('.inboxCard').waitFor();
  await second.locator('#toolsButton').click();
  await second.locator('#space').getByText('저장 공간   4.0 GB / 16.0 GB').waitFor();
  assert.equal(await second.locator('#usage').isVisible(), true);
  assert.equal(await second.locator('#usage').evaluate((u) => u.value), 0.25);
});

test('saving the device name, and the service refusing a blank one', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').waitFor();
  await page.locator('#toolsButton').click();
  await page.locator('#settings').click();
  const dialog = page.locator('#setup');
  await dialog.waitFor();
  assert.equal(await page.locator('#device').inputValue(), 'PC A');
  assert.equal(await page.locator('#device').getAttribute('maxlength'), '28');
  await page.locator('#device').fill('   ');
  await page.locator('#connect').click();
  await page.locator('#err').getByText('기기 이름은 1~28자로 입력하세요.').waitFor();
  assert.equal(await dialog.isVisible(), true);
  await page.locator('#device').fill('  거실 PC  ');
  await page.locator('#connect').click();
  await dialog.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => cfg.Device === '거실 PC');
  const settings = JSON.parse(await readFile(join(world.app.data, 'settings.json'), 'utf8'));
  assert.equal(settings.Device, '거실 PC');
  // Put the name back for the other tests.
  await world.app.api('setup', { body: { Device: 'PC A' } });
});

test('muting popups disables the sound box and stores both flags', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').waitFor();
  await page.locator('#toolsButton').click();
  await page.locator('#settings').click();
  assert.equal(await page.locator('#popups').isChecked(), true);
  assert.equal(await page.locator('#chime').isChecked(), true);
  await page.locator('#popups').uncheck();
  assert.equal(await page.locator('#chime').isDisabled(), true);
  assert.equal(await page.locator('#chime').isChecked(), true, 'the tick stays');
  await page.locator('#connect').click();
  await page.locator('#setup').waitFor({ state: 'hidden' });
  const info = (await world.app.api('info')).json;
  assert.equal(info.MutePopup, true);
  assert.equal(info.MuteSound, false);
  await world.app.api('setup', { body: { Device: 'PC A', MutePopup: false, MuteSound: false } });
});

test('"로그인할 때 시작" adds and removes the login entry', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').waitFor();
  const entry = join(world.app.home, '.config/autostart/kitepost.desktop');
  for (const on of [true, false]) {
    await page.locator('#toolsButton').click();
    await page.locator('#settings').click();
    const box = page.getByLabel('로그인할 때 시작');
    assert.equal(await box.isChecked(), !on);
    await box.setChecked(on);
    await page.locator('#connect').click();
    await page.locator('#setup').waitFor({ state: 'hidden' });
    assert.equal((await world.app.api('info')).json.StartAtLogin, on);
    assert.equal(await stat(entry).then(() => true, () => false), on);
  }
});

test('signing out returns to the login card', async () => {
  const page = await world.page();
  await page.locator('.inboxCard').waitFor();
  await page.locator('#toolsButton').click();
  await page.locator('#settings').click();
  assert.equal(await page.locator('#logout').isVisible(), true);
  await page.locator('#logout').click();
  await page.locator('#access').waitFor({ timeout: 15000 });
  assert.equal(await page.locator('#login').isVisible(), true);
  assert.equal((await world.app.api('info')).json.Logged, false);
  await world.app.signIn();
});
