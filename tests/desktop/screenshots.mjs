#!/usr/bin/env node
// Takes the desktop window's screenshots for the docs from the real app in
// its WebKitGTK window under a private X display, against the fake Google.
//   node tests/desktop/screenshots.mjs [out-folder]   (default: docs/)
import { mkdir, readFile } from 'node:fs/promises';
import { resolve, join } from 'node:path';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { Drive } from '../page/world.mjs';
import { startDesktop, startApp, windowState, waitFor } from './world.mjs';

const out = resolve(process.argv[2] || new URL('../../docs/', import.meta.url).pathname);
await mkdir(out, { recursive: true });

const fake = await startFake();
const desk = await startDesktop({ width: 1400, height: 900 });
const app = await startApp(desk, { google: fake.origin });
try {
  await app.api('setup', { body: { Device: 'PC A' } });
  const id = await app.window();
  await waitFor(async () => (await windowState(desk, id)).viewable, 'the window');
  const shoot = async (name) => {
    await desk.x('xdotool', 'mousemove', '1399', '899');
    // An arrival's popup would stand over the window (and a window's own
    // picture shows nothing of what covers it).
    await app.page("native('dismiss'); document.activeElement?.blur(); return true");
    await new Promise((r) => setTimeout(r, 600));
    await desk.x('import', '-window', id, join(out, `desktop-${name}.png`));
  };
  await shoot('signed-out');

  const settings = JSON.parse(await readFile(join(app.data, 'settings.json'), 'utf8'));
  const drive = new Drive(connect(fake.origin));
  const me = { device: 'PC A', sender: settings.Sender };
  const phone = { device: '내 휴대폰', sender: 'c'.repeat(32) };
  const office = { device: '사무실 PC', sender: 'd'.repeat(32) };
  const now = Date.now();
  const min = 60000;
  const work = await drive.room('회사 업무');
  const trip = await drive.room('제주 여행 사진');
  await drive.room('아이디어 노트');
  await drive.parcels([
    { note: '다음 주 회의 안건: 1) 일정 2) 예산 3) 담당자', room: work.ID, from: office, at: now - 26 * 60 * min },
    { name: '성산일출봉.jpg', bytes: 1900000, room: trip.ID, from: phone, at: now - 5 * 60 * min },
    { name: '회의록 정리.docx', bytes: 46000, from: office, at: now - 28 * 60 * min },
    { note: '퇴근 전에 보고서 출력하기', from: me, at: now - 27 * 60 * min },
    { name: '영수증 스캔.png', bytes: 318000, from: phone, at: now - 50 * min },
    { note: '발표 자료 최신본 올려 두었어요.\n수정할 부분 있으면 알려 주세요.', from: office, at: now - 20 * min },
    { name: '발표자료_v3.pptx', bytes: 3100000, from: office, at: now - 20 * min + 30000 },
    { name: 'project-backup.zip', bytes: 4200000, from: me, at: now - 8 * min },
    { note: '집에 가서 이어서 작업하기!', from: me, at: now - 7 * min },
  ]);
  // What is in Drive before signing in is not new.
  await app.page("$('login').click(); return true");
  await waitFor(() => app.page('return cfg.Logged && state.online && state.seen !== null && !state.waitingRooms'), 'the sign-in', 30000);
  await drive.parcels([
    { note: '사진 더 보낼게요', room: trip.ID, from: phone, at: Date.now() - 2000 },
    { name: '오름 풍경.jpg', bytes: 1600000, room: trip.ID, from: phone, at: Date.now() - 1000 },
  ]);
  await app.page("await refresh(true); note(''); return true");
  await waitFor(() => app.page("return document.title.startsWith('(2)')"), 'the arrivals');
  await shoot('rooms');

  // The Inbox conversation in the window's own view (what a room's window shows).
  await app.page("state.listing = false; state.room = ''; paint(); return true");
  await shoot('conversation');

  const resize = async (w, h) => {
    await desk.x('xdotool', 'windowsize', '--sync', id, String(w), String(h));
    await waitFor(async () => (await windowState(desk, id)).width === w, 'the new size');
    await waitFor(() => app.page(`return innerWidth === ${w} && innerHeight === ${h}`), 'the page at the new size');
  };
  await resize(320, 430);
  await shoot('narrow');
  await resize(1100, 760);
  await shoot('wide');

  // The main window with two rooms open in chat windows beside it (the
  // second moved out of the cascade so that both show whole).
  await resize(390, 720);
  await desk.x('xdotool', 'windowmove', '--sync', id, '40', '90');
  await waitFor(async () => (await windowState(desk, id)).x === 40, 'the move');
  await app.page("state.listing = true; paint(); return true");
  // The rooms' newest parcels count as arrivals: let their popup hide itself before
  // the chat windows open beneath it.
  await new Promise((r) => setTimeout(r, 7000));
  const opened = [];
  for (const room of [work, trip]) {
    await app.page(`rowOfRoom(${JSON.stringify(room.ID)}).click(); return true`);
    const win = await waitFor(async () => {
      for (const w of await app.chatWindows()) {
        if (w.title === `${room.Name} · kitepost` && (await windowState(desk, w.id)).viewable) return w;
      }
      return null;
    }, `the window of ${room.Name}`, 20000);
    const view = await waitFor(async () => {
      for (const v of await app.views()) {
        if (v !== 'main' && (await app.page(`return window.chatID === ${JSON.stringify(room.ID)} && state.online && !state.waitingRows`, v))) return v;
      }
      return null;
    }, `the page of ${room.Name}`, 20000);
    opened.push({ win, view });
  }
  await desk.x('xdotool', 'windowmove', '--sync', opened[1].win.id, '844', '90');
  await desk.x('xdotool', 'mousemove', '1399', '899');
  for (const { view } of opened) await app.page("document.activeElement?.blur(); note(''); return true", view);
  await new Promise((r) => setTimeout(r, 800));
  await desk.x('xsetroot', '-solid', '#5b6b80');
  await desk.x('import', '-window', 'root', '-crop', '1274x780+0+60', '+repage', join(out, 'desktop-chat-windows.png'));
} finally {
  await app.remove();
  await desk.stop();
  await fake.close();
}
