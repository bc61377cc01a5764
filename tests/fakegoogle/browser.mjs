#!/usr/bin/env node
// A scripted browser for sign-in tests, used as $BROWSER: it opens the one
// URL or local page it is given (a page that sends it on with a meta
// refresh, as the app's sign-in page does; a Unix path, Wine's Z: form of
// one, or a file: URL), follows redirects (the fake's consent, then the
// app's loopback sign-in return) and appends the final page as one JSON line
// to the file named by KITEPOST_TEST_BROWSER_LOG. Loopback http only.
import fs from 'node:fs';
import http from 'node:http';
import { fileURLToPath } from 'node:url';

const MAX_HOPS = 5;
const TIMEOUT_MS = Number(process.env.KITEPOST_TEST_BROWSER_TIMEOUT_MS ?? 30000);

function isLoopback(u) {
  return u.protocol === 'http:' && ['127.0.0.1', '[::1]', 'localhost'].includes(u.hostname);
}

function get(url) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { agent: false, headers: { 'User-Agent': 'kitepost-test-browser', Accept: 'text/html,text/plain,*/*' } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.setTimeout(TIMEOUT_MS, () => req.destroy(new Error('timed out')));
    req.on('error', reject);
  });
}

function pageText(res) {
  const type = String(res.headers['content-type'] ?? '');
  if (!type.includes('html')) return res.body;
  return res.body.replace(/<[^>]*>/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&').replace(/\s+/g, ' ').trim();
}

function record(line) {
  const file = process.env.KITEPOST_TEST_BROWSER_LOG;
  if (file) fs.appendFileSync(file, JSON.stringify(line) + '\n');
}

// The local file an argument names, if it names one.
function localFile(arg) {
  if (arg.startsWith('/')) return arg;
  if (/^[zZ]:\\/.test(arg)) return arg.slice(2).replaceAll('\\', '/');
  if (arg.startsWith('file:')) return fileURLToPath(arg);
  return null;
}

// Where a page's meta refresh sends the browser.
function refreshTarget(html) {
  const m = /<meta\s+http-equiv="refresh"\s+content="\d+;\s*url=([^"]*)"/i.exec(html);
  if (!m) return null;
  return m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
}

async function main() {
  if (process.argv.length !== 3) {
    process.stderr.write('usage: browser.mjs URL\n');
    return 2;
  }
  let url;
  let address = process.argv[2];
  const file = localFile(address);
  if (file) {
    let html;
    try { html = fs.readFileSync(file, 'utf8'); } catch (e) {
      record({ error: `cannot read the page (${e.code})` });
      return 1;
    }
    address = refreshTarget(html);
    if (!address) {
      record({ error: 'the page sends the browser nowhere' });
      return 1;
    }
  }
  try { url = new URL(address); } catch {
    record({ error: 'not a URL' });
    return 1;
  }
  const timer = setTimeout(() => { record({ error: 'timed out' }); process.exit(1); }, TIMEOUT_MS + 1000);
  timer.unref();
  let hops = 0;
  for (;;) {
    if (!isLoopback(url)) {
      record({ error: `refusing to open a non-loopback address (${url.protocol}//${url.host})`, hops });
      return 1;
    }
    let res;
    try {
      res = await get(url);
    } catch (e) {
      // Only the place, never the query: it may hold the sign-in code.
      record({ error: e.message, origin: url.origin, path: url.pathname, hops });
      return 1;
    }
    const loc = res.headers.location;
    if (res.status >= 300 && res.status < 400 && loc) {
      if (++hops > MAX_HOPS) {
        record({ error: 'too many redirects', hops });
        return 1;
      }
      url = new URL(loc, url);
      continue;
    }
    record({ status: res.status, text: pageText(res), origin: url.origin, path: url.pathname, hops });
    return 0;
  }
}

main().then((code) => process.exit(code));
