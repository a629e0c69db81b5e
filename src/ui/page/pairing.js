// The screens before the account list: pairing this PC, a vault that has no
// password yet, the vault's password and the risk notice; and the centred
// window with its hero and numbered steps that they are drawn in.

function centred(hero, w) {
  var box = h('div', { class: 'centred' });
  if (hero) append(box, h('div', { class: 'hero' }, [mark(), h('h2', { text: hero[0] }), h('p', { text: hero[1] })]));
  return append(box, w);
}

function steps(list) {
  return h('ol', { class: 'steps' }, list.map(function (s, i) {
    return h('li', null, [h('span', { class: 'medal', text: String(i + 1) }),
      h('div', null, [h('b', { text: s[0] }), h('span', { class: 'muted' }, s[1])])]);
  }));
}

function doneStep(li) {
  var m = $('.medal', li);
  m.textContent = '';
  m.classList.add('done');
  m.appendChild(ico('check'));
  m.setAttribute('role', 'img');
  m.setAttribute('aria-label', 'feito');
}

function pairScreen() {
  var list = steps([['Clique em Conectar', 'O navegador abre o Vantor.'],
    ['Confirme no site', 'Confira se o código é o mesmo daqui.'],
    ['Abra o cofre', 'Com a senha do cofre, suas contas aparecem aqui.']]);
  var codeArea = h('div', { hidden: true, id: 'pairCode' });
  var note = h('p', { class: 'note', text: 'Nada de senha aqui: este PC recebe só uma chave de leitura do cofre.' });
  var hint = h('p', { class: 'muted', style: 'text-align:center;margin-top:4px' }, ['Só quer acompanhar a hunt? ',
    h('button', { type: 'button', class: 'link', text: 'A Hunt ao vivo funciona sem conectar.', onclick: function () { selectSection('hunt'); } })]);
  var btn = h('button', { type: 'button', class: 'btn brass wide', text: 'Conectar ao Vantor' });
  btn.addEventListener('click', async function () {
    hold(btn);
    try {
      var start = await call('pair');
      btn.hidden = true; note.hidden = true; hint.hidden = true;
      doneStep(list.children[0]);
      codeArea.textContent = '';
      append(codeArea, [h('p', { text: 'Confira se o site mostra o mesmo código e clique em Conectar:' }),
        h('div', { class: 'usercode slot', text: String(start.user_code || '') }),
        h('div', { class: 'wait' }, [h('span', { class: 'spin' }), 'Esperando a confirmação no navegador…'])]);
      if (start.open_error) {
        // The browser was not opened for us: the link is shown to open by hand.
        append(codeArea, [h('p', { class: 'note', id: 'pairOpenError', text: String(start.open_error) }),
          h('p', { class: 'muted', id: 'pairLink', style: 'overflow-wrap:anywhere;user-select:all', text: String(start.verification_url || '') })]);
      }
      codeArea.hidden = false;
      codeArea.tabIndex = -1;
      // The button is gone: the keyboard goes on from the code it showed.
      if (focusLost()) codeArea.focus();
    } catch (e) {
      toastError(e);
      release(btn);
    }
  });
  show(centred(['Entre no Tibia com um clique', 'As contas do seu Authenticator, prontas para preencher o client: e-mail, senha e código.'],
    [win('Conectar este PC', [list, codeArea, btn, note]), hint]));
  btn.focus();
}

function keysScreen() {
  var btn = h('button', { type: 'button', class: 'btn brass', text: 'Já criei' });
  var site = h('button', { type: 'button', class: 'btn', text: 'Abrir o Authenticator no site', onclick: function () { call('openSite').catch(toastError); } });
  btn.addEventListener('click', async function () {
    busy(btn, 'Conferindo…');
    try {
      await call('refresh');
      var v = await call('view');
      if (v.needs_keys) {
        toast('A conta conectada a este PC ainda não tem senha do cofre. No site, o cofre deve mostrar o botão "Abrir o cofre"; se mostra "Criar senha do cofre", a senha não foi salva.', 'error');
        restore(btn);
        return;
      }
    } catch (e) { toastError(e); }
    render().catch(toastError);
  });
  show(centred(null, win([ico('lock'), 'Falta a senha do cofre'], [
    h('p', { text: 'Para abrir e-mails e senhas neste PC, o cofre precisa de uma senha. É ela que cifra tudo; o Vantor não a recebe.' }),
    steps([['Crie a senha do cofre no site', 'No Authenticator do Vantor.'], ['Volte aqui', 'E clique em "Já criei".']]),
    h('div', { class: 'row', style: 'flex-wrap:wrap' }, [site, btn])])));
  site.focus();
}

function unlockScreen() {
  var field = h('input', { class: 'field', type: 'password', placeholder: 'Senha do cofre', 'aria-label': 'Senha do cofre', autocomplete: 'current-password', id: 'vaultPassword' });
  var btn = h('button', { type: 'submit', class: 'btn brass wide', text: 'Abrir' });
  var form = h('form', { class: 'stack' }, [field, btn]);
  form.addEventListener('submit', async function (ev) {
    ev.preventDefault();
    if (btn.disabled) return;
    busy(btn, 'Abrindo…');
    var password = field.value;
    try {
      await call('unlock', password);
      render().then(function () { if (focusLost()) focusStart(); }, toastError);
    } catch (e) {
      toastError(e);
      field.value = '';
      restore(btn);
      field.focus();
    }
  });
  var forgot = h('button', { type: 'button', class: 'link', text: 'Esqueci a senha do cofre', onclick: function () {
    call('openSite').catch(toastError);
    toast('No site, clique em "Abrir o cofre" e depois em "Esqueci a senha do cofre": a chave de recuperação abre o cofre e deixa escolher outra senha.');
  } });
  show(centred(['Abrir o cofre', 'Digite a senha do cofre para ver suas contas.'],
    win([ico('lock'), 'Senha do cofre'], [form,
      h('p', { class: 'note', text: 'A senha fica só neste PC: nem o Vantor a recebe. O cofre tranca sozinho depois de 15 minutos parado.' }),
      h('p', { style: 'margin:8px 0 0' }, forgot)])));
  field.focus();
}

function riskScreen() {
  var box = h('input', { type: 'checkbox', id: 'riskOk' });
  var btn = h('button', { type: 'button', class: 'btn brass wide', text: 'Continuar', disabled: true });
  box.addEventListener('change', function () { btn.disabled = !box.checked; });
  btn.addEventListener('click', async function () {
    hold(btn);
    try { await call('acceptRisk'); } catch (e) { release(btn); btn.disabled = !box.checked; return; }
    // The notice is over: the keyboard goes to the list it opened.
    render().then(focusStart, toastError);
  });
  var w = win([ico('warn'), h('span', { id: 'riskTitle', text: 'Antes do primeiro login automático' })], [
    h('div', { class: 'warnbox' }, [h('p', null, ['Este app digita o seu login no client do Tibia por você. A CipSoft trata programas que mexem no client como software não oficial, e a decisão de usar é sua. ',
      h('b', { text: 'Não há garantia contra punição.' })])]),
    h('p', { class: 'muted', text: 'Não é novidade: outros programas já fazem o mesmo login automático. A regra da CipSoft vale igual para todos eles.' }),
    h('p', { text: 'O app só digita quando o client está na tela de login, e para se você clicar em outra janela no meio.' }),
    h('label', { class: 'check' }, [box, h('span', { text: 'Entendi o risco e quero usar o login automático' })]),
    btn]);
  w.setAttribute('role', 'dialog');
  w.setAttribute('aria-modal', 'true');
  w.setAttribute('aria-labelledby', 'riskTitle');
  show(centred(null, w));
  holdFocus(w);
  box.focus();
}

