// The arrival popup as a person meets it: a real GTK window under Xvfb and
// openbox, placed, sized, clicked and read back through X.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDesktop, windowState, waitFor } from './world.mjs';
import { startProbe, workArea, focused, click, grab, sleep } from './probe.mjs';

const px = (v, dpi) => Math.floor((v * dpi + 48) / 96);
const arrival = { Room: '1AbC_-x9', Title: '업무 자료', Device: '사무실 PC', Kind: '새 파일이 도착했습니다.', Sound: false };

// Where the popup must be for a work area at a DPI.
function expected(area, dpi) {
  const width = Math.min(area.width - px(24, dpi), px(332, dpi));
  const height = px(104, dpi);
  const margin = px(14, dpi);
  return { x: area.x + area.width - width - margin, y: area.y + area.height - height - margin, width, height };
}

const hidden = async (desktop, xid) => !(await windowState(desktop, xid)).viewable;

// The dark (text) pixels of a grab inside a band of rows, as the columns they span.
function ink(img, top, bottom, left = 0, right = img.width) {
  let min = Infinity, max = -Infinity, count = 0;
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < right; x++) {
      const [r, g, b] = img.at(x, y);
      if (Math.min(r, g, b) < 180) { min = Math.min(min, x); max = Math.max(max, x); count++; }
    }
  }
  return { min, max, count };
}

describe('popup at 96 DPI', () => {
  let desktop, probe, mainXid, otherXid, area;
  before(async () => {
    desktop = await startDesktop({ watcher: false, width: 1920, height: 1080, margins: { bottom: 40, right: 30 } });
    area = await workArea(desktop);
    probe = await startProbe(desktop);
    mainXid = (await probe.send('main 100 100 400 300')).split(' ')[1];
    otherXid = (await probe.send('other')).split(' ')[1];
    await waitFor(async () => (await focused(desktop)) === otherXid, 'the other window to have the focus');
  });
  after(async () => { await probe?.close(); await desktop?.stop(); });

  test('appears at 332×104, 14 px inside the work area, above others, without taking the focus', async () => {
    assert.deepEqual(area, { x: 0, y: 0, width: 1890, height: 1040 }, 'openbox keeps its margins out of the work area');
    const xid = await probe.notify(arrival);
    assert.ok(xid, 'shown');
    const g = await windowState(desktop, xid);
    assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, expected(area, 96));
    assert.deepEqual(expected(area, 96), { x: 1544, y: 922, width: 332, height: 104 });
    assert.equal(await focused(desktop), otherXid, 'the focus did not move');
    const props = await desktop.x('xprop', '-id', xid, '_NET_WM_WINDOW_TYPE', '_NET_WM_STATE', 'WM_HINTS');
    assert.match(props, /_NET_WM_WINDOW_TYPE_NOTIFICATION/);
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(props, /_NET_WM_STATE_SKIP_PAGER/);
    assert.match(props, /Client accepts input or input focus: False/);
    await probe.send('dismiss');
    assert.ok(await hidden(desktop, xid), '"dismiss" hides it');
    const again = await windowState(desktop, await probe.notify(arrival));
    assert.deepEqual({ x: again.x, y: again.y, width: again.width, height: again.height }, expected(area, 96), 'shown again in its place');
    assert.equal(await focused(desktop), otherXid);
    await probe.send('dismiss');
  });

  test('the close box only hides it, and the focus stays', async () => {
    const xid = await probe.notify(arrival);
    const g = await windowState(desktop, xid);
    await click(desktop, g.x + g.width - 20, g.y + 20);
    await waitFor(() => hidden(desktop, xid), 'the popup to hide');
    await probe.send('ping');
    assert.deepEqual(probe.calls, []);
    assert.equal(await focused(desktop), otherXid);
  });

  test('the close box is the top-right 42×40: a click just outside it opens the room', async () => {
    const xid = await probe.notify(arrival);
    const g = await windowState(desktop, xid);
    await click(desktop, g.x + g.width - 43, g.y + 10);
    await waitFor(() => probe.calls.length === 2, 'the room to open');
    assert.deepEqual(probe.calls.splice(0), ['restore', 'open 1AbC_-x9']);
    assert.ok(await hidden(desktop, xid));
    await probe.send('other');
    await waitFor(async () => (await focused(desktop)) === otherXid, 'the other window to have the focus');
  });

  test('a click elsewhere brings the main window back from the tray and opens the room', async () => {
    await probe.send('hide-main');
    assert.ok(await hidden(desktop, mainXid));
    const xid = await probe.notify({ ...arrival, Room: '1Zy-room_2' });
    assert.ok(xid, 'shown for a hidden main window too');
    const g = await windowState(desktop, xid);
    await click(desktop, g.x + g.width / 2, g.y + g.height - 20);
    await waitFor(() => probe.calls.length === 2, 'the room to open');
    assert.deepEqual(probe.calls.splice(0), ['restore', 'open 1Zy-room_2']);
    assert.ok(await hidden(desktop, xid));
    await waitFor(async () => (await windowState(desktop, mainXid)).viewable && (await focused(desktop)) === mainXid,
      'the main window to be shown and focused');
    await probe.send('other');
    await waitFor(async () => (await focused(desktop)) === otherXid, 'the other window to have the focus');
  });

  test('a test notice brings the main window forward and opens no room', async () => {
    await probe.send('iconify-main');
    const xid = await probe.notify({ Title: '알림 테스트', Device: 'kitepost', Kind: '새 파일이나 메모가 도착하면 이렇게 표시됩니다.', Test: true });
    const g = await windowState(desktop, xid);
    await click(desktop, g.x + 30, g.y + g.height - 20);
    await waitFor(() => probe.calls.length === 1, 'the main window to come forward');
    await probe.send('ping');
    assert.deepEqual(probe.calls.splice(0), ['restore']);
    await waitFor(async () => (await windowState(desktop, mainXid)).viewable, 'the main window to be shown');
    await probe.send('other');
    await waitFor(async () => (await focused(desktop)) === otherXid, 'the other window to have the focus');
  });

  test('hides 6.5 s after the last notice: a second one restarts the count', async () => {
    const start = Date.now();
    const xid = await probe.notify(arrival);
    await sleep(4000);
    await probe.notify({ ...arrival, Title: '두 번째' });
    const second = Date.now();
    await sleep(start + 8000 - Date.now());
    assert.ok((await windowState(desktop, xid)).viewable, 'still shown 8 s after the first notice');
    await waitFor(() => hidden(desktop, xid), 'the popup to hide', 6000);
    const after = Date.now() - second;
    assert.ok(after > 5500 && after < 8500, `hid ${after} ms after the second notice`);
    assert.deepEqual(probe.calls, []);
  });

  test('long titles and device names end in an ellipsis inside their line', async () => {
    const long = {
      ...arrival,
      Title: '분기별 매출 보고서와 회의 자료를 모아 두는 아주 긴 이름의 채팅방',
      Device: 'DESKTOP-VERYLONGNAME-0123456789',
      Kind: '새 항목 120개 도착 · 최근 채팅방 열기 · 그리고 아주 긴 설명이 계속 이어집니다 계속 계속',
    };
    const xid = await probe.notify(long);
    const g = await windowState(desktop, xid);
    const img = await grab(desktop, g);
    const bold = ink(img, 41, 68, 1, g.width - 1);
    const detail = ink(img, 68, 93, 1, g.width - 1);
    for (const [name, line] of [['bold', bold], ['detail', detail]]) {
      assert.ok(line.min >= 16, `${name} line starts at its box (${line.min})`);
      assert.ok(line.max < g.width - 14, `${name} line stays inside its box (${line.max})`);
      assert.ok(line.max > g.width - 14 - 30, `${name} line runs to the end of its box (${line.max})`);
    }
    // Nothing spills out of the two lines onto the card or past its edge.
    assert.equal(ink(img, 35, 41, 1, g.width - 1).count, 0);
    // (The bottom rows stop short of the rounded corners, where the screen shows through.)
    assert.equal(ink(img, 93, g.height - 1, 13, g.width - 13).count, 0);
    await probe.send('dismiss');
  });

  test('line breaks and tabs are drawn as single spaces', async () => {
    const shots = [];
    for (const n of [
      { ...arrival, Title: '업무 자료', Device: '사무실 PC', Kind: '새 파일이 도착했습니다.' },
      { ...arrival, Title: '다른 방', Device: '사무실 PC', Kind: '새 파일이 도착했습니다.' },
      { ...arrival, Title: '\n 업무\r\n\t자료\u0000 ', Device: '\t사무실\u3000 PC\n', Kind: ' 새 파일이\n도착했습니다.\t' },
    ]) {
      const xid = await probe.notify(n);
      shots.push(await grab(desktop, await windowState(desktop, xid)));
    }
    assert.ok(!shots[0].data.equals(shots[1].data), 'a notice replacing another is drawn anew');
    assert.ok(shots[0].data.equals(shots[2].data), 'the same pixels');
    await probe.send('dismiss');
  });

  test('text is drawn as text: markup in the data is never read', async () => {
    const plain = await probe.notify({ ...arrival, Title: '빨강 & 굵게', Device: 'x' });
    const plainInk = ink(await grab(desktop, await windowState(desktop, plain)), 41, 68);
    const xid = await probe.notify({ ...arrival, Title: '<span foreground="red">빨강</span> &amp; <b>굵게</b>', Device: 'x' });
    const img = await grab(desktop, await windowState(desktop, xid));
    let red = 0;
    for (let y = 0; y < img.height; y++) for (let x = 0; x < img.width; x++) {
      const [r, g, b] = img.at(x, y);
      if (r > 150 && g < 110 && b < 110) red++;
    }
    assert.equal(red, 0, 'no red from a span');
    const hostile = ink(img, 41, 68);
    assert.ok(hostile.max > plainInk.max + 100, `the tags themselves are drawn (${hostile.max} vs ${plainInk.max})`);
    await probe.send('dismiss');
  });
});

// Both roads to a 2× desktop: GDK_SCALE for one program, and the settings a
// desktop's settings daemon publishes (window scale 2 with its unscaled DPI).
for (const [name, options, env] of [
  ['GDK_SCALE=2', {}, { GDK_SCALE: '2' }],
  ['a desktop at scale 2', { xsettings: { 'Gdk/WindowScalingFactor': 2, 'Gdk/UnscaledDPI': 96 * 1024, 'Xft/DPI': 192 * 1024 } }, {}],
]) {
  test(`at 192 DPI (${name}) the popup is 664×208, 28 px inside the work area`, async () => {
    const desktop = await startDesktop({ watcher: false, width: 1920, height: 1080, margins: { bottom: 40, right: 30 }, ...options });
    const probe = await startProbe(desktop, env);
    try {
      await probe.send('main 100 100 400 300');
      const xid = await probe.notify(arrival);
      const g = await windowState(desktop, xid);
      const area = await workArea(desktop);
      assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, expected(area, 192));
      assert.deepEqual(expected(area, 192), { x: 1890 - 28 - 664, y: 1040 - 28 - 208, width: 664, height: 208 });
      // The close box scales too: 84×80 device pixels.
      await click(desktop, g.x + g.width - 84 - 2, g.y + 10);
      await waitFor(() => probe.calls.length === 2, 'the room to open');
      const xid2 = await probe.notify(arrival);
      await click(desktop, g.x + g.width - 84 + 2, g.y + 78);
      await waitFor(() => hidden(desktop, xid2), 'the popup to hide');
      await probe.send('ping');
      assert.equal(probe.calls.length, 2, 'the close box opened nothing');
    } finally {
      await probe.close();
      await desktop.stop();
    }
  });
}

test('at 144 DPI the popup is 498×156, 21 px inside the work area', async () => {
  const desktop = await startDesktop({ watcher: false, width: 1920, height: 1080, xsettings: { 'Xft/DPI': 144 * 1024 } });
  const probe = await startProbe(desktop);
  try {
    await probe.send('main 100 100 400 300');
    const g = await windowState(desktop, await probe.notify(arrival));
    assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, { x: 1920 - 21 - 498, y: 1080 - 21 - 156, width: 498, height: 156 });
  } finally {
    await probe.close();
    await desktop.stop();
  }
});

// Xvfb's extra RandR monitors carry no output, and GTK lists only monitors
// with one, so the popup's monitor is tested on one screen at a time.
test('on a narrow screen the popup is the work area minus 24 wide', async () => {
  const desktop = await startDesktop({ watcher: false, width: 300, height: 700 });
  const probe = await startProbe(desktop);
  try {
    await probe.send('main 0 0 280 500');
    const g = await windowState(desktop, await probe.notify(arrival));
    assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, { x: 300 - 14 - 276, y: 700 - 14 - 104, width: 276, height: 104 });
  } finally {
    await probe.close();
    await desktop.stop();
  }
});
