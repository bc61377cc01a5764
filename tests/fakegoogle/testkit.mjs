// Shared pieces of the fake's own tests: a started fake, raw HTTP requests,
// a signed-in token, the exact listing query kitepost sends.
import crypto from 'node:crypto';
import http from 'node:http';
import { startFake } from './server.mjs';
import { connect } from './control.mjs';

export const SCOPE = 'https://www.googleapis.com/auth/drive.file';
export const CLIENT_ID = '123456789012-kitepostfake.apps.googleusercontent.com';
export const CLIENT_SECRET = 'fake-client-secret';
export const LIST_FIELDS = 'nextPageToken,files(id,name,parents,trashed,shared,ownedByMe,mimeType,description,size,createdTime,sha256Checksum,appProperties)';
export const ITEM_FIELDS = 'id,name,parents,trashed,shared,ownedByMe,mimeType,description,size,createdTime,sha256Checksum,appProperties';

export function listQuery(kind, { pageToken, orderBy } = {}) {
  // Form encoding with keys in ascending byte order, as kitepost builds it.
  const p = new URLSearchParams();
  p.set('fields', LIST_FIELDS);
  if (orderBy) p.set('orderBy', orderBy);
  p.set('pageSize', '100');
  if (pageToken) p.set('pageToken', pageToken);
  p.set('q', `trashed = false and 'me' in owners and appProperties has { key='kiteVault' and value='${kind}' }`);
  return `/drive/v3/files?${p}`;
}

export async function withFake(options, fn) {
  const fake = await startFake(options);
  try {
    return await fn(fake, connect(fake.origin));
  } finally {
    await fake.close();
  }
}

// One HTTP request with full control over headers and body; no redirects.
export function request(origin, { method = 'GET', path, headers = {}, body, timeoutMs } = {}) {
  return new Promise((resolve, reject) => {
    const u = new URL(path, origin);
    const req = http.request(u, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buffer = Buffer.concat(chunks);
        const text = buffer.toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, buffer, text, json });
      });
      res.on('error', reject);
    });
    if (timeoutMs) req.setTimeout(timeoutMs, () => req.destroy(new Error('client timeout')));
    req.on('error', reject);
    if (body !== undefined) req.end(body); else req.end();
  });
}

export function pkce() {
  const verifier = crypto.randomBytes(32).toString('base64url');
  const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');
  return { verifier, challenge };
}

export function authPath(params) {
  return `/o/oauth2/v2/auth?${new URLSearchParams(params)}`;
}

export function authParams(redirect, challenge, extra = {}) {
  return {
    response_type: 'code',
    client_id: CLIENT_ID,
    redirect_uri: redirect,
    scope: SCOPE,
    state: crypto.randomBytes(32).toString('hex'),
    access_type: 'offline',
    code_challenge_method: 'S256',
    code_challenge: challenge,
    prompt: 'select_account consent',
    ...extra,
  };
}

export function form(values) {
  return new URLSearchParams(values).toString();
}

export function postForm(origin, values, headers = {}) {
  return request(origin, {
    method: 'POST',
    path: '/token',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
    body: form(values),
  });
}

// The whole sign-in as kitepost performs it; answers the redirect and the tokens.
export async function signIn(origin, redirect = 'http://127.0.0.1:39999/') {
  const { verifier, challenge } = pkce();
  const params = authParams(redirect, challenge);
  const a = await request(origin, { path: authPath(params) });
  const loc = new URL(a.headers.location);
  const code = loc.searchParams.get('code');
  const t = await postForm(origin, {
    client_id: CLIENT_ID, client_secret: CLIENT_SECRET, code, code_verifier: verifier,
    grant_type: 'authorization_code', redirect_uri: redirect,
  });
  return { redirect: loc, tokens: t.json, code, verifier, state: params.state };
}

export function bearer(token) {
  return { Authorization: `Bearer ${token}` };
}

export function sha256(buf) {
  return crypto.createHash('sha256').update(buf).digest('hex');
}

export function drive(origin, token) {
  const h = bearer(token);
  return {
    get: (path, headers = {}) => request(origin, { path, headers: { ...h, 'Content-Type': 'application/json; charset=UTF-8', ...headers } }),
    post: (path, value, headers = {}) => request(origin, {
      method: 'POST', path, headers: { ...h, 'Content-Type': 'application/json; charset=UTF-8', ...headers }, body: JSON.stringify(value),
    }),
    patch: (path, body = '{}', headers = {}) => request(origin, {
      method: 'PATCH', path, headers: { ...h, 'Content-Type': 'application/json', ...headers }, body,
    }),
  };
}

export const UPLOAD_INIT = '/upload/drive/v3/files?uploadType=resumable&fields=id,sha256Checksum';

// Opens a resumable session the way kitepost does.
export async function openSession(fake, token, size, meta = {}, headers = {}) {
  const body = JSON.stringify({
    name: 'file.bin',
    parents: [],
    appProperties: { kiteVault: 'v2', device: 'PC', sender: 's', digest: 'd' },
    mimeType: 'application/octet-stream',
    ...meta,
  });
  const r = await request(fake.origin, {
    method: 'POST',
    path: UPLOAD_INIT,
    headers: {
      ...bearer(token),
      'Content-Type': 'application/json; charset=UTF-8',
      'X-Upload-Content-Length': String(size),
      'X-Upload-Content-Type': 'application/octet-stream',
      ...headers,
    },
    body,
  });
  return r;
}

export function put(location, body, range, extraHeaders = {}) {
  const u = new URL(location);
  const headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': String(body.length), ...extraHeaders };
  if (range !== undefined) headers['Content-Range'] = range;
  return request(u.origin, { method: 'PUT', path: u.pathname + u.search, headers, body });
}
