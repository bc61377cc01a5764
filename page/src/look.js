'use strict';
// This window's look: the colour theme (the system's, or one the user
// forces in the settings) and the title and icon that carry this PC's name.

const look = {
  system: window.matchMedia('(prefers-color-scheme: dark)'),
  preview: null,   // a theme tried in the settings dialog, not saved yet
  icon: '',        // the blob address of the current icon
  iconKey: '',
};

// "light" or "dark": a forced choice, else what the system prefers.
function effectiveTheme() {
  const chosen = look.preview !== null ? look.preview : (cfg && cfg.Theme) || '';
  if (chosen === 'light' || chosen === 'dark') return chosen;
  return look.system.matches ? 'dark' : 'light';
}

function applyTheme() {
  document.documentElement.dataset.theme = effectiveTheme();
}

// The title and icon follow the device name; the theme follows the settings.
function applyLook() {
  applyTheme();
  updateTitle();
  drawIcon(cfg ? cfg.Device : '');
}

// A rounded square in the name's own colour with its initials, drawn here
// because every window of every PC is served the same page.
function drawIcon(device) {
  const key = String(device || '');
  if (key === look.iconKey) return;
  look.iconKey = key;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d');
  if (!g) return;
  g.fillStyle = key ? 'hsl(' + deviceHue(key) + ' 62% 38%)' : '#0672bb';
  g.beginPath();
  g.roundRect(2, 2, 60, 60, 16);
  g.fill();
  g.fillStyle = '#ffffff';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  const initials = deviceInitials(key) || 'K';
  g.font = '700 ' + (Array.from(initials).length > 1 ? 27 : 36) + 'px "Noto Sans CJK KR", "Malgun Gothic", sans-serif';
  g.fillText(initials, 32, 34, 56);
  canvas.toBlob((blob) => {
    if (!blob || look.iconKey !== key) return;
    const link = $('favicon');
    if (look.icon) URL.revokeObjectURL(look.icon);
    look.icon = URL.createObjectURL(blob);
    link.href = look.icon;
  }, 'image/png');
}

// The settings dialog's theme choice shows at once and is kept by "저장".
function themeChoice() {
  const picked = document.querySelector('input[name="theme"]:checked');
  return picked ? picked.value : '';
}

function showThemeChoice() {
  look.preview = null;
  const current = (cfg && cfg.Theme) || '';
  for (const input of document.querySelectorAll('input[name="theme"]')) input.checked = input.value === current;
}

function bindLook() {
  look.system.addEventListener('change', applyTheme);
  for (const input of document.querySelectorAll('input[name="theme"]')) {
    input.addEventListener('change', () => {
      look.preview = themeChoice();
      applyTheme();
    });
  }
  // Closing the dialog without saving drops the preview.
  $('setup').addEventListener('close', () => {
    look.preview = null;
    applyTheme();
  });
}
