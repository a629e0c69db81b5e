'use strict';
// Longer than most files: the page ships as one document with its scripts
// inline (its security policy allows no other source), and this is the whole
// live-hunt half of it, kept apart from the login half.
// The live-hunt section: pick a client, mark where its Hunt Analyser sits,
// calibrate the font, choose the HUD corner, start and stop watching, and
// follow what the HUD shows. It runs in its own script element so that a
// fault here cannot keep the login half from starting. Everything native
// code sends (client names, state texts, event texts, errors) reaches the
// document as text nodes or through esc, never as markup.

var HUNT_NAMES = { official: 'Tibia', rubinot: 'RubinOT', deusot: 'DeusOT / DeusOld' };
var HUNT_NOTES = {
  official: 'O app só lê a tela, como o OBS e o Discord: não mexe no client, não lê memória e não aperta teclas. A CipSoft chama ferramentas assim de toleradas, o que não é o mesmo que aprovadas.',
  rubinot: 'A staff do RubinOT já desencorajou ferramentas de leitura de tela e não reverte punição. O app só lê a tela; use por sua conta.',
  deusot: 'O DeusOT ainda não se posicionou sobre ferramentas de leitura de tela. O app só lê a tela.'
};
var HUNT_STATUS = {
  starting: 'Procurando o client…',
  stopped: 'Parado',
  'no-client': 'Client fechado ou minimizado',
  wayland: 'O client está no Wayland, fora do alcance do app',
  blank: 'A captura do client veio preta',
  'needs-crop': 'Falta marcar o Hunt Analyser',
  'no-analyser': 'Não estou vendo o Hunt Analyser',
  reading: 'Lendo ao vivo'
};
var HUNT_HINTS = {
  'no-client': 'Abra o client e deixe a janela dele aberta, sem minimizar.',
  wayland: 'O client abriu direto no Wayland, onde o app não consegue ver a janela dele. Feche o client e abra de novo pelo XWayland (por exemplo, com QT_QPA_PLATFORM=xcb).',
  blank: 'O Windows entregou a tela do client preta. Rode o diagnóstico de captura aqui embaixo.',
  'needs-crop': 'Pare, marque o Hunt Analyser e comece de novo.',
  'no-analyser': 'Deixe o Hunt Analyser aberto e à vista no client.'
};
var HUNT_CORNERS = [
  ['top-left', 'Em cima, à esquerda'],
  ['top-right', 'Em cima, à direita'],
  ['bottom-left', 'Embaixo, à esquerda'],
  ['bottom-right', 'Embaixo, à direita']
];
var HUNT_EVENT_TONES = { profit: 'good', resume: 'good', waste: 'bad', idle: 'warn', slowdown: 'warn' };
var HUNT_METHODS = { screen: 'Cópia da tela', window: 'Cópia da janela' };
var HUNT_MIN_DRAG = 8; // displayed pixels, each way
var HUNT_KEY_STEP = 1; // displayed pixels an arrow key moves or resizes the marking; 10 times that with Shift

var huntClient = '';
var huntState = null;
var huntStopped = null;
var huntClientList = [];
var huntMarking = false;
var huntDrawn = 0; // bumped by every full drawing, so a slow answer cannot draw over a newer one
var huntNotice = ''; // said once by native code about the hunt side itself; kept until a hunt starts
var huntSaid = ''; // the status last told to screen readers

(function () {
  var css = [
    '.hunt .hsel { display: flex; gap: 8px; align-items: center; margin-bottom: 12px; }',
    '.hunt .hsel select { flex: 1; min-width: 0; }',
    '.hunt .presence { font-size: 12px; font-weight: 600; display: flex; align-items: center; gap: 5px; flex: none; }',
    '.hunt .presence.on { color: var(--moss); } .hunt .presence.off { color: var(--blood); }',
    '.hunt .presence .dot { width: 8px; height: 8px; }',
    '.hunt .hsel .sq { width: 32px; height: 32px; }',
    '.hunt .steps li > div { flex: 1; min-width: 0; }',
    '.hunt .steps .act { margin-top: 6px; }',
    '.hunt .steps .act .btn { padding: 5px 12px; min-height: 30px; font-size: 13px; }',
    '.hunt .steps .opt { font-size: 11px; font-weight: 600; color: var(--parchment-faded); margin-left: 6px; }',
    '.hunt .main { margin-bottom: 12px; }',
    '.hunt .links { display: flex; flex-wrap: wrap; gap: 4px 16px; font-size: 13px; margin: 2px 2px 12px; }',
    '.hunt details.fold { margin-bottom: 12px; }',
    '.hunt details.fold > summary { cursor: pointer; color: var(--parchment-dim); font-weight: 600; font-size: 13px; margin: 0 2px 8px; }',
    '.hunt .live .win-bar .clock { font: 600 13px var(--mono); color: var(--gold); flex: none; }',
    '.hunt .sdot { width: 9px; height: 9px; border-radius: 50%; flex: none; background: var(--blood); box-shadow: 0 0 6px var(--blood); }',
    '.hunt .sdot.good { background: var(--moss); box-shadow: 0 0 6px var(--moss); }',
    '.hunt .sdot.warn { background: var(--gold); box-shadow: 0 0 6px var(--gold); }',
    '.hunt .hint { color: var(--parchment-dim); font-size: 14px; }',
    '.hunt .jwarn { font-size: 13px; color: var(--blood); }',
    '.hunt .figs { list-style: none; margin: 0 0 8px; padding: 2px 0; }',
    '.hunt .figs li { display: flex; align-items: baseline; gap: 8px; padding: 6px 10px; }',
    '.hunt .figs li + li { border-top: 1px solid oklch(0.26 0.014 57); }',
    '.hunt .figs .lab { flex: none; min-width: 64px; color: var(--parchment-dim); font-weight: 600; }',
    '.hunt .figs .rec { flex: 1; min-width: 0; text-align: center; font-size: 12px; color: var(--parchment-faded); overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }',
    '.hunt .figs .val { flex: none; font: 700 17px var(--mono); color: var(--parchment); }',
    '.hunt .good { color: var(--moss); } .hunt .bad { color: var(--blood); } .hunt .warn { color: var(--gold); }',
    '.hunt .figs .val.good { color: var(--moss); } .hunt .figs .val.bad { color: var(--blood); }',
    '.hunt .tip { font-size: 14px; margin: 0; }',
    '.hunt .log { list-style: none; margin: 0; padding: 2px 0; max-height: 220px; overflow-y: auto; }',
    '.hunt .log:focus-visible { outline-offset: -2px; }',
    '.hunt .log li { display: flex; gap: 8px; align-items: baseline; padding: 5px 10px; font-size: 14px; }',
    '.hunt .log li + li { border-top: 1px solid oklch(0.26 0.014 57); }',
    '.hunt .log time { font: 600 12px var(--mono); color: var(--parchment-faded); flex: none; }',
    '.hunt .log .ev { width: 8px; height: 8px; border-radius: 50%; flex: none; background: var(--iron-edge); align-self: center; }',
    '.hunt .log .ev.good { background: var(--moss); } .hunt .log .ev.bad { background: var(--blood); } .hunt .log .ev.warn { background: var(--gold); }',
    '.hunt .log .txt { flex: 1; min-width: 0; overflow-wrap: anywhere; }',
    '.hunt .done { border-left: 3px solid var(--moss); }',
    '.hunt .done .win-body p { margin: 0 0 10px; }',
    '.hunt .nothing { margin: 0 2px 12px; }',
    '.hunt .probes { display: grid; gap: 8px; }',
    '.hunt .probe { padding: 8px 10px; }',
    '.hunt .probe .top { display: flex; gap: 8px; align-items: center; font-size: 14px; }',
    '.hunt .probe .top b { font-weight: 600; }',
    '.hunt .probe .top .ms { margin-left: auto; font: 600 12px var(--mono); color: var(--parchment-faded); flex: none; }',
    '.hunt .probe img { display: block; max-width: 100%; margin-top: 8px; border-radius: 2px; }',
    '.hunt .diag p { font-size: 14px; }',
    '.marking .mbar { display: flex; gap: 10px; align-items: center; margin-bottom: 10px; }',
    '.marking .mbar .say { flex: 1; min-width: 0; }',
    '.marking .mbar .say b { display: block; }',
    '.marking .stage { position: relative; width: max-content; line-height: 0; overflow: hidden; cursor: crosshair;',
    '  user-select: none; touch-action: none; box-shadow: var(--raised); }',
    '.marking .stage img { display: block; -webkit-user-drag: none; pointer-events: none; }',
    '.marking .stage:focus-visible { outline-offset: 3px; }',
    '.marking .sel { position: absolute; border: 1px solid var(--gold); box-shadow: 0 0 0 9999px oklch(0 0 0 / 0.6); pointer-events: none; }',
    // A narrow window or a wide zoom: rows wrap instead of cutting their text.
    '@media (max-width: 360px) { .hunt .figs li { flex-wrap: wrap; } .hunt .figs .rec { order: 3; flex: 1 1 100%; text-align: left; white-space: normal; }',
    '  .hunt .hsel { flex-wrap: wrap; } .hunt .hsel select { flex: 1 1 100%; } .hunt .hsel .sq { margin-left: auto; }',
    '  .hunt .steps .act { margin-left: -36px; } .marking .mbar { flex-wrap: wrap; } }'
  ].join('\n');
  var style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
})();

// An element with attributes, text, listeners and children (nodes or text).
function hEl(tag, props, kids) {
  var node = document.createElement(tag);
  for (var k in props || {}) {
    var v = props[k];
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.slice(0, 2) === 'on') node.addEventListener(k.slice(2), v);
    else if (k === 'value' || k === 'disabled' || k === 'selected') node[k] = v;
    else node.setAttribute(k, v === true ? '' : v);
  }
  hKids(node, kids);
  return node;
}

function hKids(node, kids) {
  if (kids === null || kids === undefined || kids === false) return node;
  (Array.isArray(kids) ? kids : [kids]).forEach(function (kid) {
    if (kid === null || kid === undefined || kid === false) return;
    if (Array.isArray(kid)) hKids(node, kid);
    else node.appendChild(typeof kid === 'object' ? kid : document.createTextNode(String(kid)));
  });
  return node;
}

// An icon of the page's fixed table, as a node.
function hIcon(name) {
  var t = document.createElement('template');
  t.innerHTML = icon(name);
  return t.content.firstChild;
}

function hFail(e) { toast((e && e.message) || 'Algo deu errado. Tente de novo.', 'error'); }

function huntWatching() { return !!(huntState && huntState.status !== 'stopped'); }

function huntName(c) { return HUNT_NAMES[c.id] || String(c.name || c.id || ''); }

function huntPicked() {
  for (var i = 0; i < huntClientList.length; i++) if (huntClientList[i].id === huntClient) return huntClientList[i];
  return null;
}

// The client picked in this page session when it is still offered; else the
// running client watched last, any running one, the one watched last, the first.
function huntChoose(list) {
  var pick = function (f) { for (var i = 0; i < list.length; i++) if (f(list[i])) return list[i]; return null; };
  var c = pick(function (x) { return x.id === huntClient; }) ||
    pick(function (x) { return x.running && x.last; }) ||
    pick(function (x) { return x.running; }) ||
    pick(function (x) { return x.last; }) || list[0] || null;
  return c ? c.id : '';
}

function huntSetSwitcher(shown) {
  var nav = document.querySelector('nav.sections');
  if (nav) nav.hidden = !shown;
}

function huntLeaveMarking() {
  if (!huntMarking) return;
  huntMarking = false;
  huntSetSwitcher(true);
  call('huntCancelCrop').catch(function () {});
}

function huntBusy(btn, text) {
  hold(btn);
  btn.textContent = '';
  hKids(btn, [hEl('span', { class: 'spin' }), text]);
}

// Draws the whole section.
async function huntScreen() {
  var mine = ++huntDrawn;
  stopTick();
  huntLeaveMarking();
  var list = [];
  try {
    list = await call('huntClients');
    if (!Array.isArray(list)) list = [];
  } catch (e) {
    hFail(e);
  }
  if (mine !== huntDrawn || section !== 'hunt' || huntMarking) return;
  huntClientList = list;
  huntClient = huntChoose(list);
  huntDraw();
}

// Redrawn whole, with the keyboard kept on the control of the same key.
function huntDraw() { keepFocus(huntDrawAll); }

function huntDrawAll() {
  var c = huntPicked();
  var watching = huntWatching();
  var marked = !!(c && c.marked);
  var copied = !!(huntStopped && huntStopped.copied);
  var mainPrimary = watching || (marked && !copied);

  var sel = hEl('select', { class: 'field', id: 'huntClient', 'aria-label': 'Client do jogo', disabled: watching || !huntClientList.length },
    huntClientList.map(function (x) {
      return hEl('option', { value: x.id, selected: x.id === huntClient, text: huntName(x) + (x.running ? ' · aberto' : '') });
    }));
  sel.addEventListener('change', function () {
    huntClient = sel.value;
    huntDraw();
  });
  var presence = c ? hEl('span', { class: 'presence ' + (c.running ? 'on' : 'off'), id: 'huntPresence' },
    [hEl('span', { class: 'dot' + (c.running ? ' on' : '') }), c.running ? 'aberto' : 'fechado']) : null;
  var reload = hEl('button', { type: 'button', class: 'sq', id: 'huntReload', title: 'Procurar os clients abertos', 'aria-label': 'Procurar os clients abertos',
    onclick: function () { huntScreen().catch(hFail); } }, hIcon('reload'));

  var markBtn = hEl('button', { type: 'button', id: 'huntMark', class: 'btn' + (!watching && !marked && c ? ' brass' : ''),
    text: marked ? 'Remarcar' : 'Marcar', disabled: watching || !c });
  markBtn.addEventListener('click', function () { huntMark(markBtn); });
  var calBtn = hEl('button', { type: 'button', id: 'huntCal', class: 'btn', text: 'Calibrar', disabled: !c });
  calBtn.addEventListener('click', function () { huntCalibrate(calBtn); });
  var corner = hEl('select', { class: 'field', id: 'huntCorner', 'aria-label': 'Posição do HUD', disabled: !c },
    HUNT_CORNERS.map(function (k) {
      return hEl('option', { value: k[0], text: k[1], selected: k[0] === ((c && c.corner) || 'top-left') });
    }));
  corner.addEventListener('change', async function () {
    var want = corner.value;
    var id = huntClient;
    try {
      await call('huntCorner', id, want);
      huntClientList.forEach(function (x) { if (x.id === id) x.corner = want; });
    } catch (e) { hFail(e); }
  });

  var step = function (n, done, title, extra, text, act) {
    var medal = hEl('span', { class: 'medal' + (done ? ' done' : ''), role: done ? 'img' : null, 'aria-label': done ? 'feito' : null }, done ? hIcon('check') : String(n));
    return hEl('li', null, [medal, hEl('div', null, [hEl('b', null, [title, extra]), hEl('span', { class: 'muted', text: text }),
      hEl('div', { class: 'act' }, act)])]);
  };
  var setup = win('Preparar a leitura', [
    hEl('div', { class: 'hsel' }, [sel, presence, reload]),
    hEl('ol', { class: 'steps' }, [
      step(1, marked, 'Marcar o Hunt Analyser', null,
        marked ? 'Marcado. Se mudar o Hunt Analyser de lugar, marque de novo.' : 'Deixe o client aberto com o Hunt Analyser à vista.', markBtn),
      step(2, !!(c && c.calibrated), 'Calibrar a fonte', hEl('span', { class: 'opt', text: 'opcional' }),
        'Só se a leitura falhar: o app aprende os números do seu client pelo "Copy to clipboard".', calBtn),
      step(3, false, 'Posição do HUD', null, 'O HUD sai sozinho de cima do Hunt Analyser.', corner)
    ])
  ], hEl('span', { class: 'tag', text: 'Beta' }), 'setup');
  setup.id = 'huntSetup';

  var main = hEl('button', { type: 'button', id: 'huntMain', class: 'btn wide main' + (mainPrimary ? ' brass' : ''),
    text: watching ? 'Parar e registrar a hunt' : 'Começar a acompanhar', disabled: !c && !watching });
  main.addEventListener('click', function () { huntToggle(main); });
  var note = c && HUNT_NOTES[c.id] ? hEl('p', { class: 'note', id: 'huntNote', text: HUNT_NOTES[c.id] }) : null;
  var links = hEl('div', { class: 'links' }, [
    hEl('button', { type: 'button', class: 'link', id: 'huntDiagnose', text: 'Diagnóstico de captura', disabled: !c, onclick: function () { huntDiagnose(); } }),
    hEl('button', { type: 'button', class: 'link', id: 'huntJournals', text: 'Abrir o diário das hunts', onclick: function () { call('huntJournals').catch(hFail); } })
  ]);
  var done = hEl('div', { id: 'huntDone' });
  var live = hEl('div', { id: 'huntLive' });
  var diag = hEl('div', { id: 'huntDiag', class: 'diag' });

  var said = huntNotice ? hEl('p', { class: 'jwarn warnbox', id: 'huntNotice', text: huntNotice }) : null;
  var body;
  if (watching) {
    body = [said, done, main, live, hEl('details', { class: 'fold' }, [hEl('summary', { id: 'huntFold', text: 'Ajustes da leitura' }), setup, note]), links, diag];
  } else {
    body = [said, done, setup, main, note, live, links, diag];
  }
  screen.textContent = '';
  screen.appendChild(hEl('div', { class: 'hunt' }, body));
  huntLive();
  huntDone();
}

// The live panel: what the HUD shows, with the watcher's status, and the log.
function huntLive() {
  var box = document.getElementById('huntLive');
  if (!box) return;
  var old = document.getElementById('huntLog');
  var scrolled = old ? old.scrollTop : 0;
  var back = focusMark();
  huntLiveAll(box);
  var log = document.getElementById('huntLog');
  if (log) log.scrollTop = scrolled;
  back();
  huntSay();
}

// Screen readers hear the status when it changes, not the figures every second.
function huntSay() {
  var s = huntState;
  var status = s ? String(s.status || '') : '';
  var text = status ? 'Hunt: ' + (HUNT_STATUS[status] || status) + '.' : '';
  if (text === huntSaid) return;
  huntSaid = text;
  if (text) say(text);
}

function huntLiveAll(box) {
  box.textContent = '';
  var s = huntState;
  if (!s || s.status === 'stopped') return;
  var panel = s.panel && typeof s.panel === 'object' ? s.panel : null;
  var status = String(s.status || '');
  var dot = status === 'reading' ? ' good' : status === 'starting' ? ' warn' : '';
  var bar = [hEl('span', { class: 'sdot' + dot }), hEl('span', { class: 'title', text: HUNT_STATUS[status] || status })];
  var clock = panel && panel.clock ? hEl('span', { class: 'clock', text: 'sessão ' + panel.clock }) : null;
  var hint = HUNT_HINTS[status];
  var rows = panel && Array.isArray(panel.rows) ? panel.rows : [];
  var kids = [];
  if (hint) kids.push(hEl('p', { class: 'hint', text: hint }));
  if (s.error) kids.push(hEl('p', { class: 'jwarn warnbox', text: 'O diário da hunt não gravou a última leitura: ' + s.error }));
  if (rows.length) {
    kids.push(hEl('ul', { class: 'figs slot' }, rows.map(function (r) {
      var tone = r.tone === 1 ? ' good' : r.tone === 2 ? ' bad' : '';
      return hEl('li', null, [hEl('span', { class: 'lab', text: r.label }), hEl('span', { class: 'rec', text: r.recent || '' }),
        hEl('span', { class: 'val' + tone, text: r.value })]);
    })));
  }
  if (panel && panel.tip) {
    var tt = panel.tip_tone === 1 ? ' good' : panel.tip_tone === 2 ? ' bad' : '';
    kids.push(hEl('p', { class: 'tip' + tt, text: panel.tip }));
  }
  var w = win(bar, kids.length ? kids : [], clock, 'live');
  if (!kids.length) w.removeChild(w.lastChild);
  box.appendChild(w);

  var events = s.hunt && Array.isArray(s.hunt.events) ? s.hunt.events.slice().reverse() : [];
  if (events.length) {
    box.appendChild(win('Diário da hunt', hEl('ul', { class: 'log slot', id: 'huntLog', tabindex: '0', 'aria-label': 'Diário da hunt' }, events.map(function (ev) {
      var tone = HUNT_EVENT_TONES[ev.kind] || '';
      return hEl('li', { 'data-kind': ev.kind }, [hEl('span', { class: 'ev' + (tone ? ' ' + tone : '') }),
        hEl('time', { text: huntTime(ev.at) }), hEl('span', { class: 'txt', text: ev.text })]);
    })), null, 'events'));
  }
}

function huntTime(at) {
  var d = new Date(at);
  if (isNaN(d.getTime())) return '';
  return d.toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
}

// The stop result: the copied hunt and its way to the site.
function huntDone() {
  var box = document.getElementById('huntDone');
  if (!box) return;
  box.textContent = '';
  if (!huntStopped) return;
  if (!huntStopped.copied) {
    box.appendChild(hEl('p', { class: 'note nothing', text: 'Nenhuma leitura nesta hunt: nada para registrar.' }));
    return;
  }
  var reg = hEl('button', { type: 'button', class: 'btn brass', id: 'huntRegister', text: 'Registrar no Vantor',
    onclick: function () { call('huntRegister').catch(hFail); } });
  box.appendChild(win([hIcon('check'), 'Hunt copiada'], [
    hEl('p', { text: 'Ela foi para a área de transferência no formato do Hunt Analyser. Clique em Registrar e, no site, cole no registro de hunt (Ctrl+V).' }),
    reg
  ], null, 'done'));
}

window.__hunt = function (state) {
  if (state && typeof state === 'object' && state.notice) {
    huntNotice = String(state.notice);
    // A word about the hunt side alone, sent as the section asks for its
    // clients: the drawing that follows their answer shows it.
    if (!state.client) return;
  }
  var was = huntWatching();
  huntState = state && typeof state === 'object' ? state : null;
  if (section !== 'hunt' || huntMarking) return;
  if (was === huntWatching()) huntLive();
  else huntDraw();
};

// Start and stop.
async function huntToggle(btn) {
  hold(btn);
  if (!huntWatching()) {
    huntStopped = null;
    huntNotice = '';
    try {
      await call('huntStart', huntClient);
    } catch (e) {
      hFail(e);
      release(btn);
      return;
    }
    // A push may have come before the answer; it tells more than "starting".
    if (!huntWatching()) huntState = { status: 'starting' };
  } else {
    try {
      huntStopped = await call('huntStop');
    } catch (e) {
      hFail(e);
    }
    huntState = { status: 'stopped' };
  }
  if (section === 'hunt' && !huntMarking) huntDraw();
}

async function huntCalibrate(btn) {
  huntBusy(btn, 'Esperando…');
  toast('Agora, no client, use o "Copy to clipboard" do Hunt Analyser. O app espera 90 s.');
  var id = huntClient;
  try {
    var r = await call('huntCalibrate', id);
    toast('Calibrado: ' + Number((r && r.fields) || 0) + ' linhas do Hunt Analyser conferem.', 'ok');
  } catch (e) {
    hFail(e);
  }
  if (section === 'hunt' && !huntMarking) await huntScreen();
}

// Marking: a snapshot of the client, a rectangle dragged around the analyser.
async function huntMark(btn) {
  huntBusy(btn, 'Capturando o client…');
  var id = huntClient;
  var snap;
  try {
    snap = await call('huntSnapshot', id);
  } catch (e) {
    hFail(e);
    if (section === 'hunt') huntDraw();
    return;
  }
  if (section !== 'hunt') { call('huntCancelCrop').catch(function () {}); return; }
  huntMarking = true;
  ++huntDrawn;
  huntSetSwitcher(false);

  // Leaving, the keyboard goes back to the button that started the marking.
  var leave = function () { return huntScreen().then(function () { focusKey('huntMark'); }); };
  var save = hEl('button', { type: 'button', class: 'btn brass', id: 'huntSave', text: 'Salvar a marcação', disabled: true });
  var cancel = hEl('button', { type: 'button', class: 'btn', id: 'huntCancel', text: 'Cancelar', onclick: function () { leave().catch(hFail); } });
  var img = hEl('img', { alt: '', draggable: 'false' });
  var mark = hEl('div', { class: 'sel', hidden: true });
  var told = hEl('span', { class: 'sr', role: 'status', id: 'huntMarked' });
  // The capture takes the keyboard too: arrows move the marking, Shift makes
  // the steps ten times longer, Ctrl with the arrows changes its size.
  var stage = hEl('div', { class: 'stage', id: 'huntStage', tabindex: '0', role: 'application', 'aria-roledescription': 'captura do client',
    'aria-label': 'Captura do client', 'aria-describedby': 'huntKeys' }, [img, mark]);
  if (typeof snap.image === 'string' && snap.image.indexOf('data:image/') === 0) img.src = snap.image;
  screen.textContent = '';
  var box = hEl('div', { class: 'marking' }, [
    hEl('div', { class: 'mbar' }, [
      hEl('div', { class: 'say' }, [hEl('b', { text: 'Marque o Hunt Analyser.' }),
        hEl('span', { class: 'muted', text: 'Arraste um retângulo em volta dele inteiro, da linha Session até Healing/h.' }),
        hEl('span', { class: 'sr', id: 'huntKeys', text: 'No teclado: as setas movem a marcação, Ctrl com as setas muda o tamanho dela, Shift faz passos maiores. Esc cancela.' })]),
      cancel, save]),
    stage, told]);
  screen.appendChild(box);
  holdFocus(box, function () { leave().catch(hFail); });
  stage.focus();

  var rect = null, from = null;
  // Whole displayed pixels, no wider than the section and no taller than the
  // window less the room for the instruction: the crop is scaled back from them.
  var fit = function () {
    var nw = img.naturalWidth, nh = img.naturalHeight;
    if (!nw || !nh) return;
    var cs = getComputedStyle(screen);
    var aw = screen.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    var ah = window.innerHeight - 180;
    var scale = Math.min(1, aw / nw, ah / nh);
    img.style.width = Math.max(1, Math.floor(nw * scale)) + 'px';
    img.style.height = Math.max(1, Math.floor(nh * scale)) + 'px';
    rect = null;
    from = null;
    mark.hidden = true;
    save.disabled = true;
  };
  img.addEventListener('load', fit);
  window.addEventListener('resize', function onResize() {
    if (!document.contains(img)) { window.removeEventListener('resize', onResize); return; }
    fit();
  });
  if (img.complete) fit();
  var clamp = function (ev) {
    var b = img.getBoundingClientRect();
    return { x: Math.max(0, Math.min(b.width, ev.clientX - b.left)), y: Math.max(0, Math.min(b.height, ev.clientY - b.top)) };
  };
  var drawSel = function (a, b) {
    rect = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
    mark.hidden = false;
    mark.style.left = rect.x + 'px';
    mark.style.top = rect.y + 'px';
    mark.style.width = rect.w + 'px';
    mark.style.height = rect.h + 'px';
  };
  var bigEnough = function () { return !!rect && rect.w >= HUNT_MIN_DRAG && rect.h >= HUNT_MIN_DRAG; };
  stage.addEventListener('keydown', function (ev) {
    var dx = { ArrowLeft: -1, ArrowRight: 1 }[ev.key] || 0;
    var dy = { ArrowUp: -1, ArrowDown: 1 }[ev.key] || 0;
    if ((!dx && !dy) || ev.altKey || ev.metaKey) return;
    ev.preventDefault();
    var b = img.getBoundingClientRect();
    if (!b.width || !b.height) return;
    // The first key puts a marking in the middle, a quarter of the capture.
    if (!rect) rect = { x: Math.round(b.width * 3 / 8), y: Math.round(b.height * 3 / 8), w: Math.round(b.width / 4), h: Math.round(b.height / 4) };
    var step = HUNT_KEY_STEP * (ev.shiftKey ? 10 : 1);
    var r = { x: rect.x, y: rect.y, w: rect.w, h: rect.h };
    if (ev.ctrlKey) {
      r.w = Math.max(HUNT_MIN_DRAG, Math.min(b.width - r.x, r.w + dx * step));
      r.h = Math.max(HUNT_MIN_DRAG, Math.min(b.height - r.y, r.h + dy * step));
    } else {
      r.x = Math.max(0, Math.min(b.width - r.w, r.x + dx * step));
      r.y = Math.max(0, Math.min(b.height - r.h, r.y + dy * step));
    }
    drawSel({ x: r.x, y: r.y }, { x: r.x + r.w, y: r.y + r.h });
    save.disabled = !bigEnough();
    var k = Number(snap.width) / b.width;
    told.textContent = 'Marcação em ' + Math.round(rect.x * k) + ', ' + Math.round(rect.y * k) + ': ' +
      Math.round(rect.w * k) + ' por ' + Math.round(rect.h * k) + ' pixels.';
  });
  stage.addEventListener('pointerdown', function (ev) {
    if (ev.button !== 0) return;
    ev.preventDefault();
    stage.setPointerCapture(ev.pointerId);
    from = clamp(ev);
    save.disabled = true;
    drawSel(from, from);
  });
  stage.addEventListener('pointermove', function (ev) { if (from) drawSel(from, clamp(ev)); });
  var letGo = function (ev) {
    if (!from) return;
    drawSel(from, clamp(ev));
    from = null;
    save.disabled = !bigEnough();
  };
  stage.addEventListener('pointerup', letGo);
  stage.addEventListener('pointercancel', letGo);

  save.addEventListener('click', async function () {
    var shown = img.getBoundingClientRect().width;
    if (!rect || !shown) return;
    var k = Number(snap.width) / shown;
    var crop = { x: Math.round(rect.x * k), y: Math.round(rect.y * k), w: Math.round(rect.w * k), h: Math.round(rect.h * k) };
    // Rounded one by one, a selection reaching the capture's edge can end a
    // pixel past it; it stops at the edge.
    crop.w = Math.min(crop.w, Number(snap.width) - crop.x);
    crop.h = Math.min(crop.h, Number(snap.height) - crop.y);
    hold(save);
    var r;
    try {
      r = await call('huntSetCrop', id, crop);
    } catch (e) {
      hFail(e); // the window stays wide: mark again or cancel
      release(save);
      return;
    }
    huntMarking = false; // huntSetCrop narrowed the window already
    huntSetSwitcher(true);
    if (r && r.readable) toast('Hunt Analyser lido: ' + Number(r.fields || 0) + ' de 11 números.', 'ok');
    else toast('Marcado. Ainda não consigo ler os números: faça a calibração.');
    if (section === 'hunt') await leave();
  });
}

// The capture diagnosis: every capture method tried on the client.
async function huntDiagnose() {
  var box = document.getElementById('huntDiag');
  if (!box) return;
  box.textContent = '';
  box.appendChild(hEl('p', { class: 'wait' }, [hEl('span', { class: 'spin' }), 'Testando as capturas…']));
  var d;
  try {
    d = await call('huntDiagnose', huntClient);
  } catch (e) {
    box.textContent = '';
    hFail(e);
    return;
  }
  box = document.getElementById('huntDiag');
  if (!box || !d) return;
  box.textContent = '';
  var client = d.client || {};
  var affinity = Number(d.affinity) || 0;
  var kids = [
    hEl('p', { text: 'Client ' + Number(client.width || 0) + '×' + Number(client.height || 0) + ', escala ' + Math.round(Number(d.scale || 0) * 100) + '%.' }),
    affinity !== 0
      ? hEl('p', { class: 'warnbox', text: 'O client pede ao Windows para esconder a tela dele de capturas (afinidade ' + affinity + '). Nenhum método vai ver o jogo.' })
      : hEl('p', { class: 'muted', text: 'O client não pede para esconder a tela.' }),
    hEl('div', { class: 'probes' }, (Array.isArray(d.probes) ? d.probes : []).map(function (p) {
      var ok = !p.error && !p.blank;
      var verdict = p.error ? 'erro: ' + p.error : p.blank ? 'veio preta' : 'funciona';
      var img = null;
      if (typeof p.image === 'string' && p.image.indexOf('data:image/jpeg;base64,') === 0) {
        img = hEl('img', { alt: 'Prévia: ' + (HUNT_METHODS[p.method] || String(p.method)) });
        img.src = p.image;
      }
      return hEl('div', { class: 'probe slot', 'data-method': p.method }, [
        hEl('div', { class: 'top' }, [hEl('span', { class: 'sdot' + (ok ? ' good' : '') }),
          hEl('b', { text: HUNT_METHODS[p.method] || String(p.method) }), hEl('span', { class: 'verdict', text: verdict }),
          hEl('span', { class: 'ms', text: Number(p.ms || 0) + ' ms' })]),
        img]);
    }))
  ];
  box.appendChild(win('Diagnóstico de captura', kids, null, 'diagnosis'));
  box.scrollIntoView({ block: 'nearest' });
}

window.huntScreen = huntScreen;
