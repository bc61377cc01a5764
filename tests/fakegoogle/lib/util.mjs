// Small helpers shared by every part of the fake: ids, encodings, answers.
import crypto from 'node:crypto';

export const FOLDER_MIME = 'application/vnd.google-apps.folder';
export const DRIVE_FILE_SCOPE = 'https://www.googleapis.com/auth/drive.file';

// A refusal carries a complete HTTP answer; the dispatcher writes it.
export class Refusal extends Error {
  constructor(status, body, headers = {}) {
    super(typeof body === 'string' ? body : JSON.stringify(body));
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

// Drive answers errors in one JSON shape; this builds it.
export function driveErrorBody(code, message, reason, opts = {}) {
  const item = { message, domain: opts.domain ?? 'global', reason };
  if (opts.location) {
    item.location = opts.location;
    item.locationType = opts.locationType ?? 'parameter';
  }
  const error = { code, message, errors: [item] };
  if (opts.status) error.status = opts.status;
  return { error };
}

export function driveRefusal(code, message, reason, opts = {}) {
  return new Refusal(code, driveErrorBody(code, message, reason, opts), opts.headers ?? {});
}

export function invalidParam(name, message = 'Invalid Value') {
  return driveRefusal(400, message, 'invalid', { location: name });
}

// What Google says for a status that a test injects without a body of its own.
export function defaultErrorBody(status) {
  const table = {
    400: ['Bad Request', 'badRequest'],
    401: ['Invalid Credentials', 'authError'],
    403: ['Rate Limit Exceeded', 'rateLimitExceeded', 'usageLimits'],
    404: ['Not Found', 'notFound'],
    409: ['Conflict', 'conflict'],
    410: ['Gone', 'gone'],
    429: ['Rate Limit Exceeded', 'rateLimitExceeded', 'usageLimits'],
    500: ['Internal Error', 'internalError'],
    502: ['Bad Gateway', 'backendError'],
    503: ['Service Unavailable', 'backendError'],
    504: ['Gateway Timeout', 'backendError'],
  };
  const [message, reason, domain] = table[status] ?? [`HTTP ${status}`, 'backendError'];
  return driveErrorBody(status, message, reason, { domain });
}

export const randomB64 = (bytes) => crypto.randomBytes(bytes).toString('base64url');

// Drive file IDs are 33 characters of the URL-safe alphabet.
export function newDriveId() {
  return '1' + randomB64(24).slice(0, 32);
}

export function s256Challenge(verifier) {
  return crypto.createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

// Parses a query or form body, keeping repeats so that they can be refused.
export function parseForm(text) {
  const params = new URLSearchParams(text);
  const values = new Map();
  for (const [k, v] of params) {
    if (!values.has(k)) values.set(k, []);
    values.get(k).push(v);
  }
  return values;
}

// Percent-encoding as Google writes its redirect queries: "/" and ":" stay.
export function redirectEncode(text) {
  return encodeURIComponent(text).replace(/%2F/gi, '/').replace(/%3A/gi, ':');
}

export function rfc3339(ms) {
  return new Date(ms).toISOString();
}

export function parseTime(value) {
  if (typeof value === 'number') return value;
  const ms = Date.parse(value);
  if (Number.isNaN(ms)) throw new Error(`not a time: ${value}`);
  return ms;
}

export function sendJson(res, status, body, headers = {}, pretty = true) {
  const text = pretty ? JSON.stringify(body, null, 2) + '\n' : JSON.stringify(body);
  const buf = Buffer.from(text, 'utf8');
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=UTF-8',
    'Content-Length': buf.length,
    'Cache-Control': 'private, max-age=0, must-revalidate, no-transform',
    Vary: 'Origin, X-Origin',
    ...headers,
  });
  res.end(buf);
}

export function sendText(res, status, text, headers = {}) {
  const buf = Buffer.from(text, 'utf8');
  res.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': buf.length,
    ...headers,
  });
  res.end(buf);
}

export function sendHtml(res, status, title, text, headers = {}) {
  const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const body = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${esc(title)}</title></head>` +
    `<body><h1>${esc(title)}</h1><p>${esc(text)}</p></body></html>\n`;
  const buf = Buffer.from(body, 'utf8');
  res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': buf.length, ...headers });
  res.end(buf);
}

// Reads a small request body whole (JSON metadata, forms); counts what arrived.
export async function readSmallBody(req, entry, limit = 5 * 1024 * 1024) {
  const chunks = [];
  let total = 0;
  for await (const chunk of req) {
    total += chunk.length;
    if (entry) entry.bodyLength = total;
    if (total > limit) {
      throw driveRefusal(413, 'Request Entity Too Large', 'uploadTooLarge');
    }
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

// Drains a body that the answer does not need, still counting it for the log.
export async function drainBody(req, entry) {
  let total = entry?.bodyLength ?? 0;
  try {
    for await (const chunk of req) {
      total += chunk.length;
      if (entry) entry.bodyLength = total;
    }
  } catch {
    // The client went away; nothing to answer.
  }
}

export function sleep(ms, signal) {
  return new Promise((resolve) => {
    if (ms <= 0) return resolve();
    const timer = setTimeout(resolve, ms);
    signal?.addEventListener('abort', () => { clearTimeout(timer); resolve(); }, { once: true });
  });
}

export function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
