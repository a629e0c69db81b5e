// "Histórico", the live hunt section's second view: every hunt the app
// followed, read back from its journal by the native side (huntHistory),
// with this week's and this month's totals above the list; one hunt opened
// with its figures, its chart (hunt_chart.js) and its events, its summary to
// copy, and its deletion into the app's bin with a way back. Names and texts
// from journals are data: they reach the document as text nodes only.

var HIST_EMPTY = 'Nenhuma hunt registrada ainda. Elas aparecem aqui quando você acompanha uma hunt.';
var HIST_DAMAGED = 'Parte deste diário não pôde ser lida.';
var HIST_DELETE = 'Apagar esta hunt do histórico? O arquivo vai para a lixeira do app.';
// Rows drawn at a time: a folder of thousands of journals is listed whole by
// the native side, and drawn a page at a time.
var HIST_PAGE = 100;

var huntHist = {
  list: null,       // what huntHistory last answered ({hunts, totals}), or null while it is asked
  open: null,       // the hunt opened from the list, as huntHistoryOpen answered it
  point: undefined, // the chart's focus point, kept through redraws
  shown: HIST_PAGE, // rows of the list drawn
  asked: 0          // bumped by every question, so a slow answer cannot draw over a newer one
};

// The switch between the live view and the history, at the top of both.
function huntViews() {
  var pick = function (view) {
    if (hunt.view === view) return;
    hunt.view = view;
    huntHist.open = null;
    if (view === 'history') huntHistoryLoad();
    else huntDraw();
  };
  return h('div', { class: 'hviews', role: 'group', 'aria-label': 'Vista da hunt' }, [
    h('button', { type: 'button', id: 'huntViewLive', 'aria-pressed': String(hunt.view !== 'history'), text: 'Ao vivo',
      onclick: function () { pick('live'); } }),
    h('button', { type: 'button', id: 'huntViewHistory', 'aria-pressed': String(hunt.view === 'history'), text: 'Histórico',
      onclick: function () { pick('history'); } })
  ]);
}

// Asks the native side for the list again and draws it.
async function huntHistoryLoad() {
  var mine = ++huntHist.asked;
  huntHist.list = null;
  huntHist.shown = HIST_PAGE;
  huntDraw();
  var list;
  try {
    list = await call('huntHistory');
    if (!list || typeof list !== 'object' || !Array.isArray(list.hunts)) list = { hunts: [], totals: null };
  } catch (e) {
    list = { hunts: [], totals: null, error: (e && e.message) || FALLBACK };
  }
  if (mine !== huntHist.asked || section !== 'hunt' || hunt.view !== 'history' || hunt.marking) return;
  huntHist.list = list;
  huntDraw();
}

function huntHistoryDraw() {
  var body;
  if (!huntHist.list) body = h('p', { class: 'wait', id: 'histWait' }, [h('span', { class: 'spin' }), 'Lendo o diário das hunts…']);
  else if (huntHist.open) body = huntHistoryHunt(huntHist.open);
  else body = huntHistoryList(huntHist.list);
  show(h('div', { class: 'hunt history' }, [huntViews(), body]));
}

// "09/12/2026 14:00", in the window's local time.
function huntWhen(at) {
  var d = new Date(at);
  if (isNaN(d.getTime())) return '';
  return d.toLocaleDateString('pt-BR', { day: '2-digit', month: '2-digit', year: 'numeric' }) + ' ' + huntTime(at);
}

function huntRate(r) {
  if (!r || typeof r !== 'object') return '—';
  return (r.approximate ? '~' : '') + huntCoins(r.per_hour);
}

// A table's entry for a key a journal gave, never one of every object's own
// ("constructor" from a journal names no client).
function huntOwn(table, key) { return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : ''; }

function huntTone(v) { return Number(v) < 0 ? ' bad' : ''; }

function huntWho(s) {
  var who = huntOwn(HUNT_NAMES, s.client) || String(s.client || '');
  return s.character ? who + ' · ' + String(s.character) : who;
}

function huntHistoryList(list) {
  var hunts = list.hunts;
  var kids = [];
  if (list.error) kids.push(h('p', { class: 'jwarn warnbox', id: 'histError', text: list.error }));
  if (list.totals && typeof list.totals === 'object') kids.push(huntHistoryTotals(list.totals));
  var rows;
  if (!hunts.length) {
    rows = list.error ? [] : [h('p', { class: 'muted', id: 'histEmpty', text: HIST_EMPTY })];
  } else {
    rows = [h('ul', { class: 'hlist', id: 'histList' }, hunts.slice(0, huntHist.shown).map(function (s) {
      var figs = [h('span', { class: 'fig' }, [h('span', { class: 'lab', text: 'Duração' }), ' ', huntClock(s.seconds)])];
      if (!s.party) figs.push(h('span', { class: 'fig' }, [h('span', { class: 'lab', text: 'XP/h' }), ' ', huntRate(s.xp_per_hour)]));
      figs.push(h('span', { class: 'fig' }, [h('span', { class: 'lab', text: 'Lucro/h' }), ' ',
        h('span', { class: s.profit_per_hour ? huntTone(s.profit_per_hour.per_hour) : '', text: huntRate(s.profit_per_hour) })]));
      figs.push(h('span', { class: 'fig' }, [h('span', { class: 'lab', text: 'Saldo' }), ' ',
        h('span', { class: huntTone(s.balance), text: huntCoins(s.balance) })]));
      return h('li', null, h('button', { type: 'button', class: 'hrow', 'data-key': 'hist:' + s.id, 'data-id': s.id,
        onclick: function (ev) { huntHistoryOpen(s.id, ev.currentTarget); } }, [
        h('span', { class: 'top' }, [h('span', { class: 'when', text: huntWhen(s.started) }), h('span', { class: 'who', text: huntWho(s) }),
          s.party ? h('span', { class: 'tag', text: 'party' }) : null]),
        h('span', { class: 'nums' }, figs),
        s.damaged ? h('span', { class: 'dmg', text: HIST_DAMAGED }) : null
      ]));
    }))];
    if (hunts.length > huntHist.shown) {
      var more = Math.min(HIST_PAGE, hunts.length - huntHist.shown);
      rows.push(h('button', { type: 'button', class: 'link more', id: 'histMore',
        text: 'Mostrar mais ' + more + ' (' + huntHist.shown + ' de ' + hunts.length + ' mostradas)', onclick: function () {
          var first = hunts[huntHist.shown];
          huntHist.shown += HIST_PAGE;
          huntDraw();
          // The keyboard goes on at the first row drawn now.
          focusKey('hist:' + first.id);
        } }));
    }
  }
  var exp = h('button', { type: 'button', class: 'btn', id: 'histExport', text: 'Exportar CSV', disabled: !hunts.length });
  exp.addEventListener('click', function () { huntHistoryExport(exp); });
  kids.push(foot(win('Hunts registradas', rows, null, 'hunts'), exp));
  return kids;
}

function huntHistoryTotals(t) {
  var period = function (p) { return p && typeof p === 'object' ? p : { seconds: 0, balance: 0, profit_per_hour: null }; };
  var week = period(t.week), month = period(t.month);
  var row = function (label, f) {
    // A narrow window shows each period's cell with its name.
    return h('tr', null, [h('th', { scope: 'row', text: label }), h('td', { class: 'num', 'data-label': 'Esta semana' }, f(week)),
      h('td', { class: 'num', 'data-label': 'Este mês' }, f(month))]);
  };
  var money = function (v) { return h('span', { class: huntTone(v), text: huntCoins(v) }); };
  return win('Resumo', h('table', { class: 'totals', id: 'histTotals' }, [
    h('caption', { class: 'sr', text: 'Horas, saldo e lucro por hora desta semana e deste mês' }),
    h('thead', null, h('tr', null, [h('td'), h('th', { scope: 'col', class: 'num', text: 'Esta semana' }),
      h('th', { scope: 'col', class: 'num', text: 'Este mês' })])),
    h('tbody', null, [
      row('Horas caçadas', function (p) { return huntClock(p.seconds); }),
      row('Saldo', function (p) { return money(p.balance); }),
      row('Lucro/h médio', function (p) { return p.profit_per_hour === null || p.profit_per_hour === undefined ? '—' : money(p.profit_per_hour); })
    ])
  ]), null, 'totals');
}

async function huntHistoryOpen(id, btn) {
  // The row keeps its figures while it waits: it is only held.
  if (btn) hold(btn);
  var mine = ++huntHist.asked;
  var view;
  try {
    view = await call('huntHistoryOpen', id);
  } catch (e) {
    toastError(e);
    if (btn && document.contains(btn)) release(btn);
    return;
  }
  if (mine !== huntHist.asked || section !== 'hunt' || hunt.view !== 'history') return;
  huntHist.open = view && typeof view === 'object' && view.summary ? view : null;
  huntHist.point = undefined;
  huntDraw();
  focusKey('histBack');
}

function huntHistoryBack() {
  var id = huntHist.open ? huntHist.open.summary.id : '';
  huntHist.open = null;
  huntDraw();
  if (!focusKey('hist:' + id)) focusStart();
}

// Seconds from the hunt's start to a time of its journal.
function huntSince(s, at) {
  var t = new Date(at).getTime() - new Date(s.started).getTime();
  return isNaN(t) ? 0 : t / 1000;
}

function huntHistoryHunt(v) {
  var s = v.summary;
  var party = !!s.party;
  var events = Array.isArray(s.events) ? s.events : [];
  var points = Array.isArray(v.points) ? v.points : [];
  var figs = [['Duração', huntClock(s.seconds), '']];
  if (!party) figs.push(['XP/h', huntRate(s.xp_per_hour), '']);
  figs.push(['Lucro/h', huntRate(s.profit_per_hour), s.profit_per_hour ? huntTone(s.profit_per_hour.per_hour) : '']);
  figs.push(['Saldo', huntCoins(s.balance), huntTone(s.balance)]);
  var back = h('button', { type: 'button', class: 'link', id: 'histBack', text: '← Voltar ao histórico', onclick: huntHistoryBack });
  var kids = [
    h('p', { class: 'who' }, [huntWho(s), party ? h('span', { class: 'tag', text: 'party' }) : null]),
    s.damaged ? h('p', { class: 'jwarn warnbox', id: 'histDamaged', text: HIST_DAMAGED }) : null,
    h('ul', { class: 'figs slot', id: 'histFigures' }, figs.map(function (f) {
      return h('li', null, [h('span', { class: 'lab', text: f[0] }), h('span', { class: 'val' + f[2], text: f[1] })]);
    }))
  ];
  var acts = [];
  if (v.copy_text) {
    acts.push(h('button', { type: 'button', class: 'btn', id: 'histCopy', text: 'Copiar resumo', onclick: function () {
      call('copy', String(v.copy_text)).then(function () { toast('Resumo copiado: é só colar onde quiser.', 'ok'); }, toastError);
    } }));
  }
  acts.push(h('button', { type: 'button', class: 'btn', id: 'histDelete', text: 'Apagar', onclick: function () { huntHistoryDelete(s.id); } }));
  kids.push(h('div', { class: 'acts' }, acts));
  var out = [h('div', { class: 'back' }, back), win('Hunt de ' + huntWhen(s.started), kids, null, 'one')];

  var chart;
  if (points.length) {
    chart = huntChart({
      id: 'histChart',
      label: party ? 'Saldo e parte de cada um ao longo da hunt' : 'Saldo e XP ao longo da hunt',
      seconds: s.seconds,
      points: points.map(function (p) { return [p[0], p[1], party ? p[3] : p[2]]; }),
      names: party ? ['Saldo', 'Parte de cada um'] : ['Saldo', 'XP'],
      shared: party,
      events: events.map(function (ev) { return { seconds: huntSince(s, ev.at), kind: ev.kind, text: ev.text }; }),
      index: huntHist.point
    }, function (i) { huntHist.point = i; });
  } else {
    chart = h('p', { class: 'muted', text: 'Nenhuma leitura nesta hunt: nada para mostrar no gráfico.' });
  }
  out.push(win('Gráfico', chart, null, 'charted'));
  if (events.length) {
    out.push(win('Eventos', h('ul', { class: 'log slot', id: 'histEvents', tabindex: '0', 'aria-label': 'Eventos da hunt' }, events.map(function (ev) {
      var tone = huntOwn(HUNT_EVENT_TONES, ev.kind);
      return h('li', { 'data-kind': ev.kind }, [h('span', { class: 'ev' + (tone ? ' ' + tone : '') }),
        h('time', { text: huntClock(huntSince(s, ev.at)) }), h('span', { class: 'txt', text: String(ev.text || '') })]);
    })), null, 'events'));
  }
  return out;
}

function huntHistoryDelete(id) {
  notice('Apagar a hunt', HIST_DELETE, [
    ['Cancelar', '', closeNotice],
    ['Apagar', 'brass', async function () {
      closeNotice();
      try {
        await call('huntHistoryDelete', id);
      } catch (e) {
        toastError(e);
        return;
      }
      huntHist.open = null;
      await huntHistoryLoad();
      toast('Hunt apagada do histórico.', 'ok', { label: 'Desfazer', run: function () { huntHistoryUndo(id); } });
      // The hunt's screen is gone: the keyboard goes to the way back.
      var undo = $('#toastAct');
      if (undo) undo.focus();
    }]
  ]);
}

async function huntHistoryUndo(id) {
  try {
    await call('huntHistoryUndo', id);
  } catch (e) {
    toastError(e);
    return;
  }
  await huntHistoryLoad();
  toast('A hunt voltou para o histórico.', 'ok');
  if (!focusKey('hist:' + id)) focusStart();
}

async function huntHistoryExport(btn) {
  busy(btn, 'Exportando…');
  try {
    var r = await call('huntHistoryExport');
    var file = String((r && r.file) || '');
    if (r && r.open_error) toast('O histórico foi salvo em ' + file + ', na pasta do diário das hunts, mas ela não abriu: ' + r.open_error, 'error');
    else toast('Histórico salvo em ' + file + ', na pasta do diário das hunts.', 'ok');
  } catch (e) {
    toastError(e);
  }
  if (document.contains(btn)) restore(btn);
}
