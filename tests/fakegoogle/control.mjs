// Test-side client of the fake's control API (/_fake/...).
//
//   import { connect } from './control.mjs';
//   const g = connect('http://127.0.0.1:PORT');
//   await g.reset();
//   await g.failNext('PUT', '/upload/drive/v3/files', 503, 6);

async function call(origin, method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(origin + path, init);
  if (path.endsWith('/content') && res.ok) return Buffer.from(await res.arrayBuffer());
  const text = await res.text();
  let value;
  try { value = JSON.parse(text); } catch { value = text; }
  if (!res.ok) throw new Error(`fake control ${method} ${path}: ${res.status} ${value?.error ?? text}`);
  return value;
}

export function connect(origin) {
  const o = origin.replace(/\/+$/, '');
  const c = (method, path, body) => call(o, method, path, body);
  const enc = encodeURIComponent;
  return {
    origin: o,
    health: () => c('GET', '/_fake/health'),
    reset: (opts = {}) => c('POST', '/_fake/reset', opts),

    // Drive contents.
    seed: (items) => c('POST', '/_fake/items', { items: Array.isArray(items) ? items : [items] }),
    seedOne: async (item) => (await c('POST', '/_fake/items', { items: [item] }))[0],
    items: () => c('GET', '/_fake/items'),
    item: (id) => c('GET', `/_fake/items/${enc(id)}`),
    content: (id) => c('GET', `/_fake/items/${enc(id)}/content`),
    patchItem: (id, changes) => c('PATCH', `/_fake/items/${enc(id)}`, changes),
    deleteItem: (id) => c('DELETE', `/_fake/items/${enc(id)}`),

    // Faults: a rule is { method, path, query?, skip?, count? | always?, ...effects }.
    fault: async (rule) => (await c('POST', '/_fake/faults', { rules: [rule] }))[0],
    faults: () => c('GET', '/_fake/faults'),
    clearFaults: () => c('DELETE', '/_fake/faults'),
    removeFault: (id) => c('DELETE', `/_fake/faults/${enc(id)}`),
    failNext: (method, path, status, count = 1, extra = {}) => c('POST', '/_fake/faults', { rules: [{ method, path, status, count, ...extra }] }).then((r) => r[0]),
    delayNext: (method, path, delayMs, count = 1, extra = {}) => c('POST', '/_fake/faults', { rules: [{ method, path, delayMs, count, ...extra }] }).then((r) => r[0]),
    dropNext: (method, path, count = 1, extra = {}) => c('POST', '/_fake/faults', { rules: [{ method, path, drop: true, count, ...extra }] }).then((r) => r[0]),

    // Request log.
    log: (filter = {}) => {
      const q = new URLSearchParams();
      for (const [k, v] of Object.entries(filter)) if (v !== undefined) q.set(k, String(v));
      const s = q.toString();
      return c('GET', `/_fake/log${s ? '?' + s : ''}`);
    },
    clearLog: () => c('DELETE', '/_fake/log'),

    // Sign-in.
    oauth: (opts = {}) => c(opts && Object.keys(opts).length ? 'POST' : 'GET', '/_fake/oauth', Object.keys(opts).length ? opts : undefined),
    denyNextConsent: (count = 1) => c('POST', '/_fake/oauth', { denyNext: count }),
    invalidGrantNext: (count = 1) => c('POST', '/_fake/oauth', { invalidGrantNext: count }),
    revokeRefreshTokens: (accessToo = false) => c('POST', '/_fake/oauth', { revokeRefreshTokens: true, revokeAccessTokens: accessToo }),
    expireAccessTokens: () => c('POST', '/_fake/oauth', { expireAccessTokens: true }),
    grant: () => c('POST', '/_fake/oauth/grant'),

    // Account and quota.
    quota: (limit, usage) => c('POST', '/_fake/quota', usage === undefined ? { limit } : { limit, usage }),
    // The changes feed: { expire: true } invalidates every token given so far,
    // { drop: n } leaves the next n changes out of the feed.
    changesFeed: (what) => c('POST', '/_fake/changes', what),
    account: (changes) => c(changes ? 'POST' : 'GET', '/_fake/account', changes),

    // Upload sessions.
    sessions: () => c('GET', '/_fake/sessions'),
    forgetSession: (alias = 'all', status = 404) => c('POST', '/_fake/sessions/forget', { alias, status }),

    // Availability, time, tuning.
    offline: (mode = 'close', forMs) => c('POST', '/_fake/offline', forMs === undefined ? { mode } : { mode, forMs }),
    online: () => c('POST', '/_fake/offline', { mode: false }),
    advanceClock: (ms) => c('POST', '/_fake/clock', { advanceMs: ms }),
    options: (opts) => c('POST', '/_fake/options', opts),
  };
}
