// Transfers of a large file through the real binary against the fake Google,
// each timed against a plain tool doing the same bytes in the same run, and
// the app's peak resident memory (it must not grow with the file).
//
//   node bench/transfer_bench.mjs [MiB]      (default 1024)
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { createReadStream, openSync, writeSync, closeSync, statSync } from 'node:fs';
import { readFile, rm, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';
import { startFake } from '../tests/fakegoogle/server.mjs';
import { connect } from '../tests/fakegoogle/control.mjs';
import { startKitepost } from '../tests/support/kitepost.mjs';

const mib = Number(process.argv[2] || 1024);
const size = mib * 1024 * 1024;
const dir = await mkdtemp(join(tmpdir(), 'kp-bench-'));
const file = join(dir, 'payload.bin');
{
  const fd = openSync(file, 'w');
  const block = randomBytes(4 * 1024 * 1024);
  for (let done = 0; done < size; done += block.length) writeSync(fd, block, 0, Math.min(block.length, size - done));
  closeSync(fd);
}

// The fake runs in this process: its clients must not block the event loop.
const run = promisify(execFile);
const seconds = (t0) => Number(process.hrtime.bigint() - t0) / 1e9;
const time = (fn) => async () => { const t0 = process.hrtime.bigint(); const r = await fn(); return [seconds(t0), r]; };
const peakKiB = async (pid) => Number((await readFile(`/proc/${pid}/status`, 'utf8')).match(/VmHWM:\s+(\d+)/)[1]);
const waitFor = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 20)); } };

const fake = await startFake();
const g = connect(fake.origin);
const app = await startKitepost({ google: fake.origin });
await app.api('login');
await waitFor(async () => (await app.api('info')).json?.Logged);

// 1. Spooling and hashing the body, against sha256sum of the same file.
const [sumTime] = await time(async () => execFileSync('sha256sum', [file]))();
// The body streams from the file, as a browser sends a picked file.
const streamSend = () => new Promise((resolve, reject) => {
  const [hostname, port] = app.host.split(':');
  const req = request({
    hostname, port, method: 'POST', path: `/${app.key}/send?ticket=bench`,
    headers: { 'X-KiteVault': '1', Origin: app.origin, 'X-Name': 'payload.bin', 'Content-Length': String(size) },
  }, (res) => {
    let text = '';
    res.on('data', (d) => { text += d; });
    res.on('end', () => resolve({ status: res.statusCode, text, json: JSON.parse(text || 'null') }));
  });
  req.on('error', reject);
  createReadStream(file, { highWaterMark: 1 << 20 }).pipe(req);
});
const t0 = process.hrtime.bigint();
const sending = streamSend();
await waitFor(async () => (await app.api('progress', { query: { ticket: 'bench' } })).json?.started);
const spoolTime = seconds(t0);
const sent = await sending;
const sendTime = seconds(t0);
if (sent.status !== 200) throw new Error(sent.text);
const sendPeak = await peakKiB(app.proc.pid);

// 2. The same bytes as one plain curl PUT into a fresh session of the same fake.
const { access_token: token } = await g.grant();
const folder = (await g.items()).find((i) => i.appProperties?.kiteVault === 'root');
const open = await fetch(`${fake.origin}/upload/drive/v3/files?uploadType=resumable&fields=id,sha256Checksum`, {
  method: 'POST',
  headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json; charset=UTF-8',
    'X-Upload-Content-Length': String(size), 'X-Upload-Content-Type': 'application/octet-stream' },
  body: JSON.stringify({ name: 'plain.bin', parents: [folder.id], mimeType: 'application/octet-stream' }),
});
const location = open.headers.get('location');
const [curlPutTime] = await time(() => run('curl', ['-s', '-S', '-H', 'Expect:', '-o', '/dev/null', '-T', file, location]))();

// 3. Saving it back, against curl -o followed by sha256sum.
const t1 = process.hrtime.bigint();
const saved = await app.api('save', { query: { id: sent.json, download: 'bench' } });
const saveTime = seconds(t1);
if (saved.status !== 200) throw new Error(saved.text);
const savePeak = await peakKiB(app.proc.pid);
const out = join(dir, 'curl.bin');
const [curlGetTime] = await time(async () => {
  await run('curl', ['-s', '-S', '-H', `Authorization: Bearer ${token}`, '-o', out,
    `${fake.origin}/drive/v3/files/${sent.json}?alt=media`]);
  await run('sha256sum', [out]);
})();
if (statSync(out).size !== size) throw new Error('baseline download incomplete');

const row = (what, t, base, baseName) =>
  console.log(`${what.padEnd(26)} ${t.toFixed(2).padStart(7)} s   ${baseName.padEnd(22)} ${base.toFixed(2).padStart(7)} s   ratio ${(t / base).toFixed(2)}`);
console.log(`${mib} MiB`);
row('spool + hash (service)', spoolTime, sumTime, 'sha256sum');
row('send end to end', sendTime, curlPutTime, 'curl PUT');
row('save (verified)', saveTime, curlGetTime, 'curl -o + sha256sum');
console.log(`peak resident memory of kitepost: after send ${(sendPeak / 1024).toFixed(1)} MiB, after save ${(savePeak / 1024).toFixed(1)} MiB`);

await rm(saved.json, { force: true });
await app.remove();
await fake.close();
await rm(dir, { recursive: true, force: true });
