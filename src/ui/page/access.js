// The access screen: giving people and teams access to accounts of the
// vault, and who has which access now, changed or removed row by row.

var LEVELS = [['code', 'Só o código'], ['credentials', 'Login completo'], ['edit', 'Edição']];
var access = { person: '' }; // person: the user "+ Contas" chose to give more accounts

function levelSelect(value, label) {
  var sel = h('select', { class: 'field', 'aria-label': label });
  LEVELS.forEach(function (l) { sel.appendChild(h('option', { value: l[0], text: l[1] })); });
  if (value && !LEVELS.some(function (l) { return l[0] === value; })) {
    sel.appendChild(h('option', { value: value, text: value })); // a level this page does not know yet
  }
  sel.value = value || 'code';
  return sel;
}

async function accessScreen() {
  var mine = ++drawn;
  stopTick();
  access.person = '';
  var back = focusMark();
  show([switchBar(accounts().length), h('div', { class: 'wait' }, [h('span', { class: 'spin' }), 'Carregando os acessos…'])]);
  if (focusLost()) focusKey('tabAccess');
  var data;
  try {
    data = await call('access');
  } catch (e) {
    toastError(e);
    return;
  }
  if (mine !== drawn || tab !== 'access' || section !== 'login') return;
  var from = document.activeElement;
  drawAccess(data);
  // Still where the loading line left it: back to the control it came from.
  if (from === document.activeElement || focusLost()) back();
}

function drawAccess(data) {
  var top = 0;
  var kind = h('select', { class: 'field', id: 'aKind', 'aria-label': 'Para quem' }, [h('option', { value: 'person', text: 'Pessoa' })]);
  if (data.teams.length) kind.appendChild(h('option', { value: 'team', text: 'Time' }));
  var email = h('input', { class: 'field', id: 'aEmail', type: 'email', placeholder: 'E-mail da conta no Vantor', 'aria-label': 'E-mail da conta no Vantor' });
  var team = h('select', { class: 'field', id: 'aTeam', 'aria-label': 'Time', hidden: true },
    data.teams.map(function (t) { return h('option', { value: t.id, text: t.name }); }));
  kind.addEventListener('change', function () {
    access.person = '';
    email.disabled = false;
    email.value = '';
    email.hidden = kind.value === 'team';
    team.hidden = kind.value !== 'team';
  });
  var level = levelSelect('code', 'O que a pessoa recebe');
  level.id = 'aLevel';
  var boxes = data.accounts.map(function (a) {
    return h('label', null, [h('input', { type: 'checkbox', 'data-key': 'box:' + a.id, value: a.id }), h('span', { text: a.name })]);
  });
  var all = h('button', { type: 'button', class: 'link', 'data-key': 'markAll', text: 'Marcar todas', onclick: function () {
    var inputs = Array.prototype.slice.call(document.querySelectorAll('#aBoxes input'));
    var every = inputs.length && inputs.every(function (i) { return i.checked; });
    inputs.forEach(function (i) { i.checked = !every; });
    all.textContent = every ? 'Marcar todas' : 'Desmarcar todas';
  } });
  var go = h('button', { type: 'submit', class: 'btn brass wide', id: 'aGo', text: 'Dar acesso' });
  var form = h('form', { class: 'form' }, [
    h('div', { class: 'grp' }, [h('label', { class: 'lab', for: 'aKind', text: 'Para quem' }), h('div', { class: 'stack' }, [kind,
      h('label', { class: 'nl', for: 'aEmail', text: 'E-mail da conta no Vantor' }), email, team])]),
    h('div', { class: 'grp' }, [h('label', { class: 'lab', for: 'aLevel', text: 'O que a pessoa recebe' }), level]),
    h('div', { class: 'grp' }, [h('div', { class: 'row', style: 'justify-content:space-between' }, [h('span', { class: 'lab', style: 'margin:0', text: 'Contas' }), data.accounts.length ? all : null]),
      h('div', { class: 'boxes slot', id: 'aBoxes' }, boxes.length ? boxes : h('p', { class: 'muted', style: 'margin:4px 0', text: 'Você ainda não tem contas no cofre.' }))]),
    h('div', { class: 'grp' }, go),
    h('p', { class: 'note', text: '"Login completo" e "Edição" entregam e-mail e senha: a chave segue cifrada para a pessoa, e o Vantor não vê.' })]);
  form.addEventListener('submit', async function (ev) {
    ev.preventDefault();
    if (go.disabled) return;
    var ids = Array.prototype.slice.call(document.querySelectorAll('#aBoxes input:checked')).map(function (i) { return i.value; });
    var target = kind.value === 'team' ? { team_id: team.value } : access.person ? { user_id: access.person } : { email: email.value.trim() };
    hold(go);
    try {
      var n = await call('grant', target, level.value, ids);
      toast('Acesso dado em ' + n + (n === 1 ? ' conta.' : ' contas.'), 'ok');
      accessScreen();
    } catch (e) {
      toastError(e);
      release(go);
    }
  });
  var kids = [switchBar(accounts().length), win([ico('users'), 'Dar acesso'], form)];
  if (data.entries.length) {
    kids.push(h('h3', { class: 'sub', text: 'Quem tem acesso' }));
    data.entries.forEach(function (entry) {
      var more = h('button', { type: 'button', class: 'btn', 'data-key': 'more:' + entry.kind + ':' + entry.id, text: '+ Contas', onclick: function () {
        if (entry.kind === 'team') {
          kind.value = 'team';
          kind.dispatchEvent(new Event('change'));
          team.value = entry.id;
        } else {
          kind.value = 'person';
          kind.dispatchEvent(new Event('change'));
          access.person = entry.id;
          email.value = entry.name;
          email.disabled = true;
        }
        // The keyboard goes where the next step is: the accounts to mark.
        var first = $('#aBoxes input') || go;
        first.focus({ preventScroll: true });
        screen.scrollTop = 0;
        toast('Marque as contas para ' + entry.name + ' e clique em Dar acesso.');
      } });
      var rows = h('ul', { class: 'grants slot' }, entry.grants.map(function (g) {
        var sel = levelSelect(g.level, 'Nível de ' + entry.name + ' em ' + g.account_label);
        sel.setAttribute('data-key', 'level:' + entry.kind + ':' + entry.id + ':' + g.account_id);
        sel.addEventListener('change', async function () {
          var target = entry.kind === 'team' ? { team_id: entry.id } : { user_id: entry.id };
          try {
            await call('grant', target, sel.value, [g.account_id]);
            toast('Nível trocado.', 'ok');
          } catch (e) { toastError(e); }
          accessScreen();
        });
        var rm = h('button', { type: 'button', class: 'btn', 'data-key': 'revoke:' + entry.kind + ':' + entry.id + ':' + g.account_id, text: 'Remover', 'aria-label': 'Remover o acesso de ' + entry.name + ' a ' + g.account_label });
        rm.addEventListener('click', async function () {
          hold(rm);
          try {
            await call('revoke', g.account_id, g.grant_id);
            toast('Acesso removido.', 'ok');
          } catch (e) { toastError(e); }
          accessScreen();
        });
        return h('li', null, [h('span', { class: 'lbl', text: g.account_label }), sel, rm]);
      }));
      var w = win([ico(entry.kind === 'team' ? 'users' : 'user'), h('span', { style: 'overflow:hidden;text-overflow:ellipsis', text: entry.name })], rows,
        [h('span', { class: 'tag', text: entry.kind === 'team' ? 'time' : 'pessoa' }), more]);
      w.dataset.entry = entry.kind + ':' + entry.id;
      kids.push(w);
    });
  } else {
    kids.push(win([ico('users'), 'Quem tem acesso'], h('p', { class: 'muted', style: 'margin:0', text: 'Ninguém tem acesso: suas contas são só suas por enquanto. Dê acesso acima, conta por conta ou várias de uma vez.' })));
  }
  show(kids);
  screen.scrollTop = top;
}

