// What the page tests run against: the fake Google, one or more real
// `kitepost --serve` installations signed in through the scripted browser,
// and Debian's Chromium driven by playwright-core.
import { createHash } from 'node:crypto';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startFake } from '../fakegoogle/server.mjs';
import { connect } from '../fakegoogle/control.mjs';
import { startKitepost, signIn, waitFor } from '../support/kitepost.mjs';

export function browserArgs() {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: browserArgs() });
}

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

// One installation of kitepost with its own folders, named `device`.
async function installation(fake, device, logDir, env) {
  const log = join(logDir, device.replace(/\W+/g, '_') + '.browser.jsonl');
  const app = await startKitepost({ google: fake.origin, env: { KITEPOST_TEST_BROWSER_LOG: log, ...env } });
  const named = await app.api('setup', { body: { Device: device } });
  if (named.status !== 200) throw new Error(`setup failed: ${named.status} ${named.text}`);
  const settings = JSON.parse(await readFile(join(app.data, 'settings.json'), 'utf8'));
  app.device = device;
  app.sender = settings.Sender ?? settings.sender;
  app.signIn = () => signIn(app);
  return app;
}

// `env`: extra environment of every installation (a PATH with stand-in programs).
export async function startWorld({ devices = ['PC A'], signedIn = true, env = {} } = {}) {
  const logDir = await mkdtemp(join(tmpdir(), 'kitepost-page-'));
  const fake = await startFake();
  const g = connect(fake.origin);
  const apps = [];
  const pages = [];
  let browser;
  const world = {
    fake, g, apps, logDir,
    get app() { return apps[0]; },
    async page(options = {}) {
      browser ??= await launchBrowser();
      if (options.beside) {
        // Another window of the same profile: the window bus reaches it.
        const page = await options.beside.context().newPage();
        page.errors = [];
        page.on('pageerror', (e) => page.errors.push(e));
        if (options.onPage) await options.onPage(page);
        await page.goto((options.app ?? apps[0]).address);
        return page;
      }
      const context = await browser.newContext({
        viewport: options.viewport ?? { width: 390, height: 720 },
        locale: 'ko-KR',
        timezoneId: options.timezoneId ?? 'Asia/Seoul',
        reducedMotion: options.reducedMotion ?? 'reduce',
      });
      const app = options.app ?? apps[0];
      if (options.clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e));
      pages.push(context);
      if (options.onPage) await options.onPage(page);
      await page.goto(app.address);
      return page;
    },
    async stop() {
      for (const context of pages) await context.close().catch(() => {});
      if (browser) await browser.close().catch(() => {});
      for (const app of apps) await app.remove().catch(() => {});
      await fake.close().catch(() => {});
      await rm(logDir, { recursive: true, force: true });
    },
  };
  try {
    for (const device of devices) apps.push(await installation(fake, device, logDir, env));
    if (signedIn) for (const app of apps) await app.signIn();
  } catch (e) {
    await world.stop();
    throw e;
  }
  return world;
}

// Drive contents made the way kitepost makes them -------------------------------

export class Drive {
  constructor(g) {
    this.g = g;
    this.root = null;
    this.clock = 0;
  }

  async appFolder() {
    if (!this.root) {
      this.root = await this.g.seedOne({ name: 'kitepost', folder: true, appProperties: { kiteVault: 'root' } });
    }
    return this.root.id;
  }

  async room(name) {
    const parent = await this.appFolder();
    const room = await this.g.seedOne({ name, folder: true, parents: [parent], appProperties: { kiteVault: 'room' } });
    return { ID: room.id, Name: name };
  }

  // One parcel as a test describes it: name, note (a memo), room (ID, '' = the app folder),
  // from (an installation, or {device, sender}), at (ms), content or bytes
  // (a content of that many bytes).
  seedItem({ name, note, room = '', from, at, content, bytes }) {
    const text = content ?? (bytes !== undefined ? 'k'.repeat(bytes) : note !== undefined ? note : `content of ${name}`);
    const stamp = at ?? (this.clock = Math.max(this.clock + 1, Date.now()));
    const props = { kiteVault: 'v2', device: from.device, sender: from.sender, digest: sha256(text) };
    if (note !== undefined) props.kind = 'note';
    return {
      name: name ?? `메모-${stamp}.txt`,
      parents: [room || this.root.id],
      description: note,
      content: text,
      createdTime: new Date(stamp).toISOString(),
      appProperties: props,
    };
  }

  async parcels(specs) {
    await this.appFolder();
    const out = [];
    for (let i = 0; i < specs.length; i += 200) {
      out.push(...await this.g.seed(specs.slice(i, i + 200).map((s) => this.seedItem(s))));
    }
    return out;
  }
}

export const otherPC = { device: 'PC B', sender: 'b'.repeat(32) };

export { waitFor };

// Drops files on the page as a drag from the desktop would. Each file is
// {name, text} or {name, size} (bytes of a repeating pattern), with an optional type.
export async function dropFiles(page, files, { leave = false } = {}) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const f of list) {
      let body = f.text;
      if (body === undefined) {
        body = new Uint8Array(f.size);
        for (let i = 0; i < f.size; i++) body[i] = (i * 31 + 7) & 255;
      }
      data.items.add(new File([body], f.name, { type: f.type || '' }));
    }
    return data;
  }, files);
  await page.dispatchEvent('body', 'dragenter', { dataTransfer: transfer });
  await page.dispatchEvent('body', 'dragover', { dataTransfer: transfer });
  if (leave) return transfer;
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
  return transfer;
}

// The bytes dropFiles makes for a file of `size` bytes.
export function patternBytes(size) {
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + 7) & 255;
  return out;
}
