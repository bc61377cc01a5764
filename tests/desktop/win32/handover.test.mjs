// The hand-over between two copies under Wine: a later start finds the
// running copy's main window among the windows of class "webview" by its
// property "KiteVault.MainWindow" and brings it forward through the tray
// icon's left click, then ends with success.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { skip, startProbe, probeExe, waitFor } from './wine.mjs';

// A second copy: its exit code and what it said.
function secondCopy() {
  return new Promise((resolve) => {
    execFile('wine', [probeExe, 'handover'], (error, stdout) => {
      resolve({ code: error ? error.code : 0, said: stdout.trim() });
    });
  });
}

describe('hand-over to a running copy', { skip }, () => {
  let first;
  before(async () => {
    first = await startProbe();
    await first.send('main');
    assert.match(await first.send('tray'), /^tray added /);
  });
  after(async () => { await first?.close(); });

  test('a window of the class without the property takes nothing: the later copy opens its own', async () => {
    assert.deepEqual(await secondCopy(), { code: 1, said: 'none' });
    assert.deepEqual(first.calls, []);
  });

  test('the marked main window comes back from the tray and from minimized; the later copy ends with 0', async () => {
    assert.equal(await first.send('mark'), 'marked');
    for (const away of ['hide-main', 'iconify-main']) {
      assert.notEqual(await first.send(away), 'state visible');
      const from = first.calls.length;
      assert.deepEqual(await secondCopy(), { code: 0, said: 'handed' });
      assert.deepEqual(await first.awaitCalls(1, 'the tray\'s open', from), ['open']);
      await waitFor(async () => (await first.send('state')) === 'state visible', 'the main window to show');
      assert.equal(await first.send('foreground'), 'foreground main');
    }
  });

  test('once the running copy has ended, a later one finds nothing', async () => {
    assert.equal(await first.close(), 0);
    assert.deepEqual(await secondCopy(), { code: 1, said: 'none' });
  });
});
