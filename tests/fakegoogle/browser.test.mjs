import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fsp from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { CLIENT_ID, CLIENT_SECRET, authParams, authPath, pkce, postForm, withFake } from './testkit.mjs';

const BROWSER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'browser.mjs');

// A stand-in for the app's loopback sign-in return: it trades the code for
// tokens at the fake, as the app does, and answers a plain-text page.
async function withApp(fake, verifier, fn) {
  let redirect;
  const server = http.createServer(async (req, res) => {
    const u = new URL(req.url, 'http://x');
    const code = u.searchParams.get('code');
    let text = '로그인이 취소됐습니다.';
    if (code) {
      const r = await postForm(fake.origin, {
        client_id: CLIENT_ID, client_secret: CLIENT_SECRET, code, code_verifier: verifier,
        grant_type: 'authorization_code', redirect_uri: redirect,
      });
      text = r.json?.refresh_token ? 'kitepost에 로그인했습니다. 이 탭을 닫고 앱으로 돌아가세요.' : '로그인에 실패했습니다.';
    }
    res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(text);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  redirect = `http://127.0.0.1:${server.address().port}/`;
  try {
    return await fn(redirect);
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
}

async function withTemp(fn) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kitepost-browser-test-'));
  try {
    return await fn(dir);
  } finally {
    await fsp.rm(dir, { recursive: true, force: true });
  }
}

function runBrowser(url, logFile) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [BROWSER, url], { env: { ...process.env, KITEPOST_TEST_BROWSER_LOG: logFile }, stdio: 'ignore' });
    child.on('exit', (code) => resolve(code));
  });
}

async function lines(file) {
  const text = await fsp.readFile(file, 'utf8');
  return text.trim().split('\n').map((l) => JSON.parse(l));
}

describe('scripted browser', () => {
  it('completes a sign-in and logs the final page without the code', async () => {
    await withFake({}, async (fake, g) => withTemp(async (dir) => {
      const { verifier, challenge } = pkce();
      await withApp(fake, verifier, async (redirect) => {
        const log = path.join(dir, 'browser.jsonl');
        const url = fake.origin + authPath(authParams(redirect, challenge));
        assert.equal(await runBrowser(url, log), 0);
        assert.equal(await runBrowser(url, log), 0, 'a second run appends a second line');
        const [first, second] = await lines(log);
        assert.deepEqual(first, {
          status: 200, text: 'kitepost에 로그인했습니다. 이 탭을 닫고 앱으로 돌아가세요.', origin: redirect.slice(0, -1), path: '/', hops: 1,
        });
        assert.equal(second.text, first.text, 'prompt=consent brings a refresh token every time');
        const raw = await fsp.readFile(log, 'utf8');
        assert.equal(raw.includes('4/0A'), false);
        assert.equal((await g.oauth()).exchanges, 2);
      });
    }));
  });

  it('logs a denied consent and an error page', async () => {
    await withFake({}, async (fake, g) => withTemp(async (dir) => {
      const { verifier, challenge } = pkce();
      await withApp(fake, verifier, async (redirect) => {
        const log = path.join(dir, 'browser.jsonl');
        await g.denyNextConsent();
        assert.equal(await runBrowser(fake.origin + authPath(authParams(redirect, challenge)), log), 0);
        const bad = authParams(redirect, challenge, { scope: 'https://www.googleapis.com/auth/drive' });
        assert.equal(await runBrowser(fake.origin + authPath(bad), log), 0);
        const [denied, page] = await lines(log);
        assert.equal(denied.text, '로그인이 취소됐습니다.');
        assert.equal(page.status, 400);
        assert.match(page.text, /Error 400: invalid_scope/);
        assert.equal(page.hops, 0);
      });
    }));
  });

  it('ends with an error line when nothing answers or the address is not loopback', async () => {
    await withTemp(async (dir) => {
      const log = path.join(dir, 'browser.jsonl');
      const closed = http.createServer();
      await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
      const port = closed.address().port;
      await new Promise((resolve) => closed.close(resolve));
      assert.equal(await runBrowser(`http://127.0.0.1:${port}/o/oauth2/v2/auth?x=1`, log), 1);
      assert.equal(await runBrowser('https://accounts.google.com/o/oauth2/v2/auth', log), 1);
      const [refused, remote] = await lines(log);
      assert.match(refused.error, /ECONNREFUSED/);
      assert.match(remote.error, /non-loopback/);
    });
  });
});
