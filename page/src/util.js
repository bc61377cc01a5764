'use strict';
// Pure helpers: no DOM, no state. The unit tests load this file on its own.

const PAGE_ROWS = 96;          // one rendered batch of the conversation
const GROUP_GAP = 180000;      // rows of one device closer than this share a header
const MEMO_LIMIT = 8000;       // bytes of UTF-8 the service takes for a memo
const MEMO_LIMIT_TEXT = '메모는 UTF-8 기준 8,000바이트까지 가능합니다.';

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];

// Byte count in 1024 steps: "512 B", "1.5 KB".
function size(bytes) {
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    unit++;
  }
  return (unit ? value.toFixed(1) : String(Math.round(value))) + ' ' + SIZE_UNITS[unit];
}

const fileKinds = ['전체', '문서', '이미지', '압축', '미디어', '기타'];
const KIND_EXTENSIONS = {
  '문서': 'pdf hwp hwpx ppt pptx doc docx xls xlsx csv txt md rtf odt key pages',
  '이미지': 'png jpg jpeg gif webp heic avif bmp svg tif tiff psd ai',
  '압축': 'zip 7z rar tar gz bz2 xz alz egg',
  '미디어': 'mp4 mov mkv avi mp3 aac m4a wav webm flac',
};
const KIND_OF_EXTENSION = new Map();
for (const [kind, list] of Object.entries(KIND_EXTENSIONS)) {
  for (const ext of list.split(' ')) KIND_OF_EXTENSION.set(ext, kind);
}

// The lower-cased text after the last dot, or the whole name without one.
function extensionOf(name) {
  const text = String(name || '').toLowerCase();
  const dot = text.lastIndexOf('.');
  return dot < 0 ? text : text.slice(dot + 1);
}

function kindOf(name) {
  return KIND_OF_EXTENSION.get(extensionOf(name)) || '기타';
}

// The label drawn on a file: its extension in capitals, at most four letters.
// `tone` picks the colour: pdf red, images green, archives amber, media purple.
function fileMark(name) {
  const text = String(name || '');
  const dot = text.lastIndexOf('.');
  const ext = dot < 0 ? '' : text.slice(dot + 1).toLowerCase();
  const kind = kindOf(text);
  const label = ext ? Array.from(ext.toUpperCase()).slice(0, 4).join('') : 'FILE';
  let tone = 'doc';
  if (ext === 'pdf') tone = 'pdf';
  else if (kind === '이미지') tone = 'image';
  else if (kind === '압축') tone = 'archive';
  else if (kind === '미디어') tone = 'media';
  return { label, kind, ext, tone };
}

// The room a parcel belongs to: its own room when listed, else the Inbox ('').
function roomOfIn(roomIds, parcel) {
  const id = parcel && parcel.Room;
  return id && roomIds.has(id) ? id : '';
}

// Whether `row` continues the group that `prev` belongs to (same day checked by the caller).
function joinsGroup(prev, row) {
  if (!prev || !row) return false;
  if (!row.Device || row.Device !== prev.Device) return false;
  if (Boolean(row.Mine) !== Boolean(prev.Mine)) return false;
  const gap = row.Stamp - prev.Stamp;
  return gap >= 0 && gap < GROUP_GAP;
}

function isPhone(device) {
  return /휴대폰|스마트폰|android|갤럭시|phone|mobile/i.test(String(device || ''));
}

const ROOM_LOOKS = [
  { words: ['사진', '이미지', '여행', 'photo', 'image'], tone: 'mint', icon: 'picture' },
  { words: ['노트', '아이디어', '메모', 'note', 'idea'], tone: 'honey', icon: 'bulb' },
  { words: ['계약', '문서', '정산', '서류', 'doc'], tone: 'iris', icon: 'document' },
  { words: ['업무', '회사', 'work'], tone: 'sky', icon: 'briefcase' },
  { words: ['영상', '비디오', '음악', 'movie', 'video'], tone: 'iris', icon: 'play' },
];

// Avatar tone and icon of a room, by the first rule whose words its name holds.
function roomLook(name) {
  const text = String(name || '').toLowerCase();
  for (const look of ROOM_LOOKS) {
    if (look.words.some((word) => text.includes(word))) return { tone: look.tone, icon: look.icon };
  }
  return { tone: 'sky', icon: 'folder' };
}

function unreadBadge(count) {
  return count > 99 ? '99+' : String(count);
}

function utf8Length(text) {
  return new TextEncoder().encode(String(text)).length;
}

// Whether a parcel or outbox item matches the trimmed, lower-cased query.
function matchesQuery(row, query) {
  if (!query) return true;
  const text = (row.Name || '') + ' ' + (row.Device || '') + ' ' + (row.Note || '');
  return text.toLowerCase().includes(query);
}

// History pages merged: the first copy of each ID wins, then a stable sort by stamp.
function mergePages(pages) {
  const seen = new Set();
  const rows = [];
  for (const page of pages) {
    for (const row of page || []) {
      if (seen.has(row.ID)) continue;
      seen.add(row.ID);
      rows.push(row);
    }
  }
  return rows.map((row, index) => [row, index])
    .sort((a, b) => (a[0].Stamp - b[0].Stamp) || (a[1] - b[1]))
    .map((pair) => pair[0]);
}

// Messages that clear themselves after a few seconds.
function clearsItself(text) {
  const t = String(text || '');
  return ['저장 완료', '전송을 취소', '복사했습니다', '메모를 복사', '취소했', '삭제했습니다'].some((p) => t.startsWith(p))
    || t.includes('방으로 이동했습니다') || t.includes('방을 만들었습니다') || t.endsWith('도착')
    || t.includes('방으로 이름을 바꿨습니다') || t.includes('방을 삭제했습니다');
}

// Format and control characters (bidi overrides among them) that could
// reorder or hide the text around a name in a window title.
const INVISIBLES = /[\p{Cc}\p{Cf}]/gu;

// The window title: unread count, this PC's name, the product.
function titleFor(unread, device) {
  const name = String(device || '').replace(INVISIBLES, '').trim();
  const base = (name ? name + ' · ' : '') + 'kitepost · 나와의 채팅';
  return unread > 0 ? '(' + unread + ') ' + base : base;
}

// Up to two letters that tell this PC apart in its icon: the first letters
// of the first and last word ("PC A" → "PA"), or the first two of one word.
function deviceInitials(device) {
  const words = String(device || '').replace(INVISIBLES, '').split(/[\s\-_.·]+/u).filter(Boolean);
  if (!words.length) return '';
  const first = (word) => Array.from(word)[0].toLocaleUpperCase('ko-KR');
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toLocaleUpperCase('ko-KR');
  return first(words[0]) + first(words[words.length - 1]);
}

// A hue (0–359) that stays the same for the same name.
function deviceHue(device) {
  let hash = 0;
  for (const ch of String(device || '')) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
  return hash % 360;
}

// Web addresses in a memo: http or https with an ASCII host, then a path,
// query or fragment up to white space, a control or format character
// (bidi marks), U+FFFD (what the service shows in place of a control), or
// markup-like punctuation.
const WEB_ADDRESS = /(?<![\p{L}\p{N}_])https?:\/\/[A-Za-z0-9.-]+(?::\d{1,5})?(?:[/?#][^\s\p{Cc}\p{Cf}\p{Z}\uFFFD<>"'`]*)?/giu;
const TRAILING = '.,;:!?\'")]}>…。、，．！？」』】》〉';

// The memo text cut into plain parts and link parts ({text} or {text, href});
// a link's href is what the URL parser makes of exactly its text.
function linkParts(text) {
  const source = String(text || '');
  const parts = [];
  let at = 0;
  for (const match of source.matchAll(WEB_ADDRESS)) {
    let candidate = match[0];
    while (candidate && TRAILING.includes(candidate[candidate.length - 1])) {
      const last = candidate[candidate.length - 1];
      if (last === ')' && candidate.split('(').length > candidate.split(')').length - 1) break;
      candidate = candidate.slice(0, -1);
    }
    let url;
    try {
      url = new URL(candidate);
    } catch {
      continue;
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !url.hostname) continue;
    if (match.index > at) parts.push({ text: source.slice(at, match.index) });
    parts.push({ text: candidate, href: url.href });
    at = match.index + candidate.length;
  }
  if (at < source.length || !parts.length) parts.push({ text: source.slice(at) });
  return parts;
}

// Transfer speed over the last few seconds of (time in ms, bytes done) samples.
class Pace {
  constructor(span = 5000) {
    this.span = span;
    this.samples = [];
  }

  add(time, bytes) {
    const last = this.samples[this.samples.length - 1];
    if (last && bytes < last.bytes) this.samples = [];
    this.samples.push({ time, bytes });
    while (this.samples.length > 2 && time - this.samples[1].time >= this.span) this.samples.shift();
  }

  // Bytes per second, or 0 until a second has been watched.
  rate() {
    const first = this.samples[0];
    const last = this.samples[this.samples.length - 1];
    if (!first || last.time - first.time < 1000) return 0;
    return ((last.bytes - first.bytes) * 1000) / (last.time - first.time);
  }
}

function timeLeft(seconds) {
  if (seconds < 60) return '1분 미만 남음';
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return minutes + '분 남음';
  const rest = minutes % 60;
  return Math.floor(minutes / 60) + '시간 ' + (rest ? rest + '분 ' : '') + '남음';
}

// "3.0 MB / 6.0 MB · 1.2 MB/s · 1분 미만 남음"; speed and time once known.
function paceLine(done, total, rate) {
  const line = size(done) + ' / ' + size(total);
  if (!(rate > 0)) return line;
  return line + ' · ' + size(rate) + '/s · ' + timeLeft(Math.max(0, total - done) / rate);
}

const dayFormat = new Intl.DateTimeFormat('ko-KR', { year: 'numeric', month: 'long', day: 'numeric', weekday: 'short' });
const timeFormat = new Intl.DateTimeFormat('ko-KR', { hour: 'numeric', minute: '2-digit' });
const shortDayFormat = new Intl.DateTimeFormat('ko-KR', { month: 'short', day: 'numeric' });
const stampFormat = new Intl.DateTimeFormat('ko-KR', {
  year: '2-digit', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
});

const dayLabel = (stamp) => dayFormat.format(new Date(stamp));
const timeLabel = (stamp) => timeFormat.format(new Date(stamp));
const stampLabel = (stamp) => stampFormat.format(new Date(stamp));

// The room list's time: the clock time today, else month and day.
function listTime(stamp, now) {
  const a = new Date(stamp);
  const b = new Date(now);
  const today = a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  return today ? timeFormat.format(a) : shortDayFormat.format(a);
}

const PHASE_LABELS = {
  wait: '전송 대기', prepare: '준비 중', upload: '전송 중', verify: '저장 확인 중', done: '전송 완료', failed: '전송 실패',
};

// The label of an outbox item's transfer block.
function phaseLabel(item) {
  if (item.phase === 'failed') return '전송 실패 · ' + (item.problem || '');
  if (item.phase === 'prepare' && item.prepared > 0) return '읽는 중 · ' + size(item.prepared);
  return PHASE_LABELS[item.phase] || '';
}

function phasePercent(item) {
  return item.phase === 'wait' || item.phase === 'failed' ? '' : item.pct + '%';
}

// The room list's short word for an outbox item.
function previewPhase(item) {
  if (item.phase === 'failed') return '전송 실패';
  if (item.phase === 'done') return '전송 완료';
  if (item.phase === 'wait') return '대기 중';
  return '전송 중';
}

// Applies one progress answer of a send to its item's phase and percentage.
function progressStep(item, answer) {
  const total = item.Size || 1;
  const memo = Boolean(item.Note);
  if (answer.started) {
    const sent = Number(answer.sent) || 0;
    item.phase = sent >= total ? 'verify' : 'upload';
    item.pct = Math.min(99, Math.floor((100 * sent) / total));
    return item;
  }
  item.prepared = Number(answer.prepared) || 0;
  item.phase = memo || item.prepared >= item.Size ? 'upload' : 'prepare';
  item.pct = 0;
  return item;
}

function downloadPercent(bytes, total) {
  return Math.min(99, Math.floor((100 * (Number(bytes) || 0)) / (total || 1)));
}

function memoName(now) {
  return '메모-' + now + '.txt';
}

function captureName(type, now) {
  const sub = String(type || '').split('/')[1] || 'png';
  return '캡처-' + now + '.' + sub;
}

// The storage line of the menu sheet.
function quotaLine(usage, limit) {
  const used = size(Number(usage) || 0);
  const max = Number(limit);
  return '저장 공간   ' + used + (max > 0 ? ' / ' + size(max) : ' 사용 중');
}

function firstChars(text, count) {
  return Array.from(String(text || '')).slice(0, count).join('');
}
