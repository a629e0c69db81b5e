'use strict';
// What the login half and the live-hunt half both build with: the DOM
// builder, the icons, the window block, the call to the native side, the
// toast, buttons that wait for their call and the keeping of the keyboard's
// place. Joined first into the login half's script element, so the live-hunt
// script, which runs after it in an element of its own, finds all of it.
// Everything the native side answers is data: it reaches the document as
// text nodes only.

var ICONS = {
  search: '<circle cx="11" cy="11" r="6.5"/><path d="m20 20-4.2-4.2"/>',
  reload: '<path d="M20 11a8 8 0 1 0-2.3 5.7"/><path d="M20 4v7h-7"/>',
  copy: '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.5"/>',
  warn: '<path d="M12 3 2.5 20h19Z"/><path d="M12 10v4.5M12 17.5v.2"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
  chest: '<path d="M3 10a5 5 0 0 1 5-5h8a5 5 0 0 1 5 5v10H3Z"/><path d="M3 12h18M10 12v3h4v-3"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  users: '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/><path d="M15.5 4.8a3.5 3.5 0 0 1 0 6.4M18 14.2a6.5 6.5 0 0 1 3.5 5.8"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  pin: '<path d="M9 3h6l-1 6 4 4H6l4-4Z"/><path d="M12 13v8"/>',
  key: '<circle cx="8" cy="15" r="4.5"/><path d="m11.5 12 8.5-8.5M17 6.5l2.5 2.5M14.5 9l2 2"/>',
  sword: '<path d="M14.5 3.5H20.5V9.5L10 20l-6-6Z"/><path d="m7.5 12.5 4 4M4 17l3 3M3 21l2-2"/>',
  download: '<path d="M12 4v11M7 10.5 12 15l5-4.5M5 20h14"/>'
};
var FALLBACK = 'Algo deu errado. Tente de novo.';

var pending = new Map(); // call id -> the promise waiting for its reply
var nextId = 1;
var screen = document.getElementById('screen');

function $(selector, root) { return (root || document).querySelector(selector); }

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function icon(name) {
  return '<svg class="i" viewBox="0 0 24 24" aria-hidden="true">' + (ICONS[name] || '') + '</svg>';
}

// An element: props set attributes, text, listeners; kids are nodes or text.
function h(tag, props, kids) {
  var el = document.createElement(tag);
  for (var k in props || {}) {
    var v = props[k];
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = v;
    else if (k === 'icon') el.insertAdjacentHTML('afterbegin', icon(v)); // fixed table, never data
    else if (k.slice(0, 2) === 'on') el.addEventListener(k.slice(2), v);
    else if (k === 'value' || k === 'checked' || k === 'disabled' || k === 'selected') el[k] = v;
    else el.setAttribute(k, v === true ? '' : v);
  }
  append(el, kids);
  return el;
}

function append(el, kids) {
  if (kids === null || kids === undefined || kids === false) return el;
  if (!Array.isArray(kids)) kids = [kids];
  kids.forEach(function (kid) {
    if (kid === null || kid === undefined || kid === false) return;
    if (Array.isArray(kid)) { append(el, kid); return; }
    el.appendChild(typeof kid === 'object' ? kid : document.createTextNode(String(kid)));
  });
  return el;
}

function ico(name) {
  var span = document.createElement('span');
  span.style.display = 'contents';
  span.innerHTML = icon(name);
  return span.firstChild;
}

// The window building block. A body given as text is markup (built with esc);
// nodes are appended as they are.
function win(title, body, extra, cls) {
  var bar = h('div', { class: 'win-bar' }, [h('h2', null, title), extra]);
  var b = h('div', { class: 'win-body' });
  if (typeof body === 'string') b.innerHTML = body;
  else append(b, body);
  return h('section', { class: 'win' + (cls ? ' ' + cls : '') }, [bar, b]);
}

function foot(w, kids) { return append(w, h('div', { class: 'win-foot' }, kids)); }

// The screen below the sections, drawn anew.
function show(nodes) {
  screen.textContent = '';
  append(screen, nodes);
}

// Said to screen readers only; toasts speak for themselves.
function say(text) { $('#say').textContent = text; }

// --- the native side ----------------------------------------------------

function call(method) {
  var args = Array.prototype.slice.call(arguments, 1);
  return new Promise(function (resolve, reject) {
    var id = nextId++;
    pending.set(id, { resolve: resolve, reject: reject });
    try {
      window.__call(id, method, args);
    } catch (e) {
      pending.delete(id);
      var err = new Error(FALLBACK);
      err.code = '';
      reject(err);
    }
  });
}

window.__reply = function (id, payload) {
  var p = pending.get(id);
  if (!p) return;
  pending.delete(id);
  payload = payload || {};
  if (payload.ok === true) {
    p.resolve(payload.result === undefined ? null : payload.result);
  } else {
    var err = new Error(typeof payload.error === 'string' && payload.error ? payload.error : FALLBACK);
    err.code = typeof payload.code === 'string' ? payload.code : '';
    p.reject(err);
  }
};

// --- toast --------------------------------------------------------------

var toastTimer = null;
// action: { label, run } puts a button on the toast (an undo, say); such a
// toast stays longer, and not away while the keyboard or the pointer is on
// it, so a keyboard user can reach the button in time.
function toast(text, kind, action) {
  var t = $('#toast');
  kind = kind || '';
  t.className = kind;
  $('.mk', t).textContent = kind === 'ok' ? '✓' : kind === 'error' ? '!' : 'i';
  $('.txt', t).textContent = text;
  toastDropAction(t);
  if (action) {
    t.appendChild(h('button', { type: 'button', class: 'link act', id: 'toastAct', text: action.label,
      onclick: function () { hideToast(); action.run(); } }));
  }
  toastLater(t, kind === 'error' ? 6000 : action ? 10000 : 3000, !!action);
}

function toastLater(t, ms, held) {
  if (toastTimer) clearTimeout(toastTimer);
  toastTimer = setTimeout(function () {
    if (held && (t.matches(':hover') || t.contains(document.activeElement))) { toastLater(t, 1500, held); return; }
    hideToast();
  }, ms);
}

// The button of a toast that is going: the keyboard that was on it goes to
// the screen, so Tab goes on from there.
function toastDropAction(t) {
  var act = $('.act', t);
  if (!act) return;
  var had = act.contains(document.activeElement);
  t.removeChild(act);
  if (had) focusStart();
}

function hideToast() {
  var t = $('#toast');
  if (toastTimer) clearTimeout(toastTimer);
  toastTimer = null;
  toastDropAction(t);
  if (!t.classList.contains('off')) t.className += ' off';
}

function toastError(e) { toast((e && e.message) || FALLBACK, 'error'); }

// --- keyboard -----------------------------------------------------------

var FOCUSABLE = 'button, input, select, textarea, summary, a[href], [tabindex]';

// lostKey: the key of a waiting button that had the keyboard when it was
// disabled; holds: the boxes holding the keyboard, the innermost last.
var keyboard = { lostKey: '', holds: [] };

function focusables(root) {
  return Array.prototype.filter.call(root.querySelectorAll(FOCUSABLE), function (el) {
    return !el.disabled && el.tabIndex >= 0 && !el.closest('[hidden], [inert]') && el.getClientRects().length > 0;
  });
}

// A control's key survives the redraws that replace it: its id, or the
// data-key of controls drawn once per account or character.
function keyOf(el) {
  if (!el || el === document.body || !el.getAttribute) return '';
  return el.id || el.getAttribute('data-key') || '';
}

function byKey(key) {
  if (!key) return null;
  return document.getElementById(key) || document.querySelector('[data-key="' + CSS.escape(key) + '"]');
}

// Whether the keyboard has lost its place: nothing focused, or a control that
// was disabled under it.
function focusLost() {
  var a = document.activeElement;
  return !a || a === document.body || a.disabled === true || !document.contains(a);
}

function focusKey(key) {
  var el = byKey(key);
  if (el && !el.disabled && el.getClientRects().length) { el.focus(); return document.activeElement === el; }
  return false;
}

// A button that waits for its call. Disabling a focused button drops the
// focus, so the button remembers it had it and takes it back when enabled.
function hold(btn) {
  if (document.activeElement === btn) keyboard.lostKey = keyOf(btn) || '';
  btn.dataset.focused = document.activeElement === btn ? '1' : '';
  btn.disabled = true;
}

function release(btn) {
  btn.disabled = false;
  if (btn.dataset.focused && focusLost()) btn.focus();
  if (btn.dataset.focused && keyboard.lostKey === keyOf(btn)) keyboard.lostKey = '';
  btn.dataset.focused = '';
}

// Redraws replace the screen's controls; the keyboard stays on the control
// of the same key, or on the screen itself, so Tab goes on from there.
// focusMark notes the place before a redraw and answers what puts it back.
function focusMark() {
  var active = document.activeElement;
  var inside = !!active && screen.contains(active) && active !== screen;
  var key = inside ? keyOf(active) : focusLost() ? keyboard.lostKey : '';
  return function () {
    if (!key && !inside) return;
    if (document.contains(active) && !focusLost()) return;
    var same = byKey(key);
    if (same && same.disabled) return; // still waiting on its call: it takes the focus back when it is done
    if (!focusKey(key)) screen.focus({ preventScroll: true });
    keyboard.lostKey = '';
  };
}

function keepFocus(draw) {
  var back = focusMark();
  draw();
  back();
}

// The first place for the keyboard on the current screen.
function focusStart() {
  var el = $('#search') || $('#vaultPassword') || focusables(screen)[0];
  if (el) el.focus();
  if (el && el.id === 'search') el.select();
}

// While a box holds the keyboard (a notice, the risk notice, the marking),
// Tab and Shift+Tab go round inside it and Esc runs its cancel, if it has
// one. Closing it gives the focus back to where it was, by key when a redraw
// replaced that control.
function holdFocus(box, cancel) {
  keyboard.holds = keyboard.holds.filter(function (x) { return x.box !== box; });
  var back = document.activeElement;
  keyboard.holds.push({ box: box, cancel: cancel || null, back: back, key: keyOf(back) || (focusLost() ? keyboard.lostKey : '') });
}

function releaseFocus(box) {
  var i = keyboard.holds.findIndex(function (x) { return x.box === box; });
  if (i < 0) return;
  var x = keyboard.holds.splice(i, 1)[0];
  if (x.back && document.contains(x.back) && !x.back.disabled && x.back !== document.body) x.back.focus();
  else if (!focusKey(x.key)) focusStart();
}

function heldBy() {
  while (keyboard.holds.length) {
    var top = keyboard.holds[keyboard.holds.length - 1];
    if (document.contains(top.box) && !top.box.closest('[hidden]')) return top;
    keyboard.holds.pop(); // drawn over: that box is gone
  }
  return null;
}

document.addEventListener('keydown', function (ev) {
  var top = heldBy();
  if (top) {
    if (ev.key === 'Escape') {
      if (top.cancel) { ev.preventDefault(); top.cancel(); }
      return;
    }
    if (ev.key !== 'Tab') return;
    var items = focusables(top.box);
    var i = items.indexOf(document.activeElement);
    var last = items.length - 1;
    if (!items.length) { ev.preventDefault(); return; }
    if (i < 0 || (ev.shiftKey && i === 0) || (!ev.shiftKey && i === last)) {
      ev.preventDefault();
      items[ev.shiftKey ? (i <= 0 ? last : i - 1) : (i < 0 || i === last ? 0 : i + 1)].focus();
    }
    return;
  }
  if (ev.key === 'Escape' && !ev.defaultPrevented && $('#splash').hidden) escapeKey(ev);
});

// A click elsewhere while a box holds the keyboard: the focus goes back in.
document.addEventListener('focusin', function (ev) {
  var top = heldBy();
  if (!top || top.box.contains(ev.target)) return;
  var items = focusables(top.box);
  if (items.length) items[0].focus();
});

// A button that waits for its call with a spinner and a word of what it
// does; restore puts its own text back.
function busy(btn, text) {
  btn.dataset.label = btn.dataset.label || btn.textContent;
  hold(btn);
  btn.textContent = '';
  append(btn, [h('span', { class: 'spin' }), text]);
}

function restore(btn) {
  btn.textContent = btn.dataset.label || '';
  release(btn);
}

