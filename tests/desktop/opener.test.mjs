// "열기", "폴더에서 보기" and the Downloads folder, on a desktop bus of the
// tests' own: the file manager's ShowItems selects the saved file, its absence
// falls back to opening the folder, and an opener that fails is reported in
// the user's words instead of as done.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmod, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createInterface } from 'node:readline';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, waitFor } from '../support/kitepost.mjs';
import { startDesktop } from './world.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sha256 = (b) => createHash('sha256').update(b).digest('hex');

let fake, g, desk, app, opened, mode, saved, parcelId;

// The file manager stand-in: owns FileManager1 until stopped; its calls.
async function startFileManager() {
  const proc = spawn('/usr/bin/python3', [join(here, 'filemanager.py')],
    { env: { ...process.env, ...desk.env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const calls = [];
  let ready = false;
  createInterface({ input: proc.stdout }).on('line', (l) => {
    const m = JSON.parse(l);
    if (m.ready) ready = true;
    else calls.push(m);
  });
  await waitFor(() => ready, 'the file manager stand-in', 10000);
  return {
    calls,
    async stop() {
      const gone = new Promise((r) => proc.once('exit', r));
      proc.stdin.end();
      await gone;
    },
  };
}

// What xdg-open was asked, and how it ends this time: an exit code, or
// "stay" (it runs on, as with the program it started in the foreground).
async function openedNow() {
  const text = await readFile(opened, 'utf8').catch(() => '');
  return text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
}
const opener = (how) => writeFile(mode, String(how));

before(async () => {
  desk = await startDesktop({ watcher: false });
  opened = join(desk.dir, 'opened.jsonl');
  mode = join(desk.dir, 'opener-mode');
  await opener(0);
  await writeFile(join(desk.dir, 'xdg-open'), `#!/usr/bin/env node
const fs = require('fs');
fs.appendFileSync(${JSON.stringify(opened)}, JSON.stringify(process.argv.slice(2)) + '\\n');
const how = fs.readFileSync(${JSON.stringify(mode)}, 'utf8').trim();
if (how === 'stay') setTimeout(() => {}, 8000);
else process.exit(Number(how));
`);
  await chmod(join(desk.dir, 'xdg-open'), 0o755);
  fake = await startFake();
  g = connect(fake.origin);
  app = await startKitepost({ google: fake.origin, env: { ...desk.env, PATH: `${desk.dir}:${process.env.PATH}` } });
  await signIn(app);
  const root = await g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
  const content = '내용';
  const p = await g.seedOne({
    name: '보고서 #1.txt', parents: [root.id], content,
    appProperties: { kiteVault: 'v2', device: 'PC B', sender: 'other', digest: sha256(content) },
  });
  parcelId = p.id;
  const res = await app.api('save', { query: { id: p.id, download: 'd1' } });
  assert.equal(res.status, 200, res.text);
  saved = res.json;
});
after(async () => {
  await app?.remove();
  await fake?.close();
  await desk?.stop();
});

test('폴더에서 보기 asks the file manager to select the file, by its URI', async () => {
  const manager = await startFileManager();
  try {
    await rm(opened, { force: true });
    const res = await app.api('reveal', { query: { id: parcelId } });
    assert.equal(res.status, 200, res.text);
    assert.deepEqual(manager.calls, [{ method: 'ShowItems', uris: [pathToFileURL(saved).href], startup: '' }]);
    assert.deepEqual(await openedNow(), [], 'no folder opened besides');
  } finally {
    await manager.stop();
  }
});

test('without a file manager on the bus the folder opens; an opener that fails says why', async () => {
  const cases = [
    // operation, how xdg-open ends, what it is asked, the answer
    ['reveal', 0, dirname(saved), 'ok'],
    ['open', 0, saved, 'ok'],
    ['open', 'stay', saved, 'ok'],
    ['open', 3, saved, '파일을 열 수 없습니다. 이 형식의 파일을 열 프로그램이 설정되어 있지 않습니다.'],
    ['open', 4, saved, '파일을 열 수 없습니다. 연결된 프로그램이 열지 못했습니다.'],
    ['reveal', 3, dirname(saved), '폴더를 열 수 없습니다. 폴더를 열 프로그램이 설정되어 있지 않습니다.'],
    ['folder', 2, app.downloads, '폴더를 열 수 없습니다. 폴더가 없습니다.'],
    ['folder', 1, app.downloads, '폴더를 열 수 없습니다. xdg-open이 실패했습니다 (종료 코드 1).'],
  ];
  for (const [operation, how, target, answer] of cases) {
    await rm(opened, { force: true });
    await opener(how);
    const res = await app.api(operation, { query: { id: parcelId } });
    const label = `${operation} with xdg-open ending ${how}`;
    if (answer === 'ok') assert.equal(res.status, 200, `${label}: ${res.text}`);
    else assert.equal(res.status, 400, label);
    assert.equal(answer === 'ok' ? res.json : res.text, answer === 'ok' ? 'ok' : answer + '\n', label);
    assert.deepEqual(await openedNow(), [[target]], label);
  }
});
