// The control API under /_fake/: what tests use to seed Drive, arm faults and
// read the request log. JSON in, JSON out; errors are 400 {"error": text}.
import { describe, sizeOfContent } from './store.mjs';
import { isPlainObject, parseTime, readSmallBody, sendJson } from './util.mjs';

class ControlError extends Error {}

function need(cond, message) {
  if (!cond) throw new ControlError(message);
}

async function readJson(req) {
  const body = await readSmallBody(req, null, 256 * 1024 * 1024);
  if (body.length === 0) return {};
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new ControlError('the body is not JSON');
  }
}

const ITEM_PATCH_KEYS = new Set(['name', 'description', 'parents', 'trashed', 'shared', 'ownedByMe', 'visible', 'starred',
  'appProperties', 'properties', 'createdTime', 'modifiedTime', 'sha256Checksum', 'mimeType', 'size']);

export async function handleControl(fake, req, res, url) {
  const parts = url.pathname.split('/').filter(Boolean).slice(1).map(decodeURIComponent);
  const m = req.method;
  const ok = (value) => sendJson(res, 200, value, { 'Cache-Control': 'no-store' }, false);
  try {
    const [what, id, sub] = parts;
    switch (what) {
      case 'health':
        return ok({ ok: true, origin: fake.origin });
      case 'reset': {
        need(m === 'POST', 'POST /_fake/reset');
        const body = await readJson(req);
        await fake.reset({ keepAuth: Boolean(body.keepAuth) });
        return ok({ ok: true });
      }
      case 'items': {
        if (!id) {
          if (m === 'GET') return ok([...fake.store.items.values()].map((i) => describe(i, fake.store)));
          need(m === 'POST', 'GET or POST /_fake/items');
          const body = await readJson(req);
          const wanted = Array.isArray(body) ? body : Array.isArray(body.items) ? body.items : [body];
          const out = [];
          for (const one of wanted) out.push(describe(await fake.store.seed(one), fake.store));
          return ok(out);
        }
        const item = fake.store.get(id);
        if (!item) return sendJson(res, 404, { error: `no item ${id}` }, {}, false);
        if (sub === 'content') {
          need(m === 'GET', 'GET /_fake/items/ID/content');
          res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': sizeOfContent(item) });
          const stream = fake.store.openContent(item);
          stream.pipe(res);
          return;
        }
        need(!sub, `unknown item path ${sub}`);
        if (m === 'GET') return ok(describe(item, fake.store));
        if (m === 'DELETE') { fake.store.remove(id); return ok({ ok: true }); }
        need(m === 'PATCH', 'GET, PATCH or DELETE /_fake/items/ID');
        const body = await readJson(req);
        need(isPlainObject(body), 'the body must be an object');
        for (const [k, v] of Object.entries(body)) {
          need(ITEM_PATCH_KEYS.has(k), `unknown item key ${k}`);
          if (k === 'createdTime' || k === 'modifiedTime') item[k] = parseTime(v);
          else if (k === 'sha256Checksum' || k === 'description') item[k] = v ?? undefined;
          else if (k === 'appProperties' || k === 'properties') { need(isPlainObject(v), `${k} must be an object`); item[k] = { ...v }; }
          else if (k === 'parents') { need(Array.isArray(v), 'parents must be a list'); fake.store.setParents(item, v); }
          else item[k] = v;
        }
        fake.store.noteChange(item, { deep: 'trashed' in body });
        return ok(describe(item, fake.store));
      }
      case 'changes': {
        // The feed's faults: forget every token given so far, or miss the next changes.
        need(m === 'POST', 'POST /_fake/changes');
        const body = await readJson(req);
        if (body.expire) fake.store.changeFloor = ++fake.store.changeSeq;
        if (body.drop !== undefined) {
          need(Number.isInteger(body.drop) && body.drop >= 0, 'drop must be a count');
          fake.store.dropChanges = body.drop;
        }
        return ok({ token: String(fake.store.changeSeq), floor: String(fake.store.changeFloor) });
      }
      case 'faults': {
        if (m === 'GET') return ok(fake.faults.list());
        if (m === 'DELETE') {
          if (id) return ok({ removed: fake.faults.remove(id) });
          fake.faults.reset();
          return ok({ ok: true });
        }
        need(m === 'POST', 'GET, POST or DELETE /_fake/faults');
        const body = await readJson(req);
        const wanted = Array.isArray(body) ? body : Array.isArray(body.rules) ? body.rules : [body];
        return ok(wanted.map((s) => fake.faults.add(s)));
      }
      case 'log': {
        if (m === 'DELETE') { fake.log.clear(); return ok({ ok: true }); }
        need(m === 'GET', 'GET or DELETE /_fake/log');
        const since = Number(url.searchParams.get('since') ?? 0);
        return ok(fake.log.list({ since, method: url.searchParams.get('method'), path: url.searchParams.get('path') }));
      }
      case 'oauth': {
        if (id === 'grant') {
          need(m === 'POST', 'POST /_fake/oauth/grant');
          return ok(fake.oauth.grant());
        }
        need(!id, `unknown oauth path ${id}`);
        if (m === 'GET') return ok(fake.oauth.summary());
        need(m === 'POST', 'GET or POST /_fake/oauth');
        const body = await readJson(req);
        fake.configureOAuth(body);
        return ok(fake.oauth.summary());
      }
      case 'quota': {
        if (m === 'POST') {
          const body = await readJson(req);
          fake.setQuota(body);
        }
        return ok({ limit: fake.quota.limit, extraUsage: fake.quota.extraUsage, ...fake.store.usage() });
      }
      case 'account': {
        if (m === 'POST') {
          const body = await readJson(req);
          for (const k of Object.keys(body)) need(['emailAddress', 'permissionId', 'displayName'].includes(k), `unknown account key ${k}`);
          Object.assign(fake.account, body);
        }
        return ok(fake.account);
      }
      case 'sessions': {
        if (id === 'forget') {
          need(m === 'POST', 'POST /_fake/sessions/forget');
          const body = await readJson(req);
          const status = body.status ?? 404;
          need(status === 404 || status === 410, 'status is 404 or 410');
          need(typeof body.alias === 'string', 'alias is a session alias such as "s1", or "all"');
          return ok({ forgotten: await fake.uploads.forget(body.alias, status) });
        }
        need(m === 'GET' && !id, 'GET /_fake/sessions');
        return ok(fake.uploads.list());
      }
      case 'offline': {
        need(m === 'POST', 'POST /_fake/offline');
        const body = await readJson(req);
        need([false, null, 'close', 'refuse'].includes(body.mode ?? null), 'mode is "close", "refuse" or false');
        need(body.mode !== 'refuse' || typeof body.forMs === 'number', 'refuse needs forMs: nobody could reach the control API to end it');
        ok({ ok: true });
        // Answer first: going offline cuts every other connection.
        await fake.setOffline(body.mode || false, { forMs: body.forMs, except: req.socket });
        return;
      }
      case 'clock': {
        if (m === 'POST') {
          const body = await readJson(req);
          need(typeof body.advanceMs === 'number', 'advanceMs is a number of milliseconds');
          fake.clockOffset += body.advanceMs;
        }
        return ok({ now: new Date(fake.now()).toISOString(), offsetMs: fake.clockOffset });
      }
      case 'options': {
        if (m === 'POST') {
          const body = await readJson(req);
          fake.setOptions(body);
        }
        return ok({ maxPageItems: fake.maxPageItems, uploadGranularity: fake.uploads.granularity });
      }
      default:
        return sendJson(res, 404, { error: `unknown control path ${url.pathname}` }, {}, false);
    }
  } catch (e) {
    const message = e instanceof ControlError || e instanceof Error ? e.message : String(e);
    if (!res.headersSent) sendJson(res, 400, { error: message }, {}, false);
  }
}
