// Loads the assembled page into Chromium with the service's answers taken
// from an in-memory room set, so paint work can be timed on its own.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export function browserArgs() {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

export async function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: browserArgs() });
}

// Synthetic parcels: `count` rows over `rooms`, one every 47 seconds, every
// third one from this PC, every fifth one a memo.
export function makeRows(count, rooms, start = Date.UTC(2026, 11, 1, 0, 0)) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const memo = i % 5 === 0;
    const mine = i % 3 === 0;
    rows.push({
      ID: 'p' + String(i).padStart(6, '0'), Name: memo ? '메모-' + i + '.txt' : '보고서-' + i + (i % 2 ? '.pdf' : '.png'),
      Device: mine ? 'PC A' : 'PC B', Sender: '', Hash: '', Note: memo ? '메모 ' + i + ' · 오늘 할 일 정리' : '',
      Room: rooms[i % rooms.length].ID, Size: 1000 + i * 37, Stamp: start + i * 47000, Ready: true, Mine: mine,
    });
  }
  return rows;
}

export async function openPage(browser, { html, rows, rooms, viewport = { width: 390, height: 720 }, init, initArg }) {
  const context = await browser.newContext({ viewport, locale: 'ko-KR' });
  if (init) await context.addInitScript(init, initArg);
  const page = await context.newPage();
  const cfg = { Device: 'PC A', Downloads: '/tmp', Logged: true, MutePopup: true, MuteSound: true };
  const doc = (html || readFileSync(process.env.KP_PAGE_HTML, 'utf8')).replace('/*localConfig*/null', JSON.stringify(cfg));
  const pages = [];
  const newest = [...rows].reverse();
  for (let i = 0; i < newest.length; i += 100) pages.push(newest.slice(i, i + 100).reverse());
  // A loopback address, as the service's own: the page relies on a secure
  // context (random UUIDs), which loopback origins are.
  await page.route('http://127.0.0.1:9/k/**', async (route) => {
    const url = new URL(route.request().url());
    const op = url.pathname.slice('/k/'.length);
    const json = (value) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value) + '\n' });
    if (op === '') return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: doc });
    if (op === 'flight.webp' || op === 'mascot.svg') {
      return route.fulfill({ status: 200, contentType: op.endsWith('svg') ? 'image/svg+xml' : 'image/webp',
        body: readFileSync(new URL('../../page/' + op, import.meta.url)) });
    }
    if (op === 'info') return json(cfg);
    if (op === 'rooms') return json(rooms);
    if (op === 'list') return json(rows);
    if (op === 'history') {
      const at = Number(url.searchParams.get('page') || 0);
      return json({ Rows: pages[at] || [], Next: at + 1 < pages.length ? String(at + 1) : '' });
    }
    if (op === 'about') return json({ User: { EmailAddress: 'me@example.com', PermissionId: '1' }, StorageQuota: { Usage: '1234567', Limit: '' } });
    return route.fulfill({ status: 404, body: '404 page not found\n' });
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(new Error(m.text())); });
  await page.goto('http://127.0.0.1:9/k/');
  return { context, page, errors };
}
