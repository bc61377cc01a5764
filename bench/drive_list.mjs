// The parcel listing through the real binary against the fake Google: `list`
// of N parcels (N/100 pages) through the service, timed against fetching the
// same pages from the same fake directly, and the app's peak resident memory.
//
//   node bench/drive_list.mjs [parcels] [runs]      (default 10000, 5)
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { startFake } from '../tests/fakegoogle/server.mjs';
import { connect } from '../tests/fakegoogle/control.mjs';
import { startKitepost } from '../tests/support/kitepost.mjs';

const count = Number(process.argv[2] || 10000);
const runs = Number(process.argv[3] || 5);

const FIELDS = 'nextPageToken,files(id,name,parents,trashed,shared,ownedByMe,mimeType,description,size,createdTime,sha256Checksum,appProperties)';
const Q = "trashed = false and 'me' in owners and appProperties has { key='kiteVault' and value='v2' }";
const status = async (pid, key) => Number((await readFile(`/proc/${pid}/status`, 'utf8')).match(new RegExp(`${key}:\\s+(\\d+)`))[1]);
const waitFor = async (check) => { for (;;) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 20)); } };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const seconds = (t0) => Number(process.hrtime.bigint() - t0) / 1e9;

const fake = await startFake();
const g = connect(fake.origin);
const app = await startKitepost({ google: fake.origin });
try {
  await app.api('login');
  await waitFor(async () => (await app.api('info')).json?.Logged);

  const root = await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
  const base = Date.parse('2024-01-01T00:00:00Z');
  for (let i = 0; i < count; i += 1000) {
    const batch = [];
    for (let k = i; k < Math.min(count, i + 1000); k++) {
      batch.push({
        name: `parcel ${k}.txt`, parents: [root.id], size: 1000 + k, sha256Checksum: null,
        description: k % 10 === 0 ? `메모 ${k}` : undefined,
        createdTime: new Date(base + (count - k) * 1000).toISOString(),
        appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'another-sender-0123456789abcdef', digest: 'ab'.repeat(32), ...(k % 10 === 0 ? { kind: 'note' } : {}) },
      });
    }
    await g.seed(batch);
  }

  // The baseline: the same pages, one after the other, over one kept-alive connection.
  const { access_token: token } = await g.grant();
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const page = (pageToken) => new Promise((resolve, reject) => {
    const p = new URLSearchParams({ fields: FIELDS, pageSize: '100', q: Q });
    if (pageToken) p.set('pageToken', pageToken);
    const req = http.get(`${fake.origin}/drive/v3/files?${p}`, { agent, headers: { Authorization: `Bearer ${token}` } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))));
      res.on('error', reject);
    });
    req.on('error', reject);
  });
  const plain = async () => {
    let n = 0;
    let pages = 0;
    let token = '';
    do {
      const p = await page(token);
      n += p.files.length;
      pages++;
      token = p.nextPageToken ?? '';
    } while (token);
    return [n, pages];
  };

  const rssBefore = await status(app.proc.pid, 'VmRSS');
  const hwmBefore = await status(app.proc.pid, 'VmHWM');
  const plainTimes = [];
  const listTimes = [];
  let pages = 0;
  for (let r = 0; r < runs; r++) {
    let t0 = process.hrtime.bigint();
    const [n, p] = await plain();
    plainTimes.push(seconds(t0));
    pages = p;
    if (n !== count) throw new Error(`baseline saw ${n} parcels`);

    t0 = process.hrtime.bigint();
    const res = await app.api('list');
    listTimes.push(seconds(t0));
    if (res.status !== 200 || res.json.length !== count) throw new Error(`list failed: ${res.status} ${res.text.slice(0, 200)}`);
  }
  const hwmAfter = await status(app.proc.pid, 'VmHWM');
  agent.destroy();

  const tp = median(plainTimes);
  const tl = median(listTimes);
  console.log(`list of ${count} parcels in ${pages} pages, median of ${runs} runs`);
  console.log(`  fake's own paging        ${(tp * 1000).toFixed(0).padStart(7)} ms`);
  console.log(`  list through kitepost    ${(tl * 1000).toFixed(0).padStart(7)} ms   ratio ${(tl / tp).toFixed(2)}`);
  console.log(`  kitepost resident memory ${(rssBefore / 1024).toFixed(1)} MiB before, peak ${(hwmAfter / 1024).toFixed(1)} MiB (peak before the runs ${(hwmBefore / 1024).toFixed(1)} MiB)`);
} finally {
  await app.remove();
  await fake.close();
}
