// The per-user install on a desktop: the menu entry's Exec starts the
// installed program, whose main window shows with the class the entry names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { chmod, copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { binary, fakeClient } from '../support/kitepost.mjs';
import { startDesktop, mainWindow, windowState, waitFor } from './world.mjs';

const run = promisify(execFile);

test('the installed menu entry opens the main window with its class', async (t) => {
  const desk = await startDesktop();
  t.after(() => desk.stop());
  const home = join(desk.dir, 'home');
  const download = join(home, 'download');
  await mkdir(download, { recursive: true });
  await copyFile(binary, join(download, 'kitepost'));
  await chmod(join(download, 'kitepost'), 0o755);
  await writeFile(join(download, 'client.json'), JSON.stringify({ installed: { client_id: fakeClient.id, client_secret: fakeClient.secret } }));
  const env = { ...process.env, ...desk.env, HOME: home };
  for (const name of ['LOCALAPPDATA', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME']) delete env[name];
  await run(join(download, 'kitepost'), ['--install'], { env });

  const entry = await readFile(join(home, '.local/share/applications/kitepost.desktop'), 'utf8');
  const exec = /^Exec=(.*)$/m.exec(entry)[1];
  const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
  // The launcher's reading of the line: the program, its field code expanding to no files.
  assert.match(exec, / %F$/);
  const program = exec.slice(0, -' %F'.length);
  assert.equal(program, join(home, '.local/bin/kitepost'), 'a path without characters to quote');
  const proc = spawn(program, [], { env, stdio: 'ignore' });
  t.after(() => proc.kill('SIGKILL'));

  const id = await mainWindow(desk, proc.pid);
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window to show');
  const cls = await desk.x('xprop', '-id', id, 'WM_CLASS');
  assert.match(cls, new RegExp(`, "${wmClass}"$`, 'm'));
  assert.match(await desk.x('xprop', '-id', id, '_NET_WM_ICON').then((s) => s.slice(0, 200)), /_NET_WM_ICON\(CARDINAL\) = /);
});
