// The Login half's account list: the switch to the access screen, the
// search and the filters, and the quick login from the search field (typing
// part of a name, the arrows, Enter).

var VOCATIONS = ['Knight', 'Paladin', 'Sorcerer', 'Druid', 'Monk'];
// The list's own state, account.js's included: the search text, the chosen
// filters, the character Enter logs in from the search field ({account,
// name}), a login under way, the timer of the codes' seconds and the client
// whose fields are being calibrated.
var accountsUi = {
  filter: '',
  filters: { server: '', vocation: '', min: '', max: '' },
  quick: null,
  loggingIn: false,
  tick: null,
  calibrating: ''
};

// --- account list -------------------------------------------------------

function switchBar(count) {
  var seg = h('div', { class: 'seg', role: 'group', 'aria-label': 'Contas ou acessos' }, [
    h('button', { type: 'button', 'data-key': 'tabAccounts', 'aria-pressed': String(tab === 'accounts'), onclick: function () { selectTab('accounts'); } },
      ['Contas', count ? h('span', { class: 'n', text: String(count) }) : null]),
    h('button', { type: 'button', 'data-key': 'tabAccess', 'aria-pressed': String(tab === 'access'), text: 'Acessos', onclick: function () { selectTab('access'); } })]);
  var bar = h('div', { class: 'switch' }, seg);
  if (tab === 'accounts') {
    bar.appendChild(h('button', { type: 'button', class: 'sq', 'data-key': 'reload', title: 'Atualizar a lista', 'aria-label': 'Atualizar a lista', icon: 'reload', onclick: function () { manualRefresh(true); } }));
  }
  return bar;
}

function selectTab(t) {
  tab = t;
  if (t === 'access') { stopTick(); accessScreen(); } else { accountsScreen(true); startTick(); }
}

// The Login half's account list, whatever was shown: where the hot key and a
// quick login start.
async function toAccounts() {
  if (section !== 'login') {
    section = 'login';
    $('#tabLogin').setAttribute('aria-pressed', 'true');
    $('#tabHunt').setAttribute('aria-pressed', 'false');
    tab = 'accounts';
    await render();
  } else if (tab !== 'accounts' && view && view.unlocked && view.risk_accepted) {
    selectTab('accounts');
  }
}

function accounts() { return (view && view.accounts) || []; }

function levelSet(x) { var n = parseInt(x, 10); return n > 0 ? n : 0; }

// Chosen filters that no longer match what the vault holds are dropped.
function tidyFilters(all) {
  var servers = {}, vocs = {}, levels = false;
  all.forEach(function (a) {
    servers[a.server_key] = a.server_name;
    (a.characters || []).forEach(function (c) {
      if (c.base_vocation) vocs[c.base_vocation] = true;
      if (c.level > 0) levels = true;
    });
  });
  if (accountsUi.filters.server && !(accountsUi.filters.server in servers)) accountsUi.filters.server = '';
  if (accountsUi.filters.vocation && !vocs[accountsUi.filters.vocation]) accountsUi.filters.vocation = '';
  if (!levels) { accountsUi.filters.min = ''; accountsUi.filters.max = ''; }
  return { servers: servers, vocs: VOCATIONS.filter(function (v) { return vocs[v]; }), levels: levels };
}

function filtersSet() {
  return !!(accountsUi.filters.server || accountsUi.filters.vocation || levelSet(accountsUi.filters.min) || levelSet(accountsUi.filters.max));
}

function shownAccounts(all) {
  var q = accountsUi.filter.trim().toLowerCase();
  var min = levelSet(accountsUi.filters.min), max = levelSet(accountsUi.filters.max);
  var byChar = accountsUi.filters.vocation || min || max;
  var out = [];
  all.forEach(function (a) {
    if (accountsUi.filters.server && a.server_key !== accountsUi.filters.server) return;
    var chars = a.characters || [];
    if (q && String(a.label).toLowerCase().indexOf(q) < 0 &&
        !chars.some(function (c) { return String(c.name).toLowerCase().indexOf(q) >= 0; })) return;
    if (byChar) {
      chars = chars.filter(function (c) {
        var lv = c.level || 0;
        if (accountsUi.filters.vocation && c.base_vocation !== accountsUi.filters.vocation) return false;
        if (min && lv < min) return false;
        if (max && !(lv > 0 && lv <= max)) return false;
        return true;
      });
      if (!chars.length) return;
    }
    out.push({ account: a, characters: chars });
  });
  return out;
}

// Draws the account list. full=false keeps the search and filter controls
// (and so the focus and the cursor) and redraws only what they select;
// searched=true says the search text has just changed.
function accountsScreen(full, searched) {
  keepFocus(function () { drawAccounts(full, searched); });
}

function drawAccounts(full, searched) {
  var all = accounts();
  var top = screen.scrollTop;
  if (full || !$('#list')) {
    var kids = [switchBar(all.length)];
    if (!all.length) {
      kids.push(win([ico('chest'), 'Nenhuma conta'], h('div', { class: 'empty' }, [
        h('p', { text: 'Seu cofre ainda está vazio. Adicione contas no Authenticator do site e depois atualize aqui.' }),
        h('div', { class: 'row', style: 'justify-content:center' }, [
          h('button', { type: 'button', class: 'btn', text: 'Abrir o Authenticator', onclick: function () { call('openSite').catch(toastError); } }),
          h('button', { type: 'button', class: 'btn brass', text: 'Atualizar', onclick: function () { manualRefresh(true); } })])])));
      show(kids);
      return;
    }
    var opts = tidyFilters(all);
    var search = h('input', { class: 'field', type: 'search', id: 'search', placeholder: 'Buscar conta ou personagem', 'aria-label': 'Buscar conta ou personagem',
      'aria-describedby': 'searchKeys', autocomplete: 'off', value: accountsUi.filter });
    search.addEventListener('input', function () { accountsUi.filter = search.value; accountsScreen(false, true); });
    search.addEventListener('keydown', function (ev) {
      if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
      if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') { ev.preventDefault(); moveQuick(ev.key === 'ArrowDown' ? 1 : -1); }
      else if (ev.key === 'Enter') { ev.preventDefault(); quickLogin(); }
    });
    kids.push(h('label', { class: 'nl', for: 'search', text: 'Buscar conta ou personagem' }), h('div', { class: 'search' }, [ico('search'), search,
      h('span', { class: 'sr', id: 'searchKeys', text: 'Digite parte do nome de um personagem. As setas para cima e para baixo escolhem o personagem, Enter entra com ele, Esc limpa a busca.' })]));
    var row = h('div', { class: 'filters', id: 'filters' });
    if (Object.keys(opts.servers).length > 1) {
      var sel = h('select', { class: 'field', id: 'fServer', 'aria-label': 'Servidor' }, [h('option', { value: '', text: 'Servidor: todos' })]);
      Object.keys(opts.servers).forEach(function (k) { sel.appendChild(h('option', { value: k, text: opts.servers[k] })); });
      sel.value = accountsUi.filters.server;
      sel.addEventListener('change', function () { accountsUi.filters.server = sel.value; markSet(); accountsScreen(false); });
      row.appendChild(sel);
    }
    if (opts.vocs.length) {
      var vs = h('select', { class: 'field', id: 'fVocation', 'aria-label': 'Vocação' }, [h('option', { value: '', text: 'Vocação: todas' })]);
      opts.vocs.forEach(function (v) { vs.appendChild(h('option', { value: v, text: v })); });
      vs.value = accountsUi.filters.vocation;
      vs.addEventListener('change', function () { accountsUi.filters.vocation = vs.value; markSet(); accountsScreen(false); });
      row.appendChild(vs);
    }
    if (opts.levels) {
      var lv = h('div', { class: 'lv' });
      ['min', 'max'].forEach(function (which) {
        var f = h('input', { class: 'field', id: which === 'min' ? 'fMin' : 'fMax', inputmode: 'numeric', placeholder: which === 'min' ? 'Lv mín.' : 'Lv máx.',
          'aria-label': which === 'min' ? 'Level mínimo' : 'Level máximo', value: accountsUi.filters[which] });
        f.addEventListener('input', function () {
          var digits = f.value.replace(/\D/g, '').slice(0, 4);
          if (digits !== f.value) f.value = digits;
          accountsUi.filters[which] = digits;
          markSet();
          accountsScreen(false);
        });
        lv.appendChild(f);
      });
      row.appendChild(lv);
    }
    kids.push(row, h('div', { id: 'list' }));
    show(kids);
    markSet();
  }
  drawList(all, searched);
  screen.scrollTop = top;
}

function markSet() {
  [['#fServer', accountsUi.filters.server], ['#fVocation', accountsUi.filters.vocation], ['#fMin', levelSet(accountsUi.filters.min)], ['#fMax', levelSet(accountsUi.filters.max)]]
    .forEach(function (p) { var el = $(p[0]); if (el) el.classList.toggle('set', !!p[1]); });
}

function clearFilters() {
  accountsUi.filters = { server: '', vocation: '', min: '', max: '' };
  accountsScreen(true);
}

function drawList(all, searched) {
  var list = $('#list');
  list.textContent = '';
  var shown = shownAccounts(all);
  var set = filtersSet();
  var was = accountsUi.quick;
  if (searched || !quickShown(shown)) accountsUi.quick = quickStart(shown);
  var clear = function (key) { return h('button', { type: 'button', class: 'link', 'data-key': key, text: 'Limpar filtros', onclick: clearFilters }); };
  if (!shown.length) {
    list.appendChild(win('Nenhuma conta', h('div', { class: 'empty' }, [
      h('p', { text: set ? 'Nenhuma conta com esses filtros.' : 'Nada com esse nome.' }), set ? clear('clearNone') : null])));
  } else {
    if (set) list.appendChild(h('div', { class: 'count' }, [h('span', { text: shown.length + ' de ' + all.length + ' contas' }), clear('clearCount')]));
    shown.forEach(function (s) { list.appendChild(accountWin(s.account, s.characters)); });
  }
  markQuick(!sameQuick(was, accountsUi.quick));
}

// --- quick login: typing part of a name, arrows, Enter ---------------------

function sameQuick(a, b) { return a === b || !!(a && b && a.account === b.account && a.name === b.name); }

function quickRows() { return Array.prototype.slice.call(document.querySelectorAll('#list li[data-name]')); }

// The first character whose own name holds the search text, among those
// that can log in.
function quickStart(shown) {
  var q = accountsUi.filter.trim().toLowerCase();
  if (!q) return null;
  for (var i = 0; i < shown.length; i++) {
    var a = shown[i].account;
    if (!a.can_login) continue;
    for (var j = 0; j < shown[i].characters.length; j++) {
      var c = shown[i].characters[j];
      if (String(c.name).toLowerCase().indexOf(q) >= 0) return { account: a.id, name: c.name };
    }
  }
  return null;
}

function quickShown(shown) {
  return !!accountsUi.quick && shown.some(function (s) {
    return s.account.id === accountsUi.quick.account && s.account.can_login && s.characters.some(function (c) { return c.name === accountsUi.quick.name; });
  });
}

// Draws the highlight; a new one is told to screen readers.
function markQuick(changed) {
  var row = null;
  quickRows().forEach(function (li) {
    var on = !!accountsUi.quick && li.dataset.account === accountsUi.quick.account && li.dataset.name === accountsUi.quick.name;
    li.classList.toggle('quick', on);
    if (on) { li.setAttribute('aria-current', 'true'); row = li; } else li.removeAttribute('aria-current');
  });
  if (!changed) return;
  if (row) {
    row.scrollIntoView({ block: 'nearest' });
    var a = accounts().find(function (x) { return x.id === accountsUi.quick.account; });
    say('Enter entra com ' + accountsUi.quick.name + (a ? ', da conta ' + a.label : '') + '.');
  } else {
    say('');
  }
}

function moveQuick(step) {
  var rows = quickRows();
  if (!rows.length) return;
  var at = accountsUi.quick ? rows.findIndex(function (li) { return li.dataset.account === accountsUi.quick.account && li.dataset.name === accountsUi.quick.name; }) : -1;
  var next = at < 0 ? (step > 0 ? 0 : rows.length - 1) : Math.max(0, Math.min(rows.length - 1, at + step));
  if (next === at) return;
  accountsUi.quick = { account: rows[next].dataset.account, name: rows[next].dataset.name };
  markQuick(true);
}

function quickLogin() {
  if (!accountsUi.quick || accountsUi.loggingIn) return;
  var a = accounts().find(function (x) { return x.id === accountsUi.quick.account; });
  if (a && a.can_login) login(a, accountsUi.quick.name);
}

// The hot key brought the window back: the search field, ready for a name.
// A notice, the risk notice or a marking keeps the keyboard where it is.
window.__hotKey = function () {
  if (heldBy() || !$('#splash').hidden) return;
  toAccounts().then(focusStart, toastError);
};

// Esc clears the search first; with nothing to clear, it hides the window
// to the tray (the hot key brings it back).
function escapeKey(ev) {
  ev.preventDefault();
  var s = $('#search');
  if (s && accountsUi.filter) {
    s.value = '';
    accountsUi.filter = '';
    accountsScreen(false, true);
    s.focus();
    return;
  }
  call('hide').catch(function () {});
}

