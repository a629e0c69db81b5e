// The loot split of a party hunt: the window "Dividir o loot da party", with
// the split of the last party copy read (huntSplit waits for the player to
// copy the Party Hunt Analyser in the client; the clipboard is read only
// during that wait), or, while a party hunt is watched, the live split of
// every push. Member names are the game's, shown as text and copied as the
// native side gives them.

var HUNT_SPLIT_WAIT = 'No client, use o "Copy to clipboard" do Party Hunt Analyser. O app espera 90 s.';
var HUNT_SPLIT_NAMES = 'Copie o Party Hunt Analyser (Copy to clipboard) para ver os nomes.';
var HUNT_SPLIT_UNEVEN = 'Os números da cópia não fecham (saldo diferente de loot − supplies). Confira no client antes de transferir.';

// Whole coins, grouped in threes as the page writes numbers: 1.234.567.
function huntCoins(v) {
  var n = Math.trunc(Number(v) || 0);
  var digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (n < 0 ? '-' : '') + digits;
}

// The split shown: the watched party hunt's while there is one, else the
// last copy read.
function huntSplitShown() {
  var live = huntWatching() && huntState && huntState.party && typeof huntState.party === 'object' ? huntState.party : null;
  if (live) return { party: live, live: true };
  if (hunt.split) return { party: hunt.split, live: false };
  return null;
}

// Redraws the window when what it shows changed; a push a second would
// otherwise rebuild it under the reader's eyes.
function huntSplitDraw() {
  var box = document.getElementById('huntSplitBox');
  if (!box) return;
  var shown = huntSplitShown();
  var key = JSON.stringify([shown, hunt.splitting]);
  if (box.firstChild && box.dataset.shown === key) return;
  box.dataset.shown = key;
  var back = focusMark();
  box.textContent = '';
  box.appendChild(huntSplitWin(shown));
  back();
}

function huntSplitWin(shown) {
  var read = h('button', { type: 'button', class: 'btn', id: 'huntSplitRead' });
  if (hunt.splitting) {
    append(read, [h('span', { class: 'spin' }), 'Esperando…']);
    read.disabled = true;
  } else {
    read.textContent = 'Ler do Hunt Analyser';
    read.addEventListener('click', function () { huntSplitRead(read); });
  }
  var kids = [];
  var acts = [];
  if (!shown) {
    kids.push(h('p', { class: 'muted', text: 'O app lê a cópia do Party Hunt Analyser e diz quem transfere quanto para quem, para todos ficarem com a mesma parte.' }));
  } else {
    kids = huntSplitBody(shown.party);
    var summary = String(shown.party.summary || '');
    if (shown.party.split) {
      acts.push(h('button', { type: 'button', class: 'btn', id: 'huntSplitAll', text: 'Copiar tudo',
        onclick: function () { huntSplitCopy(summary, 'Divisão copiada: é só colar no chat da party.'); } }));
    }
  }
  acts.push(read);
  kids.push(h('div', { class: 'acts' }, acts));
  var tag = shown && shown.live ? h('span', { class: 'tag', text: 'ao vivo' }) : null;
  return win('Dividir o loot da party', kids, tag, 'split');
}

function huntSplitBody(p) {
  var reading = p.reading && typeof p.reading === 'object' ? p.reading : {};
  var split = p.split && typeof p.split === 'object' ? p.split : null;
  var members = Array.isArray(reading.members) ? reading.members : [];
  var rows = split && Array.isArray(split.members) ? split.members : members.map(function (m) { return { name: m.name, balance: m.balance }; });
  var transfers = split && Array.isArray(split.transfers) ? split.transfers : [];
  var player = typeof p.player === 'string' ? p.player : '';
  var kids = [];
  if (reading.consistent === false) kids.push(h('p', { class: 'warnbox', id: 'huntSplitUneven', text: HUNT_SPLIT_UNEVEN }));
  if (p.named === false) kids.push(h('p', { class: 'hint', id: 'huntSplitNames', text: HUNT_SPLIT_NAMES }));
  if (split) kids.push(h('p', { class: 'share', id: 'huntSplitShare', text: 'Cada um: ' + huntCoins(split.share) }));
  if (p.part && typeof p.part === 'object') {
    var tone = p.part.tone === 1 ? ' good' : p.part.tone === 2 ? ' bad' : '';
    kids.push(h('p', { class: 'part' + tone, id: 'huntSplitPart', text: String(p.part.text || '') }));
  }
  kids.push(h('table', { class: 'members slot', id: 'huntSplitMembers' }, [
    h('caption', { class: 'sr', text: 'Membros da party' }),
    h('thead', null, h('tr', null, [h('th', { scope: 'col', text: 'Membro' }), h('th', { scope: 'col', class: 'num', text: 'Saldo' }),
      h('th', { scope: 'col', class: 'num', text: 'A receber / a pagar' })])),
    h('tbody', null, rows.map(function (m, i) {
      var d = Number(m.difference) || 0;
      var owes = !split ? '—' : d < 0 ? 'recebe ' + huntCoins(-d) : d > 0 ? 'paga ' + huntCoins(d) : 'quite';
      var marks = [];
      if (members[i] && members[i].leader) marks.push(h('span', { class: 'mtag', text: 'líder' }));
      if (player && m.name === player) marks.push(h('span', { class: 'mtag you', text: 'você' }));
      return h('tr', null, [
        h('td', { class: 'mname' }, [h('span', { class: 'nm', text: String(m.name) }), marks]),
        // A narrow window shows each member's cells one below the other,
        // each with its column's name.
        h('td', { class: 'num' + (Number(m.balance) < 0 ? ' bad' : ''), 'data-label': 'Saldo', text: huntCoins(m.balance) }),
        h('td', { class: 'num' + (split && d < 0 ? ' good' : split && d > 0 ? ' bad' : ''), text: owes })]);
    }))]));
  if (split) {
    kids.push(h('h3', { class: 'sub', text: 'Transferências' }));
    if (!transfers.length) kids.push(h('p', { class: 'muted', text: 'Ninguém precisa transferir nada.' }));
    else {
      kids.push(h('ul', { class: 'transfers slot', id: 'huntSplitTransfers' }, transfers.map(function (t, i) {
        var bank = String(t.bank || '');
        return h('li', null, [h('span', { class: 'txt', text: String(t.from) + ' paga ' + huntCoins(t.amount) + ' a ' + String(t.to) }),
          h('button', { type: 'button', class: 'btn', id: 'huntSplitCopy' + i, text: 'Copiar', title: bank,
            'aria-label': 'Copiar a transferência ' + (i + 1), onclick: function () { huntSplitCopy(bank, 'Transferência copiada: é só colar no banqueiro.'); } })]);
      })));
    }
  }
  return kids;
}

function huntSplitCopy(text, done) {
  call('copy', text).then(function () { toast(done, 'ok'); }, toastError);
}

// Waits for the player's copy of the Party Hunt Analyser, as the calibration
// waits for the solo one's.
async function huntSplitRead(btn) {
  hold(btn);
  hunt.splitting = true;
  huntSplitDraw();
  toast(HUNT_SPLIT_WAIT);
  try {
    hunt.split = await call('huntSplit', hunt.client);
    toast('Party Hunt Analyser lido.', 'ok');
  } catch (e) {
    toastError(e);
  }
  hunt.splitting = false;
  if (section === 'hunt' && !hunt.marking) huntSplitDraw();
}
