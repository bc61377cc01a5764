// Drive uploads at /upload/drive/v3/files: resumable sessions (initiation,
// pieces with Content-Range, status queries, 308 with Range) and simple media
// uploads. Bytes go straight to a file on disk, never whole into memory.
import crypto from 'node:crypto';
import fsp from 'node:fs/promises';
import { DEFAULT_FILE_FIELDS, FILE, project } from './fields.mjs';
import { LAZY } from './store.mjs';
import { createFields, fieldTree, pretty, readJsonBody, readParams } from './drive.mjs';
import { driveErrorBody, driveRefusal, drainBody, invalidParam, parseForm, randomB64, sendJson, sleep } from './util.mjs';

const DAY = 24 * 3600 * 1000;

// The SHA-256 is taken on the way in only when the answer will show it; any
// other checksum waits until somebody asks (the store computes it then).
function wantsSha256(tree) { return tree.has('*') || tree.has('sha256Checksum'); }

function newHash(tree) {
  return wantsSha256(tree) ? { sha256: crypto.createHash('sha256'), upTo: 0 } : null;
}

function badRange(message = 'Failed to parse Content-Range header.') {
  return driveRefusal(400, message, 'badRequest');
}


export class Uploads {
  constructor(fake, opts) {
    this.fake = fake;
    // Pieces that do not end the upload are kept only in whole multiples of
    // this many bytes, as Drive keeps 256 KiB units.
    this.granularity = opts.uploadGranularity ?? 256 * 1024;
    this.lifetimeMs = opts.sessionLifetimeMs ?? 7 * DAY;
    this.sessions = new Map();
    this.aliasSeq = 0;
  }

  async reset() {
    const all = [...this.sessions.values()];
    this.sessions.clear();
    await Promise.all(all.map((s) => this.discard(s)));
  }

  async discard(s) {
    const fh = s.fh;
    s.fh = null;
    if (fh) await fh.close().catch(() => {});
    if (!s.complete && s.path) await fsp.rm(s.path, { force: true });
  }

  view(s) {
    return {
      alias: s.alias,
      name: s.meta.name,
      parents: s.meta.parents,
      mimeType: s.mimeType,
      declaredLength: s.declared,
      total: s.total,
      held: s.held,
      complete: s.complete,
      gone: s.gone,
      itemId: s.itemId,
      pieces: s.pieces,
      probes: s.probes,
    };
  }

  list() { return [...this.sessions.values()].map((s) => this.view(s)); }

  // Forgets sessions, so that their URLs answer 404 (or 410) from now on.
  async forget(alias, status = 404) {
    let n = 0;
    for (const s of this.sessions.values()) {
      if (alias !== 'all' && s.alias !== alias) continue;
      if (s.gone) continue;
      s.gone = status;
      n++;
      await this.discard(s);
    }
    return n;
  }

  aliasOf(uploadId) { return this.sessions.get(uploadId)?.alias; }

  async initiate(req, res, url, entry, effects) {
    const params = readParams(url, 'upload');
    const type = params.uploadType;
    if (type === undefined) throw invalidParam('uploadType', 'Missing required parameter: uploadType');
    if (type === 'media') return this.media(req, res, url, params, entry);
    if (type !== 'resumable') throw invalidParam('uploadType', `Invalid value for uploadType: ${type} (only resumable and media are modelled)`);
    const tree = fieldTree(params.fields, FILE, DEFAULT_FILE_FIELDS);
    const meta = await readJsonBody(req, entry, { allowEmpty: true });
    const f = createFields(this.fake, meta);
    let declared = null;
    const xlen = req.headers['x-upload-content-length'];
    if (xlen !== undefined) {
      if (!/^\d+$/.test(xlen)) throw driveRefusal(400, `Invalid X-Upload-Content-Length: ${xlen}`, 'badRequest', { location: 'X-Upload-Content-Length', locationType: 'header' });
      declared = Number(xlen);
    }
    const mimeType = f.mimeType ?? req.headers['x-upload-content-type'] ?? 'application/octet-stream';
    if (mimeType.startsWith('application/vnd.google-apps.')) {
      throw driveRefusal(400, `Uploading content as ${mimeType} is not modelled`, 'badContent');
    }
    if (declared !== null) this.fake.drive.checkQuota(declared);
    const id = 'AFake' + randomB64(60);
    const s = {
      id,
      alias: `s${++this.aliasSeq}`,
      meta: f,
      mimeType,
      tree,
      pretty: pretty(params),
      declared,
      total: declared,
      held: 0,
      path: null,
      fh: null,
      hash: newHash(tree),
      complete: false,
      itemId: null,
      gone: null,
      busy: false,
      pieces: 0,
      probes: 0,
      expiresAt: this.fake.now() + this.lifetimeMs,
    };
    this.sessions.set(id, s);
    entry.session = s.alias;
    const headers = { 'X-GUploader-UploadID': id, 'Content-Length': 0 };
    if (!effects.omitLocation) {
      const raw = url.search.slice(1);
      const real = `${this.fake.origin}/upload/drive/v3/files?${raw ? raw + '&' : ''}upload_id=${id}`;
      headers.Location = effects.location !== undefined ? effects.location.replaceAll('{upload_id}', id) : real;
    }
    res.writeHead(200, headers);
    res.end();
  }

  // uploadType=media: the body is the content; the file is named "Untitled".
  async media(req, res, url, params, entry) {
    const tree = fieldTree(params.fields, FILE, DEFAULT_FILE_FIELDS);
    const mimeType = (req.headers['content-type'] ?? 'application/octet-stream').split(';')[0].trim();
    const path = this.fake.store.newContentPath();
    const fh = await fsp.open(path, 'w', 0o600);
    const h = newHash(tree);
    let total = 0;
    try {
      for await (const chunk of req) {
        await fh.write(chunk, 0, chunk.length, total);
        h?.sha256.update(chunk);
        total += chunk.length;
        entry.bodyLength = total;
      }
    } finally {
      await fh.close();
    }
    if (!req.complete) { await fsp.rm(path, { force: true }); return; }
    try { this.fake.drive.checkQuota(total); } catch (e) { await fsp.rm(path, { force: true }); throw e; }
    const item = this.fake.store.insert({
      name: 'Untitled', mimeType, content: { kind: 'file', path }, size: total,
      sha256Checksum: h ? h.sha256.digest('hex') : LAZY, md5Checksum: LAZY, sha1Checksum: LAZY,
    });
    entry.createdId = item.id;
    sendJson(res, 200, project(this.fake.drive.render(item, tree), tree), {}, pretty(params));
  }

  sessionFor(url) {
    const form = parseForm(url.search.slice(1));
    const ids = form.get('upload_id');
    if (!ids || ids.length !== 1 || ids[0] === '') throw driveRefusal(400, 'Missing upload_id', 'badRequest', { location: 'upload_id' });
    return this.sessions.get(ids[0]);
  }

  async put(req, res, url, entry, effects) {
    const s = this.sessionFor(url);
    const gone = (status) => {
      const body = driveErrorBody(status, status === 410 ? 'Gone' : 'Not Found', status === 410 ? 'gone' : 'notFound');
      return driveRefusal(status, body.error.message, body.error.errors[0].reason);
    };
    if (!s) throw gone(404);
    entry.session = s.alias;
    if (!s.gone && s.expiresAt <= this.fake.now()) { s.gone = 404; await this.discard(s); }
    if (effects.forgetSession && !s.gone) { s.gone = effects.forgetSession; await this.discard(s); }
    if (s.gone) throw gone(s.gone);
    if (s.busy) throw driveRefusal(503, 'Another request is writing to this upload session.', 'backendError');
    s.busy = true;
    try {
      await this.piece(s, req, res, entry, effects);
    } finally {
      s.busy = false;
    }
  }

  async piece(s, req, res, entry, effects) {
    if (s.complete) {
      await drainBody(req, entry);
      return this.answerComplete(s, res);
    }
    const clenText = req.headers['content-length'];
    const clen = clenText === undefined ? null : Number(clenText);
    const cr = req.headers['content-range'];
    let first = 0;
    let last = null;
    let total = null;
    let probe = false;
    if (cr === undefined) {
      // No Content-Range: the body is the whole content.
      if (clen !== null) { last = clen - 1; total = clen; }
    } else {
      let m;
      if ((m = /^bytes \*\/(\d+|\*)$/.exec(cr))) {
        probe = true;
        total = m[1] === '*' ? null : Number(m[1]);
      } else if ((m = /^bytes (\d+)-(\d+)\/(\d+|\*)$/.exec(cr))) {
        first = Number(m[1]);
        last = Number(m[2]);
        total = m[3] === '*' ? null : Number(m[3]);
        if (last < first || (total !== null && last >= total)) throw badRange();
      } else {
        throw badRange();
      }
    }
    if (total !== null && s.total !== null && total !== s.total) {
      throw badRange(`Invalid request. According to the Content-Range header, the upload size is ${total} byte(s), which does not match the ${s.total} byte(s) announced for this upload.`);
    }
    if (probe) {
      if (clen !== null && clen !== 0) throw badRange('Invalid request. A status query must have an empty body.');
      s.probes++;
      entry.kind = 'status-query';
      if (total !== null) s.total = total;
      if (s.total !== null && s.held === s.total) {
        if (effects.almostDone) return this.answerIncomplete(s, res);
        return this.finalize(s, res, effects);
      }
      return this.answerIncomplete(s, res, effects);
    }
    if (last !== null && clen !== null && clen !== last - first + 1) {
      throw badRange(`Invalid request. The Content-Range header names ${last - first + 1} byte(s), but the body holds ${clen} byte(s).`);
    }
    if (first > s.held) {
      throw badRange(`Invalid request. According to the Content-Range header, the upload offset is ${first} byte(s), which exceeds already uploaded size of ${s.held} byte(s).`);
    }
    entry.kind = 'data';
    s.pieces++;
    const { received, broken } = await this.receive(s, req, first, entry, effects);
    let end = first + received;
    if (broken) {
      // The connection broke: Drive keeps what arrived, in whole units.
      if (effects.persist !== false) this.keep(s, this.aligned(s, Math.max(s.held, end)));
      entry.held = s.held;
      if (entry.outcome !== 'dropped') entry.outcome = 'client broke off';
      return;
    }
    if (cr === undefined && clen === null) { total = received; last = received - 1; }
    if (last !== null && received !== last - first + 1) {
      throw badRange(`Invalid request. The Content-Range header names ${last - first + 1} byte(s), but the body held ${received} byte(s).`);
    }
    if (total !== null && s.total !== null && total !== s.total) {
      throw badRange(`Invalid request. The upload has ${s.total} byte(s), but this request has ${total}.`);
    }
    if (total !== null) s.total = total;
    end = Math.max(s.held, end);
    let held = s.total !== null && end >= s.total ? s.total : this.aligned(s, end);
    if (effects.confirmBytes !== undefined) held = Math.max(0, Math.min(held, effects.confirmBytes));
    if (effects.withholdBytes !== undefined) held = Math.max(0, held - effects.withholdBytes);
    this.keep(s, held);
    entry.held = s.held;
    const final = s.total !== null && s.held === s.total;
    if (effects.status !== undefined) {
      // The bytes were kept, but the answer says otherwise (persist: true).
      if (final) await this.finalize(s, null, effects);
      return this.fake.sendInjected(res, effects);
    }
    if (final && effects.almostDone) return this.answerIncomplete(s, res);
    if (final) return this.finalize(s, res, effects);
    return this.answerIncomplete(s, res, effects);
  }

  aligned(s, end) {
    return Math.max(s.held, Math.floor(end / this.granularity) * this.granularity);
  }

  keep(s, held) {
    s.held = held;
    if (s.hash && s.hash.upTo !== held) s.hash = null;
  }

  async receive(s, req, first, entry, effects) {
    if (!s.fh) {
      s.path = this.fake.store.newContentPath();
      s.fh = await fsp.open(s.path, 'w+', 0o600);
    }
    if (s.hash && s.hash.upTo !== s.held) s.hash = null;
    const dropAt = effects.dropAfterRequestBytes;
    const rate = effects.throttleBytesPerSec;
    const began = Date.now();
    let pos = first;
    let received = 0;
    let broken = false;
    try {
      for await (const chunk of req) {
        let buf = chunk;
        let drop = false;
        if (dropAt !== undefined && received + buf.length >= dropAt) {
          buf = buf.subarray(0, dropAt - received);
          drop = true;
        }
        const skip = Math.max(0, s.held - pos);
        if (skip < buf.length) {
          const part = buf.subarray(skip);
          const at = pos + skip;
          await s.fh.write(part, 0, part.length, at);
          if (s.hash && s.hash.upTo === at) {
            s.hash.sha256.update(part);
            s.hash.upTo += part.length;
          } else if (s.hash) {
            s.hash = null;
          }
        }
        pos += buf.length;
        received += buf.length;
        entry.bodyLength = received;
        if (drop) {
          entry.outcome = 'dropped';
          req.socket.destroy();
          broken = true;
          break;
        }
        if (rate) await sleep(began + (received / rate) * 1000 - Date.now());
      }
    } catch {
      broken = true;
    }
    if (!broken && !req.complete) broken = true;
    return { received, broken };
  }

  answerIncomplete(s, res) {
    const headers = { 'X-GUploader-UploadID': s.id, 'Content-Length': 0 };
    if (s.held > 0) headers.Range = `bytes=0-${s.held - 1}`;
    res.writeHead(308, headers);
    res.end();
  }

  answerComplete(s, res) {
    const item = this.fake.store.get(s.itemId);
    if (!item) {
      const body = driveErrorBody(404, 'Not Found', 'notFound');
      return sendJson(res, 404, body);
    }
    const r = this.fake.drive.render(item, s.tree);
    if (s.omitChecksum) delete r.sha256Checksum;
    if (s.answerChecksum) r.sha256Checksum = s.answerChecksum;
    sendJson(res, 200, project(r, s.tree), { 'X-GUploader-UploadID': s.id }, s.pretty);
  }

  async finalize(s, res, effects) {
    try {
      this.fake.drive.checkQuota(s.total);
    } catch (e) {
      s.gone = 404;
      await this.discard(s);
      throw e;
    }
    if (!s.fh) {
      s.path = this.fake.store.newContentPath();
      s.fh = await fsp.open(s.path, 'w+', 0o600);
    }
    await s.fh.truncate(s.total);
    await s.fh.close();
    s.fh = null;
    // A hash taken on the way in is used only when it saw every byte in order.
    const sha256 = s.hash && s.hash.upTo === s.total ? s.hash.sha256.digest('hex') : LAZY;
    s.hash = null;
    const item = this.fake.store.insert({
      ...s.meta,
      mimeType: s.mimeType,
      content: { kind: 'file', path: s.path },
      size: s.total,
      sha256Checksum: sha256,
      md5Checksum: LAZY,
      sha1Checksum: LAZY,
    });
    s.complete = true;
    s.itemId = item.id;
    if (effects.wrongChecksum) {
      // "answer" spoils only this answer; otherwise Drive keeps the wrong value.
      const right = this.fake.store.checksum(item, 'sha256Checksum');
      const wrong = crypto.createHash('sha256').update(`${right}-spoiled`).digest('hex');
      if (effects.wrongChecksum === 'answer') s.answerChecksum = wrong; else item.sha256Checksum = wrong;
    }
    if (effects.omitChecksum) s.omitChecksum = true;
    if (res) this.answerComplete(s, res);
    // Only the first answer is spoiled; later status queries tell the truth.
    s.answerChecksum = undefined;
    s.omitChecksum = false;
  }
}
