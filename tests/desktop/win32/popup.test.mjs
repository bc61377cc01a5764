// The arrival popup of the Windows shell under Wine: placed by the work area
// and the DPI, drawn with GDI, never taking the focus, hiding after 6.5 s,
// and clicked as a person would.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { skip, startProbe, setDpi, click, grab, waitFor, sleep, x } from './wine.mjs';

const px = (v, dpi) => Math.floor((v * dpi + 48) / 96);
const arrival = { Room: '1AbC_-x9', Title: '업무 자료', Device: '사무실 PC', Kind: '새 파일이 도착했습니다.' };

// "shown HWND X Y W H dpi=N" as a box and the DPI.
function shown(answer) {
  const m = answer.match(/^shown \S+ (-?\d+) (-?\d+) (\d+) (\d+) dpi=(\d+)$/);
  assert.ok(m, `shown: ${answer}`);
  const [x0, y0, width, height, dpi] = m.slice(1).map(Number);
  return { x: x0, y: y0, width, height, dpi };
}

async function workArea(probe) {
  const [, dpi, wx, wy, ww, wh] = (await probe.send('dpi')).match(/^dpi (\d+) work (-?\d+) (-?\d+) (\d+) (\d+)/).map(Number);
  return { dpi, area: { x: wx, y: wy, width: ww, height: wh } };
}

function expected(area, dpi) {
  const width = Math.min(area.width - px(24, dpi), px(332, dpi));
  const height = px(104, dpi);
  const margin = px(14, dpi);
  return { x: area.x + area.width - width - margin, y: area.y + area.height - height - margin, width, height, dpi };
}

const popupState = async (probe) => (await probe.send('popup')).split(' ')[1];
// The X focus; on a display without a window manager it may still be the
// pointer root (1), which xdotool reports only as a failure.
const xFocus = () => x('xdotool', 'getwindowfocus').then((id) => id.trim(),
  (e) => (/focused window of 1\b/.test(e.stderr) ? 'pointer root' : Promise.reject(e)));

// The dark (text) pixels of a grab inside a band of rows, as the columns they span.
function ink(img, top, bottom, left, right) {
  let min = Infinity, max = -Infinity, count = 0;
  for (let y = top; y < bottom; y++) {
    for (let x0 = left; x0 < right; x0++) {
      const [r, g, b] = img.at(x0, y);
      if (Math.max(r, g, b) < 150) { min = Math.min(min, x0); max = Math.max(max, x0); count++; }
    }
  }
  return { min, max, count };
}

for (const dpi of [96, 144]) {
  describe(`popup at ${dpi} DPI`, { skip }, () => {
    let probe, area;
    before(async () => {
      await setDpi(dpi);
      probe = await startProbe();
      ({ area } = await workArea(probe));
      await probe.send('main');
    });
    after(async () => {
      await probe?.close();
      if (dpi !== 96) await setDpi(96);
    });

    test('sits at the work area\'s bottom-right, drawn to the card\'s geometry, without taking the focus', async () => {
      assert.equal((await workArea(probe)).dpi, dpi, 'the probe runs DPI-aware, as its manifest says');
      assert.equal(await probe.send('foreground'), 'foreground main');
      const focus = await xFocus();
      const box = shown(await probe.notify(arrival));
      assert.deepEqual(box, expected(area, dpi));
      // Measured: 332×104 with 14 px margins at 96 DPI, 498×156 with 21 px at 144.
      const sizes = { 96: [332, 104, 14], 144: [498, 156, 21] }[dpi];
      assert.deepEqual([box.width, box.height, area.x + area.width - box.x - box.width], sizes);
      assert.equal(area.y + area.height - box.y - box.height, sizes[2]);
      assert.equal(await probe.send('foreground'), 'foreground main', 'the popup did not take the foreground');
      assert.equal(await xFocus(), focus, 'nor the X focus');

      const img = await grab(box);
      const header = img.at(px(8, dpi), px(30, dpi));
      assert.deepEqual(header, [4, 119, 197], 'the blue header strip');
      assert.deepEqual(img.at(px(8, dpi), px(80, dpi)), [255, 255, 255], 'the white card');
      assert.deepEqual(img.at(box.width - 1, px(60, dpi)), [209, 217, 226], 'the outline');
      assert.notDeepEqual(img.at(0, 0), header, 'a rounded corner shows what lies below');
      assert.ok(ink(img, px(41, dpi), px(68, dpi), 0, box.width).count > 50, 'the bold line is drawn');
      assert.ok(ink(img, px(68, dpi), px(93, dpi), 0, box.width).count > 30, 'the detail line is drawn');

      assert.equal(await probe.send('dismiss'), 'dismissed');
      assert.equal(await popupState(probe), 'hidden', '"dismiss" hides it');
      assert.deepEqual(shown(await probe.notify(arrival)), expected(area, dpi), 'shown again in its place');
      await probe.send('dismiss');
    });

    test('the close box only hides it, and the focus stays', async () => {
      const box = shown(await probe.notify(arrival));
      const from = probe.calls.length;
      await click(box.x + box.width - px(20, dpi), box.y + px(20, dpi));
      await waitFor(async () => (await popupState(probe)) === 'hidden', 'the popup to hide');
      await sleep(300);
      assert.deepEqual(probe.calls.slice(from), []);
      assert.equal(await probe.send('foreground'), 'foreground main');
    });

    test('just outside the close box, a click opens the room', async () => {
      const box = shown(await probe.notify(arrival));
      const from = probe.calls.length;
      await sleep(600);  // no double click with the one before
      await click(box.x + box.width - px(43, dpi), box.y + px(10, dpi));
      assert.deepEqual(await probe.awaitCalls(2, 'the room to open', from), ['restore', 'room 1AbC_-x9']);
      assert.equal(await popupState(probe), 'hidden');
    });

    test('a click brings the main window back from the tray and opens the room', async () => {
      assert.equal(await probe.send('hide-main'), 'state hidden');
      const box = shown(await probe.notify({ ...arrival, Room: '1Zy-room_2' }));
      const from = probe.calls.length;
      await sleep(600);
      await click(box.x + box.width / 2, box.y + box.height - px(20, dpi));
      assert.deepEqual(await probe.awaitCalls(2, 'the room to open', from), ['restore', 'room 1Zy-room_2']);
      await waitFor(async () => (await probe.send('state')) === 'state visible', 'the main window to show');
      assert.equal(await probe.send('foreground'), 'foreground main');
    });

    test('a test notice brings the main window forward and opens no room', async () => {
      assert.equal(await probe.send('iconify-main'), 'state iconic');
      const box = shown(await probe.notify({ Title: '알림 테스트', Device: 'kitepost', Kind: '새 파일이나 메모가 도착하면 이렇게 표시됩니다.', Test: true }));
      const from = probe.calls.length;
      await sleep(600);
      await click(box.x + px(30, dpi), box.y + box.height - px(20, dpi));
      assert.deepEqual(await probe.awaitCalls(1, 'the main window to come forward', from), ['restore']);
      await sleep(300);
      assert.deepEqual(probe.calls.slice(from), ['restore']);
      await waitFor(async () => (await probe.send('state')) === 'state visible', 'the main window to show');
    });

    if (dpi === 96) {
      test('hides 6.5 s after the last notice: a second one restarts the count', async () => {
        const start = Date.now();
        await probe.notify(arrival);
        await sleep(4000);
        await probe.notify({ ...arrival, Title: '두 번째' });
        const second = Date.now();
        await sleep(start + 8000 - Date.now());
        assert.equal(await popupState(probe), 'visible', 'still shown 8 s after the first notice');
        await waitFor(async () => (await popupState(probe)) === 'hidden', 'the popup to hide', 6000);
        const hid = Date.now() - second;
        assert.ok(hid > 6000 && hid < 8500, `hid ${hid} ms after the second notice`);
      });

      test('long titles and device names end in an ellipsis inside their line', async () => {
        const box = shown(await probe.notify({
          ...arrival,
          Title: '분기별 매출 보고서와 회의 자료를 모아 두는 아주 긴 이름의 채팅방',
          Device: 'DESKTOP-VERYLONGNAME-0123456789',
          Kind: '새 항목 120개 도착 · 최근 채팅방 열기 · 그리고 아주 긴 설명이 계속 이어집니다 계속 계속',
        }));
        const img = await grab(box);
        for (const [name, top, bottom] of [['bold', 41, 68], ['detail', 68, 93]]) {
          const line = ink(img, top, bottom, 1, box.width - 1);
          assert.ok(line.min >= 16, `${name} line starts at its box (${line.min})`);
          assert.ok(line.max < box.width - 14, `${name} line stays inside its box (${line.max})`);
          assert.ok(line.max > box.width - 14 - 30, `${name} line runs to the end of its box (${line.max})`);
        }
        assert.equal(ink(img, 35, 41, 1, box.width - 1).count, 0, 'nothing spills between the lines');
        await probe.send('dismiss');
      });

    }
  });
}
