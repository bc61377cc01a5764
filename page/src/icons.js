'use strict';
// The product's own line icons and pictures, drawn on a 24-unit grid (icons)
// or their own boxes (pictures). Only these fixed strings are ever parsed as
// markup; nothing from Drive or the service goes through here.

const LINE = 'fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"';

const ICONS = {
  back: '<path d="M14.5 5.5 8 12l6.5 6.5"/>',
  files: '<path d="M8 3.5h6.2L19 8.3v10.2a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2z"/><path d="M14 3.7V8.5h4.8"/><path d="M9.3 13h6.4M9.3 16.5h4.2"/>',
  search: '<circle cx="10.8" cy="10.8" r="6.3"/><path d="m15.5 15.5 4.8 4.8"/>',
  menu: '<path d="M4.5 7h15M4.5 12h15M4.5 17h9"/>',
  minimize: '<path d="M6.5 12.5h11"/>',
  maximize: '<rect x="6.5" y="6.5" width="11" height="11" rx="1.6"/>',
  restore: '<rect x="5.5" y="8.5" width="10" height="10" rx="1.5"/><path d="M9 8.5V7a1.5 1.5 0 0 1 1.5-1.5h6A1.5 1.5 0 0 1 18 7v6a1.5 1.5 0 0 1-1.5 1.5H15.5"/>',
  close: '<path d="m6.5 6.5 11 11M17.5 6.5l-11 11"/>',
  clip: '<path d="m19.3 11.4-7.4 7.4a4.6 4.6 0 0 1-6.5-6.5l7.9-7.9a3.1 3.1 0 0 1 4.4 4.4l-7.6 7.6a1.6 1.6 0 0 1-2.3-2.3l7-7"/>',
  send: '<path d="M5.2 11.3 19.4 4.6c.5-.2 1 .3.8.8l-6.7 14.2c-.2.5-.9.5-1.1 0l-2.3-5.4a1 1 0 0 0-.5-.5l-5.4-2.3c-.5-.2-.5-.9 0-1.1z"/><path d="m10.3 13.7 4-4"/>',
  download: '<path d="M12 4.5v10.2M7.6 10.6 12 15l4.4-4.4"/><path d="M5.5 19.5h13"/>',
  more: '<circle cx="6.5" cy="12" r="1.3" fill="currentColor" stroke="none"/><circle cx="12" cy="12" r="1.3" fill="currentColor" stroke="none"/><circle cx="17.5" cy="12" r="1.3" fill="currentColor" stroke="none"/>',
  plus: '<path d="M12 5.5v13M5.5 12h13"/>',
  check: '<path d="m5.5 12.5 4.2 4.2 8.8-9.2"/>',
  monitor: '<rect x="3.5" y="4.5" width="17" height="11.5" rx="2"/><path d="M9 20h6M12 16v4"/>',
  phone: '<rect x="7" y="3" width="10" height="18" rx="2.6"/><path d="M11 17.8h2"/>',
  picture: '<rect x="3.5" y="5" width="17" height="14" rx="2.6"/><circle cx="9" cy="10" r="1.7"/><path d="m4 17.3 4.8-4.4 3.6 3 3-2.6 4.6 4"/>',
  bulb: '<path d="M9.5 18h5M10.5 21h3"/><path d="M12 3.2a6 6 0 0 0-3.7 10.7c.7.6 1.2 1.4 1.2 2.3v.3h5v-.3c0-.9.5-1.7 1.2-2.3A6 6 0 0 0 12 3.2z"/>',
  document: '<path d="M7.5 3.5h6.7l4.3 4.3v11.2a2 2 0 0 1-2 2h-9a2 2 0 0 1-2-2v-13.5a2 2 0 0 1 2-2z"/><path d="M14 3.7v4.3h4.3M8.8 12.5h6.4M8.8 16h6.4"/>',
  briefcase: '<rect x="3.5" y="7.2" width="17" height="12.3" rx="2.4"/><path d="M9 7.2V5.8A1.6 1.6 0 0 1 10.6 4.2h2.8A1.6 1.6 0 0 1 15 5.8v1.4M3.5 12.3h17M10.5 12.3v1.6h3v-1.6"/>',
  play: '<circle cx="12" cy="12" r="8.5"/><path d="M10.2 8.7v6.6l5.3-3.3z"/>',
  tray: '<path d="M3.5 13.5 6 5.8A2 2 0 0 1 7.9 4.5h8.2a2 2 0 0 1 1.9 1.3l2.5 7.7v4a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/><path d="M3.7 13.5h4.6l1.4 2.3h4.6l1.4-2.3h4.6"/>',
  folder: '<path d="M3.5 7.6a2 2 0 0 1 2-2h3.8l2.1 2.2h7.1a2 2 0 0 1 2 2v7.7a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/><path d="M3.5 10.3h17"/>',
};

// The kite of the logo: a white sail with a sky-blue half and a swinging tail.
const LOGO = '<svg viewBox="0 0 32 32" width="30" height="30" aria-hidden="true" focusable="false">'
  + '<rect x="1" y="1" width="30" height="30" rx="9" fill="#ffffff" fill-opacity=".16"/>'
  + '<path d="M16 4.5 24.5 14 16 23.5 7.5 14z" fill="#ffffff"/>'
  + '<path d="M16 4.5 24.5 14 16 14z" fill="#bfe4ff"/><path d="M16 14 16 23.5 7.5 14z" fill="#e4f3ff"/>'
  + '<path d="M16 4.5v19M7.5 14h17" stroke="#0a5fa8" stroke-width=".9" stroke-opacity=".45"/>'
  + '<path d="M16 23.5c-1.3 1.6.4 2.6-.6 4.1" fill="none" stroke="#ffffff" stroke-width="1.3" stroke-linecap="round"/>'
  + '<path d="m13.9 25.6 1.6.5-1 1.2zM15.6 27.8l1.7-.2-.7 1.5z" fill="#ffce63"/></svg>';

// Inbox tray with papers waiting in it.
const TRAY = '<svg viewBox="0 0 120 96" width="112" height="90" aria-hidden="true" focusable="false">'
  + '<defs><linearGradient id="trayFront" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3d9cf0"/><stop offset="1" stop-color="#1670c9"/></linearGradient>'
  + '<linearGradient id="trayBack" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#b9dcfb"/><stop offset="1" stop-color="#8cc3f4"/></linearGradient>'
  + '<linearGradient id="paperA" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#eef5fc"/></linearGradient></defs>'
  + '<ellipse cx="60" cy="88" rx="44" ry="5" fill="#0b4d8f" opacity=".12"/>'
  + '<path d="M22 48 34 30h52l12 18z" fill="url(#trayBack)"/>'
  + '<g transform="rotate(-9 48 40)"><rect x="33" y="14" width="34" height="42" rx="4" fill="url(#paperA)" stroke="#cfe1f3"/>'
  + '<path d="M39 24h20M39 30h22M39 36h14" stroke="#9cc3e8" stroke-width="2.4" stroke-linecap="round"/></g>'
  + '<g transform="rotate(7 70 38)"><rect x="55" y="10" width="34" height="44" rx="4" fill="#ffffff" stroke="#cfe1f3"/>'
  + '<rect x="61" y="17" width="12" height="10" rx="2.5" fill="#ffe3a3"/><path d="M61 33h22M61 39h16" stroke="#9cc3e8" stroke-width="2.4" stroke-linecap="round"/></g>'
  + '<path d="M14 50a4 4 0 0 1 4-4h22l5 9h30l5-9h22a4 4 0 0 1 4 4v26a8 8 0 0 1-8 8H22a8 8 0 0 1-8-8z" fill="url(#trayFront)"/>'
  + '<path d="M45 55h30" stroke="#ffffff" stroke-opacity=".35" stroke-width="2" stroke-linecap="round"/>'
  + '<path d="M18 50h21" stroke="#ffffff" stroke-opacity=".45" stroke-width="2" stroke-linecap="round"/>'
  + '<circle cx="98" cy="20" r="9" fill="#ffce63"/><path d="M94.5 20.2 97 22.7l4.5-5" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>';

// Two of the user's devices with a kite carrying a note between them.
const EMPTY_PICTURE = '<svg viewBox="0 0 200 132" width="200" height="132" aria-hidden="true" focusable="false">'
  + '<defs><linearGradient id="emptySky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#e8f4ff"/><stop offset="1" stop-color="#f7fbff"/></linearGradient>'
  + '<linearGradient id="emptyKite" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#46a9f0"/><stop offset="1" stop-color="#0869bb"/></linearGradient></defs>'
  + '<ellipse cx="100" cy="72" rx="92" ry="56" fill="url(#emptySky)"/>'
  + '<path d="M40 96c22-44 60-62 92-64" fill="none" stroke="#9cc7ee" stroke-width="2" stroke-dasharray="4 6" stroke-linecap="round"/>'
  + '<rect x="14" y="70" width="56" height="38" rx="5" fill="#ffffff" stroke="#b9d6f1" stroke-width="2"/>'
  + '<rect x="20" y="76" width="44" height="26" rx="2.5" fill="#e2f0fc"/><path d="M8 112h68" stroke="#b9d6f1" stroke-width="3" stroke-linecap="round"/>'
  + '<path d="M27 84h20M27 90h28" stroke="#8dbbe6" stroke-width="2.4" stroke-linecap="round"/>'
  + '<rect x="150" y="62" width="30" height="50" rx="7" fill="#ffffff" stroke="#b9d6f1" stroke-width="2"/>'
  + '<rect x="155" y="69" width="20" height="32" rx="2.5" fill="#e2f0fc"/><path d="M162 106h6" stroke="#b9d6f1" stroke-width="2.4" stroke-linecap="round"/>'
  + '<path d="M159 78h12M159 84h8" stroke="#8dbbe6" stroke-width="2.4" stroke-linecap="round"/>'
  + '<g transform="rotate(14 134 30)"><path d="M134 8 150 28 134 48 118 28z" fill="url(#emptyKite)"/>'
  + '<path d="M134 8 150 28h-16z" fill="#7cc3f7"/><path d="M134 8v40M118 28h32" stroke="#ffffff" stroke-opacity=".55" stroke-width="1.2"/></g>'
  + '<path d="M129 47c-5 6 3 9-3 15" fill="none" stroke="#0869bb" stroke-width="1.6" stroke-linecap="round"/>'
  + '<path d="m123.5 55 3.5.6-1.8 2.8zM125 62.5l3.6-.8-1 3.4z" fill="#ffce63"/>'
  + '<circle cx="60" cy="30" r="3" fill="#ffce63"/><circle cx="84" cy="18" r="2" fill="#9cc7ee"/><circle cx="176" cy="44" r="2.4" fill="#9cc7ee"/></svg>';

const parsedPictures = new Map();

// A fresh SVG element for one of the fixed strings above; each string is parsed once.
function svgFrom(markup) {
  let picture = parsedPictures.get(markup);
  if (!picture) {
    const holder = document.createElement('template');
    holder.innerHTML = markup;
    picture = holder.content.firstElementChild;
    parsedPictures.set(markup, picture);
  }
  return withOwnIds(picture.cloneNode(true));
}

let pictureCount = 0;

// Gradient ids must be unique in the document: a reference to a copy inside a
// hidden part of the page would paint nothing.
function withOwnIds(svg) {
  const defined = svg.querySelectorAll('[id]');
  if (!defined.length) return svg;
  const suffix = '-' + ++pictureCount;
  for (const node of defined) {
    const old = node.id;
    node.id = old + suffix;
    for (const user of svg.querySelectorAll('[fill="url(#' + old + ')"], [stroke="url(#' + old + ')"]')) {
      for (const attribute of ['fill', 'stroke']) {
        if (user.getAttribute(attribute) === 'url(#' + old + ')') user.setAttribute(attribute, 'url(#' + node.id + ')');
      }
    }
  }
  return svg;
}

function icon(name, pixels = 20) {
  return svgFrom('<svg viewBox="0 0 24 24" width="' + pixels + '" height="' + pixels + '" ' + LINE
    + ' aria-hidden="true" focusable="false">' + ICONS[name] + '</svg>');
}

// Puts a line icon into a button or span, replacing what was there.
function setIcon(target, name, pixels) {
  target.replaceChildren(icon(name, pixels));
}
