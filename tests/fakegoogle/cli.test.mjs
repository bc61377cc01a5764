import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { authParams, authPath, pkce, request } from './testkit.mjs';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');

function start(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { err += c; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', () => { if (out.includes('\n')) resolve(out.split('\n')[0]); });
    exited.then(() => reject(new Error(`exited early: ${err}`)));
  });
  ready.catch(() => {});
  return { child, ready, exited, output: () => out, errors: () => err };
}

describe('command line', () => {
  it('prints its origin once, serves the given client, and ends on SIGTERM', async () => {
    const s = start(['--port', '0', '--client-id', '42-cli.apps.googleusercontent.com', '--client-secret', 's3']);
    const origin = await s.ready;
    assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const health = await request(origin, { path: '/_fake/health' });
    assert.deepEqual(health.json, { ok: true, origin });
    const { challenge } = pkce();
    const redirect = 'http://127.0.0.1:40000/';
    const own = await request(origin, { path: authPath(authParams(redirect, challenge, { client_id: '42-cli.apps.googleusercontent.com' })) });
    assert.equal(own.status, 302);
    const other = await request(origin, { path: authPath(authParams(redirect, challenge)) });
    assert.equal(other.status, 401);
    s.child.kill('SIGTERM');
    const { code } = await s.exited;
    assert.equal(code, 0);
    assert.equal(s.output(), `${origin}\n`);
  });

  it('ends on SIGINT too', async () => {
    const s = start([]);
    await s.ready;
    s.child.kill('SIGINT');
    assert.equal((await s.exited).code, 0);
  });

  it('refuses unknown arguments', async () => {
    const s = start(['--prot', '1']);
    const { code } = await s.exited;
    assert.equal(code, 2);
    assert.match(s.errors(), /unknown argument --prot/);
    assert.equal(s.output(), '');
  });
});
