// The Drive contents of the one fake account: items, their bytes, and how
// they look as Drive v3 file resources.
import crypto from 'node:crypto';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { Readable } from 'node:stream';
import { FOLDER_MIME, newDriveId, parseTime, rfc3339, isPlainObject } from './util.mjs';

export const ROOT_ID = '0AKiteFakeMyDriveUk9PVA';
export const OTHER_USER = {
  kind: 'drive#user',
  displayName: 'Someone Else',
  me: false,
  permissionId: '09876543210987654321',
  emailAddress: 'someone.else@example.com',
};

const BLOCK = 1024 * 1024;

// Seeded sizes without bytes get a fixed pattern so corruption stays visible.
function patternByte(i) { return (i * 31 + 7) & 0xff; }

function patternChunk(start, length) {
  const buf = Buffer.allocUnsafe(length);
  for (let k = 0; k < length; k++) buf[k] = patternByte(start + k);
  return buf;
}

export function isBinary(item) {
  return !item.mimeType.startsWith('application/vnd.google-apps.');
}

export class Store {
  constructor(dir, clock) {
    this.dir = dir;
    this.clock = clock;
    this.items = new Map();
    this.seq = 0;
    this.fileSeq = 0;
  }

  newContentPath() {
    this.fileSeq++;
    return path.join(this.dir, `content-${this.fileSeq}-${crypto.randomBytes(4).toString('hex')}`);
  }

  clear() {
    for (const item of this.items.values()) this.dropContent(item);
    this.items.clear();
  }

  dropContent(item) {
    if (item.content?.kind === 'file') fs.rm(item.content.path, { force: true }, () => {});
    item.content = null;
  }

  get(id) { return this.items.get(id); }

  // The app under the drive.file scope sees only what it made, plus what a
  // test seeds as visible (shared or foreign items opened with the app).
  visible(id) {
    const item = this.items.get(id);
    return item && item.visible ? item : undefined;
  }

  insert(fields) {
    const now = this.clock();
    let id = fields.id ?? newDriveId();
    while (this.items.has(id) && !fields.id) id = newDriveId();
    if (this.items.has(id)) throw new Error(`item ${id} exists`);
    const item = {
      id,
      name: fields.name ?? 'Untitled',
      mimeType: fields.mimeType ?? 'application/octet-stream',
      description: fields.description,
      parents: fields.parents ?? [ROOT_ID],
      trashed: Boolean(fields.trashed),
      starred: Boolean(fields.starred),
      shared: Boolean(fields.shared),
      ownedByMe: fields.ownedByMe ?? true,
      appProperties: { ...(fields.appProperties ?? {}) },
      properties: { ...(fields.properties ?? {}) },
      createdTime: fields.createdTime ?? now,
      modifiedTime: fields.modifiedTime ?? fields.createdTime ?? now,
      visible: fields.visible ?? true,
      version: 1,
      content: fields.content ?? null,
      size: fields.size ?? null,
      sha256Checksum: fields.sha256Checksum,
      md5Checksum: fields.md5Checksum,
      sha1Checksum: fields.sha1Checksum,
      seq: ++this.seq,
    };
    this.items.set(id, item);
    return item;
  }

  remove(id) {
    const item = this.items.get(id);
    if (!item) return false;
    this.dropContent(item);
    this.items.delete(id);
    return true;
  }

  // Whether an item is in the trash: trashed itself, or lying in a trashed
  // folder (Drive trashes a folder's contents with it, without marking them
  // as explicitly trashed, and restores them with it).
  inTrash(item) {
    const seen = new Set();
    const walk = (cur) => {
      if (!cur || seen.has(cur.id)) return false;
      seen.add(cur.id);
      if (cur.trashed) return true;
      return cur.parents.some((id) => walk(this.items.get(id)));
    };
    return walk(item);
  }

  // Bytes counted against the quota: everything the user owns, trash included.
  usage() {
    let inDrive = 0;
    let inTrash = 0;
    for (const item of this.items.values()) {
      if (!item.ownedByMe || !item.size) continue;
      if (this.inTrash(item)) inTrash += item.size; else inDrive += item.size;
    }
    return { inDrive, inTrash };
  }

  render(item, me) {
    const ext = /\.([^./]+)$/.exec(item.name);
    const full = /\.([^/]+)$/.exec(item.name.startsWith('.') ? item.name.slice(1) : item.name);
    const binary = isBinary(item);
    const r = {
      kind: 'drive#file',
      id: item.id,
      name: item.name,
      mimeType: item.mimeType,
      description: item.description,
      starred: item.starred,
      trashed: this.inTrash(item),
      explicitlyTrashed: item.trashed,
      trashedTime: item.trashed && item.trashedTime !== undefined ? rfc3339(item.trashedTime) : undefined,
      parents: item.parents.length ? [...item.parents] : undefined,
      properties: Object.keys(item.properties).length ? { ...item.properties } : undefined,
      appProperties: Object.keys(item.appProperties).length ? { ...item.appProperties } : undefined,
      spaces: ['drive'],
      version: String(item.version),
      createdTime: rfc3339(item.createdTime),
      modifiedTime: rfc3339(item.modifiedTime),
      shared: item.shared,
      ownedByMe: item.ownedByMe,
      owners: [item.ownedByMe ? me : OTHER_USER],
      originalFilename: binary ? item.name : undefined,
      fullFileExtension: binary && full ? full[1] : undefined,
      fileExtension: binary && ext ? ext[1] : undefined,
      md5Checksum: binary ? item.md5Checksum ?? undefined : undefined,
      sha1Checksum: binary ? item.sha1Checksum ?? undefined : undefined,
      sha256Checksum: binary ? item.sha256Checksum ?? undefined : undefined,
      size: binary && item.size !== null ? String(item.size) : undefined,
      quotaBytesUsed: String(item.ownedByMe && item.size ? item.size : 0),
      isAppAuthorized: true,
    };
    return r;
  }

  // A readable stream of bytes start..end (inclusive) of an item's content.
  openContent(item, start = 0, end = sizeOfContent(item) - 1) {
    const c = item.content;
    if (end < start || !c) return Readable.from([]);
    if (c.kind === 'buffer') return Readable.from([c.buf.subarray(start, end + 1)]);
    if (c.kind === 'file') return fs.createReadStream(c.path, { start, end, highWaterMark: BLOCK });
    let pos = start;
    return new Readable({
      read() {
        if (pos > end) { this.push(null); return; }
        const n = Math.min(BLOCK, end - pos + 1);
        this.push(patternChunk(pos, n));
        pos += n;
      },
    });
  }

  async hashContent(item) {
    const hashes = ['sha256', 'md5', 'sha1'].map((a) => crypto.createHash(a));
    for await (const chunk of this.openContent(item)) for (const h of hashes) h.update(chunk);
    const [sha256, md5, sha1] = hashes.map((h) => h.digest('hex'));
    return { sha256, md5, sha1 };
  }

  // Puts test data straight into Drive. Explicit checksums (even null for
  // "Drive has none yet") win over the computed ones.
  async seed(wanted) {
    if (!isPlainObject(wanted)) throw new Error('an item must be an object');
    const folder = wanted.folder === true || wanted.mimeType === FOLDER_MIME;
    const fields = {
      id: wanted.id,
      name: wanted.name,
      mimeType: folder ? FOLDER_MIME : wanted.mimeType ?? 'application/octet-stream',
      description: wanted.description,
      parents: wanted.parents,
      trashed: wanted.trashed,
      starred: wanted.starred,
      shared: wanted.shared,
      ownedByMe: wanted.ownedByMe,
      appProperties: wanted.appProperties,
      properties: wanted.properties,
      createdTime: wanted.createdTime !== undefined ? parseTime(wanted.createdTime) : undefined,
      modifiedTime: wanted.modifiedTime !== undefined ? parseTime(wanted.modifiedTime) : undefined,
      visible: wanted.visible,
    };
    for (const bag of ['appProperties', 'properties']) {
      if (fields[bag] !== undefined && !isPlainObject(fields[bag])) throw new Error(`${bag} must be an object`);
    }
    if (!folder) {
      if (wanted.content !== undefined) {
        fields.content = { kind: 'buffer', buf: Buffer.from(String(wanted.content), 'utf8') };
        fields.size = fields.content.buf.length;
      } else if (wanted.contentBase64 !== undefined) {
        fields.content = { kind: 'buffer', buf: Buffer.from(wanted.contentBase64, 'base64') };
        fields.size = fields.content.buf.length;
      } else if (wanted.contentFile !== undefined) {
        const dest = this.newContentPath();
        await fsp.copyFile(wanted.contentFile, dest);
        fields.content = { kind: 'file', path: dest };
        fields.size = (await fsp.stat(dest)).size;
      } else {
        const size = wanted.size ?? 0;
        if (!Number.isSafeInteger(size) || size < 0) throw new Error('size must be a non-negative integer');
        fields.content = { kind: 'pattern', size };
        fields.size = size;
      }
      if (wanted.size !== undefined && wanted.size !== fields.size) {
        // A test may claim another size than the bytes (a lying listing).
        fields.size = wanted.size;
      }
    }
    const item = this.insert(fields);
    if (!folder) {
      const needHash = !('sha256Checksum' in wanted) || !('md5Checksum' in wanted) || !('sha1Checksum' in wanted);
      const h = needHash ? await this.hashContent(item) : {};
      item.sha256Checksum = 'sha256Checksum' in wanted ? wanted.sha256Checksum ?? undefined : h.sha256;
      item.md5Checksum = 'md5Checksum' in wanted ? wanted.md5Checksum ?? undefined : h.md5;
      item.sha1Checksum = 'sha1Checksum' in wanted ? wanted.sha1Checksum ?? undefined : h.sha1;
    }
    return item;
  }
}

export function sizeOfContent(item) {
  const c = item.content;
  if (!c) return 0;
  if (c.kind === 'buffer') return c.buf.length;
  if (c.kind === 'pattern') return c.size;
  try { return fs.statSync(c.path).size; } catch { return 0; }
}

// A summary for the control API: everything but the bytes.
export function describe(item) {
  return {
    id: item.id,
    name: item.name,
    mimeType: item.mimeType,
    description: item.description ?? null,
    parents: [...item.parents],
    trashed: item.trashed,
    shared: item.shared,
    ownedByMe: item.ownedByMe,
    visible: item.visible,
    appProperties: { ...item.appProperties },
    properties: { ...item.properties },
    createdTime: rfc3339(item.createdTime),
    modifiedTime: rfc3339(item.modifiedTime),
    size: item.size,
    sha256Checksum: item.sha256Checksum ?? null,
  };
}
