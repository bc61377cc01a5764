// The build step that puts the page together: includes resolved in place, and
// the configuration slot required exactly once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const script = new URL('../../page/assemble.cmake', import.meta.url).pathname;
const pageDir = new URL('../../page/', import.meta.url).pathname;

function assemble(dir, out, version = '3.0.6') {
  return spawnSync('cmake', [`-DPAGE_DIR=${dir}`, `-DOUT=${out}`, `-DVERSION=${version}`, '-P', script],
    { encoding: 'utf8' });
}

function fixture(template, files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kp-assemble-'));
  mkdirSync(join(dir, 'src'));
  writeFileSync(join(dir, 'template.html'), template);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

test('the real page assembles with the slot once and no directive left', (t) => {
  const out = join(mkdtempSync(join(tmpdir(), 'kp-page-')), 'page.html');
  t.after(() => rmSync(join(out, '..'), { recursive: true, force: true }));
  const run = assemble(pageDir, out, '3.12.7');
  assert.equal(run.status, 0, run.stderr);
  const html = readFileSync(out, 'utf8');
  assert.equal(html.split('/*localConfig*/null').length, 2);
  // The update line names the version the program is built as.
  assert.match(html, /<button id="upCheck"[^>]*>업데이트 확인 · 3\.12\.7<\/button>/);
  assert.ok(!html.includes('@VERSION@'));
  assert.ok(!html.includes('/*@include'));
  assert.match(html, /^<!doctype html>\n<html lang="ko" class="starting">/);
  for (const id of ['back', 'openFiles', 'find', 'toolsButton', 'caption', 'minimize', 'maximize', 'exitApp', 'files',
    'exitFiles', 'filesTitle', 'filesRoom', 'filesTotal', 'filesQuery', 'fileTypes', 'fileList', 'tools', 'toolsTitle',
    'dismissTools', 'driveInfo', 'state', 'space', 'usage', 'folder', 'upCheck', 'reload', 'settings', 'upBanner',
    'roomsBar', 'roomCount', 'plus', 'searchBar', 'query', 'filter', 'directory', 'itemActions', 'copyItem', 'copyLabel',
    'moveItem', 'roomDialog', 'roomTitle', 'subject', 'roomName', 'targetSearch', 'targets', 'newTarget', 'roomErr',
    'roomCancel', 'create', 'access', 'login', 'feed', 'newMessages', 'note', 'compose', 'send', 'memo', 'post', 'tip',
    'bar', 'pick', 'setup', 'account', 'device', 'popups', 'chime', 'tryPopup', 'err', 'logout', 'close', 'connect']) {
    assert.equal(html.split(`id="${id}"`).length, 2, `one element with id ${id}`);
  }
  // Scripts stay inline: nothing is loaded from elsewhere, nothing is evaluated.
  assert.ok(!/<script[^>]+src=/.test(html));
  assert.ok(!/\beval\(|new Function\(/.test(html));
});

test('includes are replaced by their files, byte for byte', (t) => {
  const dir = fixture('<script>let cfg = /*localConfig*/null;\n/*@include src/a.js*/</script>',
    { 'src/a.js': 'const greeting = "안녕; [[x]] ${y}";\n' });
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const run = assemble(dir, join(dir, 'out.html'));
  assert.equal(run.status, 0, run.stderr);
  assert.equal(readFileSync(join(dir, 'out.html'), 'utf8'),
    '<script>let cfg = /*localConfig*/null;\nconst greeting = "안녕; [[x]] ${y}";\n</script>');
});

test('the build fails without the slot, with it twice, or with a missing include', (t) => {
  const cases = [
    ['<script>let cfg = null;</script>', {}, /missing/],
    ['<script>let cfg = /*localConfig*/null; /*localConfig*/null</script>', {}, /more than once/],
    ['<script>let cfg = /*localConfig*/null;/*@include src/b.js*/</script>', { 'src/b.js': '/*localConfig*/null' }, /more than once/],
    ['<script>let cfg = /*localConfig*/null;/*@include src/none.js*/</script>', {}, /missing/],
  ];
  for (const [template, files, why] of cases) {
    const dir = fixture(template, files);
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const run = assemble(dir, join(dir, 'out.html'));
    assert.notEqual(run.status, 0, template);
    assert.match(run.stderr, why);
    assert.ok(!existsSync(join(dir, 'out.html')));
  }
});
