// Transfers of large files through the real binary, each timed against plain
// tools moving the same bytes in the same run, against the same minimal
// Google (bench_sink, its own process: it counts upload bytes and drops them,
// and serves the file's bytes with sendfile), plus the app's peak memory.
//
//   node bench/transfer_bench.mjs [MiB,MiB,...] [runs]    (default 100,1024,4096 and 5)
//
// Figures, each the median of paired runs:
// - spool + hash: the send's copy of the body into its spool file with the
//   SHA-256, against `openssl dgst -sha256` of the file;
// - send: the whole send, against `openssl dgst` followed by `curl -T` of the
//   file to the sink;
// - save: a verified save into Downloads, against `curl -o` then `openssl dgst`,
//   and against `curl -o`, `sync` of the file, `openssl dgst` (a save is on the
//   disk before it takes its name).
import { openSync, writeSync, closeSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { median, memoryKiB, mib, now, resetPeak, run, seconds, sleep, startSignedIn, startSink, timed } from './lib.mjs';

const sizes = (process.argv[2] || '100,1024,4096').split(',').map(Number);
const runs = Number(process.argv[3] || 5);

function makePayload(path, size) {
  const fd = openSync(path, 'w');
  const block = randomBytes(4 * 1024 * 1024);
  for (let done = 0; done < size; done += block.length) writeSync(fd, block, 0, Math.min(block.length, size - done));
  closeSync(fd);
}

const digestOf = async (file) => (await run('openssl', ['dgst', '-sha256', '-r', file])).split(' ')[0];
const flush = () => run('sync', []);

async function measure(sizeMiB) {
  const size = sizeMiB * 1024 * 1024;
  const dir = await mkdtemp(join(tmpdir(), 'kp-bench-'));
  const file = join(dir, 'payload.bin');
  const out = join(dir, 'curl.bin');
  makePayload(file, size);
  const digest = await digestOf(file);
  const sink = await startSink(['--content', file, '--digest', digest]);
  const app = await startSignedIn(sink.origin);
  const t = { hash: [], copy: [], put: [], spool: [], send: [], get: [], getSync: [], save: [] };
  let sendPeak = 0;
  let savePeak = 0;
  try {
    for (let r = 0; r < runs; r++) {
      // Each phase starts with nothing dirty waiting to be written.
      await flush();
      t.hash.push((await timed(() => digestOf(file)))[0]);
      // Not a yardstick of any figure: what writing a new file of this size
      // costs this machine (a spool and a save both do it).
      await flush();
      t.copy.push((await timed(() => run('cp', [file, out])))[0]);
      await rm(out);
      await flush();
      t.put.push((await timed(() => run('curl', ['-s', '-S', '-H', 'Expect:', '-o', '/dev/null', '-T', file,
        `${sink.origin}/upload/drive/v3/files?uploadType=resumable&upload_id=plain${r}`])))[0]);

      // The send, with curl in the page's place; the spool has ended when the
      // first piece starts.
      await flush();
      await resetPeak(app.proc.pid);
      const ticket = `bench${r}`;
      const t0 = now();
      const sending = run('curl', ['-s', '-S', '-X', 'POST', '-T', file, '-H', 'Expect:', '-H', 'X-KiteVault: 1',
        '-H', `Origin: ${app.origin}`, '-H', 'X-Name: payload.bin', '-w', '\n%{http_code}', `${app.address}send?ticket=${ticket}`]);
      let spool = null;
      while (spool === null) {
        const p = await app.api('progress', { query: { ticket } });
        if (p.json?.started) spool = seconds(t0);
        else await sleep(2);
      }
      const answer = await sending;
      t.send.push(seconds(t0));
      t.spool.push(spool);
      if (!answer.trim().endsWith('200')) throw new Error(`send failed: ${answer}`);
      sendPeak = Math.max(sendPeak, await memoryKiB(app.proc.pid));

      await flush();
      t.get.push((await timed(async () => {
        await run('curl', ['-s', '-S', '-o', out, `${sink.origin}/drive/v3/files/plain?alt=media`]);
        if ((await digestOf(out)) !== digest) throw new Error('baseline download differs');
      }))[0]);
      await rm(out);
      await flush();
      t.getSync.push((await timed(async () => {
        await run('curl', ['-s', '-S', '-o', out, `${sink.origin}/drive/v3/files/plain?alt=media`]);
        await run('sync', [out]);
        if ((await digestOf(out)) !== digest) throw new Error('baseline download differs');
      }))[0]);
      await rm(out);

      await flush();
      await resetPeak(app.proc.pid);
      const [saveTime, saved] = await timed(() => app.api('save', { query: { id: 'benchparcel', download: 'bench' } }));
      if (saved.status !== 200) throw new Error(`save failed: ${saved.text}`);
      t.save.push(saveTime);
      savePeak = Math.max(savePeak, await memoryKiB(app.proc.pid));
      await rm(saved.json);
    }
  } finally {
    await app.remove();
    await sink.close();
    await rm(dir, { recursive: true, force: true });
  }
  const m = Object.fromEntries(Object.entries(t).map(([k, v]) => [k, median(v)]));
  return {
    sizeMiB,
    m,
    spool: m.spool / m.hash,
    send: m.send / (m.hash + m.put),
    save: m.save / (m.get),
    saveSync: m.save / (m.getSync),
    sendPeak,
    savePeak,
  };
}

const results = [];
for (const s of sizes) {
  const r = await measure(s);
  results.push(r);
  const f = (x) => `${x.toFixed(2)} s`;
  console.log(`${s} MiB, medians of ${runs} paired runs`);
  console.log(`  spool + hash   ${f(r.m.spool).padStart(9)}   openssl dgst                ${f(r.m.hash).padStart(9)}   ratio ${r.spool.toFixed(2)}`);
  console.log(`  send           ${f(r.m.send).padStart(9)}   openssl dgst + curl -T      ${f(r.m.hash + r.m.put).padStart(9)}   ratio ${r.send.toFixed(2)}`);
  console.log(`  save           ${f(r.m.save).padStart(9)}   curl -o + openssl           ${f(r.m.get).padStart(9)}   ratio ${r.save.toFixed(2)}`);
  console.log(`                              curl -o + sync + openssl    ${f(r.m.getSync).padStart(9)}   ratio ${r.saveSync.toFixed(2)}`);
  console.log(`  (cp to a new file ${f(r.m.copy)})`);
  console.log(`  kitepost peak memory: send ${mib(r.sendPeak)}, save ${mib(r.savePeak)}`);
}
console.log('\n| size | spool + hash / openssl dgst | send / (openssl dgst + curl -T) | save / (curl -o + openssl dgst) | save / (curl -o + sync + openssl dgst) | peak memory send / save | cp / openssl dgst |');
console.log('|---|---|---|---|---|---|---|');
for (const r of results) {
  console.log(`| ${r.sizeMiB} MiB | ${r.spool.toFixed(2)} | ${r.send.toFixed(2)} | ${r.save.toFixed(2)} | ${r.saveSync.toFixed(2)} | ${mib(r.sendPeak)} / ${mib(r.savePeak)} | ${(r.m.copy / r.m.hash).toFixed(2)} |`);
}
