'use strict';
// Deleting and renaming: a parcel to the Drive trash from the item menu, and
// the room menu of the room list with "이름 바꾸기" and "방 삭제". The service
// checks ownership; the page asks first and keeps its lists in step.

const manage = {
  menuRoom: null,   // the room whose menu is open
  menuAnchor: null, // what the focus returns to when it closes
  renaming: null,   // the room the room dialog renames, or none
};

// The confirm dialog ------------------------------------------------------------

// Opens the confirm dialog. `choices` are {label, tone, run}; a choice runs
// with the page busy and the dialog's buttons off; its failure shows in the
// dialog, which stays open; success closes it.
function askConfirm({ title, subject, text, choices }) {
  if (state.busy || modalOpen()) return;
  const dialog = $('confirmDialog');
  $('confirmTitle').textContent = title;
  $('confirmSubject').textContent = subject || '';
  $('confirmSubject').hidden = !subject;
  $('confirmText').textContent = text;
  $('confirmErr').textContent = '';
  const buttons = $('confirmButtons');
  buttons.replaceChildren();
  const cancel = el(buttons, 'button', 'quiet', '취소');
  cancel.type = 'button';
  cancel.addEventListener('click', () => {
    if (!state.busy) dialog.close();
  });
  for (const choice of choices) {
    const button = el(buttons, 'button', choice.tone || 'primary', choice.label);
    button.type = 'button';
    button.addEventListener('click', () => runChoice(choice, button));
  }
  dialog.showModal();
  cancel.focus();
}

async function runChoice(choice, button) {
  if (state.busy) return;
  const dialog = $('confirmDialog');
  const controls = dialog.querySelectorAll('button');
  const label = button.textContent;
  for (const control of controls) control.disabled = true;
  state.busy = true;
  $('confirmErr').textContent = '';
  button.textContent = choice.working || '처리 중…';
  let done = false;
  try {
    await choice.run();
    done = true;
  } catch (e) {
    $('confirmErr').textContent = failureText(e);
  } finally {
    for (const control of controls) control.disabled = false;
    state.busy = false;
    button.textContent = label;
  }
  if (!done) return;
  dialog.close();
  if (choice.after) choice.after();
}

// Deleting a parcel ---------------------------------------------------------------

function deleteFromMenu() {
  const row = timeline.menuRow;
  if (!row || state.busy) return;
  hideActions(false);
  askConfirm({
    title: row.Note ? '메모 삭제' : '파일 삭제',
    subject: row.Note ? firstChars(row.Note, 65) : row.Name,
    text: 'Drive 휴지통으로 옮깁니다. 내 다른 PC에서도 더 이상 보이지 않습니다.',
    choices: [{
      label: '삭제',
      tone: 'danger',
      working: '삭제 중…',
      run: () => trashParcel(row),
      after: () => {
        note('삭제했습니다.');
        refresh(true);
      },
    }],
  });
}

async function trashParcel(row) {
  await api('trash', { ID: row.ID });
  state.rows = state.rows.filter((r) => r.ID !== row.ID);
  forgetSaved(row.ID);
  state.signature = '';
  paint(false);
  if (detached) post({ action: 'changed' });
}

// The room menu -------------------------------------------------------------------

// The opener beside a room row; the Inbox has none.
function roomOpener(room) {
  const opener = document.createElement('button');
  opener.type = 'button';
  opener.className = 'roomMore';
  opener.title = '채팅방 메뉴';
  opener.setAttribute('aria-label', '채팅방 메뉴 · ' + room.Name);
  opener.setAttribute('aria-haspopup', 'menu');
  opener.setAttribute('aria-controls', 'roomActions');
  opener.setAttribute('aria-expanded', String(manage.menuRoom !== null && manage.menuRoom.ID === room.ID));
  opener.append(icon('more', 18));
  opener.addEventListener('click', () => {
    if (manage.menuRoom && manage.menuRoom.ID === room.ID) hideRoomActions(true);
    else openRoomActions(room, opener);
  });
  opener.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      openRoomActions(room, opener);
    }
  });
  return opener;
}

// The context menu and its keys on the row itself open the same menu.
function bindRoomRow(row, room, opener) {
  row.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    openRoomActions(room, opener, { x: e.clientX, y: e.clientY });
  });
  row.addEventListener('keydown', (e) => {
    if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      openRoomActions(room, opener);
    }
  });
}

function openRoomActions(room, opener, at) {
  hideRoomActions(false);
  if (modalOpen()) return;
  const menu = $('roomActions');
  manage.menuRoom = room;
  manage.menuAnchor = opener;
  markExpanded(opener, true);
  for (const entry of menu.querySelectorAll('button')) entry.disabled = state.busy;
  menu.hidden = false;
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  const box = opener.getBoundingClientRect();
  let left = at ? at.x : box.right - width;
  let top = at ? at.y : box.bottom + 4;
  if (top + height > window.innerHeight - 8) top = (at ? at.y : box.top) - 4 - height;
  menu.style.left = Math.max(8, Math.min(left, window.innerWidth - 8 - width)) + 'px';
  menu.style.top = Math.max(8, top) + 'px';
  const first = menu.querySelector('button:not(:disabled)');
  (first || opener).focus({ preventScroll: true });
}

function hideRoomActions(returnFocus) {
  const opener = manage.menuAnchor;
  if (!manage.menuRoom) return;
  manage.menuRoom = null;
  manage.menuAnchor = null;
  $('roomActions').hidden = true;
  if (!opener) return;
  markExpanded(opener, false);
  if (returnFocus && opener.isConnected) opener.focus({ preventScroll: true });
}

function roomMenuKeys(e) {
  const entries = Array.from($('roomActions').querySelectorAll('button:not(:disabled)'));
  const index = entries.indexOf(document.activeElement);
  // The room list's own keys (arrows walk the rows) stay out of the menu.
  if (e.key !== 'Tab') e.stopPropagation();
  switch (e.key) {
    case 'Escape':
      e.preventDefault();
      hideRoomActions(true);
      break;
    case 'Tab':
      hideRoomActions(true);
      break;
    case 'ArrowDown':
    case 'ArrowUp':
      e.preventDefault();
      if (entries.length) entries[(index + (e.key === 'ArrowDown' ? 1 : -1) + entries.length) % entries.length].focus();
      break;
    case 'Home':
      e.preventDefault();
      if (entries.length) entries[0].focus();
      break;
    case 'End':
      e.preventDefault();
      if (entries.length) entries[entries.length - 1].focus();
      break;
    default:
  }
}

// Renaming a room -----------------------------------------------------------------

function renameFromMenu() {
  const room = manage.menuRoom;
  if (!room || state.busy) return;
  hideRoomActions(false);
  roomDialog(null);
  manage.renaming = room;
  $('roomTitle').textContent = '이름 바꾸기';
  $('subject').textContent = 'Drive에 있는 이 방의 폴더 이름도 바뀝니다.';
  const name = $('roomName');
  name.setAttribute('aria-label', '새 이름');
  name.value = room.Name;
  name.select();
  $('create').textContent = '바꾸기';
}

// The room dialog's action while it renames; false when it does not.
function renameRoomFromDialog() {
  const room = manage.renaming;
  if (!room) return false;
  const name = $('roomName').value.trim();
  if (!name) {
    setRoomError('채팅방 이름을 입력하세요.');
    $('roomName').focus();
    return true;
  }
  renameRoomTo(room, name);
  return true;
}

async function renameRoomTo(room, name) {
  const create = $('create');
  roomControls(true);
  state.busy = true;
  setRoomError('');
  create.textContent = '바꾸는 중…';
  let renamed = null;
  try {
    renamed = await api('rename', { ID: room.ID, Name: name });
  } catch (e) {
    setRoomError(failureText(e));
  } finally {
    roomControls(false);
    state.busy = false;
    create.textContent = '바꾸기';
  }
  if (!renamed) return;
  for (const r of state.rooms) if (r.ID === renamed.ID) r.Name = renamed.Name;
  manage.renaming = null;
  $('roomDialog').close();
  state.signature = '';
  paint(false);
  note(renamed.Name + ' 방으로 이름을 바꿨습니다.');
  if (detached) post({ action: 'changed' });
  refresh(true);
}

// Deleting a room -----------------------------------------------------------------

function deleteRoomFromMenu() {
  const room = manage.menuRoom;
  if (!room || state.busy) return;
  hideRoomActions(false);
  const ids = roomIds();
  const held = state.rows.filter((p) => ofRoom(p, ids) === room.ID).length;
  const gone = () => roomGone(room);
  if (!held) {
    askConfirm({
      title: '방 삭제',
      subject: room.Name,
      // Drive trashes a folder with everything in it, also what this app cannot see.
      text: '이 방의 폴더와 그 안의 모든 것(이 앱에 보이지 않는 파일도)이 Drive 휴지통으로 옮겨지며 30일 동안 되돌릴 수 있습니다.',
      // Keeping costs nothing here, and saves what another PC has just sent.
      choices: [{ label: '방 삭제', tone: 'danger', working: '삭제 중…', run: () => dropRoom(room, true), after: gone }],
    });
    return;
  }
  askConfirm({
    title: '방 삭제',
    subject: room.Name,
    text: '이 방에 항목 ' + held.toLocaleString('ko-KR') + '개가 있습니다. 항목을 Inbox로 옮긴 뒤 방을 삭제할까요? 방 폴더와 그 안에 남는 모든 것은 Drive 휴지통으로 옮겨지며 30일 동안 되돌릴 수 있습니다.',
    choices: [
      { label: '항목도 삭제', tone: 'quiet dangerText', working: '삭제 중…', run: () => dropRoom(room, false), after: gone },
      { label: 'Inbox로 옮기고 삭제', tone: 'primary', working: '옮기는 중…', run: () => dropRoom(room, true), after: gone },
    ],
  });
}

async function dropRoom(room, keep) {
  await api('deleteRoom', { ID: room.ID, Keep: keep });
  const ids = roomIds();
  if (!keep) state.rows = state.rows.filter((p) => ofRoom(p, ids) !== room.ID);
  state.rooms = state.rooms.filter((r) => r.ID !== room.ID);
  state.unreadRooms.delete(room.ID);
  directory.drafts.delete(room.ID);
  directory.readingPositions.delete(room.ID);
  updateTitle();
}

function roomGone(room) {
  state.signature = '';
  if (state.room === room.ID) state.room = '';
  paint(false);
  note(room.Name + ' 방을 삭제했습니다.');
  if (detached) post({ action: 'changed' });
  refresh(true);
}

function bindManage() {
  $('deleteItem').addEventListener('click', deleteFromMenu);
  const menu = $('roomActions');
  menu.addEventListener('keydown', roomMenuKeys);
  $('renameRoom').addEventListener('click', renameFromMenu);
  $('deleteRoom').addEventListener('click', deleteRoomFromMenu);
  document.addEventListener('pointerdown', (e) => {
    const opener = manage.menuAnchor;
    if (!manage.menuRoom || menu.contains(e.target) || (opener && opener.contains(e.target))) return;
    hideRoomActions(false);
  }, true);
  menu.addEventListener('focusout', (e) => {
    const opener = manage.menuAnchor;
    if (!manage.menuRoom || !e.relatedTarget) return;
    if (!menu.contains(e.relatedTarget) && !(opener && opener.contains(e.relatedTarget))) hideRoomActions(false);
  });
  window.addEventListener('blur', () => hideRoomActions(false));
  window.addEventListener('resize', () => hideRoomActions(false));
  $('directory').addEventListener('scroll', () => hideRoomActions(false), { passive: true });
  const dialog = $('confirmDialog');
  dialog.addEventListener('cancel', (e) => {
    if (state.busy) e.preventDefault();
  });
  $('roomDialog').addEventListener('close', () => {
    manage.renaming = null;
    $('roomName').setAttribute('aria-label', '새 채팅방 이름');
  });
}
