// What the app sent, request by request, for tests to assert on. Secret
// values (codes, verifiers, tokens, client secrets, upload IDs) never enter it.

const SECRET_QUERY_KEYS = new Set(['code', 'code_verifier', 'client_secret', 'refresh_token', 'access_token', 'id_token', 'assertion']);
const LOGGED_HEADERS = ['content-type', 'content-length', 'content-range', 'range', 'x-upload-content-length',
  'x-upload-content-type', 'transfer-encoding', 'expect'];

function decodeKey(raw) {
  try { return decodeURIComponent(raw.replace(/\+/g, ' ')); } catch { return raw; }
}

export class RequestLog {
  constructor(limit = 50000) {
    this.limit = limit;
    this.clear();
  }

  clear() {
    this.entries = [];
    this.seq = 0;
  }

  redactQuery(raw, aliasOf) {
    if (!raw) return '';
    return raw.split('&').map((part) => {
      const eq = part.indexOf('=');
      const key = decodeKey(eq < 0 ? part : part.slice(0, eq));
      if (SECRET_QUERY_KEYS.has(key)) return `${part.slice(0, eq < 0 ? part.length : eq)}=<redacted>`;
      if (key === 'upload_id') {
        const value = eq < 0 ? '' : decodeKey(part.slice(eq + 1));
        return `${part.slice(0, eq)}=<${aliasOf(value) ?? 'unknown session'}>`;
      }
      return part;
    }).join('&');
  }

  begin(req, url, aliasOf) {
    const query = {};
    for (const [k, v] of url.searchParams) {
      if (k in query) continue;
      if (SECRET_QUERY_KEYS.has(k)) query[k] = '<redacted>';
      else if (k === 'upload_id') query[k] = `<${aliasOf(v) ?? 'unknown session'}>`;
      else query[k] = v;
    }
    const headers = {};
    for (const h of LOGGED_HEADERS) if (req.headers[h] !== undefined) headers[h] = req.headers[h];
    const a = req.headers.authorization;
    if (a !== undefined) {
      const scheme = a.split(' ')[0].toLowerCase();
      headers.authorization = scheme === 'bearer' || scheme === 'basic' ? scheme : 'other';
    }
    const entry = {
      seq: ++this.seq,
      time: new Date().toISOString(),
      method: req.method,
      path: url.pathname,
      rawQuery: this.redactQuery(url.search.slice(1), aliasOf),
      query,
      headers,
      auth: undefined,
      bodyLength: 0,
      status: null,
      outcome: 'pending',
      faults: [],
      response: {},
    };
    this.entries.push(entry);
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
    return entry;
  }

  list({ since = 0, method, path } = {}) {
    return this.entries.filter((e) => e.seq > since && (!method || e.method === method) && (!path || e.path === path));
  }
}

// Records the status and the few answer headers tests look at.
export function watchResponse(res, entry) {
  const writeHead = res.writeHead;
  res.writeHead = function patched(status, ...rest) {
    const headers = rest.find((r) => r && typeof r === 'object') ?? {};
    const get = (name) => {
      for (const [k, v] of Object.entries(headers)) if (k.toLowerCase() === name) return v;
      return res.getHeader(name);
    };
    entry.status = status;
    const range = get('range');
    if (range !== undefined) entry.response.range = String(range);
    const loc = get('location');
    if (loc !== undefined) {
      try {
        const u = new URL(String(loc));
        entry.response.location = `${u.origin}${u.pathname}`;
      } catch {
        entry.response.location = '(not a URL)';
      }
    }
    const len = get('content-length');
    if (len !== undefined) entry.response.contentLength = Number(len);
    return writeHead.call(this, status, ...rest);
  };
  res.on('finish', () => { if (entry.outcome === 'pending') entry.outcome = 'answered'; });
  res.on('close', () => {
    if (entry.outcome === 'pending') entry.outcome = res.writableFinished ? 'answered' : 'connection closed';
  });
}

// Cuts the answer off after `limit` bytes of body by closing the connection.
export function limitResponse(res, limit, entry) {
  let sent = 0;
  let cut = false;
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  const pass = (chunk, encoding) => {
    if (cut) return false;
    if (chunk === undefined || chunk === null) return true;
    const buf = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8');
    if (sent + buf.length < limit) { sent += buf.length; write(buf); return true; }
    const part = buf.subarray(0, limit - sent);
    sent += part.length;
    cut = true;
    entry.outcome = 'dropped';
    if (part.length > 0) {
      write(part, () => res.socket?.destroy());
    } else {
      res.flushHeaders();
      const sock = res.socket;
      if (sock) sock.write(Buffer.alloc(0), () => sock.destroy());
    }
    return false;
  };
  res.write = (chunk, encoding, cb) => {
    const ok = pass(chunk, encoding);
    if (typeof encoding === 'function') encoding(); else if (typeof cb === 'function') cb();
    return ok || !cut;
  };
  res.end = (chunk, encoding, cb) => {
    pass(typeof chunk === 'function' ? undefined : chunk, encoding);
    if (cut) return res;
    return end(typeof cb === 'function' ? cb : undefined);
  };
}
