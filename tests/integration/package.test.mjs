// The Debian package that `cpack -G DEB` makes from the build (tools/test.sh
// makes it and names it in KITEPOST_DEB): its files, its Depends, and what
// Debian's own checkers say of it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

const run = promisify(execFile);
const deb = process.env.KITEPOST_DEB;
const iconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

describe('Debian package', { skip: !deb && 'no package was made (KITEPOST_DEB)' }, () => {
  let dir;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'kitepost-deb-'));
    await run('dpkg-deb', ['-x', deb, dir]);
  });
  after(async () => { await rm(dir, { recursive: true, force: true }); });

  test('is named by its version and holds the program and the desktop files, owned by root', async () => {
    const { stdout: fields } = await run('dpkg-deb', ['-f', deb, 'Package', 'Version', 'Architecture']);
    const [, v] = fields.match(/^Version: (.*)$/m);
    assert.equal(basename(deb), `kitepost_${v}_amd64.deb`);
    assert.match(fields, /^Package: kitepost$/m);
    assert.match(fields, /^Architecture: amd64$/m);

    const { stdout } = await run('dpkg-deb', ['-c', deb]);
    const files = new Map(stdout.trim().split('\n').map((line) => {
      const [mode, owner] = line.split(/\s+/);
      return [line.slice(line.indexOf('./') + 1), { mode, owner }];
    }));
    const wanted = [
      '/usr/bin/kitepost',
      '/usr/share/applications/kitepost.desktop',
      '/usr/share/metainfo/kitepost.metainfo.xml',
      '/usr/share/icons/hicolor/scalable/apps/kitepost.svg',
      ...iconSizes.map((s) => `/usr/share/icons/hicolor/${s}x${s}/apps/kitepost.png`),
      '/usr/share/doc/kitepost/copyright',
      '/usr/share/doc/kitepost/changelog.gz',
    ];
    for (const path of wanted) assert.ok(files.has(path), `${path} in the package`);
    assert.deepEqual([...files.keys()].filter((p) => !p.endsWith('/') && !wanted.includes(p)), [], 'nothing else');
    assert.equal(files.get('/usr/bin/kitepost').mode, '-rwxr-xr-x');
    for (const [path, { owner }] of files) assert.equal(owner, 'root/root', path);

    const entry = await readFile(join(dir, 'usr/share/applications/kitepost.desktop'), 'utf8');
    assert.match(entry, /^Exec=kitepost %F$/m);
    const { stdout: kind } = await run('file', ['-b', join(dir, 'usr/bin/kitepost')]);
    assert.match(kind, /ELF 64-bit .* x86-64.*, stripped/);
  });

  test('depends on what the program and its desktop module link, as dpkg-shlibdeps names them', async () => {
    const { stdout } = await run('dpkg-deb', ['-f', deb, 'Depends']);
    const names = stdout.trim().split(/,\s*/).map((d) => d.split(' ')[0]);
    for (const lib of ['libc6', 'libstdc++6', 'libcurl4', 'libssl3', 'libsecret-1-0', 'libglib2.0-0',
      'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libdbusmenu-glib4', 'libpulse0'])
      assert.ok(names.includes(lib), `${lib} in ${stdout}`);
    assert.equal(names.filter((n) => n === 'libstdc++6').length, 1, 'one libstdc++ only');
    assert.match(stdout, /libwebkit2gtk-4\.1-0 \(>= [\d.]+\)/);
  });

  test('the desktop validators and lintian find no error', async () => {
    await run('desktop-file-validate', [join(dir, 'usr/share/applications/kitepost.desktop')]);
    await run('appstreamcli', ['validate', '--no-net', join(dir, 'usr/share/metainfo/kitepost.metainfo.xml')]);
    const { stdout } = await run('lintian', ['--no-tag-display-limit', deb], { maxBuffer: 1 << 24 })
      .catch((e) => ({ stdout: e.stdout }));
    const errors = stdout.split('\n').filter((l) => l.startsWith('E:'));
    assert.deepEqual(errors, []);
  });
});
