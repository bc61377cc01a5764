// What kitepost.exe carries, read back as Windows reads it under Wine: the
// icon in its sizes, the application manifest and the version block; and the
// manifest at work in a program that links the same resources.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { skip, build, startProbe, winPath } from './wine.mjs';

describe('the executable\'s resources', { skip }, () => {
  test('icon 1 in every size, the manifest and the version of the build', async () => {
    const version = readFileSync(join(build, 'CMakeCache.txt'), 'utf8').match(/^KITEPOST_VERSION:STRING=(.*)$/m)[1];
    const probe = await startProbe();
    const answer = await probe.send(`resources ${winPath(join(build, 'kitepost.exe'))}`);
    await probe.close();
    const r = JSON.parse(answer.replace(/^resources /, ''));
    assert.equal(r.iconCount, 1);
    assert.deepEqual(r.icons, ['16x16x32', '24x24x32', '32x32x32', '48x48x32', '256x256x32']);
    assert.equal(r.fileVersion, `${version}.0`);
    assert.equal(r.FileVersion, version);
    assert.equal(r.ProductVersion, version);
    assert.equal(r.ProductName, 'kitepost');
    assert.equal(r.OriginalFilename, 'kitepost.exe');
    assert.match(r.manifest, /name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"/);
    assert.match(r.manifest, /<dpiAwareness[^>]*>PerMonitorV2, PerMonitor<\/dpiAwareness>/);
    assert.match(r.manifest, /<activeCodePage[^>]*>UTF-8<\/activeCodePage>/);
  });

  test('a program with them runs per-monitor DPI-aware in the UTF-8 code page', async () => {
    const probe = await startProbe();
    const answer = await probe.send('dpi');
    await probe.close();
    assert.match(answer, / awareness=2 /, 'DPI_AWARENESS_PER_MONITOR_AWARE');
    assert.match(answer, / acp=65001$/);
  });
});
