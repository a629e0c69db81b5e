'use strict';
// The live-hunt section: pick a client, mark where its Hunt Analyser sits
// (hunt_mark.js), calibrate the font, choose the HUD corner, start and stop
// watching, follow what the HUD shows, and split a party's loot
// (hunt_party.js). It runs in its own script element
// so that a fault here cannot keep the login half from starting; it builds
// with the helpers of helpers.js, joined into the login half's element before
// it. Everything native code sends (client names, state texts, event texts,
// errors) reaches the document as text nodes or through esc, never as markup.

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

// The state last pushed by the native side. Kept as a plain global: the page
// tests read it back as window.huntState.
var huntState = null;
var hunt = {
  client: '',     // the id of the client picked
  clients: [],    // the clients offered, as the native side last listed them
  stopped: null,  // what the last stop answered, until the next start
  marking: false, // the Hunt Analyser is being marked
  drawn: 0,       // bumped by every full drawing, so a slow answer cannot draw over a newer one
  notice: '',     // said once by native code about the hunt side itself; kept until a hunt starts
  said: '',       // the status last told to screen readers
  split: null,    // the loot split last read from a party copy, or of the party hunt last stopped
  splitting: false // waiting for a party copy
};

function huntWatching() { return !!(huntState && huntState.status !== 'stopped'); }

function huntName(c) { return HUNT_NAMES[c.id] || String(c.name || c.id || ''); }

function huntPicked() {
  for (var i = 0; i < hunt.clients.length; i++) if (hunt.clients[i].id === hunt.client) return hunt.clients[i];
  return null;
}

// The client picked in this page session when it is still offered; else the
// running client watched last, any running one, the one watched last, the first.
function huntChoose(list) {
  var pick = function (f) { for (var i = 0; i < list.length; i++) if (f(list[i])) return list[i]; return null; };
  var c = pick(function (x) { return x.id === hunt.client; }) ||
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
  if (!hunt.marking) return;
  hunt.marking = false;
  huntSetSwitcher(true);
  call('huntCancelCrop').catch(function () {});
}

// Draws the whole section.
async function huntScreen() {
  var mine = ++hunt.drawn;
  stopTick();
  huntLeaveMarking();
  var list = [];
  try {
    list = await call('huntClients');
    if (!Array.isArray(list)) list = [];
  } catch (e) {
    toastError(e);
  }
  if (mine !== hunt.drawn || section !== 'hunt' || hunt.marking) return;
  hunt.clients = list;
  hunt.client = huntChoose(list);
  huntDraw();
}

// Redrawn whole, with the keyboard kept on the control of the same key.
function huntDraw() { keepFocus(huntDrawAll); }

function huntDrawAll() {
  var c = huntPicked();
  var watching = huntWatching();
  var marked = !!(c && c.marked);
  var copied = !!(hunt.stopped && hunt.stopped.copied);
  var mainPrimary = watching || (marked && !copied);

  var sel = h('select', { class: 'field', id: 'huntClient', 'aria-label': 'Client do jogo', disabled: watching || !hunt.clients.length },
    hunt.clients.map(function (x) {
      return h('option', { value: x.id, selected: x.id === hunt.client, text: huntName(x) + (x.running ? ' · aberto' : '') });
    }));
  sel.addEventListener('change', function () {
    hunt.client = sel.value;
    huntDraw();
  });
  var presence = c ? h('span', { class: 'presence ' + (c.running ? 'on' : 'off'), id: 'huntPresence' },
    [h('span', { class: 'dot' + (c.running ? ' on' : '') }), c.running ? 'aberto' : 'fechado']) : null;
  var reload = h('button', { type: 'button', class: 'sq', id: 'huntReload', title: 'Procurar os clients abertos', 'aria-label': 'Procurar os clients abertos',
    onclick: function () { huntScreen().catch(toastError); } }, ico('reload'));

  var markBtn = h('button', { type: 'button', id: 'huntMark', class: 'btn' + (!watching && !marked && c ? ' brass' : ''),
    text: marked ? 'Remarcar' : 'Marcar', disabled: watching || !c });
  markBtn.addEventListener('click', function () { huntMark(markBtn); });
  var calBtn = h('button', { type: 'button', id: 'huntCal', class: 'btn', text: 'Calibrar', disabled: !c });
  calBtn.addEventListener('click', function () { huntCalibrate(calBtn); });
  var corner = h('select', { class: 'field', id: 'huntCorner', 'aria-label': 'Posição do HUD', disabled: !c },
    HUNT_CORNERS.map(function (k) {
      return h('option', { value: k[0], text: k[1], selected: k[0] === ((c && c.corner) || 'top-left') });
    }));
  corner.addEventListener('change', async function () {
    var want = corner.value;
    var id = hunt.client;
    try {
      await call('huntCorner', id, want);
      hunt.clients.forEach(function (x) { if (x.id === id) x.corner = want; });
    } catch (e) { toastError(e); }
  });

  var step = function (n, done, title, extra, text, act) {
    var medal = h('span', { class: 'medal' + (done ? ' done' : ''), role: done ? 'img' : null, 'aria-label': done ? 'feito' : null }, done ? ico('check') : String(n));
    return h('li', null, [medal, h('div', null, [h('b', null, [title, extra]), h('span', { class: 'muted', text: text }),
      h('div', { class: 'act' }, act)])]);
  };
  var setup = win('Preparar a leitura', [
    h('div', { class: 'hsel' }, [sel, presence, reload]),
    h('ol', { class: 'steps' }, [
      step(1, marked, 'Marcar o Hunt Analyser', null,
        marked ? 'Marcado. Se mudar o Hunt Analyser de lugar, marque de novo.' : 'Deixe o client aberto com o Hunt Analyser à vista.', markBtn),
      step(2, !!(c && c.calibrated), 'Calibrar a fonte', h('span', { class: 'opt', text: 'opcional' }),
        'Só se a leitura falhar: o app aprende os números do seu client pelo "Copy to clipboard".', calBtn),
      step(3, false, 'Posição do HUD', null, 'O HUD sai sozinho de cima do Hunt Analyser.', corner)
    ])
  ], h('span', { class: 'tag', text: 'Beta' }), 'setup');
  setup.id = 'huntSetup';

  var main = h('button', { type: 'button', id: 'huntMain', class: 'btn wide main' + (mainPrimary ? ' brass' : ''),
    text: watching ? 'Parar e registrar a hunt' : 'Começar a acompanhar', disabled: !c && !watching });
  main.addEventListener('click', function () { huntToggle(main); });
  var note = c && HUNT_NOTES[c.id] ? h('p', { class: 'note', id: 'huntNote', text: HUNT_NOTES[c.id] }) : null;
  var links = h('div', { class: 'links' }, [
    h('button', { type: 'button', class: 'link', id: 'huntDiagnose', text: 'Diagnóstico de captura', disabled: !c, onclick: function () { huntDiagnose(); } }),
    h('button', { type: 'button', class: 'link', id: 'huntJournals', text: 'Abrir o diário das hunts', onclick: function () { call('huntJournals').catch(toastError); } })
  ]);
  var done = h('div', { id: 'huntDone' });
  var live = h('div', { id: 'huntLive' });
  var split = h('div', { id: 'huntSplitBox' });
  var diag = h('div', { id: 'huntDiag', class: 'diag' });

  var said = hunt.notice ? h('p', { class: 'jwarn warnbox', id: 'huntNotice', text: hunt.notice }) : null;
  var body;
  if (watching) {
    body = [said, done, main, live, split, h('details', { class: 'fold' }, [h('summary', { id: 'huntFold', text: 'Ajustes da leitura' }), setup, note]), links, diag];
  } else {
    body = [said, done, setup, main, note, live, split, links, diag];
  }
  show(h('div', { class: 'hunt' }, body));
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
  huntSplitDraw();
}

// Screen readers hear the status when it changes, not the figures every second.
function huntSay() {
  var s = huntState;
  var status = s ? String(s.status || '') : '';
  var text = status ? 'Hunt: ' + (HUNT_STATUS[status] || status) + '.' : '';
  if (text === hunt.said) return;
  hunt.said = text;
  if (text) say(text);
}

function huntLiveAll(box) {
  box.textContent = '';
  var s = huntState;
  if (!s || s.status === 'stopped') return;
  var panel = s.panel && typeof s.panel === 'object' ? s.panel : null;
  var status = String(s.status || '');
  var dot = status === 'reading' ? ' good' : status === 'starting' ? ' warn' : '';
  var bar = [h('span', { class: 'sdot' + dot }), h('span', { class: 'title', text: HUNT_STATUS[status] || status })];
  var clock = panel && panel.clock ? h('span', { class: 'clock', text: 'sessão ' + panel.clock }) : null;
  var hint = HUNT_HINTS[status];
  var rows = panel && Array.isArray(panel.rows) ? panel.rows : [];
  var kids = [];
  if (hint) kids.push(h('p', { class: 'hint', text: hint }));
  if (s.error) kids.push(h('p', { class: 'jwarn warnbox', text: 'O diário da hunt não gravou a última leitura: ' + s.error }));
  if (rows.length) {
    kids.push(h('ul', { class: 'figs slot' }, rows.map(function (r) {
      var tone = r.tone === 1 ? ' good' : r.tone === 2 ? ' bad' : '';
      return h('li', null, [h('span', { class: 'lab', text: r.label }), h('span', { class: 'rec', text: r.recent || '' }),
        h('span', { class: 'val' + tone, text: r.value })]);
    })));
  }
  if (panel && panel.tip) {
    var tt = panel.tip_tone === 1 ? ' good' : panel.tip_tone === 2 ? ' bad' : '';
    kids.push(h('p', { class: 'tip' + tt, text: panel.tip }));
  }
  var w = win(bar, kids.length ? kids : [], clock, 'live');
  if (!kids.length) w.removeChild(w.lastChild);
  box.appendChild(w);

  var events = s.hunt && Array.isArray(s.hunt.events) ? s.hunt.events.slice().reverse() : [];
  if (events.length) {
    box.appendChild(win('Diário da hunt', h('ul', { class: 'log slot', id: 'huntLog', tabindex: '0', 'aria-label': 'Diário da hunt' }, events.map(function (ev) {
      var tone = HUNT_EVENT_TONES[ev.kind] || '';
      return h('li', { 'data-kind': ev.kind }, [h('span', { class: 'ev' + (tone ? ' ' + tone : '') }),
        h('time', { text: huntTime(ev.at) }), h('span', { class: 'txt', text: ev.text })]);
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
  if (!hunt.stopped) return;
  if (!hunt.stopped.copied) {
    box.appendChild(h('p', { class: 'note nothing', text: 'Nenhuma leitura nesta hunt: nada para registrar.' }));
    return;
  }
  var reg = h('button', { type: 'button', class: 'btn brass', id: 'huntRegister', text: 'Registrar no Vantor',
    onclick: function () { call('huntRegister').catch(toastError); } });
  box.appendChild(win([ico('check'), 'Hunt copiada'], [
    h('p', { text: 'Ela foi para a área de transferência no formato do Hunt Analyser. Clique em Registrar e, no site, cole no registro de hunt (Ctrl+V).' }),
    reg
  ], null, 'done'));
}

window.__hunt = function (state) {
  if (state && typeof state === 'object' && state.notice) {
    hunt.notice = String(state.notice);
    // A word about the hunt side alone, sent as the section asks for its
    // clients: the drawing that follows their answer shows it.
    if (!state.client) return;
  }
  var was = huntWatching();
  huntState = state && typeof state === 'object' ? state : null;
  if (section !== 'hunt' || hunt.marking) return;
  if (was === huntWatching()) huntLive();
  else huntDraw();
};

// Start and stop.
async function huntToggle(btn) {
  hold(btn);
  if (!huntWatching()) {
    hunt.stopped = null;
    hunt.notice = '';
    try {
      await call('huntStart', hunt.client);
    } catch (e) {
      toastError(e);
      release(btn);
      return;
    }
    // A push may have come before the answer; it tells more than "starting".
    if (!huntWatching()) huntState = { status: 'starting' };
  } else {
    // A party hunt's last split stays in its window after the stop.
    if (huntState && huntState.party && typeof huntState.party === 'object') hunt.split = huntState.party;
    try {
      hunt.stopped = await call('huntStop');
    } catch (e) {
      toastError(e);
    }
    huntState = { status: 'stopped' };
  }
  if (section === 'hunt' && !hunt.marking) huntDraw();
}

async function huntCalibrate(btn) {
  busy(btn, 'Esperando…');
  toast('Agora, no client, use o "Copy to clipboard" do Hunt Analyser. O app espera 90 s.');
  var id = hunt.client;
  try {
    var r = await call('huntCalibrate', id);
    toast('Calibrado: ' + Number((r && r.fields) || 0) + ' linhas do Hunt Analyser conferem.', 'ok');
  } catch (e) {
    toastError(e);
  }
  if (section === 'hunt' && !hunt.marking) await huntScreen();
}

