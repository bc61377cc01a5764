import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  CLIENT_ID, CLIENT_SECRET, SCOPE, authParams, authPath, bearer, pkce, postForm, request, signIn, withFake,
} from './testkit.mjs';

const REDIRECT = 'http://127.0.0.1:41234/';
const ABOUT = '/drive/v3/about?fields=user(emailAddress,permissionId),storageQuota(usage,limit)';

describe('authorization endpoint', () => {
  it('redirects to the loopback address with state, code and scope', async () => {
    await withFake({}, async (fake) => {
      const { challenge } = pkce();
      const params = authParams(REDIRECT, challenge);
      const res = await request(fake.origin, { path: authPath(params) });
      assert.equal(res.status, 302);
      const loc = new URL(res.headers.location);
      assert.equal(`${loc.origin}${loc.pathname}`, 'http://127.0.0.1:41234/');
      assert.deepEqual([...loc.searchParams.keys()], ['state', 'code', 'scope']);
      assert.equal(loc.searchParams.get('state'), params.state);
      assert.match(loc.searchParams.get('code'), /^4\/0A/);
      assert.equal(loc.searchParams.get('scope'), SCOPE);
    });
  });

  const bad = [
    ['missing state', { state: undefined }, 400, 'invalid_request'],
    ['another scope', { scope: 'https://www.googleapis.com/auth/drive' }, 400, 'invalid_scope'],
    ['two scopes', { scope: `${SCOPE} openid` }, 400, 'invalid_scope'],
    ['plain challenge method', { code_challenge_method: 'plain' }, 400, 'invalid_request'],
    ['no challenge method', { code_challenge_method: undefined }, 400, 'invalid_request'],
    ['missing challenge', { code_challenge: undefined }, 400, 'invalid_request'],
    ['short challenge', { code_challenge: 'abc' }, 400, 'invalid_request'],
    ['challenge with padding', { code_challenge: 'A'.repeat(42) + '=' }, 400, 'invalid_request'],
    ['unknown client', { client_id: '999-other.apps.googleusercontent.com' }, 401, 'invalid_client'],
    ['https redirect', { redirect_uri: 'https://127.0.0.1:41234/' }, 400, 'redirect_uri_mismatch'],
    ['remote redirect', { redirect_uri: 'http://example.com:41234/' }, 400, 'redirect_uri_mismatch'],
    ['redirect without port', { redirect_uri: 'http://127.0.0.1/' }, 400, 'redirect_uri_mismatch'],
    ['response type token', { response_type: 'token' }, 400, 'unsupported_response_type'],
    ['bad access type', { access_type: 'forever' }, 400, 'invalid_request'],
    ['bad prompt', { prompt: 'select_account approve' }, 400, 'invalid_request'],
    ['none with consent', { prompt: 'none consent' }, 400, 'invalid_request'],
    ['unknown parameter', { approval_prompt: 'force' }, 400, 'invalid_request'],
  ];
  for (const [name, change, status, code] of bad) {
    it(`refuses ${name} with an error page and no redirect`, async () => {
      await withFake({}, async (fake) => {
        const params = authParams(REDIRECT, pkce().challenge, change);
        for (const [k, v] of Object.entries(params)) if (v === undefined) delete params[k];
        const res = await request(fake.origin, { path: authPath(params) });
        assert.equal(res.status, status);
        assert.equal(res.headers.location, undefined);
        assert.match(res.text, new RegExp(`Error ${status}: ${code}`));
      });
    });
  }

  it('refuses a repeated parameter', async () => {
    await withFake({}, async (fake) => {
      const params = new URLSearchParams(authParams(REDIRECT, pkce().challenge));
      params.append('state', 'again');
      const res = await request(fake.origin, { path: `/o/oauth2/v2/auth?${params}` });
      assert.equal(res.status, 400);
    });
  });

  it('answers access_denied with the state when told to deny', async (t) => {
    await withFake({}, async (fake, g) => {
      await g.denyNextConsent(1);
      const params = authParams(REDIRECT, pkce().challenge);
      const res = await request(fake.origin, { path: authPath(params) });
      assert.equal(res.status, 302);
      const loc = new URL(res.headers.location);
      assert.deepEqual([...loc.searchParams], [['error', 'access_denied'], ['state', params.state]]);
      const again = await request(fake.origin, { path: authPath(params) });
      assert.ok(new URL(again.headers.location).searchParams.get('code'), 'only the next consent is denied');
    });
  });
});

describe('token endpoint', () => {
  it('exchanges a code for tokens and renews the access token', async () => {
    await withFake({}, async (fake) => {
      const { tokens } = await signIn(fake.origin, REDIRECT);
      assert.deepEqual(Object.keys(tokens), ['access_token', 'expires_in', 'refresh_token', 'scope', 'token_type']);
      assert.equal(tokens.scope, SCOPE);
      assert.equal(tokens.token_type, 'Bearer');
      assert.equal(tokens.expires_in, 3599);
      const about = await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) });
      assert.equal(about.status, 200);
      const r = await postForm(fake.origin, {
        client_id: CLIENT_ID, client_secret: CLIENT_SECRET, grant_type: 'refresh_token', refresh_token: tokens.refresh_token,
      });
      assert.equal(r.status, 200);
      assert.deepEqual(Object.keys(r.json), ['access_token', 'expires_in', 'scope', 'token_type']);
      assert.notEqual(r.json.access_token, tokens.access_token);
      assert.equal(r.headers['cache-control'].includes('no-store'), true);
    });
  });

  async function codeFor(origin, extra = {}) {
    const { verifier, challenge } = pkce();
    const a = await request(origin, { path: authPath(authParams(REDIRECT, challenge, extra)) });
    return { code: new URL(a.headers.location).searchParams.get('code'), verifier };
  }

  function exchange(origin, code, verifier, change = {}, headers = {}) {
    const values = {
      client_id: CLIENT_ID, client_secret: CLIENT_SECRET, code, code_verifier: verifier,
      grant_type: 'authorization_code', redirect_uri: REDIRECT, ...change,
    };
    for (const [k, v] of Object.entries(values)) if (v === undefined) delete values[k];
    return postForm(origin, values, headers);
  }

  const refusals = [
    ['a wrong verifier', { code_verifier: 'x'.repeat(43) }, 400, 'invalid_grant'],
    ['no verifier', { code_verifier: undefined }, 400, 'invalid_grant'],
    ['another redirect', { redirect_uri: 'http://127.0.0.1:41235/' }, 400, 'redirect_uri_mismatch'],
    ['no redirect', { redirect_uri: undefined }, 400, 'invalid_request'],
    ['an unknown code', { code: '4/0Anothing' }, 400, 'invalid_grant'],
    ['a wrong secret', { client_secret: 'nope' }, 401, 'invalid_client'],
    ['no secret', { client_secret: undefined }, 400, 'invalid_request'],
    ['an unknown client', { client_id: '1-x.apps.googleusercontent.com' }, 401, 'invalid_client'],
    ['no client', { client_id: undefined }, 400, 'invalid_request'],
    ['another grant type', { grant_type: 'password' }, 400, 'unsupported_grant_type'],
  ];
  for (const [name, change, status, error] of refusals) {
    it(`refuses ${name}`, async () => {
      await withFake({}, async (fake) => {
        const { code, verifier } = await codeFor(fake.origin);
        const r = await exchange(fake.origin, code, verifier, change);
        assert.equal(r.status, status);
        assert.equal(r.json.error, error);
        assert.equal(typeof r.json.error_description, 'string');
      });
    });
  }

  it('takes each code once, even after a failed try', async () => {
    await withFake({}, async (fake) => {
      const { code, verifier } = await codeFor(fake.origin);
      assert.equal((await exchange(fake.origin, code, verifier)).status, 200);
      const again = await exchange(fake.origin, code, verifier);
      assert.equal(again.status, 400);
      assert.equal(again.json.error, 'invalid_grant');
      const other = await codeFor(fake.origin);
      assert.equal((await exchange(fake.origin, other.code, 'y'.repeat(43))).json.error, 'invalid_grant');
      assert.equal((await exchange(fake.origin, other.code, other.verifier)).json.error, 'invalid_grant');
    });
  });

  it('lets codes expire', async () => {
    await withFake({}, async (fake, g) => {
      const { code, verifier } = await codeFor(fake.origin);
      await g.advanceClock(601_000);
      const r = await exchange(fake.origin, code, verifier);
      assert.equal(r.json.error, 'invalid_grant');
    });
  });

  it('refuses client authentication in an Authorization header', async () => {
    await withFake({}, async (fake) => {
      const { code, verifier } = await codeFor(fake.origin);
      const basic = `Basic ${Buffer.from(`${CLIENT_ID}:${CLIENT_SECRET}`).toString('base64')}`;
      const headerOnly = await exchange(fake.origin, code, verifier, { client_id: undefined, client_secret: undefined }, { Authorization: basic });
      assert.equal(headerOnly.status, 401);
      assert.equal(headerOnly.json.error, 'invalid_client');
    });
  });

  it('refuses a body that is not a form', async () => {
    await withFake({}, async (fake) => {
      const r = await request(fake.origin, {
        method: 'POST', path: '/token', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ client_id: CLIENT_ID, client_secret: CLIENT_SECRET, grant_type: 'refresh_token', refresh_token: 'x' }),
      });
      assert.equal(r.status, 400);
      assert.equal(r.json.error, 'invalid_request');
    });
  });

  it('gives a refresh token only with offline access and a consent', async () => {
    await withFake({}, async (fake) => {
      const online = await codeFor(fake.origin, { access_type: 'online' });
      const a = await exchange(fake.origin, online.code, online.verifier);
      assert.equal(a.status, 200);
      assert.equal(a.json.refresh_token, undefined);
      const again = await codeFor(fake.origin, { prompt: 'select_account' });
      const b = await exchange(fake.origin, again.code, again.verifier);
      assert.equal(b.json.refresh_token, undefined, 'a repeated consent without prompt=consent has no refresh token');
      const consent = await codeFor(fake.origin);
      assert.ok((await exchange(fake.origin, consent.code, consent.verifier)).json.refresh_token);
    });
  });

  it('answers invalid_grant for revoked refresh tokens and on demand', async () => {
    await withFake({}, async (fake, g) => {
      const { tokens } = await signIn(fake.origin, REDIRECT);
      const renew = () => postForm(fake.origin, {
        client_id: CLIENT_ID, client_secret: CLIENT_SECRET, grant_type: 'refresh_token', refresh_token: tokens.refresh_token,
      });
      await g.invalidGrantNext(1);
      assert.equal((await renew()).json.error, 'invalid_grant');
      assert.equal((await renew()).status, 200);
      await g.revokeRefreshTokens();
      const r = await renew();
      assert.equal(r.status, 400);
      assert.deepEqual(r.json, { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' });
      const about = await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) });
      assert.equal(about.status, 200, 'access tokens live on unless revoked too');
      await g.revokeRefreshTokens(true);
      assert.equal((await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) })).status, 401);
    });
  });
});

describe('bearer tokens on Drive', () => {
  it('answers 401 without a token, with an unknown one and with an expired one', async () => {
    await withFake({ accessTokenLifetimeSec: 60 }, async (fake, g) => {
      const none = await request(fake.origin, { path: ABOUT });
      assert.equal(none.status, 401);
      assert.equal(none.json.error.errors[0].reason, 'required');
      assert.match(none.headers['www-authenticate'], /^Bearer realm=/);
      const unknown = await request(fake.origin, { path: ABOUT, headers: bearer('ya29.nothing') });
      assert.equal(unknown.status, 401);
      assert.equal(unknown.json.error.errors[0].reason, 'authError');
      const { tokens } = await signIn(fake.origin, REDIRECT);
      assert.equal(tokens.expires_in, 60);
      assert.equal((await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) })).status, 200);
      await g.advanceClock(61_000);
      const expired = await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) });
      assert.equal(expired.status, 401);
      assert.match(expired.headers['www-authenticate'], /invalid_token/);
      const log = await g.log({ path: '/drive/v3/about' });
      assert.deepEqual(log.map((e) => e.auth), ['none', 'unknown', 'valid', 'expired']);
    });
  });

  it('keeps every secret out of the request log', async () => {
    await withFake({}, async (fake, g) => {
      const { tokens, code, verifier } = await signIn(fake.origin, REDIRECT);
      await postForm(fake.origin, {
        client_id: CLIENT_ID, client_secret: CLIENT_SECRET, grant_type: 'refresh_token', refresh_token: tokens.refresh_token,
      });
      await request(fake.origin, { path: ABOUT, headers: bearer(tokens.access_token) });
      const text = JSON.stringify(await g.log());
      for (const secret of [tokens.access_token, tokens.refresh_token, code, verifier, CLIENT_SECRET]) {
        assert.equal(text.includes(secret), false);
      }
      const exchange = (await g.log({ path: '/token' }))[0];
      assert.equal(exchange.form.grant_type, 'authorization_code');
      assert.equal(exchange.form.code, '<redacted>');
      assert.equal(exchange.form.redirect_uri, REDIRECT);
    });
  });
});
