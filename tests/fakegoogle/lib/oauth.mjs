// Google's OAuth 2.0 endpoints for installed apps: the authorization
// redirect (auto-consent) and the token endpoint, with PKCE S256.
import {
  DRIVE_FILE_SCOPE, Refusal, parseForm, randomB64, redirectEncode, s256Challenge,
  sendHtml, sendJson, readSmallBody,
} from './util.mjs';

const AUTH_PARAMS = new Set([
  'response_type', 'client_id', 'redirect_uri', 'scope', 'state', 'access_type',
  'code_challenge', 'code_challenge_method', 'prompt', 'login_hint', 'include_granted_scopes',
  'hd', 'enable_granular_consent',
]);

const TOKEN_HEADERS = {
  'Cache-Control': 'no-cache, no-store, max-age=0, must-revalidate',
  Pragma: 'no-cache',
  Expires: 'Mon, 01 Jan 1990 00:00:00 GMT',
};

function tokenError(status, error, description) {
  return new Refusal(status, { error, error_description: description }, TOKEN_HEADERS);
}

// Shown in the browser instead of a redirect, as Google does for requests
// that it cannot trust to send back to the app.
class AuthPageError extends Error {
  constructor(status, code, detail) {
    super(`${code}: ${detail}`);
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

export function isLoopbackRedirect(uri) {
  let u;
  try { u = new URL(uri); } catch { return false; }
  if (u.protocol !== 'http:') return false;
  if (!['127.0.0.1', '[::1]', 'localhost'].includes(u.hostname)) return false;
  if (!u.port || u.username || u.password || u.hash) return false;
  return true;
}

export class OAuth {
  constructor(fake, opts) {
    this.fake = fake;
    this.clientId = opts.clientId;
    this.clientSecret = opts.clientSecret;
    this.accessLifetimeSec = opts.accessTokenLifetimeSec ?? 3599;
    this.codeLifetimeSec = opts.codeLifetimeSec ?? 600;
    this.reset();
  }

  reset() {
    this.codes = new Map();
    this.refresh = new Map();
    this.access = new Map();
    this.consented = false;
    this.denyNext = 0;
    this.invalidGrantNext = 0;
    this.stats = { authorizations: 0, denials: 0, exchanges: 0, refreshes: 0 };
  }

  now() { return this.fake.now(); }

  summary() {
    const now = this.now();
    let live = 0;
    for (const a of this.access.values()) if (!a.revoked && a.expiresAt > now) live++;
    let refresh = 0;
    for (const r of this.refresh.values()) if (!r.revoked) refresh++;
    return {
      ...this.stats,
      pendingCodes: [...this.codes.values()].filter((c) => !c.used && c.expiresAt > now).length,
      refreshTokens: refresh,
      liveAccessTokens: live,
      denyNext: this.denyNext,
      invalidGrantNext: this.invalidGrantNext,
      accessTokenLifetimeSec: this.accessLifetimeSec,
      codeLifetimeSec: this.codeLifetimeSec,
    };
  }

  // Control: tokens for tests that talk to Drive directly.
  grant() {
    this.consented = true;
    const refresh = this.issueRefresh();
    return { ...this.issueAccess(refresh), refresh_token: refresh };
  }

  issueRefresh() {
    const token = '1//0fake' + randomB64(60);
    this.refresh.set(token, { clientId: this.clientId, scope: DRIVE_FILE_SCOPE, revoked: false });
    return token;
  }

  issueAccess(refreshToken) {
    const token = 'ya29.fake' + randomB64(96);
    this.access.set(token, {
      expiresAt: this.now() + this.accessLifetimeSec * 1000,
      refreshToken,
      scope: DRIVE_FILE_SCOPE,
      revoked: false,
    });
    return { access_token: token, expires_in: this.accessLifetimeSec, scope: DRIVE_FILE_SCOPE, token_type: 'Bearer' };
  }

  revokeRefreshTokens({ accessToo = false } = {}) {
    for (const r of this.refresh.values()) r.revoked = true;
    if (accessToo) for (const a of this.access.values()) a.revoked = true;
  }

  expireAccessTokens() {
    const now = this.now();
    for (const a of this.access.values()) a.expiresAt = Math.min(a.expiresAt, now);
  }

  // Drive's view of an Authorization header: which kind, and whether it passes.
  bearer(req) {
    const h = req.headers.authorization;
    if (!h) return { kind: 'none', ok: false };
    const m = /^Bearer\s+(\S+)\s*$/i.exec(h);
    if (!m) return { kind: 'other', ok: false };
    const rec = this.access.get(m[1]);
    if (!rec) return { kind: 'unknown', ok: false };
    if (rec.revoked) return { kind: 'revoked', ok: false };
    if (rec.expiresAt <= this.now()) return { kind: 'expired', ok: false };
    return { kind: 'valid', ok: true };
  }

  async authorize(req, res, url, entry) {
    this.stats.authorizations++;
    let p;
    try {
      p = this.checkAuthorization(url);
    } catch (e) {
      if (!(e instanceof AuthPageError)) throw e;
      entry.error = e.message;
      sendHtml(res, e.status, `Error ${e.status}: ${e.code}`, e.detail);
      return;
    }
    const sep = p.redirect.includes('?') ? '&' : '?';
    if (this.denyNext > 0) {
      this.denyNext--;
      this.stats.denials++;
      entry.outcomeDetail = 'denied';
      const loc = `${p.redirect}${sep}error=access_denied&state=${redirectEncode(p.state)}`;
      res.writeHead(302, { Location: loc, 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': 0 });
      res.end();
      return;
    }
    // A refresh token comes only with offline access, and only on the first
    // consent unless the app asks for consent again.
    const wantsRefresh = p.accessType === 'offline' && (p.prompts.has('consent') || !this.consented);
    this.consented = true;
    const code = '4/0Afake' + randomB64(54);
    this.codes.set(code, {
      redirect: p.redirect,
      challenge: p.challenge,
      scope: p.scope,
      expiresAt: this.now() + this.codeLifetimeSec * 1000,
      used: false,
      refresh: wantsRefresh,
    });
    entry.outcomeDetail = 'consented';
    const loc = `${p.redirect}${sep}state=${redirectEncode(p.state)}&code=${redirectEncode(code)}&scope=${redirectEncode(p.scope)}`;
    res.writeHead(302, { Location: loc, 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': 0 });
    res.end();
  }

  checkAuthorization(url) {
    const form = parseForm(url.search.slice(1));
    const one = (name) => {
      const v = form.get(name);
      if (!v) return undefined;
      if (v.length > 1) throw new AuthPageError(400, 'invalid_request', `Parameter repeated: ${name}`);
      return v[0];
    };
    // The client and the redirect come first: without them there is nobody
    // to send an error back to.
    const clientId = one('client_id');
    if (!clientId) throw new AuthPageError(400, 'invalid_request', 'Missing required parameter: client_id');
    if (clientId !== this.clientId) throw new AuthPageError(401, 'invalid_client', 'The OAuth client was not found.');
    const redirect = one('redirect_uri');
    if (!redirect) throw new AuthPageError(400, 'invalid_request', 'Missing required parameter: redirect_uri');
    if (!isLoopbackRedirect(redirect)) {
      throw new AuthPageError(400, 'redirect_uri_mismatch', 'The redirect URI in the request does not match the ones authorized for the OAuth client.');
    }
    for (const key of form.keys()) {
      if (!AUTH_PARAMS.has(key)) throw new AuthPageError(400, 'invalid_request', `Parameter not allowed for this message type: ${key}`);
    }
    const responseType = one('response_type');
    if (responseType === undefined) throw new AuthPageError(400, 'invalid_request', 'Required parameter is missing: response_type');
    if (responseType !== 'code') throw new AuthPageError(400, 'unsupported_response_type', `Invalid response_type: ${responseType}`);
    const scope = one('scope');
    if (scope === undefined) throw new AuthPageError(400, 'invalid_request', 'Missing required parameter: scope');
    // The fake's consent screen is configured for the per-file scope only.
    if (scope !== DRIVE_FILE_SCOPE) throw new AuthPageError(400, 'invalid_scope', `Some requested scopes were invalid: ${scope}`);
    const state = one('state');
    if (!state) throw new AuthPageError(400, 'invalid_request', 'Missing required parameter: state');
    const accessType = one('access_type') ?? 'online';
    if (accessType !== 'offline' && accessType !== 'online') {
      throw new AuthPageError(400, 'invalid_request', `Invalid access_type: ${accessType}`);
    }
    const method = one('code_challenge_method');
    const challenge = one('code_challenge');
    if (challenge === undefined) throw new AuthPageError(400, 'invalid_request', 'Missing required parameter: code_challenge');
    if (method !== 'S256') throw new AuthPageError(400, 'invalid_request', `Invalid code_challenge_method: ${method ?? '(absent)'}`);
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw new AuthPageError(400, 'invalid_request', 'Invalid code_challenge.');
    const prompt = one('prompt');
    const prompts = new Set();
    if (prompt !== undefined) {
      for (const part of prompt.split(' ')) {
        if (!['none', 'consent', 'select_account'].includes(part)) throw new AuthPageError(400, 'invalid_request', `Invalid prompt: ${prompt}`);
        if (prompts.has(part)) throw new AuthPageError(400, 'invalid_request', `Invalid prompt: ${prompt}`);
        prompts.add(part);
      }
      if (prompts.has('none') && prompts.size > 1) throw new AuthPageError(400, 'invalid_request', `Invalid prompt: ${prompt}`);
    }
    return { redirect, scope, state, accessType, challenge, prompts };
  }

  async token(req, res, entry) {
    if (req.method !== 'POST') {
      throw new Refusal(405, { error: 'invalid_request', error_description: 'Method not allowed' }, TOKEN_HEADERS);
    }
    const ctype = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    const body = await readSmallBody(req, entry, 64 * 1024);
    if (ctype !== 'application/x-www-form-urlencoded') {
      throw tokenError(400, 'invalid_request', 'Invalid Content-Type; expected application/x-www-form-urlencoded.');
    }
    const form = parseForm(body.toString('utf8'));
    entry.form = redactForm(form);
    // The app sends its client credentials in the body; a header form of client
    // authentication is a mistake here even though Google would take it.
    if (req.headers.authorization !== undefined) {
      throw tokenError(401, 'invalid_client', 'Client credentials must travel in the request body, not in an Authorization header.');
    }
    for (const [k, v] of form) if (v.length > 1) throw tokenError(400, 'invalid_request', `Duplicate parameter: ${k}`);
    const f = (k) => form.get(k)?.[0];
    const clientId = f('client_id');
    if (!clientId) throw tokenError(400, 'invalid_request', 'Could not determine client ID from request.');
    if (clientId !== this.clientId) throw tokenError(401, 'invalid_client', 'The OAuth client was not found.');
    const secret = f('client_secret');
    if (secret === undefined || secret === '') throw tokenError(400, 'invalid_request', 'client_secret is missing.');
    if (secret !== this.clientSecret) throw tokenError(401, 'invalid_client', 'Unauthorized');
    const grant = f('grant_type');
    if (grant !== 'authorization_code' && grant !== 'refresh_token') {
      throw tokenError(400, 'unsupported_grant_type', `Invalid grant_type: ${grant ?? ''}`);
    }
    if (this.invalidGrantNext > 0) {
      this.invalidGrantNext--;
      entry.outcomeDetail = 'injected invalid_grant';
      throw tokenError(400, 'invalid_grant', grant === 'refresh_token' ? 'Token has been expired or revoked.' : 'Bad Request');
    }
    if (grant === 'authorization_code') return this.exchange(res, f, entry);
    return this.renew(res, f, entry);
  }

  exchange(res, f, entry) {
    const code = f('code');
    if (!code) throw tokenError(400, 'invalid_request', 'Missing required parameter: code');
    const rec = this.codes.get(code);
    if (!rec) throw tokenError(400, 'invalid_grant', code.startsWith('4/') ? 'Bad Request' : 'Malformed auth code.');
    const reused = rec.used;
    // One try per code, whatever its outcome.
    rec.used = true;
    if (reused) throw tokenError(400, 'invalid_grant', 'Bad Request');
    if (rec.expiresAt <= this.now()) throw tokenError(400, 'invalid_grant', 'Bad Request');
    const redirect = f('redirect_uri');
    if (redirect === undefined) throw tokenError(400, 'invalid_request', 'Missing parameter: redirect_uri');
    if (redirect !== rec.redirect) throw tokenError(400, 'redirect_uri_mismatch', 'Bad Request');
    const verifier = f('code_verifier');
    if (!verifier) throw tokenError(400, 'invalid_grant', 'Missing code verifier.');
    if (!/^[A-Za-z0-9._~-]{43,128}$/.test(verifier) || s256Challenge(verifier) !== rec.challenge) {
      throw tokenError(400, 'invalid_grant', 'Invalid code verifier.');
    }
    this.stats.exchanges++;
    const refresh = rec.refresh ? this.issueRefresh() : undefined;
    const a = this.issueAccess(refresh);
    entry.outcomeDetail = refresh ? 'tokens issued' : 'access token issued (no refresh token)';
    const answer = { access_token: a.access_token, expires_in: a.expires_in };
    if (refresh) answer.refresh_token = refresh;
    answer.scope = a.scope;
    answer.token_type = a.token_type;
    sendJson(res, 200, answer, TOKEN_HEADERS);
  }

  renew(res, f, entry) {
    const token = f('refresh_token');
    if (!token) throw tokenError(400, 'invalid_request', 'Missing required parameter: refresh_token');
    const rec = this.refresh.get(token);
    if (!rec || rec.revoked) throw tokenError(400, 'invalid_grant', 'Token has been expired or revoked.');
    if (rec.clientId !== f('client_id')) throw tokenError(400, 'unauthorized_client', 'Unauthorized');
    const scope = f('scope');
    if (scope !== undefined && scope !== rec.scope) throw tokenError(400, 'invalid_scope', 'Bad Request');
    this.stats.refreshes++;
    entry.outcomeDetail = 'access token renewed';
    sendJson(res, 200, this.issueAccess(token), TOKEN_HEADERS);
  }
}

const SECRET_FORM_KEYS = new Set(['code', 'code_verifier', 'client_secret', 'refresh_token', 'assertion', 'access_token']);

export function redactForm(form) {
  const out = {};
  for (const [k, v] of form) out[k] = SECRET_FORM_KEYS.has(k) ? '<redacted>' : v[0];
  return out;
}
