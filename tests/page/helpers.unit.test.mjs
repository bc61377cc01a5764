// The page's pure helpers, loaded from their source file into a context of their own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../page/src/util.js', import.meta.url), 'utf8');
const context = vm.createContext({ Intl, TextEncoder, Date, Math, Number, String, Array, Object, Map, Set, Boolean, URL });
const page = vm.runInContext(`${source}
({ size, fileKinds, kindOf, fileMark, roomOfIn, joinsGroup, isPhone, roomLook, unreadBadge, utf8Length,
   matchesQuery, mergePages, clearsItself, titleFor, phaseLabel, phasePercent, previewPhase, progressStep,
   downloadPercent, memoName, captureName, quotaLine, firstChars, listTime, PAGE_ROWS, MEMO_LIMIT,
   deviceInitials, deviceHue, linkParts, Pace, timeLeft, paceLine })`, context);

test('size counts in steps of 1024 with one decimal above bytes', () => {
  const cases = [
    [0, '0 B'], [512, '512 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [1048576, '1.0 MB'], [5 * 1024 ** 3, '5.0 GB'], [1024 ** 5, '1.0 PB'], [1024 ** 6, '1024.0 PB'],
  ];
  for (const [bytes, text] of cases) assert.equal(page.size(bytes), text, String(bytes));
});

test('kinds follow the extension after the last dot, or the whole name', () => {
  const cases = [
    ['보고서.PDF', '문서'], ['archive.tar.gz', '압축'], ['README', '기타'], ['zip', '압축'],
    ['사진.HEIC', '이미지'], ['clip.torrent', '기타'], ['song.flac', '미디어'], ['notes.md', '문서'],
    ['.hidden', '기타'], ['trailing.', '기타'],
  ];
  for (const [name, kind] of cases) assert.equal(page.kindOf(name), kind, name);
  assert.deepEqual([...page.fileKinds], ['전체', '문서', '이미지', '압축', '미디어', '기타']);
});

test('file marks show up to four capitals of the extension, else FILE', () => {
  const cases = [
    ['보고서.PDF', 'PDF', 'pdf', '문서'], ['archive.tar.gz', 'GZ', 'archive', '압축'],
    ['README', 'FILE', 'doc', '기타'], ['clip.torrent', 'TORR', 'doc', '기타'],
    ['zip', 'FILE', 'archive', '압축'], ['trailing.', 'FILE', 'doc', '기타'],
    ['photo.jpeg', 'JPEG', 'image', '이미지'], ['movie.mp4', 'MP4', 'media', '미디어'],
  ];
  for (const [name, label, tone, kind] of cases) {
    const mark = page.fileMark(name);
    assert.equal(mark.label, label, name);
    assert.equal(mark.tone, tone, name);
    assert.equal(mark.kind, kind, name);
  }
});

test('the room rule sends unknown rooms and the app folder to the Inbox', () => {
  const ids = new Set(['', 'roomA']);
  assert.equal(page.roomOfIn(ids, { Room: 'roomA' }), 'roomA');
  assert.equal(page.roomOfIn(ids, { Room: 'appFolder' }), '');
  assert.equal(page.roomOfIn(ids, { Room: '' }), '');
  assert.equal(page.roomOfIn(ids, {}), '');
});

test('grouping joins rows of one device under 180000 ms apart', () => {
  const a = { Device: 'PC A', Mine: true, Stamp: 1000 };
  const cases = [
    [{ Device: 'PC A', Mine: true, Stamp: 1000 + 179999 }, true],
    [{ Device: 'PC A', Mine: true, Stamp: 1000 + 180000 }, false],
    [{ Device: 'PC A', Mine: true, Stamp: 999 }, false],
    [{ Device: 'PC A', Mine: false, Stamp: 2000 }, false],
    [{ Device: 'PC B', Mine: true, Stamp: 2000 }, false],
  ];
  for (const [row, joins] of cases) assert.equal(page.joinsGroup(a, row), joins, JSON.stringify(row));
  assert.equal(page.joinsGroup({ Device: '', Mine: false, Stamp: 0 }, { Device: '', Mine: false, Stamp: 1 }), false);
  assert.equal(page.joinsGroup(null, a), false);
});

test('phones are told apart from PCs by their names', () => {
  for (const name of ['내 휴대폰', '스마트폰', 'Android 15', '갤럭시 S24', 'iPhone', 'Mobile']) assert.ok(page.isPhone(name), name);
  for (const name of ['PC A', '사무실 PC', '']) assert.ok(!page.isPhone(name), name);
});

test('room looks come from the first rule whose words the name holds', () => {
  const cases = [
    ['여행 사진', 'mint', 'picture'], ['Photo dump', 'mint', 'picture'], ['아이디어 노트', 'honey', 'bulb'],
    ['계약 문서', 'iris', 'document'], ['Docs', 'iris', 'document'], ['회사 업무', 'sky', 'briefcase'],
    ['음악', 'iris', 'play'], ['잡동사니', 'sky', 'folder'], ['사진 메모', 'mint', 'picture'],
  ];
  for (const [name, tone, icon] of cases) assert.deepEqual({ ...page.roomLook(name) }, { tone, icon }, name);
});

test('badges cap at 99+', () => {
  assert.equal(page.unreadBadge(1), '1');
  assert.equal(page.unreadBadge(99), '99');
  assert.equal(page.unreadBadge(150), '99+');
});

test('the memo limit is counted in UTF-8 bytes', () => {
  assert.equal(page.utf8Length('가'.repeat(2700)), 8100);
  assert.ok(page.utf8Length('가'.repeat(2700)) > page.MEMO_LIMIT);
  assert.equal(page.utf8Length('a'.repeat(8000)), 8000);
});

test('queries match name, device and note, lower-cased', () => {
  const row = { Name: 'Report.PDF', Device: 'PC B', Note: '' };
  assert.ok(page.matchesQuery(row, 'report'));
  assert.ok(page.matchesQuery(row, 'pc b'));
  assert.ok(page.matchesQuery(row, 'pdf pc'));
  assert.ok(!page.matchesQuery(row, 'memo'));
  assert.ok(page.matchesQuery({ Name: 'x', Device: '', Note: '장보기 목록' }, '장보기'));
});

test('history pages merge by first copy and sort stably by stamp', () => {
  const pages = [
    [{ ID: 'c', Stamp: 30 }, { ID: 'd', Stamp: 40 }],
    [{ ID: 'a', Stamp: 10 }, { ID: 'b1', Stamp: 20 }, { ID: 'b2', Stamp: 20 }, { ID: 'c', Stamp: 99 }],
  ];
  assert.deepEqual([...page.mergePages(pages)].map((r) => `${r.ID}:${r.Stamp}`), ['a:10', 'b1:20', 'b2:20', 'c:30', 'd:40']);
});

test('messages that clear themselves', () => {
  const clears = ['저장 완료 · /tmp/a', '전송을 취소했습니다.', '복사했습니다.', '취소했습니다.', 'PC B에서 새 항목 2개 도착',
    '업무 방으로 이동했습니다.', '업무 방을 만들었습니다.', '메모를 복사했습니다.', '삭제했습니다.',
    '회사 방으로 이름을 바꿨습니다.', '업무 방을 삭제했습니다.'];
  const stays = ['채팅방 이름을 입력하세요.', 'Google Drive 연결 중…', '전송 중입니다.', '전송이 중단되었습니다',
    '저장한 파일을 찾을 수 없습니다. 옮겼거나 지웠다면 다시 다운로드하세요.'];
  for (const text of clears) assert.ok(page.clearsItself(text), text);
  for (const text of stays) assert.ok(!page.clearsItself(text), text);
});

test('the title carries the unread sum', () => {
  assert.equal(page.titleFor(0), 'kitepost · 나와의 채팅');
  assert.equal(page.titleFor(3), '(3) kitepost · 나와의 채팅');
  assert.equal(page.titleFor(0, 'PC A'), 'PC A · kitepost · 나와의 채팅');
  assert.equal(page.titleFor(12, ' 사무실 PC '), '(12) 사무실 PC · kitepost · 나와의 채팅');
  // Bidi overrides and controls in a name cannot turn the rest of the title around.
  assert.equal(page.titleFor(1, '\u202eCP\u200f\n'), '(1) CP · kitepost · 나와의 채팅');
});

test('send progress moves through its phases and never shows 100% early', () => {
  const file = { Size: 1000, Note: '', phase: 'prepare', pct: 0, prepared: 0 };
  page.progressStep(file, { prepared: 400, started: false, sent: 0 });
  assert.deepEqual([file.phase, file.pct, file.prepared], ['prepare', 0, 400]);
  assert.equal(page.phaseLabel(file), '읽는 중 · 400 B');
  page.progressStep(file, { prepared: 1000, started: false, sent: 0 });
  assert.equal(file.phase, 'upload');
  page.progressStep(file, { prepared: 1000, started: true, sent: 555 });
  assert.deepEqual([file.phase, file.pct], ['upload', 55]);
  page.progressStep(file, { prepared: 1000, started: true, sent: 1000 });
  assert.deepEqual([file.phase, file.pct], ['verify', 99]);
  assert.equal(page.phasePercent(file), '99%');

  const memo = { Size: 10, Note: 'hi', phase: 'upload', pct: 0, prepared: 0 };
  page.progressStep(memo, { prepared: 3, started: false, sent: 0 });
  assert.equal(memo.phase, 'upload');
  const empty = { Size: 0, Note: '', phase: 'prepare', pct: 0, prepared: 0 };
  page.progressStep(empty, { prepared: 0, started: false, sent: 0 });
  assert.equal(empty.phase, 'upload');

  assert.equal(page.phaseLabel({ phase: 'failed', problem: '연결을 확인하세요.' }), '전송 실패 · 연결을 확인하세요.');
  assert.equal(page.phasePercent({ phase: 'wait', pct: 0 }), '');
  assert.deepEqual(['failed', 'done', 'wait', 'verify'].map((phase) => page.previewPhase({ phase })),
    ['전송 실패', '전송 완료', '대기 중', '전송 중']);
  assert.equal(page.downloadPercent(1000, 1000), 99);
  assert.equal(page.downloadPercent(0, 0), 0);
  assert.equal(page.downloadPercent(250, 1000), 25);
});

test('names of memos and pasted pictures', () => {
  assert.equal(page.memoName(1767000000000), '메모-1767000000000.txt');
  assert.equal(page.captureName('image/png', 5), '캡처-5.png');
  assert.equal(page.captureName('image/', 5), '캡처-5.png');
  assert.equal(page.captureName('image/jpeg', 7), '캡처-7.jpeg');
});

test('the storage line with and without a limit', () => {
  assert.equal(page.quotaLine('1536', ''), '저장 공간   1.5 KB 사용 중');
  assert.equal(page.quotaLine('1048576', '16106127360'), '저장 공간   1.0 MB / 15.0 GB');
  assert.equal(page.quotaLine(undefined, '0'), '저장 공간   0 B 사용 중');
});

test('subjects cut at code points, and list times read today or a date', () => {
  assert.equal(page.firstChars('가나다라', 2), '가나');
  assert.equal(page.firstChars('😀😀😀', 2), '😀😀');
  const now = new Date(2026, 11, 31, 15, 0).getTime();
  assert.match(page.listTime(new Date(2026, 11, 31, 9, 5).getTime(), now), /9:05/);
  assert.equal(page.listTime(new Date(2026, 11, 30, 9, 5).getTime(), now), '12월 30일');
});

test('device initials and hue tell PCs apart', () => {
  const cases = [['PC A', 'PA'], ['PC-B', 'PB'], ['사무실 PC', '사P'], ['노트북', '노트'], ['laptop', 'LA'],
    ['  ', ''], ['', ''], ['\u202eab', 'AB'], ['내 휴대폰', '내휴']];
  for (const [name, initials] of cases) assert.equal(page.deviceInitials(name), initials, name);
  assert.equal(page.deviceHue('PC A'), page.deviceHue('PC A'));
  assert.notEqual(page.deviceHue('PC A'), page.deviceHue('PC B'));
  for (const name of ['PC A', '사무실 PC', '']) assert.ok(page.deviceHue(name) >= 0 && page.deviceHue(name) < 360);
});

test('memo links: http and https only, ends trimmed, the href parsed from the shown text', () => {
  const links = (text) => JSON.parse(JSON.stringify(page.linkParts(text).filter((p) => p.href).map((p) => [p.text, p.href])));
  const cases = [
    ['보세요 https://example.com/a?b=1#c 여기', [['https://example.com/a?b=1#c', 'https://example.com/a?b=1#c']]],
    ['(http://example.com/x).', [['http://example.com/x', 'http://example.com/x']]],
    ['https://ko.wikipedia.org/wiki/Seoul_(city), 끝', [['https://ko.wikipedia.org/wiki/Seoul_(city)', 'https://ko.wikipedia.org/wiki/Seoul_(city)']]],
    ['https://naver.com에서 봐', [['https://naver.com', 'https://naver.com/']]],
    ['https://example.com/경로 다음', [['https://example.com/경로', 'https://example.com/%EA%B2%BD%EB%A1%9C']]],
    ['HTTPS://EXAMPLE.COM:8443/Up', [['HTTPS://EXAMPLE.COM:8443/Up', 'https://example.com:8443/Up']]],
    ['javascript:alert(1)', []],
    ['javascript://example.com/%0aalert(1)', []],
    ['data:text/html,<script>x</script>', []],
    ['file:///etc/passwd ftp://example.com mailto:a@b.c', []],
    ['<a href="https://evil.example/">x</a>', [['https://evil.example/', 'https://evil.example/']]],
    ['https://google.com@evil.example/', [['https://google.com', 'https://google.com/']]],
    ['https://example.com/\u202egnp.exe', [['https://example.com/', 'https://example.com/']]],
    ['https://example.com/\ufffdgnp.exe', [['https://example.com/', 'https://example.com/']]],
    ['https://exa\u200fmple.com', [['https://exa', 'https://exa/']]],
    ['xhttps://example.com', []],
    ['https://', []],
    ['http://a.b http://c.d', [['http://a.b', 'http://a.b/'], ['http://c.d', 'http://c.d/']]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(links(text), expected, text);
  // Every character stays, in order, links or not.
  for (const [text] of cases) assert.equal(page.linkParts(text).map((p) => p.text).join(''), text);
  assert.deepEqual(JSON.parse(JSON.stringify(page.linkParts(''))), [{ text: '' }]);
});

test('pace: speed over the last seconds, bytes, MB/s and time left', () => {
  const pace = new page.Pace();
  pace.add(0, 0);
  pace.add(500, 1024 * 1024);
  assert.equal(pace.rate(), 0, 'not before a second');
  pace.add(1000, 2 * 1024 * 1024);
  assert.equal(pace.rate(), 2 * 1024 * 1024);
  for (let t = 1500; t <= 20000; t += 500) pace.add(t, 2 * 1024 * 1024 + (t - 1000) * 1024);
  assert.equal(Math.round(pace.rate()), 1024 * 1000, 'only the recent samples count');
  pace.add(20500, 10);
  assert.equal(pace.rate(), 0, 'a restart begins anew');

  const left = [[0, '1분 미만 남음'], [59, '1분 미만 남음'], [60, '1분 남음'], [61, '2분 남음'], [3540, '59분 남음'], [3599, '1시간 남음'],
    [3601, '1시간 1분 남음'], [7200, '2시간 남음']];
  for (const [seconds, text] of left) assert.equal(page.timeLeft(seconds), text, String(seconds));
  assert.equal(page.paceLine(3 * 1024 * 1024, 6 * 1024 * 1024, 0), '3.0 MB / 6.0 MB');
  assert.equal(page.paceLine(3 * 1024 * 1024, 6 * 1024 * 1024, 1.5 * 1024 * 1024), '3.0 MB / 6.0 MB · 1.5 MB/s · 1분 미만 남음');
  assert.equal(page.paceLine(0, 600 * 1024 * 1024, 512 * 1024), '0 B / 600.0 MB · 512.0 KB/s · 20분 남음');
});
