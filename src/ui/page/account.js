// One account's window in the list: its code with the seconds left, its
// characters with their places in the client's list, the login buttons and
// the calibration of the client's fields; and the refreshes that keep codes
// and list current.

var REASONS = {
  unsupported: 'O login automático ainda não funciona com o client deste servidor.',
  waiting_owner: 'O dono ainda precisa abrir o cofre no site para este login chegar até você.',
  no_login: 'Esta conta não tem e-mail e senha salvos.',
  code_only: 'Você tem acesso só ao código desta conta.'
};
// A refresh started by the code timer is in flight. Kept as a plain global:
// the page tests wait on it by this name.
var refreshing = false;

window.__calibrateStep = function (field) {
  var c = accountsUi.calibrating || 'Tibia';
  var text = field === 'email'
    ? ['Abra o client do ', h('strong', { text: c }), ' na tela de login e clique no campo ', h('strong', { text: 'E-MAIL' }), ' dele.']
    : ['Agora clique no campo ', h('strong', { text: 'SENHA' }), ' do client do ', h('strong', { text: c }), '.'];
  notice('Ajustar campos do client', text, [['Cancelar', '', function () { call('cancelCalibrate').catch(function () {}); }]]);
};

function stopTick() { if (accountsUi.tick) { clearInterval(accountsUi.tick); accountsUi.tick = null; } }

function ring(a) {
  var r = 9.5, len = 2 * Math.PI * r;
  var left = Math.max(0, a.seconds_remaining || 0);
  var el = h('span', { class: 'ring' + (left <= 5 ? ' low' : ''), 'data-ring': a.id, title: 'Segundos até o próximo código',
    role: 'img', 'aria-label': left === 1 ? 'Falta 1 segundo para o próximo código' : 'Faltam ' + left + ' segundos para o próximo código' });
  el.innerHTML = '<svg viewBox="0 0 24 24" aria-hidden="true"><circle class="track" cx="12" cy="12" r="9.5"/><circle class="arc" cx="12" cy="12" r="9.5"/></svg><span aria-hidden="true"></span>';
  var arc = $('.arc', el);
  arc.style.strokeDasharray = len.toFixed(2);
  arc.style.strokeDashoffset = (len * (1 - Math.min(30, left) / 30)).toFixed(2);
  $('span', el).textContent = String(left);
  return el;
}

function accountWin(a, chars) {
  var extra = [h('span', { class: 'tag', text: a.client || a.server })];
  if (a.owner) extra.push(h('span', { class: 'owner', text: 'de ' + a.owner }));
  if (a.code) {
    var code = String(a.code);
    extra.push(h('span', { class: 'codebox' }, [ring(a),
      h('span', { class: 'code', 'data-code': a.id, text: code.slice(0, 3) + ' ' + code.slice(3) }),
      h('button', { type: 'button', class: 'sq copy', 'data-key': 'copy:' + a.id, title: 'Copiar o código', 'aria-label': 'Copiar o código', icon: 'copy', onclick: function () {
        call('copy', code).then(function () { toast('Código copiado.', 'ok'); }, toastError);
      } })]));
  }
  var body;
  if (!a.can_login) {
    body = h('div', { class: 'reason' }, [ico(a.reason === 'unsupported' ? 'info' : 'lock'), h('span', { text: REASONS[a.reason] || '' })]);
  } else {
    body = h('ul', { class: 'chars slot' }, chars.map(function (c, i) {
      var second = [c.vocation, c.level > 0 ? 'level ' + c.level : ''].filter(Boolean).join(' · ');
      var pos = c.position || 0;
      var key = a.id + ':' + c.name;
      var nameId = 'c-' + a.id + '-' + i;
      return h('li', { 'data-account': a.id, 'data-name': c.name }, [
        h('div', { class: 'who' }, [h('b', { id: nameId, text: c.name }), second ? h('span', { text: second }) : null]),
        h('div', { class: 'pos' }, [
          h('button', { type: 'button', 'data-key': 'up:' + key, text: '−', title: 'Um lugar acima na lista do client', 'aria-label': 'Um lugar acima na lista do client: ' + c.name, onclick: function () { setPosition(a.id, c.name, Math.max(0, pos - 1)); } }),
          h('b', { text: (pos + 1) + 'º' }),
          h('button', { type: 'button', 'data-key': 'down:' + key, text: '+', title: 'Um lugar abaixo na lista do client', 'aria-label': 'Um lugar abaixo na lista do client: ' + c.name, onclick: function () { setPosition(a.id, c.name, pos + 1); } }),
          h('small', { text: 'na lista' })]),
        h('button', { type: 'button', class: 'btn brass login', 'data-key': 'login:' + key, text: 'Entrar', 'aria-describedby': nameId, onclick: function () { login(a, c.name); } })]);
    }));
  }
  var w = win(a.label, body, extra);
  w.dataset.account = a.id;
  if (a.can_login) {
    var links = [h('button', { type: 'button', class: 'link login', 'data-key': 'fill:' + a.id, text: 'Só preencher e-mail, senha e código', onclick: function () { login(a, ''); } })];
    if (a.calibrate) {
      links.push(a.calibrated
        ? h('button', { type: 'button', class: 'link ok', 'data-key': 'calibrate:' + a.id, text: '✓ Campos ajustados (ajustar de novo)', onclick: function () { calibrate(a); } })
        : h('button', { type: 'button', class: 'link', 'data-key': 'calibrate:' + a.id, text: 'Ajustar campos do client', onclick: function () { calibrate(a); } }));
    }
    foot(w, links);
  }
  return w;
}

async function setPosition(id, name, position) {
  try {
    await call('setPosition', id, name, position);
    view = await call('view');
    if (tab === 'accounts' && view.unlocked) accountsScreen(true);
  } catch (e) { /* nothing changed on the native side: the list stays as it is */ }
}

async function manualRefresh(withToast) {
  try {
    await call('refresh');
    view = await call('view');
    setFooter();
    if (view.unlocked && view.risk_accepted) {
      if (section === 'login' && tab === 'accounts') accountsScreen(true);
    } else if (section === 'login') {
      // The vault locked itself (or the PC was unpaired) since the list was drawn.
      render().catch(toastError);
    }
    if (withToast) toast('Atualizado.', 'ok');
  } catch (e) {
    toastError(e);
    render().catch(toastError);
  }
}

function startTick() {
  stopTick();
  accountsUi.tick = setInterval(function () {
    var expired = false;
    accounts().forEach(function (a) {
      if (!a.code) return;
      a.seconds_remaining = (a.seconds_remaining || 0) - 1;
      if (a.seconds_remaining <= 0) expired = true;
    });
    if (expired) {
      if (refreshing) return;
      refreshing = true;
      manualRefresh(false).finally(function () { refreshing = false; });
      return;
    }
    accounts().forEach(function (a) {
      var el = document.querySelector('[data-ring="' + CSS.escape(a.id) + '"]');
      if (el) el.replaceWith(ring(a));
    });
  }, 1000);
}

function loginButtons(on) {
  document.querySelectorAll('#screen .login').forEach(function (b) { b.disabled = !on; });
}

async function login(a, character) {
  if (accountsUi.loggingIn) return;
  accountsUi.loggingIn = true;
  // The buttons are disabled while the app types: the one that had the
  // keyboard gets it back afterwards.
  var back = keyOf(document.activeElement);
  loginButtons(false);
  toast('Entrando… não mexa no mouse nem no teclado.');
  var failed = null;
  try {
    await call('login', a.id, character);
    var text = character ? 'Pronto: ' + character + '.' : 'Login preenchido.';
    if (a.calibrate && !a.calibrated) text += ' Se os campos ficaram vazios, use "Ajustar campos do client".';
    toast(text, 'ok');
  } catch (e) {
    failed = e;
  }
  accountsUi.loggingIn = false;
  loginButtons(true);
  if (focusLost()) focusKey(back);
  if (failed) {
    var e = failed;
    if (e.code === 'elevated') {
      notice('Client aberto como administrador', e.message, [['Agora não', '', closeNotice], ['Reabrir como administrador', 'brass', function () {
        closeNotice();
        call('elevate').catch(toastError);
      }]]);
    } else if (e.code === 'fields' && a) {
      notice('Campos de login', e.message, [['Agora não', '', closeNotice], ['Ajustar agora', 'brass', function () { closeNotice(); calibrate(a); }]]);
    } else {
      toastError(e);
    }
  }
}

async function calibrate(a) {
  accountsUi.calibrating = a.client || a.server;
  try {
    await call('calibrate', a.id);
    closeNotice();
    toast('Campos do ' + accountsUi.calibrating + ' ajustados. Clique em Entrar.', 'ok');
    view = await call('view');
    if (tab === 'accounts') accountsScreen(true);
  } catch (e) {
    closeNotice();
    toastError(e);
  }
}

