// The page's frame: the header, the two sections and the footer, what the
// native side pushes about the whole app, the splash and the update check,
// and boot, which the page's last script element calls.

var MARK = document.querySelector('header .mark').outerHTML;
var SIX_HOURS = 6 * 60 * 60 * 1000;
var view = null;        // the native side's last answer to 'view'
var section = 'login';
var tab = 'accounts';   // the Login half's tab: 'accounts' or 'access'
var pinned = false;
var drawn = 0;          // bumped by every redraw, so a slow answer cannot draw over a newer screen
// offer: an update offered by a later check; installing: the version being
// downloaded and installed.
var update = { offer: null, installing: '' };

function mark() {
  var t = document.createElement('template');
  t.innerHTML = MARK;
  return t.content.firstChild;
}

window.__paired = function (payload) {
  if (payload && payload.ok) toast('PC conectado à sua conta.', 'ok');
  else toast((payload && payload.error) || FALLBACK, 'error');
  if (section === 'login') render().catch(toastError);
};

// The vault locked itself after a quarter hour without use. The page stops
// showing an open vault at once, so the next click asks for the password
// instead of failing.
window.__locked = function () {
  var was = !!(view && view.unlocked);
  if (view) view.unlocked = false;
  setFooter();
  if (section !== 'login') return;
  if (was) toast('O cofre trancou depois de 15 minutos parado. Digite a senha do cofre.');
  render().catch(toastError);
};

// Said once by the native side about the app itself (a settings file found
// damaged at start): a notice of its own, over whatever screen comes next.
window.__notice = function (text) {
  notice('Configurações danificadas', String(text || ''), [['Entendi', 'brass', closeNotice]]);
};

window.__updateProgress = function (percent) {
  var p = Math.max(0, Math.min(100, Number(percent) || 0));
  var track = $('#track');
  track.classList.remove('waiting');
  track.firstChild.style.width = p + '%';
  $('#splashStatus').textContent = percent >= 100 ? 'Instalando e abrindo a versão nova…'
    : 'Baixando a versão ' + update.installing + ' · ' + Math.round(p) + '%';
};

// The native side loaded the page again after it had stopped answering
// (its own state, the vault too, is as it was). Said once the opening screen
// has gone, where it can be read.
var reloaded = '';
window.__reloaded = function (text) {
  reloaded = String(text || '');
  if ($('#splash').hidden) sayReloaded();
};
function sayReloaded() {
  if (!reloaded) return;
  toast(reloaded, 'error');
  reloaded = '';
}

// --- frame --------------------------------------------------------------

function setFooter() {
  var paired = !!(view && view.paired);
  $('#dot').className = 'dot' + (paired ? ' on' : '');
  $('#state').textContent = !paired ? 'Desconectado' : view.unlocked ? 'Conectado · cofre aberto' : 'Conectado · cofre trancado';
  $('#disconnect').hidden = !paired;
  $('#lock').hidden = !(view && view.unlocked);
}

async function render() {
  var mine = ++drawn;
  stopTick();
  var v = await call('view');
  if (v.paired && !v.unlocked && v.accounts === null) {
    // Only a fresh vault answer tells whether the vault password exists yet.
    try { await call('refresh'); } catch (e) { toastError(e); }
    v = await call('view');
  }
  if (mine !== drawn) return;
  view = v;
  setFooter();
  if (section === 'hunt') return drawHunt();
  if (!view.paired) return pairScreen();
  if (!view.unlocked) return view.needs_keys ? keysScreen() : unlockScreen();
  if (!view.risk_accepted) return riskScreen();
  if (tab === 'access') return accessScreen();
  accountsScreen(true);
  startTick();
}

function drawHunt() {
  if (typeof window.huntScreen === 'function') return window.huntScreen();
  show(win([ico('sword'), 'Hunt ao vivo'],
    h('p', { class: 'muted', text: 'A Hunt ao vivo não pôde ser aberta. Feche o Vantor App e abra de novo.' }), null, 'centred'));
}

// --- header, footer, sections ------------------------------------------

function selectSection(s) {
  section = s;
  $('#tabLogin').setAttribute('aria-pressed', String(s === 'login'));
  $('#tabHunt').setAttribute('aria-pressed', String(s === 'hunt'));
  render().catch(toastError);
}

function frame() {
  $('#pin').innerHTML = icon('pin');
  $('#lock').innerHTML = icon('lock');
  append($('#tabLogin'), [ico('key'), 'Login']);
  append($('#tabHunt'), [ico('sword'), 'Hunt ao vivo']);
  $('#banner .ic').innerHTML = icon('download');
  $('#tabLogin').addEventListener('click', function () { selectSection('login'); });
  $('#tabHunt').addEventListener('click', function () { selectSection('hunt'); });
  $('#pin').addEventListener('click', async function () {
    pinned = !pinned;
    try { await call('onTop', pinned); } catch (e) { /* the window stays as it was */ }
    $('#pin').setAttribute('aria-pressed', String(pinned));
  });
  $('#lock').addEventListener('click', async function () {
    try { await call('lock'); } catch (e) { return; }
    toast('Cofre trancado.');
    render().catch(toastError);
  });
  $('#disconnect').addEventListener('click', async function () {
    try { await call('disconnect'); } catch (e) { return; }
    toast('Este PC foi desconectado.');
    render().catch(toastError);
  });
  $('#bannerGo').addEventListener('click', async function () {
    if (!update.offer) return;
    if (await install(update.offer)) return;
    hideSplash();
    render().catch(toastError);
  });
}

// --- splash and updates -------------------------------------------------

function hideSplash() {
  var s = $('#splash');
  s.classList.add('fade');
  return new Promise(function (resolve) {
    setTimeout(function () { s.hidden = true; resolve(); }, 300);
  });
}

async function install(o) {
  update.installing = String(o.version || '');
  var s = $('#splash');
  s.hidden = false;
  s.classList.remove('fade');
  var track = $('#track');
  track.classList.add('waiting');
  track.firstChild.style.width = '';
  $('#splashStatus').textContent = o.notes ? 'Versão ' + update.installing + ': ' + o.notes : 'Atualizando para a versão ' + update.installing + '…';
  try {
    await call('applyUpdate');
    return true;
  } catch (e) {
    toastError(e);
    return false;
  }
}

function isOffer(o) { return !!(o && typeof o === 'object' && o.version); }

async function laterCheck() {
  var o = null;
  try { o = await call('checkUpdate'); } catch (e) { return; }
  if (!isOffer(o)) return;
  update.offer = o;
  $('#banner .txt').textContent = 'Atualização ' + o.version + ' disponível. Feche o app para instalá-la na próxima vez que abrir.';
  $('#banner').hidden = false;
}

async function boot() {
  $('#badge').appendChild(mark());
  frame();
  call('elevated').then(function (admin) {
    if (admin === true) append($('#ver'), ' · administrador');
  }, function () {});
  var t0 = Date.now();
  var o = null;
  try { o = await call('checkUpdate'); } catch (e) { o = null; }
  if (isOffer(o) && await install(o)) return;
  var track = $('#track');
  track.classList.remove('waiting');
  track.firstChild.style.width = '100%';
  $('#splashStatus').textContent = 'Tudo certo.';
  var left = 700 - (Date.now() - t0);
  if (left > 0) await new Promise(function (r) { setTimeout(r, left); });
  setInterval(laterCheck, SIX_HOURS);
  await hideSplash();
  sayReloaded();
  try { await render(); } catch (e) { toastError(e); }
}
