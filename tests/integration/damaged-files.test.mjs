// Damaged local files: a settings file that is truncated, holds bad bytes or
// the wrong types keeps every member that can still be read (above all the
// installation's identity); a damaged sign-in or resume file counts as
// absent. The app starts and serves in every case.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readFile, writeFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, windows } from '../support/kitepost.mjs';

const sha256 = (b) => createHash('sha256').update(b).digest('hex');
const sender = 'c0ffee00c0ffee00c0ffee00c0ffee00';
const fffd = '\ufffd';

describe('a damaged settings file', { timeout: 120000 }, () => {
  let first;
  before(async () => { first = await startKitepost(); await first.stop(); });
  after(async () => { await first?.remove(); });

  const cases = [
    ['cut off after the identity', `{"Configured":true,"MutePopup":true,"MuteSound":false,"Base":"b","Device":"desk","Sender":"${sender}","Downloads":"/hom`,
      { Device: 'desk', MutePopup: true }],
    ['a bad byte in the device name', Buffer.concat([Buffer.from(`{"Device":"de`), Buffer.from([0xff]), Buffer.from(`sk","Sender":"${sender}","MutePopup":true}`)]),
      { Device: `de${fffd}sk`, MutePopup: true }],
    ['a lone surrogate and a control character', `{"Device":"a\\udc00b\u0007c","Sender":"${sender}"}`,
      { Device: `a${fffd}b${fffd}c`, MutePopup: false }],
    ['the wrong types', `{"Device":["x"],"MutePopup":"yes","Sender":"${sender}","MuteSound":1}`,
      { Device: '', MutePopup: false }],
    ['garbage after the record', `{"Device":"desk","Sender":"${sender}","MutePopup":true}\u0000\u0000garbage`,
      { Device: 'desk', MutePopup: true }],
    ['broken syntax after the identity', `{"Sender":"${sender}","Device":"desk","MutePopup":true,,"Base":`,
      { Device: 'desk', MutePopup: true }],
  ];
  for (const [what, text, want] of cases) {
    test(`${what}: the identity survives`, async () => {
      await writeFile(join(first.data, 'settings.json'), text);
      const app = await startKitepost({ dir: first.dir });
      try {
        const info = await app.api('info');
        assert.equal(info.status, 200);
        assert.equal(info.json.MutePopup, want.MutePopup);
        if (want.Device) assert.equal(info.json.Device, want.Device);
        // The next settings change writes the whole record: the identity read is in it.
        assert.equal((await app.api('setup', { body: { Device: 'renamed' } })).status, 200);
        const saved = JSON.parse(await readFile(join(app.data, 'settings.json'), 'utf8'));
        assert.equal(saved.Sender, sender, 'the sender is kept');
      } finally { await app.stop(); }
    });
  }
});

describe('damaged sign-in and resume files', { timeout: 120000 }, () => {
  let fake, g, app;
  before(async () => {
    fake = await startFake();
    g = connect(fake.origin);
    app = await startKitepost({ google: fake.origin });
    await signIn(app);
  });
  after(async () => { await app?.remove(); await fake?.close(); });

  test('a sign-in file that is garbage, cut in half or empty starts signed out, and signing in works again', async () => {
    const login = join(app.data, 'login.bin');
    const sealed = await readFile(login);
    const cases = [randomBytes(200), sealed.subarray(0, sealed.length >> 1), Buffer.alloc(0)];
    // The Windows build is tested under Wine, whose DPAPI opens a lengthened blob.
    if (!windows) cases.push(Buffer.concat([sealed, Buffer.from('x')]));
    for (const damaged of cases) {
      await app.stop();
      await writeFile(login, damaged);
      app = await startKitepost({ dir: app.dir, google: fake.origin });
      const info = await app.api('info');
      assert.equal(info.status, 200);
      assert.equal(info.json.Logged, false);
    }
    await signIn(app);
    assert.equal((await app.api('info')).json.Logged, true);
  });

  test('a resume file that is garbage counts as none: the send opens a new session', async () => {
    const about = await app.api('about');
    assert.equal(about.status, 200, about.text);
    const body = randomBytes(5000);
    const name = 'resumed.bin';
    const resume = sha256(`${about.json.User.PermissionId}|${sha256(body)}|${name}false|`) + '.resume';
    await writeFile(join(app.data, resume), randomBytes(300));
    const r = await app.api('send', {
      query: { ticket: 't' }, body,
      headers: { 'X-Name': name, 'Content-Type': 'application/octet-stream' },
    });
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(await g.content(r.json), body);
    assert.ok(!(await readdir(app.data)).includes(resume), 'the finished send leaves no resume file');
  });
});
