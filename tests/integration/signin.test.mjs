// Google sign-in through the real binary: the login operation, the browser,
// the fake's consent and token endpoint, the loopback return, the sealed
// login.bin, renewals on Drive calls and sign-out. Needs the session keyring.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, readdir, writeFile, rm, chmod, mkdir, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, waitFor, windows } from '../support/kitepost.mjs';
import * as otherUser from '../support/other-user.mjs';

const DONE = 'kitepost에 로그인했습니다. 이 탭을 닫고 앱으로 돌아가세요.';
const EXPIRED = '로그인 요청이 만료됐습니다. 앱에서 다시 시도하세요.';
const CANCELLED = '로그인이 취소됐습니다.';
const REFUSED = '인증 만료 · 설정에서 로그아웃 후 다시 로그인하세요.';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function lines(file) {
  try {
    return (await readFile(file, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

let fake, g, work, count = 0;
const apps = [];

before(async () => {
  fake = await startFake();
  g = connect(fake.origin);
  work = await mkdtemp(join(tmpdir(), 'kitepost-signin-'));
});
after(async () => {
  for (const a of apps) await a.remove().catch(() => {});
  await fake?.close();
  await rm(work, { recursive: true, force: true });
});
beforeEach(async () => {
  await g.reset();
});

// One installation whose scripted browser writes its final pages to `app.pages`.
async function install(options = {}) {
  const pages = join(work, `browser-${++count}.jsonl`);
  const env = { KITEPOST_TEST_BROWSER_LOG: pages, ...(options.env || {}) };
  const app = await startKitepost({ google: fake.origin, ...options, env });
  app.pages = pages;
  app.options = { ...options, env };
  apps.push(app);
  return app;
}

// The same installation started again (the first must have stopped).
async function restart(app) {
  await app.stop();
  const again = await startKitepost({ google: fake.origin, ...app.options, dir: app.dir });
  again.pages = app.pages;
  again.options = app.options;
  apps.push(again);
  return again;
}

// The browser's next final page after `seen` earlier ones.
async function nextPage(app, seen) {
  const all = await waitFor(async () => {
    const l = await lines(app.pages);
    return l.length > seen ? l : null;
  }, 'the browser');
  return JSON.parse(all[seen]);
}

async function logged(app) {
  const info = await app.api('info');
  assert.equal(info.status, 200, info.text);
  return info.json.Logged;
}

async function signIn(app) {
  const seen = (await lines(app.pages)).length;
  const res = await app.api('login');
  assert.equal(res.status, 200, res.text);
  assert.equal(res.json, 'ok');
  const page = await nextPage(app, seen);
  assert.equal(page.text, DONE);
  await waitFor(() => logged(app), 'Logged');
  return page;
}

// A browser that only remembers the address it was given, so the test can
// play the browser's part itself. Written with node's absolute path, so it
// runs under any PATH.
async function capturingBrowser(name = 'capture') {
  const dir = join(work, `bin-${++count}`);
  await mkdir(dir, { recursive: true });
  const file = join(dir, name);
  const record = join(dir, 'opened.txt');
  // A page it is given is read at once, as a browser would: a newer attempt
  // writes the page anew.
  await writeFile(file, `#!${process.execPath}
import { appendFileSync, readFileSync } from 'node:fs';
const args = process.argv.slice(2);
let page = null;
try { if (!/^https?:/.test(args[0])) page = readFileSync(args[0].replace(/^Z:/i, '').replaceAll('\\\\', '/'), 'utf8'); } catch {}
appendFileSync(${JSON.stringify(record)}, JSON.stringify({ name: ${JSON.stringify(name)}, args, page }) + '\\n');
`);
  await chmod(file, 0o755);
  return { dir, file, record, opened: async () => (await lines(record)).map((l) => JSON.parse(l)) };
}

// The authorization address behind what the browser was started with: the
// private sign-in page (a path; its meta refresh), or the service's one-time
// address, which sends the browser on.
async function authAddress({ args: [arg], page }) {
  if (!/^https?:/.test(arg)) {
    assert.ok(page, `the browser could read ${arg}`);
    const m = /<meta http-equiv="refresh" content="0; url=([^"]*)">/.exec(page);
    assert.ok(m, 'the page sends the browser on');
    return m[1].replaceAll('&amp;', '&');
  }
  const res = await fetch(arg, { redirect: 'manual' });
  assert.equal(res.status, 303, arg);
  return res.headers.get('location');
}

// Plays the consent: asks the fake's authorization endpoint and returns the
// address it sends the browser back to (it carries the code: never printed).
async function consent(opened) {
  const authUrl = await authAddress(opened);
  const res = await fetch(authUrl, { redirect: 'manual' });
  assert.equal(res.status, 302);
  return new URL(res.headers.get('location'));
}

async function visit(url) {
  const res = await fetch(url, { redirect: 'manual' });
  return { status: res.status, text: await res.text(), headers: res.headers };
}

const tokenRequests = async () => (await g.log({ method: 'POST', path: '/token' }));

describe('sign-in', () => {
  test('login opens the browser, the return signs in and login.bin holds the sealed refresh token', async () => {
    const app = await install();
    assert.equal(await logged(app), false);
    const page = await signIn(app);
    assert.equal(page.status, 200);
    assert.equal(page.origin, app.origin);
    assert.equal(page.path, '/');
    assert.equal(page.hops, 1);

    // What went to Google.
    const [auth] = await g.log({ path: '/o/oauth2/v2/auth' });
    assert.equal(auth.status, 302);
    assert.deepEqual(Object.keys(auth.query).sort(), ['access_type', 'client_id', 'code_challenge', 'code_challenge_method',
      'prompt', 'redirect_uri', 'response_type', 'scope', 'state']);
    assert.equal(auth.query.access_type, 'offline');
    assert.equal(auth.query.prompt, 'select_account consent');
    assert.equal(auth.query.code_challenge_method, 'S256');
    assert.equal(auth.query.redirect_uri, `http://${app.host}/`);
    assert.equal(auth.query.scope, 'https://www.googleapis.com/auth/drive.file');
    assert.match(auth.query.state, /^[0-9a-f]{64}$/);
    const tokens = await tokenRequests();
    assert.equal(tokens.length, 1);
    assert.equal(tokens[0].status, 200);
    assert.equal(tokens[0].form.grant_type, 'authorization_code');
    assert.equal(tokens[0].form.code_verifier, '<redacted>');
    assert.equal(tokens[0].headers.authorization, undefined);

    // The page served meanwhile says signed in too.
    const html = await (await fetch(app.address)).text();
    assert.ok(html.includes('"Logged":true'));

    const bin = await readFile(join(app.data, 'login.bin'));
    assert.ok(bin.length > 28);
    for (const clear of ['1//0fake', 'ya29.fake', 'fake-client-secret']) assert.ok(!bin.includes(clear), `no ${clear} in login.bin`);
    if (!windows) assert.equal((await stat(join(app.data, 'login.bin'))).mode & 0o777, 0o600);
    assert.equal(app.stderr, '');
  });

  test('a second start is signed in without traffic; the first Drive call renews, the next reuses', async () => {
    const first = await install();
    await signIn(first);
    const app = await restart(first);
    await g.clearLog();
    assert.equal(await logged(app), true);
    await sleep(200);
    assert.deepEqual(await g.log(), [], 'nothing goes to Google at start');

    const rooms = await app.api('rooms');
    assert.equal(rooms.status, 200, rooms.text);
    const log = await g.log();
    assert.equal(log[0].path, '/token');
    assert.equal(log[0].form.grant_type, 'refresh_token');
    assert.equal(log[0].headers.authorization, undefined);
    assert.ok(log.slice(1).every((e) => e.path.startsWith('/drive/') && e.auth === 'valid'));

    assert.equal((await app.api('rooms')).status, 200);
    assert.equal((await tokenRequests()).length, 1, 'the renewed token is reused');
  });

  test('an access token that has run out is renewed on the next Drive call', async () => {
    // Tokens that live no longer than the client's safety margin count as spent at once.
    await g.oauth({ accessTokenLifetimeSec: 10 });
    const app = await install();
    await signIn(app);
    await g.clearLog();
    assert.equal((await app.api('rooms')).status, 200);
    const log = await g.log();
    assert.equal(log[0].path, '/token');
    assert.equal(log[0].form.grant_type, 'refresh_token');
    assert.ok(log.filter((e) => e.path.startsWith('/drive/')).every((e) => e.auth === 'valid'));
  });

  test('login while signed in is refused and opens no browser', async () => {
    const app = await install();
    await signIn(app);
    const before = (await g.oauth()).authorizations;
    const seen = (await lines(app.pages)).length;
    const res = await app.api('login');
    assert.equal(res.status, 400);
    assert.equal(res.text, '이미 로그인되어 있습니다.\n');
    await sleep(500);
    assert.equal((await lines(app.pages)).length, seen);
    assert.equal((await g.oauth()).authorizations, before);
  });

  test('declined consent says so, asks for no token and stays signed out', async () => {
    const app = await install();
    await g.denyNextConsent(1);
    assert.equal((await app.api('login')).status, 200);
    const page = await nextPage(app, 0);
    assert.equal(page.text, CANCELLED);
    assert.equal(await logged(app), false);
    assert.equal((await tokenRequests()).length, 0);
    assert.ok(!existsSync(join(app.data, 'login.bin')));
    await signIn(app);
  });

  test('a wrong state leaves the attempt; the right one then signs in; a reload is expired', async () => {
    const browser = await capturingBrowser();
    const app = await install({ env: { BROWSER: browser.file } });
    assert.equal((await app.api('login')).status, 200);
    const [opened] = await waitFor(async () => { const o = await browser.opened(); return o.length ? o : null; }, 'the browser');
    assert.equal(opened.args.length, 1, 'the address is the only argument');
    const back = await consent(opened);
    assert.equal(back.origin, app.origin);

    const wrong = new URL(back);
    wrong.searchParams.set('state', 'f'.repeat(64));
    let res = await visit(wrong);
    assert.equal(res.status, 200);
    assert.equal(res.text, EXPIRED);
    assert.equal(res.headers.get('content-type'), 'text/plain; charset=utf-8');
    assert.equal(res.headers.get('cache-control'), 'no-store');
    assert.equal(await logged(app), false);

    res = await visit(back);
    assert.equal(res.text, DONE);
    assert.equal(await logged(app), true);

    res = await visit(back);
    assert.equal(res.text, EXPIRED, 'reloading the success tab');
    assert.equal(await logged(app), true);
    assert.equal((await tokenRequests()).length, 1);
  });

  test('a newer attempt replaces the older one', async () => {
    const browser = await capturingBrowser();
    const app = await install({ env: { BROWSER: browser.file } });
    const opened = [];
    for (let i = 1; i <= 2; i++) {
      assert.equal((await app.api('login')).status, 200);
      // One at a time: two browsers started together may write in either order.
      opened.push((await waitFor(async () => { const o = await browser.opened(); return o.length === i ? o : null; }, 'the browser')).at(-1));
    }
    const older = await consent(opened[0]);
    const newer = await consent(opened[1]);
    assert.equal((await visit(older)).text, EXPIRED);
    assert.equal((await visit(newer)).text, DONE);
  });

  test('the page is served while the exchange holds the sign-in lock, as signed out', async () => {
    const browser = await capturingBrowser();
    const app = await install({ env: { BROWSER: browser.file } });
    assert.equal((await app.api('login')).status, 200);
    const [opened] = await waitFor(async () => { const o = await browser.opened(); return o.length ? o : null; }, 'the browser');
    const back = await consent(opened);
    await g.delayNext('POST', '/token', 1500);
    const returned = visit(back);
    await waitFor(async () => (await tokenRequests()).length === 1 || (await g.faults())[0]?.hits === 1, 'the exchange to begin');
    const html = await (await fetch(app.address)).text();
    assert.ok(html.includes('"Logged":false'), 'the page does not wait for the lock');
    assert.equal(await logged(app), true, 'info waits for the exchange to end');
    assert.equal((await returned).text, DONE);
  });
});

describe('refused refresh token', () => {
  test('Drive calls fail with the expiry text until logout and a new sign-in', async () => {
    const first = await install();
    await signIn(first);
    const app = await restart(first);
    await g.clearLog();
    await g.revokeRefreshTokens();
    for (const op of ['rooms', 'list']) {
      const res = await app.api(op);
      assert.equal(res.status, 400, op);
      assert.equal(res.text, REFUSED + '\n', op);
    }
    const tokens = await tokenRequests();
    assert.ok(tokens.length >= 1 && tokens.every((e) => e.status === 400));
    assert.equal(await logged(app), true, 'the state does not change');

    assert.equal((await app.api('logout')).status, 200);
    await signIn(app);
    assert.equal((await app.api('rooms')).status, 200);
  });

  test('an invalid_grant answer once fails that call only', async () => {
    const first = await install();
    await signIn(first);
    const app = await restart(first);
    await g.invalidGrantNext(1);
    assert.equal((await app.api('rooms')).text, REFUSED + '\n');
    const res = await app.api('rooms');
    assert.equal(res.status, 200, res.text);
  });
});

describe('logout', () => {
  test('removes login.bin and signs out, telling Google nothing', async () => {
    const app = await install();
    await signIn(app);
    await g.clearLog();
    const res = await app.api('logout');
    assert.equal(res.status, 200);
    assert.equal(res.json, 'ok');
    assert.ok(!existsSync(join(app.data, 'login.bin')));
    assert.equal(await logged(app), false);
    assert.equal((await app.api('rooms')).status, 401);
    assert.deepEqual(await g.log(), []);
    const again = await restart(app);
    assert.equal(await logged(again), false);
  });

  test('succeeds without login.bin, signed out or signed in', async () => {
    const app = await install();
    assert.equal((await app.api('logout')).status, 200);
    await signIn(app);
    await rm(join(app.data, 'login.bin'));
    assert.equal((await app.api('logout')).status, 200);
    assert.equal(await logged(app), false);
  });
});

describe('a damaged login.bin', () => {
  test('garbage, truncated or empty: starts signed out and keeps working', async () => {
    const source = await install();
    await signIn(source);
    const sealed = await readFile(join(source.data, 'login.bin'));
    const cases = [
      ['garbage', Buffer.from('this is not a sealed token')],
      ['truncated', sealed.subarray(0, sealed.length - 7)],
      ['header only', sealed.subarray(0, 5)],
      ['empty', Buffer.alloc(0)],
    ];
    let app = source;
    for (const [name, bytes] of cases) {
      await app.stop();
      await writeFile(join(app.data, 'login.bin'), bytes);
      app = await restart(app);
      assert.equal(await logged(app), false, name);
      assert.equal((await app.api('rooms')).status, 401, name);
      assert.equal(app.stderr, '', name);
    }
    // A sign-in replaces it.
    await signIn(app);
    assert.ok(!(await readFile(join(app.data, 'login.bin'))).equals(cases.at(-1)[1]));
    app = await restart(app);
    assert.equal(await logged(app), true);
  });
});

describe('the browser', () => {
  test('$BROWSER first, then the known browsers on PATH in order, then xdg-open; the page or ticket as the one argument', {
    skip: windows && 'Windows tries Chrome and Edge in the program folders instead',
  }, async () => {
    const chromium = await capturingBrowser('chromium');
    const xdg = await capturingBrowser('xdg-open');
    const edge = await capturingBrowser('microsoft-edge');
    const mine = await capturingBrowser('my-browser');
    const path = (...bins) => bins.map((b) => b.dir).join(':');
    const cases = [
      ['$BROWSER wins', { BROWSER: mine.file, PATH: path(xdg, chromium) }, mine],
      ['$BROWSER as a name on PATH', { BROWSER: 'my-browser', PATH: path(xdg, mine) }, mine],
      ['chromium before edge and xdg-open', { BROWSER: '', PATH: path(xdg, edge, chromium) }, chromium],
      ['a $BROWSER that is not a program is passed over', { BROWSER: `${mine.file} --new-window`, PATH: path(edge) }, edge],
      ['xdg-open last', { BROWSER: '', PATH: path(xdg) }, xdg],
    ];
    for (const [name, env, want] of cases) {
      const app = await install({ env });
      const before = (await want.opened()).length;
      const res = await app.api('login');
      assert.equal(res.status, 200, `${name}: ${res.text}`);
      const opened = await waitFor(async () => { const o = await want.opened(); return o.length > before ? o : null; }, name);
      assert.equal(opened.length, before + 1, name);
      const { args } = opened.at(-1);
      assert.equal(args.length, 1, name);
      // xdg-open hands a file to whichever browser the desktop picks, which
      // may be boxed out of hidden folders: it gets the one-time address.
      if (want === xdg) assert.ok(args[0].startsWith(`${app.origin}/?signin=`), name);
      else assert.equal(args[0], join(app.data, 'signin', 'signin.html'), name);
      assert.ok((await authAddress(opened.at(-1))).startsWith(`${fake.origin}/o/oauth2/v2/auth?`), name);
      await app.remove();
    }
  });

  test('no browser at all: login says so', async () => {
    const empty = join(work, 'empty-bin');
    await mkdir(empty, { recursive: true });
    // On Windows no Chrome or Edge is installed for a user without BROWSER (tests/support/win32/kitepost).
    const cases = windows ? [{ BROWSER: '' }] : [{ BROWSER: '', PATH: empty }, { BROWSER: join(empty, 'missing'), PATH: empty }];
    for (const env of cases) {
      const app = await install({ env });
      const res = await app.api('login');
      assert.equal(res.status, 400);
      assert.equal(res.text, windows ? 'Chrome 또는 Edge를 찾을 수 없습니다.\n' : '웹 브라우저를 찾을 수 없습니다.\n');
      await app.remove();
    }
  });
});

describe('other users of the machine', () => {
  // Every command line of the machine, but the ones given.
  async function commandLines() {
    const out = [];
    for (const pid of await readdir('/proc').catch(() => [])) {
      if (!/^\d+$/.test(pid)) continue;
      const line = await readFile(`/proc/${pid}/cmdline`, 'latin1').catch(() => '');
      if (line) out.push({ pid, line: line.replaceAll('\0', ' ') });
    }
    return out;
  }

  test('no command line holds the state or the code challenge; the page is private and gone after the sign-in', async () => {
    const app = await install();
    // The consent answers slowly, so the browser is on its way meanwhile.
    await g.delayNext('GET', '/o/oauth2/v2/auth', 3000);
    const seen = (await lines(app.pages)).length;
    assert.equal((await app.api('login')).status, 200);
    const page = join(app.data, 'signin', 'signin.html');
    let looked = 0;
    const read = new Set();
    const deadline = Date.now() + 20000;
    while ((await lines(app.pages)).length === seen && Date.now() < deadline) {
      for (const { pid, line } of await commandLines()) read.add(`${pid}: ${line}`);
      if (existsSync(page) && !windows) {
        assert.equal((await stat(page)).mode & 0o777, 0o600);
        assert.equal((await stat(join(app.data, 'signin'))).mode & 0o777, 0o700);
      }
      looked++;
      await sleep(20);
    }
    assert.ok(looked >= 2, `the command lines were read during the sign-in (${looked} times)`);
    assert.equal((await nextPage(app, seen)).text, DONE);
    // This attempt's values, wherever they would show, and any address of
    // this app or this fake with the parameter names (other programs of the
    // machine may run sign-ins of their own).
    const [{ query }] = await g.log({ path: '/o/oauth2/v2/auth' });
    const port = (origin) => origin.split(':').at(-1);
    const ours = (line) => line.includes(query.state) || line.includes(query.code_challenge) ||
      (/code_challenge|state=/.test(line) && [app.host, `%3A${port(app.origin)}`, `:${port(fake.origin)}/`].some((x) => line.includes(x)));
    assert.deepEqual([...read].filter(ours).map((l) => l.slice(0, 200)), []);
    assert.equal(existsSync(page), false, 'the page is removed after the sign-in');
  });

  test('another user gets no answer at all: not the page, not a copy of the redirect, not the one-time address', {
    skip: otherUser.skip,
  }, async () => {
    const other = await otherUser.makeOtherUser();
    try {
      const get = (app, target) => `GET ${target} HTTP/1.1\r\nHost: ${app.host}\r\nConnection: close\r\n\r\n`;
      const refused = (r, what) => {
        assert.equal(r.closed, true, `${what}: closed`);
        assert.equal(r.bytes, 0, `${what}: no answer (${r.text})`);
      };

      // The redirect with this user's own code, sent by the other user first.
      const browser = await capturingBrowser();
      const app = await install({ env: { BROWSER: browser.file } });
      assert.equal((await app.api('login')).status, 200);
      const [opened] = await waitFor(async () => { const o = await browser.opened(); return o.length ? o : null; }, 'the browser');
      const back = await consent(opened);
      for (const [what, target] of [['the redirect', back.pathname + back.search], ['the page', `/${app.key}/`],
        ['a state guess', '/?state=x']]) {
        const [r] = await other.send(app.host, get(app, target));
        refused(r, what);
      }
      assert.equal(await logged(app), false, 'still signed out');
      assert.equal((await tokenRequests()).length, 0, 'no code was exchanged');
      assert.equal((await visit(back)).text, DONE, "the user's own browser still signs in");

      // The one-time address a boxed-in browser gets instead of the page.
      const xdg = await capturingBrowser('xdg-open');
      const boxed = await install({ env: { BROWSER: '', PATH: xdg.dir } });
      assert.equal((await boxed.api('login')).status, 200);
      const [ticket] = await waitFor(async () => { const o = await xdg.opened(); return o.length ? o : null; }, 'xdg-open');
      const at = new URL(ticket.args[0]);
      const [r] = await other.send(boxed.host, get(boxed, at.pathname + at.search));
      refused(r, 'the one-time address');
      assert.ok((await authAddress(ticket)).startsWith(`${fake.origin}/o/oauth2/v2/auth?`), 'the ticket is still whole');
      assert.equal((await fetch(ticket.args[0], { redirect: 'manual' })).status, 404, 'and used up');
    } finally {
      await other.remove();
    }
  });
});
