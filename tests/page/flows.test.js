'use strict';
// The page's flows in headless Chromium. Every call the page makes goes to
// page_host, the shell's real call table over the account core and the API
// client, talking HTTPS to the local stand-in service; only the updater,
// which this build does not have yet, is scripted where a test needs an offer.
// Screenshots of every screen at 440 x 700 go to the artefacts folder.

const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Service, Host, openPage, gate, shot, until, sleep, closeBrowser, layoutProblems, keyboardProblems, scaleProblems, tempDir, VERSION, PAGE_FILE } = require('./harness');

// VANTOR_PAGE_SHARD=i/n keeps every n-th flow, from the i-th on, so that n
// processes can share the flows between them; unset, all of them run.
const test = (() => {
  const all = require('node:test').test;
  const m = /^(\d+)\/(\d+)$/.exec(process.env.VANTOR_PAGE_SHARD || '1/1');
  if (!m || +m[1] < 1 || +m[1] > +m[2]) throw new Error('VANTOR_PAGE_SHARD is i/n, 1 <= i <= n');
  let index = 0;
  return (name, fn) => { if (index++ % +m[2] === +m[1] - 1) all(name, fn); };
})();

const NO_CLIENT = 'Abra o client do Tibia na tela de login e clique de novo. O login vai para o client do servidor da conta.';

let service;
const running = [];

before(async () => { service = await Service.start(); });
after(async () => {
  for (const x of running) x.stop();
  await closeBrowser();
  if (service) service.stop();
});

async function host(svc = service, settings, extra) {
  const h = await Host.start(svc, settings, extra);
  running.push(h);
  return h;
}

const text = (p, sel) => p.page.locator(sel).first().innerText();
const toastText = (p) => p.page.locator('#toast .txt').innerText();
async function waitToast(p, want) {
  await until('toast "' + want + '"', async () => (await p.page.locator('#toast:not(.off) .txt').textContent().catch(() => '')) === want);
}
async function waitFor(p, sel, opts = {}) { await p.page.locator(sel).first().waitFor({ state: 'visible', timeout: opts.timeout || 15000 }); }
async function heading(p, want) { await p.page.getByRole('heading', { name: want }).first().waitFor({ timeout: 15000 }); }
function clean(p) {
  assert.deepEqual(p.problems, [], 'console errors or warnings');
}
async function looksRight(p) { assert.deepEqual(await layoutProblems(p.page), []); }

// Through the pairing screen as the given user, confirming on the site page.
async function pairAs(p, email, svc = service) {
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Conectar ao Vantor', exact: true }).click();
  const code = (await p.page.locator('.usercode').innerText()).trim();
  await svc.confirm(code, email);
  await waitToast(p, 'PC conectado à sua conta.');
  return code;
}

async function unlock(p, password) {
  await waitFor(p, '#vaultPassword');
  await p.page.fill('#vaultPassword', password);
  await p.page.keyboard.press('Enter');
}

async function ownerAtList(svc = service) {
  const h = await host(svc);
  const p = await openPage(h);
  await pairAs(p, 'ana@vantor.test', svc);
  await unlock(p, svc.world.users.owner.vault_password);
  await heading(p, 'Antes do primeiro login automático');
  await p.page.check('#riskOk');
  await p.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await waitFor(p, '#list .win');
  return p;
}

const shownLabels = (p) => p.page.locator('#list section.win .win-bar h2').allInnerTexts();

test('the page file holds exactly the placeholders the start-up fills', () => {
  const source = fs.readFileSync(PAGE_FILE, 'utf8');
  const found = source.match(/\{\{[A-Z_]+\}\}/g);
  assert.deepEqual(found.filter((x) => x !== '{{VERSION}}'), ['{{FONT_SANS}}', '{{FONT_DISPLAY}}', '{{HUNT_UI}}']);
  assert.ok(found.filter((x) => x === '{{VERSION}}').length >= 2, 'header and splash show the version');
  assert.match(source, /url\(data:font\/woff2;base64,\{\{FONT_SANS\}\}\)/);
  assert.match(source, /url\(data:font\/woff2;base64,\{\{FONT_DISPLAY\}\}\)/);
  const scripts = [...source.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.equal(scripts.length, 3);
  assert.equal(scripts[1], '/*{{HUNT_UI}}*/');
  assert.doesNotMatch(source, /\b(src|href)=["']?(https?:)?\/\//i, 'nothing loaded from outside');
  assert.doesNotMatch(source, /localStorage|sessionStorage|indexedDB|document\.cookie/, 'no browser storage');
});

test('first start: splash, "Tudo certo.", the pairing screen, disconnected', async () => {
  const h = await host();
  // Hold the update check so the splash's first state can be seen (and
  // audited).
  const check = gate();
  const p = await openPage(h, { delay: { checkUpdate: check } });
  await until('splash', async () => (await text(p, '#splashStatus')) === 'Procurando atualização…');
  assert.equal(await text(p, '#splash .ver'), 'v' + VERSION);
  await shot(p, '01-splash', 0);
  check.open();
  await until('"Tudo certo."', async () => (await text(p, '#splashStatus')) === 'Tudo certo.', 8000);
  await shot(p, '02-splash-done', 0);
  // This build has no updater: the check answers a plain failure, which
  // counts as "no offer".
  const asked = p.calls.find((c) => c.method === 'checkUpdate');
  await until('the update answer', () => h.replies.find((r) => r.id === asked.id));
  assert.equal(h.replies.find((r) => r.id === asked.id).envelope.ok, false);
  await heading(p, 'Conectar este PC');
  await until('splash gone', async () => !(await p.page.locator('#splash').isVisible()));
  assert.equal(await text(p, '#state'), 'Desconectado');
  assert.equal(await p.page.locator('#dot').getAttribute('class'), 'dot');
  assert.equal(await p.page.locator('#disconnect').isVisible(), false);
  assert.equal(await p.page.locator('#lock').isVisible(), false);
  assert.equal(await text(p, '#ver'), 'v' + VERSION);
  assert.ok(!p.calls.some((c) => c.method === 'version'), 'the page never asks for the version');
  await looksRight(p);
  await shot(p, '03-pairing');
  // The live hunt works without pairing.
  await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  await p.page.getByRole('button', { name: 'Login', exact: true }).click();
  await heading(p, 'Conectar este PC');
  clean(p);
});

test('the login half starts even when the live-hunt script is broken or missing', async () => {
  const h = await host();
  for (const [name, script] of [['missing', false], ['throws', 'throw new Error("hunt script broke");'], ['syntax', 'function (']]) {
    const p = await openPage(h, { huntUi: script });
    await heading(p, 'Conectar este PC');
    await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
    await heading(p, 'Hunt ao vivo');
    assert.ok(await p.page.getByText('A Hunt ao vivo não pôde ser aberta. Feche o Vantor App e abra de novo.').isVisible(), name);
    if (name === 'missing') { await shot(p, '04-hunt-fallback'); clean(p); }
    else assert.equal(p.problems.length, 1, name + ': only the fault of the hunt script itself: ' + p.problems);
    await p.context.close();
  }
});

test('pairing confirmed on the site: the code is shown, then the vault asks for its password', async () => {
  const h = await host();
  const p = await openPage(h);
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Conectar ao Vantor', exact: true }).click();
  await waitFor(p, '.usercode');
  const code = (await text(p, '.usercode')).trim();
  assert.match(code, /^[0-9A-F]{4}-[0-9A-F]{4}$/);
  assert.equal(await p.page.getByRole('button', { name: 'Conectar ao Vantor', exact: true }).isVisible(), false);
  assert.ok(await p.page.getByText('Esperando a confirmação no navegador…').isVisible());
  const opened = h.desktop.find((d) => d[0] === 'openSite');
  assert.ok(opened && opened[1].includes('user_code=' + code), 'the browser opens the confirmation page');
  await looksRight(p);
  await shot(p, '05-pairing-code');
  await service.confirm(code, 'ana@vantor.test');
  await waitToast(p, 'PC conectado à sua conta.');
  await heading(p, 'Senha do cofre');
  assert.equal(await text(p, '#state'), 'Conectado · cofre trancado');
  assert.equal(await p.page.locator('#dot').getAttribute('class'), 'dot on');
  assert.ok(await p.page.locator('#disconnect').isVisible());
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'vaultPassword');
  await looksRight(p);
  await shot(p, '06-unlock');
  clean(p);
});

test('a pairing confirmed while the live hunt is shown leaves the hunt screen alone', async () => {
  const h = await host();
  const p = await openPage(h);
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Conectar ao Vantor', exact: true }).click();
  const code = (await p.page.locator('.usercode').innerText()).trim();
  await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  const views = p.calls.filter((c) => c.method === 'view').length;
  const clients = p.calls.filter((c) => c.method === 'huntClients').length;
  await service.confirm(code, 'ana@vantor.test');
  await waitToast(p, 'PC conectado à sua conta.');
  assert.equal(p.calls.filter((c) => c.method === 'view').length, views, 'no redraw');
  assert.equal(p.calls.filter((c) => c.method === 'huntClients').length, clients, 'no redraw of the hunt');
  assert.ok(await p.page.getByRole('heading', { name: 'Preparar a leitura' }).isVisible());
  // Paired, the vault still locked: the hunt calls answer all the same.
  await startMarking(p, 'Marcar');
  await p.page.getByRole('button', { name: 'Cancelar', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  await p.page.getByRole('button', { name: 'Login', exact: true }).click();
  await heading(p, 'Senha do cofre');
  clean(p);
});

test('a user without a vault password sees the needs-keys screen', async () => {
  const h = await host();
  const p = await openPage(h);
  await pairAs(p, 'diego@vantor.test');
  await heading(p, 'Falta a senha do cofre');
  await looksRight(p);
  await shot(p, '07-needs-keys');
  await p.page.getByRole('button', { name: 'Abrir o Authenticator no site', exact: true }).click();
  await until('openSite', () => h.desktop.some((d) => d[0] === 'openSite' && d[1] === service.origin + '/authenticator'));
  await p.page.getByRole('button', { name: 'Já criei', exact: true }).click();
  await waitToast(p, 'A conta conectada a este PC ainda não tem senha do cofre. No site, o cofre deve mostrar o botão "Abrir o cofre"; se mostra "Criar senha do cofre", a senha não foi salva.');
  await until('button back', () => p.page.getByRole('button', { name: 'Já criei', exact: true }).isEnabled());
  await shot(p, '08-needs-keys-toast');
  clean(p);
});

test('wrong vault password, then the right one; the risk notice is asked once', async () => {
  const settings = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'vantor-page-settings-'));
  let h = await host(service, settings);
  let p = await openPage(h);
  await pairAs(p, 'ana@vantor.test');
  await unlock(p, 'not-the-password');
  await waitToast(p, 'Senha do cofre errada.');
  await until('field cleared', async () => (await p.page.inputValue('#vaultPassword')) === '');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'vaultPassword');
  assert.ok(await p.page.getByRole('button', { name: 'Abrir', exact: true }).isEnabled());
  await shot(p, '09-unlock-wrong');
  // Keyboard: from the field, Tab reaches the button and then the link.
  await p.page.keyboard.press('Tab');
  assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Abrir');
  await p.page.keyboard.press('Tab');
  assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Esqueci a senha do cofre');

  await unlock(p, service.world.users.owner.vault_password);
  await heading(p, 'Antes do primeiro login automático');
  const go = p.page.getByRole('button', { name: 'Continuar', exact: true });
  assert.equal(await go.isEnabled(), false);
  await looksRight(p);
  await shot(p, '10-risk');
  await p.page.check('#riskOk');
  assert.equal(await go.isEnabled(), true);
  await go.click();
  await waitFor(p, '#list .win');
  assert.equal(await text(p, '#state'), 'Conectado · cofre aberto');

  // Locking and opening again goes straight to the list.
  await p.page.getByRole('button', { name: 'Trancar o cofre', exact: true }).click();
  await waitToast(p, 'Cofre trancado.');
  await unlock(p, service.world.users.owner.vault_password);
  await waitFor(p, '#list .win');
  clean(p);
  await p.context.close();
  h.stop();

  // So does the next start of the app on this PC: paired from the stored
  // token, risk already accepted.
  h = await host(service, settings);
  p = await openPage(h);
  await unlock(p, service.world.users.owner.vault_password);
  await waitFor(p, '#list .win');
  assert.equal(p.calls.filter((c) => c.method === 'acceptRisk').length, 0);
  clean(p);
  await p.context.close();
  h.stop();
  fs.rmSync(settings, { recursive: true, force: true });
});

test('account list: search, vocation and level filters, clearing them', async () => {
  const p = await ownerAtList();
  const all = await shownLabels(p);
  assert.equal(all.length, 5);
  await looksRight(p);
  await shot(p, '11-accounts');

  await p.page.fill('#search', 'KARA');
  assert.deepEqual(await shownLabels(p), ['Rubini']);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'search');
  await p.page.fill('#search', 'zzz');
  assert.ok(await p.page.getByText('Nada com esse nome.').isVisible());
  await p.page.fill('#search', '');

  await p.page.selectOption('#fVocation', 'Druid');
  assert.deepEqual(await shownLabels(p), ['Principal']);
  assert.deepEqual(await p.page.locator('#list .who b').allInnerTexts(), ['Bob Druid']);
  assert.equal(await text(p, '#list .count span'), '1 de 5 contas');
  assert.match(await p.page.locator('#fVocation').getAttribute('class'), /\bset\b/);
  await looksRight(p);
  await shot(p, '12-filter-druid');

  await p.page.click('#fMin');
  for (const k of ['1', '2', 'a', '3']) await p.page.keyboard.type(k);
  assert.equal(await p.page.inputValue('#fMin'), '123');
  await p.page.keyboard.type('4');
  await p.page.keyboard.type('5');
  assert.equal(await p.page.inputValue('#fMin'), '1234', 'a fifth digit is dropped');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'fMin', 'typing keeps the focus');
  assert.ok(await p.page.getByText('Nenhuma conta com esses filtros.').isVisible());
  await shot(p, '13-filter-none');

  await p.page.getByRole('button', { name: 'Limpar filtros', exact: true }).click();
  assert.equal((await shownLabels(p)).length, 5);
  assert.equal(await p.page.inputValue('#fVocation'), '');
  assert.equal(await p.page.inputValue('#fMin'), '');
  assert.equal(await p.page.locator('#list .count').count(), 0);
  clean(p);
});

test('position "−" at the top of the list stores 0 again', async () => {
  const p = await ownerAtList();
  const row = p.page.locator('#list li', { hasText: 'alice' });
  assert.equal(await row.locator('.pos b').innerText(), '1º');
  await row.getByRole('button', { name: /Um lugar acima/ }).click();
  await until('setPosition', () => p.calls.find((c) => c.method === 'setPosition'));
  const set = p.calls.find((c) => c.method === 'setPosition');
  assert.equal(set.args[1], 'alice');
  assert.equal(set.args[2], 0);
  await until('view after setPosition', () => p.calls.filter((c) => c.method === 'view' && c.id > set.id).length > 0);
  await sleep(300);
  assert.equal(await p.page.locator('#list li', { hasText: 'alice' }).locator('.pos b').innerText(), '1º');
  const settings = JSON.parse(fs.readFileSync(path.join(p.host.settings, 'settings.json'), 'utf8'));
  assert.equal(settings.positions[set.args[0] + "/alice"], 0);
  // "+" moves it down one place, and the list shows it.
  await p.page.locator('#list li', { hasText: 'alice' }).getByRole('button', { name: /Um lugar abaixo/ }).click();
  await until('2º', async () => (await p.page.locator('#list li', { hasText: 'alice' }).locator('.pos b').innerText()) === '2º');
  clean(p);
});

test('the code: copy, red in its last five seconds, one refresh when it runs out', async () => {
  const h = await host();
  const p = await openPage(h, { clock: true });
  await pairAs(p, 'ana@vantor.test');
  await unlock(p, service.world.users.owner.vault_password);
  await p.page.check('#riskOk');
  await p.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await waitFor(p, '#list .win');
  // From here time moves only when the test says so; a refresh of a code
  // that ran out just before is let to finish first.
  await p.page.clock.pauseAt(await p.page.evaluate(() => Date.now() + 50));
  await until('no refresh in flight', () => p.page.evaluate(() => !refreshing));
  await sleep(300);
  const main = p.page.locator('#list section.win', { hasText: 'Principal' });
  const code = (await main.locator('.code').innerText()).trim();
  assert.match(code, /^\d{3} \d{3}$/);
  await main.getByRole('button', { name: 'Copiar o código', exact: true }).click();
  await waitToast(p, 'Código copiado.');
  assert.deepEqual(h.desktop.filter((d) => d[0] === 'copy').map((d) => d[1]), [code.replace(' ', '')]);

  const left = Number(await main.locator('.ring span').innerText());
  const refreshes = () => p.calls.filter((c) => c.method === 'refresh').length;
  const before = refreshes();
  if (left > 5) await p.page.clock.runFor((left - 5) * 1000);
  assert.match(await main.locator('.ring').getAttribute('class'), /\blow\b/);
  await shot(p, '14-code-expiring');
  await p.page.clock.runFor(8000);
  await until('the refresh', () => refreshes() === before + 1);
  await until('the list redrawn', () => p.calls.filter((c) => c.method === 'view').length > 0 && p.page.locator('#list section.win', { hasText: 'Principal' }).count());
  await sleep(800);
  assert.equal(refreshes(), before + 1, 'one refresh for one expiry');
  clean(p);
});

test('a login click with no game client open says so', async () => {
  const p = await ownerAtList();
  const row = p.page.locator('#list li', { hasText: 'Sir Hal' });
  await row.getByRole('button', { name: 'Entrar', exact: true }).click();
  await waitToast(p, NO_CLIENT);
  const login = p.calls.find((c) => c.method === 'login');
  assert.deepEqual(login.args.slice(1), ['Sir Hal']);
  await until('buttons back', () => row.getByRole('button', { name: 'Entrar', exact: true }).isEnabled());
  await looksRight(p);
  await shot(p, '15-login-no-client');
  // The same for the fill-only link.
  await p.page.locator('#list section.win', { hasText: 'Principal' }).getByRole('button', { name: 'Só preencher e-mail, senha e código', exact: true }).click();
  await until('second login', () => p.calls.filter((c) => c.method === 'login').length === 2);
  assert.equal(p.calls.filter((c) => c.method === 'login')[1].args[1], '');
  await waitToast(p, NO_CLIENT);
  clean(p);
});

test('header and footer: pin twice, lock, disconnect', async () => {
  const p = await ownerAtList();
  const pin = p.page.getByRole('button', { name: 'Manter por cima das outras janelas', exact: true });
  await pin.click();
  await until('pressed', async () => (await pin.getAttribute('aria-pressed')) === 'true');
  await pin.click();
  await until('released', async () => (await pin.getAttribute('aria-pressed')) === 'false');
  assert.deepEqual(p.host.desktop.filter((d) => d[0] === 'onTop').map((d) => d[1]), [true, false]);
  await p.page.getByRole('button', { name: 'Desconectar este PC', exact: true }).click();
  await waitToast(p, 'Este PC foi desconectado.');
  await heading(p, 'Conectar este PC');
  assert.equal(await text(p, '#state'), 'Desconectado');
  clean(p);
});

test('access screen: grant to the reader, change the level, revoke; the reader sees it after unlocking', async () => {
  const owner = await ownerAtList();
  await owner.page.getByRole('button', { name: 'Acessos', exact: true }).click();
  await heading(owner, 'Dar acesso');
  assert.equal(await owner.page.locator('#aTeam').isVisible(), false, 'a person is the default');
  await looksRight(owner);
  await shot(owner, '16-access');

  // Nothing chosen: the refusal comes from the native side.
  await owner.page.getByRole('button', { name: 'Dar acesso', exact: true }).click();
  await waitToast(owner, 'Escolha uma pessoa (por e-mail) ou um time, e pelo menos uma conta.');

  await owner.page.fill('#aEmail', '  bruno@vantor.test ');
  await owner.page.selectOption('#aLevel', 'credentials');
  await owner.page.locator('#aBoxes label', { hasText: 'Deus' }).locator('input').check();
  await owner.page.getByRole('button', { name: 'Dar acesso', exact: true }).click();
  await waitToast(owner, 'Acesso dado em 1 conta.');
  const grant = owner.calls.filter((c) => c.method === 'grant').pop();
  assert.deepEqual(grant.args[0], { email: 'bruno@vantor.test' });
  const bruno = owner.page.locator('section[data-entry^="person:"]', { hasText: 'Bruno Lima' });
  await bruno.locator('li', { hasText: 'Deus' }).waitFor();
  assert.equal(await bruno.locator('li', { hasText: 'Deus' }).locator('select').inputValue(), 'credentials');
  await bruno.scrollIntoViewIfNeeded();
  await shot(owner, '17-access-granted');

  // The reader's PC: paired as Bruno, unlocked with his own password.
  const rh = await host();
  const reader = await openPage(rh);
  await pairAs(reader, 'bruno@vantor.test');
  await unlock(reader, service.world.users.reader.vault_password);
  await reader.page.check('#riskOk');
  await reader.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await waitFor(reader, '#list .win');
  const deus = reader.page.locator('#list section.win', { hasText: 'Deus' });
  await deus.waitFor();
  assert.equal(await deus.locator('.owner').innerText(), 'de Ana Souza');
  assert.ok(await deus.getByRole('button', { name: 'Entrar', exact: true }).isVisible(), 'the key reached the reader');
  await looksRight(reader);
  await shot(reader, '18-reader-list');

  // The owner lowers the level to the code only.
  await bruno.locator('li', { hasText: 'Deus' }).locator('select').selectOption('code');
  await waitToast(owner, 'Nível trocado.');
  await until('level stored', async () => (await owner.page.locator('section[data-entry^="person:"]', { hasText: 'Bruno Lima' })
    .locator('li', { hasText: 'Deus' }).locator('select').inputValue().catch(() => '')) === 'code');
  await reader.page.getByRole('button', { name: 'Atualizar a lista', exact: true }).click();
  await waitToast(reader, 'Atualizado.');
  await until('code only', async () => (await reader.page.locator('#list section.win', { hasText: 'Deus' }).innerText()).includes('Você tem acesso só ao código desta conta.'));

  // "+ Contas" on Bruno: his name in the locked field, and the grant goes by
  // his user id.
  await owner.page.locator('section[data-entry^="person:"]', { hasText: 'Bruno Lima' }).getByRole('button', { name: '+ Contas', exact: true }).click();
  await waitToast(owner, 'Marque as contas para Bruno Lima e clique em Dar acesso.');
  assert.equal(await owner.page.inputValue('#aEmail'), 'Bruno Lima');
  assert.equal(await owner.page.locator('#aEmail').isDisabled(), true);
  await owner.page.locator('#aBoxes label', { hasText: 'Outro servidor' }).locator('input').check();
  await owner.page.getByRole('button', { name: 'Dar acesso', exact: true }).click();
  await waitToast(owner, 'Acesso dado em 1 conta.');
  const byId = owner.calls.filter((c) => c.method === 'grant').pop();
  assert.deepEqual(Object.keys(byId.args[0]), ['user_id']);
  assert.deepEqual(byId.args[2].length, 1);

  // A team, on two accounts at once; choosing "Time" hides the e-mail field
  // and going back to "Pessoa" gives it back empty.
  await owner.page.locator('#aKind').waitFor();
  await owner.page.selectOption('#aKind', 'team');
  assert.equal(await owner.page.locator('#aEmail').isVisible(), false);
  assert.equal(await owner.page.locator('#aTeam').isVisible(), true);
  await owner.page.selectOption('#aKind', 'person');
  assert.equal(await owner.page.locator('#aEmail').isEnabled(), true);
  await owner.page.selectOption('#aKind', 'team');
  await owner.page.getByRole('button', { name: 'Marcar todas', exact: true }).click();
  assert.equal(await owner.page.locator('#aBoxes input:checked').count(), 5);
  await owner.page.getByRole('button', { name: 'Desmarcar todas', exact: true }).click();
  assert.equal(await owner.page.locator('#aBoxes input:checked').count(), 0);
  await owner.page.locator('#aBoxes label', { hasText: 'Rubini' }).locator('input').check();
  await owner.page.locator('#aBoxes label', { hasText: 'Antiga' }).locator('input').check();
  await owner.page.getByRole('button', { name: 'Dar acesso', exact: true }).click();
  await waitToast(owner, 'Acesso dado em 2 contas.');
  assert.deepEqual(Object.keys(owner.calls.filter((c) => c.method === 'grant').pop().args[0]), ['team_id']);
  await owner.page.locator('section[data-entry^="team:"] li', { hasText: 'Antiga' }).waitFor();

  // The owner removes it; the reader's list loses the account.
  const row = owner.page.locator('section[data-entry^="person:"]', { hasText: 'Bruno Lima' }).locator('li', { hasText: 'Deus' });
  await row.getByRole('button', { name: /^Remover/ }).click();
  await waitToast(owner, 'Acesso removido.');
  await until('row gone', async () => (await owner.page.locator('section[data-entry^="person:"] li', { hasText: 'Deus' }).count()) === 0);
  await owner.page.locator('h3.sub').scrollIntoViewIfNeeded();
  await shot(owner, '19-access-revoked');
  await reader.page.getByRole('button', { name: 'Atualizar a lista', exact: true }).click();
  await until('account gone', async () => !(await shownLabels(reader)).includes('Deus'));
  clean(owner);
  clean(reader);
});

test('hostile names show as the characters they are', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const svc = await Service.start({
    tweak: (state) => execFileSync('python3', ['-c', `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1] + "/service.db")
evil = sys.argv[2]
db.execute("UPDATE accounts SET label = ? WHERE label = 'Principal'", (evil,))
row = db.execute("SELECT id, characters_json FROM accounts WHERE label = 'Rubini'").fetchone()
chars = json.loads(row[1]); chars[0]["name"] = "<b>" + evil + "</b>"; chars[0]["vocation"] = "<i>Mage</i>"
db.execute("UPDATE accounts SET characters_json = ? WHERE id = ?", (json.dumps(chars), row[0]))
db.execute("UPDATE teams SET name = ?", (evil,))
db.execute("UPDATE users SET name = ? WHERE email = 'bruno@vantor.test'", ("<script>window.__pwned=2</script>",))
db.commit()
`, state, evil]),
  });
  running.push(svc);
  const p = await ownerAtList(svc);
  assert.ok((await shownLabels(p)).includes(evil));
  assert.ok(await p.page.getByText('<b>' + evil + '</b>').isVisible());
  assert.ok(await p.page.getByText('<i>Mage</i> · level 615').isVisible());
  await looksRight(p);
  await shot(p, '20-hostile-list');
  await p.page.getByRole('button', { name: 'Acessos', exact: true }).click();
  await heading(p, 'Dar acesso');
  await p.page.locator('section[data-entry^="team:"]').waitFor();
  assert.equal(await p.page.locator('section[data-entry^="team:"] .win-bar h2').innerText(), evil);
  assert.ok(await p.page.getByText('<script>window.__pwned=2</script>').first().isVisible());
  assert.ok(await p.page.locator('#aTeam option', { hasText: evil }).count());
  await shot(p, '21-hostile-access');
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await p.page.locator('#screen img, #screen b:not(.steps b), #screen i:not(.track i)').count(), 0);
  clean(p);
});

test('a second reply for the same id, or a reply for an id never used, changes nothing', async () => {
  const h = await host();
  const p = await openPage(h);
  await pairAs(p, 'ana@vantor.test');
  await unlock(p, 'wrong');
  await waitToast(p, 'Senha do cofre errada.');
  const failed = p.calls.filter((c) => c.method === 'unlock').pop();
  await until('its reply', () => h.replies.find((r) => r.id === failed.id));
  const before = await p.page.locator('#screen').innerHTML();
  // The same id again, now claiming success: the call is over, nothing moves.
  await p.reply(failed.id, { code: '', error: '', ok: true, result: null });
  // An id the page has not used yet: must not answer the next call early.
  const next = await p.page.evaluate(() => nextId);
  await p.reply(next, { code: '', error: 'Senha do cofre errada.', ok: false, result: null });
  await p.reply(987654, { code: '', error: '', ok: true, result: null });
  await sleep(500);
  assert.equal(await p.page.locator('#screen').innerHTML(), before);
  assert.equal(await p.page.locator('#toast').getAttribute('class'), 'error');
  await unlock(p, service.world.users.owner.vault_password);
  await heading(p, 'Antes do primeiro login automático');
  assert.equal(p.calls.filter((c) => c.method === 'unlock').pop().id, next);
  clean(p);
});

test('update offered at start: notes as text, progress, and a failed install goes on to the app', async () => {
  const h = await host();
  let applyId = null;
  const p = await openPage(h, {
    scripted: {
      checkUpdate: (_args, answer) => answer({ notes: 'Correções <b>importantes</b>', size: 1234, version: '0.4.0' }),
      applyUpdate: (_args, _answer, page) => { applyId = page.calls.filter((c) => c.method === 'applyUpdate').pop().id; },
    },
  });
  await until('install', async () => (await text(p, '#splashStatus')) === 'Versão 0.4.0: Correções <b>importantes</b>');
  await shot(p, '22-update-notes');
  await until('applyUpdate', () => applyId !== null);
  await p.evaluate('window.__updateProgress(42)');
  await until('progress', async () => (await text(p, '#splashStatus')) === 'Baixando a versão 0.4.0 · 42%');
  assert.equal(await p.page.locator('#track i').evaluate((el) => el.style.width), '42%');
  await shot(p, '23-update-progress');
  await p.evaluate('window.__updateProgress(100)');
  await until('installing', async () => (await text(p, '#splashStatus')) === 'Instalando e abrindo a versão nova…');
  await p.reply(applyId, { code: '', error: 'A atualização baixada não confere com a assinatura do Vantor e foi descartada. O app segue na versão atual.', ok: false, result: null });
  await waitToast(p, 'A atualização baixada não confere com a assinatura do Vantor e foi descartada. O app segue na versão atual.');
  await heading(p, 'Conectar este PC');
  clean(p);
});

test('the six-hourly check shows the banner; Escape closes a notice', async () => {
  const h = await host();
  let offers = 0;
  const p = await openPage(h, {
    clock: true,
    scripted: {
      checkUpdate: (_args, answer) => answer(offers++ === 0 ? null : { notes: '', size: 1, version: '0.4.0' }),
      applyUpdate: () => {},
    },
  });
  // A login the run refuses for the field positions.
  h.control('login', 'fields');
  await pairAs(p, 'ana@vantor.test');
  await unlock(p, service.world.users.owner.vault_password);
  await p.page.check('#riskOk');
  await p.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await waitFor(p, '#list .win');
  await p.page.clock.runFor(6 * 60 * 60 * 1000 + 1000);
  await waitFor(p, '#banner');
  assert.equal(await text(p, '#banner .txt'), 'Atualização 0.4.0 disponível. Feche o app para instalá-la na próxima vez que abrir.');
  await looksRight(p);
  await shot(p, '24-update-banner');

  const rubini = p.page.locator('#list section.win', { hasText: 'Rubini' });
  await rubini.getByRole('button', { name: 'Entrar', exact: true }).first().click();
  await waitFor(p, '#notice');
  assert.equal(await p.page.getByRole('alertdialog').isVisible(), true);
  assert.equal(await p.page.getByRole('button', { name: 'Ajustar agora', exact: true }).isVisible(), true);
  await p.page.keyboard.press('Tab');
  assert.ok(await p.page.evaluate(() => document.getElementById('notice').contains(document.activeElement)), 'focus stays in the notice');
  await p.page.keyboard.press('Escape');
  await until('notice closed', async () => !(await p.page.locator('#veil').isVisible()));

  await p.page.getByRole('button', { name: 'Fechar e atualizar agora', exact: true }).click();
  await until('installing', async () => (await text(p, '#splashStatus')) === 'Atualizando para a versão 0.4.0…');
  clean(p);
});

test('the field calibration and the elevation notice, through the login calls', async () => {
  const h = await host(service, undefined, ['--elevated']);
  const p = await openPage(h);
  await until('administrador', async () => (await text(p, '#ver')) === 'v' + VERSION + ' · administrador');
  await pairAs(p, 'ana@vantor.test');
  await unlock(p, service.world.users.owner.vault_password);
  await p.page.check('#riskOk');
  await p.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await waitFor(p, '#list .win');
  const rubini = p.page.locator('#list section.win', { hasText: 'Rubini' });
  const noticeIs = (want) => until('notice "' + want + '"', async () => (await p.page.locator('#noticeText').innerText().catch(() => '')) === want);
  const EMAIL_STEP = 'Abra o client do RubinOT na tela de login e clique no campo E-MAIL dele.';
  const PASSWORD_STEP = 'Agora clique no campo SENHA do client do RubinOT.';

  // Cancelled at its first step: the run ends with the cancellation, and the
  // window gets its own always-on-top state back.
  await rubini.getByRole('button', { name: 'Ajustar campos do client', exact: true }).click();
  await noticeIs(EMAIL_STEP);
  assert.deepEqual(h.desktop.filter((d) => d[0] === 'onTop'), [['onTop', true]], 'kept above the client while it asks');
  await looksRight(p);
  await shot(p, '26-calibrate-email');
  await p.page.keyboard.press('Escape');
  await waitToast(p, 'Ajuste cancelado.');
  assert.equal(await p.page.locator('#veil').isVisible(), false);
  assert.equal(p.calls.filter((c) => c.method === 'cancelCalibrate').length, 1);
  assert.deepEqual(h.desktop.filter((d) => d[0] === 'onTop').pop(), ['onTop', false]);

  // A login refused for the field positions offers the calibration; two
  // clicks later the fields are stored and the list says so.
  h.control('login', 'fields');
  await rubini.getByRole('button', { name: 'Entrar', exact: true }).first().click();
  await noticeIs('O app não achou os campos de login do RubinOT onde clicou e parou antes de digitar a senha. Ajuste os campos uma vez (leva 5 segundos) e clique em Entrar de novo.');
  await shot(p, '25-notice-fields');
  await p.page.getByRole('button', { name: 'Ajustar agora', exact: true }).click();
  await noticeIs(EMAIL_STEP);
  h.control('click');
  await noticeIs(PASSWORD_STEP);
  await shot(p, '27-calibrate-password');
  h.control('click');
  await waitToast(p, 'Campos do RubinOT ajustados. Clique em Entrar.');
  assert.equal(await p.page.locator('#veil').isVisible(), false);
  await rubini.getByRole('button', { name: '✓ Campos ajustados (ajustar de novo)', exact: true }).waitFor();
  const stored = JSON.parse(fs.readFileSync(path.join(h.settings, 'settings.json'), 'utf8'));
  assert.deepEqual(Object.keys(stored.calibrations || {}), ['rubinot'], 'the calibration is stored for the client');

  // A client running with raised rights: the notice offers the relaunch,
  // which the user declines at the system's prompt.
  h.control('login', 'elevated');
  await rubini.getByRole('button', { name: 'Entrar', exact: true }).first().click();
  await noticeIs('O client do RubinOT está aberto como administrador, e o Windows não deixa um programa comum digitar nele. Reabra o Vantor App como administrador e clique em Entrar de novo.');
  await shot(p, '28-notice-elevated');
  await p.page.getByRole('button', { name: 'Reabrir como administrador', exact: true }).click();
  await waitToast(p, 'Tudo bem, o app segue sem permissão de administrador.');
  assert.equal(await p.page.locator('#veil').isVisible(), false);
  assert.ok(await rubini.getByRole('button', { name: 'Entrar', exact: true }).first().isEnabled(), 'the login buttons are back');
  clean(p);
});

test('an empty vault, and the access screen of a user with no accounts and no teams', async () => {
  const svc = await Service.start({
    // Carla only reaches the main account through her team; without that
    // grant her vault is empty.
    tweak: (state) => execFileSync('python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1] + "/service.db")
db.execute("DELETE FROM grants WHERE team_id IS NOT NULL")
db.commit()
`, state]),
  });
  running.push(svc);
  const h = await host(svc);
  const p = await openPage(h);
  await pairAs(p, 'carla@vantor.test', svc);
  await unlock(p, svc.world.users.teammate.vault_password);
  await p.page.check('#riskOk');
  await p.page.getByRole('button', { name: 'Continuar', exact: true }).click();
  await heading(p, 'Nenhuma conta');
  assert.ok(await p.page.getByText('Seu cofre ainda está vazio. Adicione contas no Authenticator do site e depois atualize aqui.').isVisible());
  assert.equal(await p.page.locator('#search').count(), 0, 'no search without accounts');
  await looksRight(p);
  await shot(p, '29-empty-vault');
  await p.page.getByRole('button', { name: 'Atualizar', exact: true }).click();
  await waitToast(p, 'Atualizado.');
  await p.page.getByRole('button', { name: 'Abrir o Authenticator', exact: true }).click();
  await until('openSite', () => h.desktop.some((d) => d[0] === 'openSite'));

  await p.page.getByRole('button', { name: 'Acessos', exact: true }).click();
  await heading(p, 'Dar acesso');
  assert.deepEqual(await p.page.locator('#aKind option').allInnerTexts(), ['Pessoa'], 'no "Time" without teams');
  assert.ok(await p.page.getByText('Você ainda não tem contas no cofre.').isVisible());
  assert.ok(await p.page.getByText('Ninguém tem acesso: suas contas são só suas por enquanto. Dê acesso acima, conta por conta ou várias de uma vez.').isVisible());
  await looksRight(p);
  await shot(p, '30-access-empty');
  await p.page.fill('#aEmail', 'ana@vantor.test');
  await p.page.getByRole('button', { name: 'Dar acesso', exact: true }).click();
  await waitToast(p, 'Escolha uma pessoa (por e-mail) ou um time, e pelo menos uma conta.');
  assert.equal(await p.page.inputValue('#aEmail'), 'ana@vantor.test', 'the form keeps its contents');
  await p.page.getByRole('button', { name: 'Contas', exact: false }).first().click();
  await heading(p, 'Nenhuma conta');
  clean(p);
});

test('a PC unpaired on the site: the next refresh says so and shows the pairing screen', async () => {
  const p = await ownerAtList();
  const res = await service.request('POST', '/dev/revoke', JSON.stringify({ email: 'ana@vantor.test' }));
  assert.equal(res.status, 200);
  await p.page.getByRole('button', { name: 'Atualizar a lista', exact: true }).click();
  await waitToast(p, 'Este app foi desconectado do Vantor. Conecte de novo.');
  await heading(p, 'Conectar este PC');
  assert.equal(await text(p, '#state'), 'Desconectado');
  clean(p);
});

// --- the live hunt, against the real hunt calls over a substitute client ---

const TIBIA_NOTE = 'O app só lê a tela, como o OBS e o Discord: não mexe no client, não lê memória e não aperta teclas. A CipSoft chama ferramentas assim de toleradas, o que não é o mesmo que aprovadas.';
// Where hunt_host.cc draws the analyser in its 1600 x 1280 client, shown at
// half size while marking: panel at (1200, 100), 184 pixels wide.
const PANEL_SHOWN = { from: [597, 47], to: [698, 162] };

async function atHunt(h) {
  const p = await openPage(h);
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  return p;
}

async function startMarking(p, label) {
  await p.page.locator('#huntMark').getByText(label, { exact: true }).click();
  await waitFor(p, '#huntStage img');
  // The window widens for marking; the capture is fitted to it in whole pixels.
  await until('the capture fitted', () => p.page.evaluate(() => {
    const img = document.querySelector('#huntStage img');
    return img && img.naturalWidth > 0 && img.getBoundingClientRect().width === 800;
  }));
}

async function drag(p, from, to) {
  const box = await p.page.locator('#huntStage img').boundingBox();
  await p.page.mouse.move(box.x + from[0], box.y + from[1]);
  await p.page.mouse.down();
  await p.page.mouse.move(box.x + (from[0] + to[0]) / 2, box.y + (from[1] + to[1]) / 2);
  await p.page.mouse.move(box.x + to[0], box.y + to[1]);
  await p.page.mouse.up();
}

async function markPanel(p, label) {
  await startMarking(p, label);
  await drag(p, PANEL_SHOWN.from, PANEL_SHOWN.to);
  await p.page.getByRole('button', { name: 'Salvar a marcação', exact: true }).click();
  await waitToast(p, 'Hunt Analyser lido: 11 de 11 números.');
  await heading(p, 'Preparar a leitura');
}

const huntJson = (h) => JSON.parse(fs.readFileSync(path.join(h.settings, 'hunt.json'), 'utf8'));

test('live hunt without pairing: marking with its limits and scaling, calibration, HUD corner', async () => {
  const h = await host();
  const p = await atHunt(h);
  assert.deepEqual(await p.page.locator('#huntClient option').allInnerTexts(), ['Tibia · aberto', 'RubinOT', 'DeusOT / DeusOld']);
  assert.equal(await text(p, '#huntPresence'), 'aberto');
  assert.equal(await text(p, '#huntNote'), TIBIA_NOTE);
  assert.match(await p.page.locator('#huntMark').getAttribute('class'), /\bbrass\b/, 'nothing marked: marking comes first');
  assert.doesNotMatch(await p.page.locator('#huntMain').getAttribute('class'), /\bbrass\b/);
  await looksRight(p);
  await shot(p, '31-hunt-setup');

  // Another client is offered as closed, with its own note.
  await p.page.selectOption('#huntClient', 'rubinot');
  assert.equal(await text(p, '#huntPresence'), 'fechado');
  assert.match(await text(p, '#huntNote'), /^A staff do RubinOT/);
  await p.page.selectOption('#huntClient', 'official');

  await startMarking(p, 'Marcar');
  assert.deepEqual(h.window.filter((w) => w.window !== 'size').map((w) => w.window), ['hide', 'show'], 'the app steps aside for the capture');
  assert.deepEqual(h.window.filter((w) => w.window === 'size').pop(), { window: 'size', width: 1180, height: 820 });
  assert.equal(await p.page.locator('nav.sections').isVisible(), false, 'marking hides the section switcher');
  const save = p.page.getByRole('button', { name: 'Salvar a marcação', exact: true });
  for (const [name, from, to, enabled] of [
    ['7 wide', [100, 100], [107, 160], false],
    ['7 tall', [100, 100], [160, 107], false],
    ['8 by 8, dragged up and left', [108, 108], [100, 100], true],
    ['clamped past the image', [790, 600], [900, 900], true],
  ]) {
    await drag(p, from, to);
    assert.equal(await save.isEnabled(), enabled, name);
  }
  // A selection at (10, 20) of 100 x 50 on the 1600-wide capture shown 800
  // wide is the crop (20, 40) of 200 x 100.
  await drag(p, [10, 20], [110, 70]);
  await shot(p, '32-hunt-marking');
  await save.click();
  await waitToast(p, 'Marcado. Ainda não consigo ler os números: faça a calibração.');
  assert.deepEqual(p.calls.filter((c) => c.method === 'huntSetCrop').pop().args, ['official', { x: 20, y: 40, w: 200, h: 100 }]);
  await heading(p, 'Preparar a leitura');
  assert.deepEqual(h.window.filter((w) => w.window === 'size').pop(), { window: 'size', width: 440, height: 700 });
  assert.equal(await p.page.locator('nav.sections').isVisible(), true);
  assert.equal(await text(p, '#huntMark'), 'Remarcar');
  assert.deepEqual(huntJson(h).clients.official.crop, { x: 20, y: 40, w: 200, h: 100 });

  // Cancelling leaves the stored mark and narrows the window again.
  await startMarking(p, 'Remarcar');
  await p.page.getByRole('button', { name: 'Cancelar', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  await until('narrow again', () => h.window.filter((w) => w.window === 'size').pop().width === 440);
  assert.equal(p.calls.filter((c) => c.method === 'huntCancelCrop').length, 1);

  await markPanel(p, 'Remarcar');
  assert.match(await p.page.locator('#huntMain').getAttribute('class'), /\bbrass\b/, 'marked: starting comes first');
  await looksRight(p);
  await shot(p, '33-hunt-marked');

  // Calibration waits for the analyser's copy on the clipboard.
  await p.page.getByRole('button', { name: 'Calibrar', exact: true }).click();
  await waitToast(p, 'Agora, no client, use o "Copy to clipboard" do Hunt Analyser. O app espera 90 s.');
  assert.equal(await text(p, '#huntCal'), 'Esperando…');
  assert.equal(await p.page.locator('#huntCal').isDisabled(), true);
  await shot(p, '34-hunt-calibrating');
  h.control('clipboard', 'panel');
  await waitToast(p, 'Calibrado: 12 linhas do Hunt Analyser conferem.');
  await until('calibrated', async () => (await p.page.locator('#huntSetup .steps li').nth(1).locator('.medal.done').count()) === 1);

  // The HUD corner is stored at once and shown on the next drawing.
  assert.equal(await p.page.inputValue('#huntCorner'), 'top-left');
  await p.page.selectOption('#huntCorner', 'bottom-right');
  await until('corner stored', () => huntJson(h).clients.official.corner === 'bottom-right');
  await p.page.getByRole('button', { name: 'Procurar os clients abertos', exact: true }).click();
  await until('redrawn', async () => p.calls.filter((c) => c.method === 'huntClients').length >= 4);
  assert.equal(await p.page.inputValue('#huntCorner'), 'bottom-right');
  clean(p);
});

test('watching: live figures as the HUD shows them, the event log, pushes on the login half, stop and register', async () => {
  const h = await host();
  const p = await atHunt(h);
  await markPanel(p, 'Marcar');
  const pushes = () => p.page.evaluate(() => window.huntState);
  const shownRows = () => p.page.locator('#huntLive .figs li').evaluateAll((lis) => lis.map((li) => ({
    label: li.querySelector('.lab').textContent, recent: li.querySelector('.rec').textContent, value: li.querySelector('.val').textContent,
    tone: li.querySelector('.val').classList.contains('good') ? 1 : li.querySelector('.val').classList.contains('bad') ? 2 : 0,
  })));

  h.control('hunt', 'run');
  await p.page.getByRole('button', { name: 'Começar a acompanhar', exact: true }).click();
  await until('reading', async () => (await p.page.locator('#huntLive .win-bar').first().innerText().catch(() => '')).includes('Lendo ao vivo'));
  assert.equal(await text(p, '#huntMain'), 'Parar e registrar a hunt');
  assert.match(await p.page.locator('#huntMain').getAttribute('class'), /\bbrass\b/);
  assert.equal(await p.page.locator('#huntClient').isDisabled(), true, 'the client is locked while watching');
  assert.equal(await p.page.locator('details.fold').getAttribute('open'), null, 'the setup is folded away');
  // Pace figures need a few minutes of the hunt (a tick is one minute).
  await until('pace', async () => (await pushes()).hunt && (await pushes()).hunt.pace_minutes >= 3, 20000);
  // What the page shows is the pushed HUD model, row by row.
  const sameAsPushed = () => p.page.evaluate(() => {
    const shown = [...document.querySelectorAll('#huntLive .figs li')].map((li) => [li.querySelector('.lab').textContent,
      li.querySelector('.rec').textContent, li.querySelector('.val').textContent,
      li.querySelector('.val').classList.contains('good') ? 1 : li.querySelector('.val').classList.contains('bad') ? 2 : 0]);
    const pushed = window.huntState.panel.rows.map((r) => [r.label, r.recent, r.value, r.tone]);
    return JSON.stringify(shown) === JSON.stringify(pushed) && document.querySelector('#huntLive .clock').textContent === 'sessão ' + window.huntState.panel.clock;
  });
  await until('the rows of the last push', sameAsPushed);
  const rows = await shownRows();
  assert.deepEqual(rows.map((r) => r.label), ['XP/h', 'Lucro/h', 'Gasto/h', 'Saldo']);
  assert.match(rows[1].recent, /^\d+ min: /);
  assert.equal(rows[1].tone, 1, 'a profit is green');
  assert.match(await text(p, '#huntLive .clock'), /^sessão \d\d:\d\dh$/);
  await looksRight(p);
  await shot(p, '35-hunt-live');

  // The hunt stands still for a while, then goes on: the log shows both,
  // newest first, marked by their kinds.
  h.control('hunt', 'idle');
  await until('idle event', async () => (await p.page.locator('#huntLog li[data-kind="idle"]').count()) > 0, 20000);
  h.control('hunt', 'run');
  await until('resume event', async () => (await p.page.locator('#huntLog li[data-kind="resume"]').count()) > 0, 20000);
  const log = await p.page.locator('#huntLog li').evaluateAll((lis) => lis.map((li) => ({ kind: li.dataset.kind, dot: li.querySelector('.ev').className, time: li.querySelector('time').textContent })));
  const events = (await pushes()).hunt.events;
  assert.deepEqual(log.map((e) => e.kind), events.map((e) => e.kind).reverse());
  assert.ok(log.every((e) => /^\d\d:\d\d$/.test(e.time)), 'times as hour and minute');
  assert.equal(log.find((e) => e.kind === 'resume').dot, 'ev good');
  assert.equal(log.find((e) => e.kind === 'idle').dot, 'ev warn');
  await p.page.locator('#huntLog').scrollIntoViewIfNeeded();
  await shot(p, '36-hunt-events');

  // On the login half the pushes go on and change nothing on screen.
  await p.page.getByRole('button', { name: 'Login', exact: true }).click();
  await heading(p, 'Conectar este PC');
  const login = await p.page.locator('#screen').innerHTML();
  const seen = (await pushes()).hunt.last_at;
  await until('more pushes', async () => (await pushes()).hunt.last_at !== seen);
  assert.equal(await p.page.locator('#screen').innerHTML(), login);
  await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
  await until('live again', () => p.page.locator('#huntLive .figs li').count());

  // Stopping copies the hunt in the analyser's format and offers the site.
  h.control('hunt', 'hold');
  await p.page.getByRole('button', { name: 'Parar e registrar a hunt', exact: true }).click();
  await heading(p, 'Hunt copiada');
  const copied = h.desktop.filter((d) => d[0] === 'copy').pop();
  assert.ok(copied && copied[1].startsWith('Session'), 'the copy text went to the clipboard');
  assert.equal(p.calls.filter((c) => c.method === 'huntStop').length, 1);
  assert.equal(await p.page.locator('#huntLive *').count(), 0, 'no live panel once stopped');
  assert.doesNotMatch(await p.page.locator('#huntMain').getAttribute('class'), /\bbrass\b/, 'registering comes first');
  assert.equal(await text(p, '#huntMain'), 'Começar a acompanhar');
  await looksRight(p);
  await shot(p, '37-hunt-copied');
  await p.page.getByRole('button', { name: 'Registrar no Vantor', exact: true }).click();
  await until('register link', () => h.desktop.some((d) => d[0] === 'openSite' && /\/dashboard\?register=$/.test(d[1])));
  assert.ok(fs.readdirSync(path.join(h.settings, 'hunts')).some((f) => f.endsWith('-official.jsonl')), 'the hunt has its journal');
  clean(p);
});

test('a closed client: its status and advice, nothing to register, the client choice; the capture diagnosis', async () => {
  const h = await host();
  let p = await atHunt(h);
  await p.page.selectOption('#huntClient', 'rubinot');
  await p.page.getByRole('button', { name: 'Começar a acompanhar', exact: true }).click();
  await until('no-client', async () => (await p.page.locator('#huntLive').innerText().catch(() => '')).includes('Client fechado ou minimizado'));
  assert.ok(await p.page.getByText('Abra o client e deixe a janela dele aberta, sem minimizar.').isVisible());
  await shot(p, '38-hunt-no-client');
  await p.page.getByRole('button', { name: 'Parar e registrar a hunt', exact: true }).click();
  await waitFor(p, '#huntDone .nothing');
  assert.equal(await text(p, '#huntDone'), 'Nenhuma leitura nesta hunt: nada para registrar.');
  assert.equal(h.desktop.filter((d) => d[0] === 'copy').length, 0, 'the clipboard is left alone');
  assert.match(await p.page.locator('#huntMark').getAttribute('class'), /\bbrass\b/, 'rubinot is not marked: marking comes first');

  // The client picked in this page session stays picked across drawings.
  await p.page.evaluate(() => { document.getElementById('huntClient').dataset.old = '1'; });
  await p.page.getByRole('button', { name: 'Procurar os clients abertos', exact: true }).click();
  await until('redrawn', async () => (await p.page.locator('#huntClient:not([data-old])').count()) === 1);
  assert.equal(await p.page.inputValue('#huntClient'), 'rubinot');

  // A journal that failed to take the last reading is told beside the
  // figures. The substitute client cannot make a file write fail, so this
  // one state is pushed by the test, and what it draws is read in the same
  // task: the host's own ticks (every 250 ms, the client still closed) would
  // draw over it at their next push.
  await p.page.getByRole('button', { name: 'Começar a acompanhar', exact: true }).click();
  await until('watching again', async () => (await text(p, '#huntMain')) === 'Parar e registrar a hunt');
  const drawn = await p.page.evaluate((state) => {
    window.__hunt(state);
    const read = (sel) => document.querySelector(sel)?.innerText;
    return { warning: read('#huntLive .jwarn'), value: read('#huntLive .figs .val') };
  }, {
    status: 'reading', client: 'rubinot', hunt: null,
    panel: { title: 'Vantor · ao vivo', clock: '01:05h', rows: [{ label: 'XP/h', value: '1,20kk', recent: '', tone: 0 }], tip: '', tip_tone: 0 },
    error: 'write hunts/x.jsonl: <disk full>',
  });
  assert.equal(drawn.warning, 'O diário da hunt não gravou a última leitura: write hunts/x.jsonl: <disk full>');
  assert.equal(drawn.value, '1,20kk');
  await p.page.getByRole('button', { name: 'Parar e registrar a hunt', exact: true }).click();
  await waitFor(p, '#huntDone .nothing');

  // A new page session: the client watched last is closed, so the running
  // one is offered first.
  await p.context.close();
  const q = await atHunt(h);
  assert.equal(await q.page.inputValue('#huntClient'), 'official');
  assert.equal(huntJson(h).last, 'rubinot');
  clean(p);
  p = q;

  await p.page.getByRole('button', { name: 'Diagnóstico de captura', exact: true }).click();
  await heading(p, 'Diagnóstico de captura');
  const diag = p.page.locator('section.diagnosis');
  assert.ok(await diag.getByText('Client 1600×1280, escala 125%.', { exact: true }).isVisible());
  assert.ok(await diag.getByText('O client não pede para esconder a tela.', { exact: true }).isVisible());
  const probes = await diag.locator('.probe').evaluateAll((cards) => cards.map((c) => ({
    method: c.dataset.method, name: c.querySelector('b').textContent, verdict: c.querySelector('.verdict').textContent,
    ms: c.querySelector('.ms').textContent, ok: c.querySelector('.sdot').classList.contains('good'), image: !!c.querySelector('img'),
  })));
  assert.deepEqual(probes, [
    { method: 'screen', name: 'Cópia da tela', verdict: 'funciona', ms: '12 ms', ok: true, image: true },
    { method: 'window', name: 'Cópia da janela', verdict: 'veio preta', ms: '31 ms', ok: false, image: true },
  ]);
  await looksRight(p);
  await shot(p, '39-hunt-diagnosis');
  await p.page.getByRole('button', { name: 'Abrir o diário das hunts', exact: true }).click();
  await until('journals folder', () => h.desktop.some((d) => d[0] === 'openSite' && d[1].endsWith('hunts')));
  clean(p);
});

// --- the loot split of a party ---

const SPLIT_WAIT = 'No client, use o "Copy to clipboard" do Party Hunt Analyser. O app espera 90 s.';
const SPLIT_NAMES = 'Copie o Party Hunt Analyser (Copy to clipboard) para ver os nomes.';
const SPLIT_UNEVEN = 'Os números da cópia não fecham (saldo diferente de loot − supplies). Confira no client antes de transferir.';
// The game's own example of the party analyser's copy.
const PARTY_EXAMPLE = [
  'Session data: From 2025-03-01, 14:05:09 to 2025-03-01, 15:17:30', 'Session: 01:12h', 'Loot Type: Market',
  'Loot: 3,152,400', 'Supplies: 1,520,114', 'Balance: 1,632,286',
  'Knight One (Leader)', '\tLoot: 1,010,000', '\tSupplies: 400,500', '\tBalance: 609,500', '\tDamage: 5,432,100', '\tHealing: 845,210',
  'Paladin Two', '\tLoot: 2,142,400', '\tSupplies: 1,119,614', '\tBalance: 1,022,786', '\tDamage: 4,012,300', '\tHealing: 120,455',
].join('\n');
// Where hunt_host.cc draws the party analyser (three members and room for a
// fourth), shown at half size while marking.
const PARTY_SHOWN = { from: [597, 47], to: [698, 273] };

// A party copy of members [name, balance], with no supplies.
function partyCopy(members) {
  const g = (v) => (v < 0 ? '-' : '') + String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const total = members.reduce((a, m) => a + m[1], 0);
  const lines = ['Session data: From 2026-03-01, 14:05:09 to 2026-03-01, 14:15:09', 'Session: 00:10h', 'Loot Type: Market',
    'Loot: ' + g(total), 'Supplies: 0', 'Balance: ' + g(total)];
  members.forEach(([name, b], i) => {
    lines.push(name + (i === 0 ? ' (Leader)' : ''));
    for (const [label, v] of [['Loot', b], ['Supplies', 0], ['Balance', b], ['Damage', 0], ['Healing', 0]]) lines.push('\t' + label + ': ' + g(v));
  });
  return lines.join('\n');
}

// "Ler do Hunt Analyser", then the player's copy in the client: made once
// the call has read what the clipboard held before.
async function readSplit(p, h, copied) {
  const reads = () => h.desktop.filter((d) => d[0] === 'read-clipboard').length;
  const before = reads();
  await p.page.getByRole('button', { name: 'Ler do Hunt Analyser', exact: true }).click();
  await waitToast(p, SPLIT_WAIT);
  await until('the clipboard read', () => reads() > before);
  assert.equal(await text(p, '#huntSplitRead'), 'Esperando…');
  assert.equal(await p.page.locator('#huntSplitRead').isDisabled(), true);
  h.control('clipboard', copied);
}

const splitRows = (p) => p.page.locator('#huntSplitMembers tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
const splitTransfers = (p) => p.page.locator('#huntSplitTransfers .txt').allTextContents();
const copiedTexts = (h) => h.desktop.filter((d) => d[0] === 'copy').map((d) => d[1]);

test('the loot split from a party copy: members, transfers and their copies, the uneven warning, a wrong copy', async () => {
  const h = await host();
  const p = await atHunt(h);
  await heading(p, 'Dividir o loot da party');
  const reads = h.desktop.filter((d) => d[0] === 'read-clipboard').length;
  assert.equal(reads, 0, 'the clipboard is read only while the split waits for a copy');
  await readSplit(p, h, PARTY_EXAMPLE);
  await waitToast(p, 'Party Hunt Analyser lido.');
  assert.equal(await text(p, '#huntSplitShare'), 'Cada um: 816.143');
  assert.deepEqual(await splitRows(p), [['Knight Onelíder', '609.500', 'recebe 206.643'], ['Paladin Two', '1.022.786', 'paga 206.643']]);
  assert.deepEqual(await splitTransfers(p), ['Paladin Two paga 206.643 a Knight One']);
  assert.equal(await p.page.locator('#huntSplitUneven, #huntSplitNames, #huntSplitPart').count(), 0, 'the numbers close, the names are known, the title names nobody');
  assert.equal(await text(p, '#huntSplitRead'), 'Ler do Hunt Analyser');
  await looksRight(p);
  await shot(p, '40-hunt-split');

  await p.page.locator('#huntSplitCopy0').click();
  await waitToast(p, 'Transferência copiada: é só colar no banqueiro.');
  assert.deepEqual(copiedTexts(h), ['transfer 206643 to Knight One']);
  await p.page.getByRole('button', { name: 'Copiar tudo', exact: true }).click();
  await waitToast(p, 'Divisão copiada: é só colar no chat da party.');
  const all = copiedTexts(h).pop();
  assert.match(all, /^Session data: From /);
  assert.ok(all.endsWith('\n\nDivisão: cada um 816,143\nPaladin Two paga 206,643 a Knight One (transfer 206643 to Knight One)'), all);
  assert.ok(all.includes('\nKnight One (Leader)\n\tLoot: 1,010,000\n'), all);

  // Numbers that do not close are split all the same, with a warning.
  await readSplit(p, h, PARTY_EXAMPLE.replace('Balance: 609,500', 'Balance: 609,400'));
  await waitFor(p, '#huntSplitUneven');
  assert.equal(await text(p, '#huntSplitUneven'), SPLIT_UNEVEN);
  assert.equal(await text(p, '#huntSplitShare'), 'Cada um: 816.093');
  await looksRight(p);
  await shot(p, '41-hunt-split-uneven');

  // The solo analyser's copy: said so, the last split stays.
  await readSplit(p, h, 'panel');
  await waitToast(p, 'O texto copiado não é do Party Hunt Analyser.');
  assert.equal(await text(p, '#huntSplitShare'), 'Cada um: 816.093');
  assert.equal(await text(p, '#huntSplitRead'), 'Ler do Hunt Analyser');
  clean(p);
});

test('hostile names in a party copy: shown as the text they are, copied exactly', async () => {
  const h = await host();
  const p = await atHunt(h);
  const names = ['<img src=x onerror="window.__pwned=1">', '"Aspas" \'simples\' & <b>negrito</b>', 'Sino\u0007Tab\tFim', 'W'.repeat(60)];
  await readSplit(p, h, partyCopy(names.map((n, i) => [n, i === 0 ? 4000 : 0])));
  await waitToast(p, 'Party Hunt Analyser lido.');
  assert.deepEqual(await p.page.locator('#huntSplitMembers .nm').allTextContents(), names);
  assert.equal(await p.page.locator('#huntSplitBox img, #huntSplitBox b').count(), 0, 'no markup from a name');
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await splitTransfers(p), names.slice(1).map((n) => names[0] + ' paga 1.000 a ' + n));
  for (let i = 0; i < 3; i++) {
    await p.page.locator('#huntSplitCopy' + i).click();
    await until('copied ' + i, () => copiedTexts(h).length === i + 1);
  }
  assert.deepEqual(copiedTexts(h), names.slice(1).map((n) => 'transfer 1000 to ' + n));
  await looksRight(p);
  await shot(p, '42-hunt-split-names');
  clean(p);
});

test('a party hunt watched: the live split with every push, the player\'s part as the HUD says it, names from a copy', async () => {
  const h = await host();
  h.control('hunt', 'party');
  const p = await atHunt(h);
  await startMarking(p, 'Marcar');
  await drag(p, PARTY_SHOWN.from, PARTY_SHOWN.to);
  await p.page.getByRole('button', { name: 'Salvar a marcação', exact: true }).click();
  await waitToast(p, 'Hunt Analyser lido: 18 de 18 números.');
  await heading(p, 'Preparar a leitura');
  h.control('hunt', 'run');
  await p.page.getByRole('button', { name: 'Começar a acompanhar', exact: true }).click();
  const labels = () => p.page.locator('#huntLive .figs .lab').allTextContents();
  await until('the party rows', async () => JSON.stringify(await labels()) === JSON.stringify(['Party/h', 'Cada um']));
  // Unnamed until the player copies the party analyser.
  await waitFor(p, '#huntSplitNames');
  assert.equal(await text(p, '#huntSplitNames'), SPLIT_NAMES);
  assert.equal(await text(p, 'section.split .win-bar .tag'), 'ao vivo');
  assert.deepEqual(await p.page.locator('#huntSplitMembers .nm').allTextContents(), ['Membro 1', 'Membro 2', 'Membro 3']);
  // The window follows the pushes, and says what they say.
  const share = await text(p, '#huntSplitShare');
  await until('a newer share', async () => (await text(p, '#huntSplitShare')) !== share);
  await until('the share pushed', () => p.page.evaluate(() => document.getElementById('huntSplitShare').textContent ===
    'Cada um: ' + huntCoins(window.huntState.party.split.share)));
  await looksRight(p);
  await shot(p, '43-hunt-split-live');

  await readSplit(p, h, 'panel');
  await waitToast(p, 'Party Hunt Analyser lido.');
  await until('named', async () => (await p.page.locator('#huntSplitMembers .nm').allTextContents()).join() === 'Knight Bob,Sorcerer Ann,Druid Cy');
  assert.equal(await p.page.locator('#huntSplitNames').count(), 0);
  // Knight Bob, in the title, gains most: he pays, on the HUD and here.
  await until('the player\'s row', async () => (await labels()).length === 3);
  assert.deepEqual(await labels(), ['Party/h', 'Cada um', 'Você paga']);
  await until('the part as the HUD says it', () => p.page.evaluate(() => {
    const row = window.huntState.panel.rows[2];
    const part = document.getElementById('huntSplitPart');
    return !!part && part.textContent === row.label + ' ' + row.value && part.classList.contains('bad');
  }));
  assert.equal(await text(p, '#huntSplitMembers tbody tr:first-child .mtag.you'), 'você');
  await looksRight(p);
  await shot(p, '44-hunt-split-named');

  // Stopped: the copy and the split's lines go to the clipboard; the last
  // split stays in its window.
  h.control('hunt', 'hold');
  await p.page.getByRole('button', { name: 'Parar e registrar a hunt', exact: true }).click();
  await heading(p, 'Hunt copiada');
  const copied = copiedTexts(h).pop();
  assert.match(copied, /\n\nDivisão: cada um [\d,]+\nKnight Bob paga [\d,]+ a /);
  assert.match(await text(p, '#huntSplitShare'), /^Cada um: [\d.]+$/);
  assert.equal(await p.page.locator('section.split .win-bar .tag').count(), 0, 'no longer live');
  clean(p);
});

const RAISED = 'O app está aberto como administrador e, por segurança, não abre o navegador nem pastas assim. Feche o app e abra de novo sem ser administrador.';

test('an app raised with no way back to its user opens nothing and says so; the pairing still shows its code and link', async () => {
  const h = await host();
  h.control('desktop', 'raised');
  const p = await openPage(h);
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Conectar ao Vantor', exact: true }).click();
  await waitFor(p, '#pairOpenError');
  assert.equal(await text(p, '#pairOpenError'), RAISED);
  const code = (await text(p, '.usercode')).trim();
  assert.ok((await text(p, '#pairLink')).includes('user_code=' + code), 'the link to open by hand');
  await looksRight(p);
  await shot(p, '05b-pairing-raised');
  await service.confirm(code, 'ana@vantor.test');
  await waitToast(p, 'PC conectado à sua conta.');
  await heading(p, 'Senha do cofre');
  await p.page.getByRole('button', { name: 'Esqueci a senha do cofre', exact: true }).click();
  await waitToast(p, RAISED);
  clean(p);
});

test('the vault locking itself after a quarter hour shows at once: the word, the unlock screen, the footer', async () => {
  const p = await ownerAtList();
  assert.equal(await text(p, '#state'), 'Conectado · cofre aberto');
  p.host.control('clock', 15);
  await waitToast(p, 'O cofre trancou depois de 15 minutos parado. Digite a senha do cofre.');
  await heading(p, 'Senha do cofre');
  assert.equal(await text(p, '#state'), 'Conectado · cofre trancado');
  assert.equal(await p.page.locator('#lock').isVisible(), false);
  await looksRight(p);
  await shot(p, '16-idle-locked');
  // The password opens it again, straight to the list.
  await unlock(p, service.world.users.owner.vault_password);
  await waitFor(p, '#list .win');
  assert.equal(await text(p, '#state'), 'Conectado · cofre aberto');
  clean(p);
});

const HUNT_SET_ASIDE = 'O arquivo de ajustes da hunt estava danificado. Ele foi guardado ao lado, como hunt.json.damaged com a data de hoje, e a hunt começou sem ajustes: marque o Hunt Analyser de novo.';

test('a damaged hunt.json: the app starts, the file is set aside whole, the hunt section says so once', async () => {
  const settings = tempDir('vantor-page-settings-');
  const damaged = '{"clients": {"official": {"crop": {"x": 20, "y": 40, "w": 2';
  fs.writeFileSync(path.join(settings, 'hunt.json'), damaged);
  const h = await host(service, settings);
  const p = await atHunt(h);
  await waitFor(p, '#huntNotice');
  assert.equal(await text(p, '#huntNotice'), HUNT_SET_ASIDE);
  const aside = fs.readdirSync(settings).filter((f) => /^hunt\.json\.damaged-\d{8}-\d{6}$/.test(f));
  assert.equal(aside.length, 1, fs.readdirSync(settings).join(', '));
  assert.equal(fs.readFileSync(path.join(settings, aside[0]), 'utf8'), damaged, 'set aside whole');
  assert.equal(fs.existsSync(path.join(settings, 'hunt.json')), false, 'nothing written before a change');
  assert.equal(await text(p, '#huntMark'), 'Marcar', 'the hunt starts without a mark');
  await looksRight(p);
  await shot(p, '31b-hunt-settings-set-aside');
  // Starting a hunt puts it away; the section drawn again does not say it again.
  await p.page.getByRole('button', { name: 'Começar a acompanhar', exact: true }).click();
  await until('the word gone', async () => (await p.page.locator('#huntNotice').count()) === 0);
  await p.page.getByRole('button', { name: 'Parar e registrar a hunt', exact: true }).click();
  await p.page.getByRole('button', { name: 'Login', exact: true }).click();
  await heading(p, 'Conectar este PC');
  await p.page.getByRole('button', { name: 'Hunt ao vivo', exact: true }).click();
  await heading(p, 'Preparar a leitura');
  assert.equal(await p.page.locator('#huntNotice').count(), 0, 'said once');
  clean(p);
  fs.rmSync(settings, { recursive: true, force: true });
});

// --- the keyboard alone, screen readers, motion and scale ---

const hasFocus = (p, selector) => p.page.evaluate((s) => !!document.activeElement && document.activeElement.matches(s), selector);

// Tab (Shift+Tab when back) until the control the selector names has the keyboard.
async function tabTo(p, selector, back = false) {
  for (let n = 0; n < 90; n++) {
    if (await hasFocus(p, selector)) return;
    await p.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error('Tab never reached ' + selector);
}

// Every control of what is shown, in reading order, with its focus drawn;
// answers the stops.
async function keysReachAll(p, box = null) {
  const { problems, stops } = await keyboardProblems(p.page, box);
  assert.deepEqual(problems, [], 'the keyboard through ' + (box || 'the page'));
  return stops;
}

const said = (p) => p.page.locator('#say').textContent();
const quickRow = (p) => p.page.evaluate(() => [...document.querySelectorAll('#list li.quick')].map((li) => li.dataset.name));

// Pairing, unlocking and the risk notice, by keyboard only, to the account list.
async function keyboardToList(p, email, password, svc = service) {
  await heading(p, 'Conectar este PC');
  await tabTo(p, '#screen .btn.brass');
  await p.page.keyboard.press('Enter');
  await waitFor(p, '.usercode');
  await svc.confirm((await text(p, '.usercode')).trim(), email);
  await heading(p, 'Senha do cofre');
  await until('the password field has the keyboard', () => hasFocus(p, '#vaultPassword'));
  await p.page.keyboard.type(password);
  await p.page.keyboard.press('Enter');
  await heading(p, 'Antes do primeiro login automático');
  await until('the box has the keyboard', () => hasFocus(p, '#riskOk'));
  await p.page.keyboard.press('Space');
  await p.page.keyboard.press('Tab');
  await p.page.keyboard.press('Enter');
  await waitFor(p, '#list .win');
  await until('the search has the keyboard', () => hasFocus(p, '#search'));
}

test('the keyboard alone: pairing, unlock, the risk notice, then a quick login from the hot key with part of a name and Enter', async () => {
  const h = await host();
  const p = await openPage(h);
  await heading(p, 'Conectar este PC');
  await until('"Conectar ao Vantor" has the keyboard', () => hasFocus(p, '#screen .btn.brass'));
  await keysReachAll(p);
  await tabTo(p, '#screen .btn.brass');
  await p.page.keyboard.press('Enter');
  await waitFor(p, '.usercode');
  await service.confirm((await text(p, '.usercode')).trim(), 'ana@vantor.test');
  await heading(p, 'Senha do cofre');
  await until('the password field has the keyboard', () => hasFocus(p, '#vaultPassword'));
  await keysReachAll(p);
  await tabTo(p, '#vaultPassword');
  await p.page.keyboard.type(service.world.users.owner.vault_password);
  await p.page.keyboard.press('Enter');

  // The risk notice holds the keyboard: Tab goes round inside it, the header
  // and the footer are out of reach until it is answered.
  await heading(p, 'Antes do primeiro login automático');
  assert.deepEqual(await keysReachAll(p, '#screen [role=dialog]'), ['input #riskOk'], '"Continuar" waits for the box');
  await p.page.keyboard.press('Space');
  assert.deepEqual(await keysReachAll(p, '#screen [role=dialog]'), ['input #riskOk', 'button Continuar']);
  await tabTo(p, '#screen [role=dialog] .btn.brass');
  await p.page.keyboard.press('Enter');
  await waitFor(p, '#list .win');
  await until('given back: to the search of the list it opened', () => hasFocus(p, '#search'));
  assert.equal(p.calls.filter((c) => c.method === 'acceptRisk').length, 1);
  await keysReachAll(p);

  // Somewhere else entirely, then the hot key: the native side pushes the
  // script Bridge::PushHotKey sends.
  await tabTo(p, '#tabHunt', true);
  await p.page.keyboard.press('Enter');
  await heading(p, 'Preparar a leitura');
  await p.evaluate('window.__hotKey && window.__hotKey()');
  await until('the search has the keyboard', () => hasFocus(p, '#search'));
  assert.equal(await p.page.getAttribute('#tabLogin', 'aria-pressed'), 'true');

  // Typing filters; the highlight starts on the first character whose own
  // name holds the text, and the arrows move it through those shown.
  await p.page.keyboard.type('bob');
  assert.deepEqual(await shownLabels(p), ['Principal']);
  assert.deepEqual(await quickRow(p), ['Bob Druid']);
  await until('told', async () => (await said(p)) === 'Enter entra com Bob Druid, da conta Principal.');
  for (const [key, want] of [['ArrowDown', 'Knight Bob'], ['ArrowDown', 'Knight Bob'], ['ArrowUp', 'Bob Druid'], ['ArrowUp', 'alice'],
    ['ArrowUp', 'Sir Hal'], ['ArrowUp', 'Sir Hal'], ['ArrowDown', 'alice'], ['ArrowDown', 'Bob Druid']]) {
    await p.page.keyboard.press(key);
    assert.deepEqual(await quickRow(p), [want], key);
  }
  assert.equal(await p.page.inputValue('#search'), 'bob', 'the arrows leave the text alone');
  await shot(p, '40-quick-login');
  await p.page.keyboard.press('Enter');
  await waitToast(p, NO_CLIENT);
  const logins = () => p.calls.filter((c) => c.method === 'login');
  assert.deepEqual(logins().map((c) => c.args), [[service.world.accounts.main.id, 'Bob Druid']]);
  await until('the keyboard stays in the search', () => hasFocus(p, '#search'));

  // A text that only an account's label holds highlights nothing, and Enter
  // logs nobody in; the arrows still reach its characters.
  await p.page.keyboard.press('Control+A');
  await p.page.keyboard.type('rubi');
  assert.deepEqual(await shownLabels(p), ['Rubini']);
  assert.deepEqual(await quickRow(p), []);
  await p.page.keyboard.press('Enter');
  await sleep(300);
  assert.equal(logins().length, 1);
  await p.page.keyboard.press('ArrowDown');
  assert.deepEqual(await quickRow(p), ['Kara Mage']);
  await p.page.keyboard.press('Enter');
  await until('second login', () => logins().length === 2);
  assert.deepEqual(logins()[1].args, [service.world.accounts.rubinot.id, 'Kara Mage']);
  await waitToast(p, 'Abra o client do RubinOT na tela de login e clique de novo. O login vai para o client do servidor da conta.');

  // Esc clears the search; a second Esc hides the window to the tray.
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.inputValue('#search'), '');
  assert.equal((await shownLabels(p)).length, 5);
  assert.ok(await hasFocus(p, '#search'));
  assert.deepEqual(await quickRow(p), []);
  await sleep(200);
  assert.ok(!h.desktop.some((d) => d[0] === 'hide'), 'the first Esc only clears');
  await p.page.keyboard.press('Escape');
  await until('hidden to the tray', () => h.desktop.some((d) => d[0] === 'hide'));
  clean(p);
});

test('the keyboard alone: an access grant, its level changed, and removed', async () => {
  const h = await host();
  const p = await openPage(h);
  await keyboardToList(p, 'ana@vantor.test', service.world.users.owner.vault_password);
  const deus = service.world.accounts.deusot.id;
  const bruno = service.world.users.reader.id;
  await tabTo(p, '[data-key=tabAccess]', true);
  await p.page.keyboard.press('Enter');
  await heading(p, 'Dar acesso');
  assert.ok(await hasFocus(p, '[data-key=tabAccess]'), 'the switch keeps the keyboard');
  await keysReachAll(p);

  await tabTo(p, '#aEmail');
  await p.page.keyboard.type('bruno@vantor.test');
  await p.page.keyboard.press('Tab');
  assert.ok(await hasFocus(p, '#aLevel'));
  await p.page.keyboard.press('ArrowDown');
  assert.equal(await p.page.inputValue('#aLevel'), 'credentials');
  await tabTo(p, `[data-key="box:${deus}"]`);
  await p.page.keyboard.press('Space');
  await tabTo(p, '#aGo');
  await p.page.keyboard.press('Enter');
  await waitToast(p, 'Acesso dado em 1 conta.');
  assert.deepEqual(p.calls.filter((c) => c.method === 'grant').pop().args, [{ email: 'bruno@vantor.test' }, 'credentials', [deus]]);
  const level = `[data-key="level:person:${bruno}:${deus}"]`;
  await waitFor(p, level);
  await until('the keyboard on the redrawn form', () => hasFocus(p, '#aGo'));
  await shot(p, '41-access-keyboard');

  await tabTo(p, level);
  await p.page.keyboard.press('ArrowUp');
  await waitToast(p, 'Nível trocado.');
  await until('stored and kept', async () => (await p.page.inputValue(level).catch(() => '')) === 'code' && hasFocus(p, level));
  await p.page.keyboard.press('Tab');
  assert.ok(await hasFocus(p, `[data-key="revoke:person:${bruno}:${deus}"]`));
  await p.page.keyboard.press('Enter');
  await waitToast(p, 'Acesso removido.');
  await until('row gone', async () => (await p.page.locator(level).count()) === 0);
  assert.ok(await p.page.evaluate(() => document.getElementById('screen').contains(document.activeElement)), 'the keyboard stays on the screen');
  clean(p);
});

// Marks a crop (capture pixels) with the arrow keys: Ctrl sizes, Shift takes long steps.
async function markByKeys(p, crop) {
  const k = await p.page.evaluate(() => 1600 / document.querySelector('#huntStage img').getBoundingClientRect().width);
  const want = { x: crop.x / k, y: crop.y / k, w: crop.w / k, h: crop.h / k };
  const now = () => p.page.evaluate(() => {
    const s = document.querySelector('#huntStage .sel');
    return s.hidden ? null : { x: parseFloat(s.style.left), y: parseFloat(s.style.top), w: parseFloat(s.style.width), h: parseFloat(s.style.height) };
  });
  if (!(await now())) await p.page.keyboard.press('ArrowRight');
  for (const [field, more, less, size] of [['w', 'ArrowRight', 'ArrowLeft', true], ['h', 'ArrowDown', 'ArrowUp', true],
    ['x', 'ArrowRight', 'ArrowLeft', false], ['y', 'ArrowDown', 'ArrowUp', false]]) {
    for (let n = 0; n < 200; n++) {
      const d = want[field] - (await now())[field];
      if (Math.abs(d) < 1) break;
      await p.page.keyboard.press((size ? 'Control+' : '') + (Math.abs(d) >= 20 ? 'Shift+' : '') + (d > 0 ? more : less));
    }
  }
}
// The analyser sits at (1200, 100), 184 x 230, in the capture: a crop with some room around it.
const PANEL_CROP = { x: 1192, y: 92, w: 200, h: 246 };

test('the keyboard alone: a live hunt marked, started and stopped; the marking holds the keyboard', async () => {
  const h = await host();
  // The first save is refused (the real calls refuse a crop off the client
  // this way; the keys cannot make one), the next goes to the hunt calls.
  // The stop is held a moment, so pushes redraw the panel while its button
  // waits.
  let refused = false;
  const p = await openPage(h, {
    delay: { huntStop: 1200 },
    scripted: {
      huntSetCrop: (args, answer, page) => {
        if (!refused) { refused = true; answer(null, 'A marcação ficou fora do client. Marque de novo.'); return; }
        page.host.send(page.calls.filter((c) => c.method === 'huntSetCrop').pop().id, 'huntSetCrop', args);
      },
    },
  });
  await heading(p, 'Conectar este PC');
  await until('"Conectar ao Vantor" has the keyboard', () => hasFocus(p, '#screen .btn.brass'));
  await tabTo(p, '#tabHunt', true);
  await p.page.keyboard.press('Enter');
  await heading(p, 'Preparar a leitura');
  await keysReachAll(p);

  // Marking holds the keyboard; Esc leaves it and gives the keyboard back.
  await tabTo(p, '#huntMark');
  await p.page.keyboard.press('Enter');
  await startedMarking(p);
  assert.ok(await hasFocus(p, '#huntStage'), 'the capture has the keyboard');
  assert.deepEqual(await keysReachAll(p, '.marking'), ['button #huntCancel', 'div #huntStage'], '"Salvar" waits for a marking');
  await p.page.keyboard.press('Escape');
  await heading(p, 'Preparar a leitura');
  await until('given back to "Marcar"', () => hasFocus(p, '#huntMark'));
  assert.equal(p.calls.filter((c) => c.method === 'huntCancelCrop').length, 1);

  await p.page.keyboard.press('Enter');
  await startedMarking(p);
  await markByKeys(p, PANEL_CROP);
  assert.match(await text(p, '#huntMarked'), /^Marcação em \d+, \d+: \d+ por \d+ pixels\.$/);
  await shot(p, '42-hunt-marking-keyboard');
  await p.page.keyboard.press('Shift+Tab');
  assert.ok(await hasFocus(p, '#huntSave'));
  await p.page.keyboard.press('Enter');
  await waitToast(p, 'A marcação ficou fora do client. Marque de novo.');
  await until('"Salvar" back, with the keyboard', async () => (await p.page.locator('#huntSave').isEnabled()) && hasFocus(p, '#huntSave'));
  await p.page.keyboard.press('Enter');
  await waitToast(p, 'Hunt Analyser lido: 11 de 11 números.');
  const crop = p.calls.filter((c) => c.method === 'huntSetCrop').pop().args[1];
  assert.ok(Math.abs(crop.x - PANEL_CROP.x) <= 6 && Math.abs(crop.w - PANEL_CROP.w) <= 6 && Math.abs(crop.y - PANEL_CROP.y) <= 6 && Math.abs(crop.h - PANEL_CROP.h) <= 6,
    'the crop the keys made: ' + JSON.stringify(crop));
  await heading(p, 'Preparar a leitura');
  await until('given back to "Remarcar"', async () => (await hasFocus(p, '#huntMark')) && (await text(p, '#huntMark')) === 'Remarcar');

  // Started and stopped from the main button, which keeps the keyboard.
  h.control('hunt', 'run');
  await tabTo(p, '#huntMain');
  await p.page.keyboard.press('Enter');
  await until('reading', async () => (await p.page.locator('#huntLive .win-bar').first().innerText().catch(() => '')).includes('Lendo ao vivo'));
  await until('told', async () => (await said(p)) === 'Hunt: Lendo ao vivo.');
  assert.ok(await hasFocus(p, '#huntMain'));
  assert.equal(await text(p, '#huntMain'), 'Parar e registrar a hunt');
  h.control('hunt', 'idle');
  await until('the log', () => p.page.locator('#huntLog li[data-kind="idle"]').count(), 20000);
  h.control('hunt', 'hold');
  await keysReachAll(p);
  await tabTo(p, '#huntLog');
  await sleep(1500); // a few pushes redraw the panel around it
  assert.ok(await hasFocus(p, '#huntLog'), 'the log keeps the keyboard through the pushes');
  await shot(p, '43-hunt-live-keyboard');
  await tabTo(p, '#huntMain', true);
  await p.page.keyboard.press('Enter');
  await heading(p, 'Hunt copiada');
  assert.equal(p.calls.filter((c) => c.method === 'huntStop').length, 1);
  await until('told', async () => (await said(p)) === 'Hunt: Parado.');
  assert.ok(await hasFocus(p, '#huntMain'));
  await tabTo(p, '#huntRegister', true);
  await p.page.keyboard.press('Enter');
  await until('register link', () => h.desktop.some((d) => d[0] === 'openSite' && /\/dashboard\?register=$/.test(d[1])));
  clean(p);
});

async function startedMarking(p) {
  await waitFor(p, '#huntStage img');
  await until('the capture fitted', () => p.page.evaluate(() => {
    const img = document.querySelector('#huntStage img');
    return img && img.naturalWidth > 0 && img.getBoundingClientRect().width > 0 && img.complete;
  }));
}

test('the calibration steps and a notice hold the keyboard, and give it back where it was', async () => {
  const h = await host();
  const p = await openPage(h);
  await keyboardToList(p, 'ana@vantor.test', service.world.users.owner.vault_password);
  const rubini = service.world.accounts.rubinot.id;
  const link = `[data-key="calibrate:${rubini}"]`;
  const enter = `[data-key="login:${rubini}:Kara Mage"]`;

  await tabTo(p, link);
  await p.page.keyboard.press('Enter');
  await until('the first step', async () => (await p.page.locator('#noticeText').innerText().catch(() => '')).startsWith('Abra o client do RubinOT'));
  assert.deepEqual(await keysReachAll(p, '#notice'), ['button Cancelar']);
  await p.page.keyboard.press('Escape');
  await waitToast(p, 'Ajuste cancelado.');
  await until('given back to the link', () => hasFocus(p, link));

  // The login refused for its fields: a notice over the list, its two
  // buttons in a round; "Ajustar agora" through both steps, then the
  // keyboard is back on "Entrar", redrawn in between.
  h.control('login', 'fields');
  await tabTo(p, enter);
  await p.page.keyboard.press('Enter');
  await waitFor(p, '#notice');
  assert.ok(await hasFocus(p, '#notice .btn.brass'), 'the notice takes the keyboard');
  assert.deepEqual(await keysReachAll(p, '#notice'), ['button Agora não', 'button Ajustar agora']);
  await tabTo(p, '#notice .btn.brass');
  await p.page.keyboard.press('Enter');
  await until('the first step', async () => (await p.page.locator('#noticeText').innerText().catch(() => '')).startsWith('Abra o client do RubinOT'));
  h.control('click');
  await until('the second step', async () => (await p.page.locator('#noticeText').innerText().catch(() => '')).startsWith('Agora clique'));
  assert.ok(await hasFocus(p, '#notice button'));
  h.control('click');
  await waitToast(p, 'Campos do RubinOT ajustados. Clique em Entrar.');
  await p.page.locator(link, { hasText: '✓ Campos ajustados (ajustar de novo)' }).waitFor();
  await until('given back to "Entrar"', () => hasFocus(p, enter));
  clean(p);
});

test('screen readers: names for icon buttons, the code ring in words, toasts and the login told as they change', async () => {
  const p = await ownerAtList();
  const main = p.page.locator('#list section.win', { hasText: 'Principal' });
  const ring = main.locator('.ring');
  assert.equal(await ring.getAttribute('role'), 'img');
  // The seconds shown and their words, read at once: the ring counts down
  // between two separate reads. At one second the words are singular.
  const [left, words] = await ring.evaluate((el) => [Number(el.querySelector('span').innerText), el.getAttribute('aria-label')]);
  assert.equal(words, left === 1 ? 'Falta 1 segundo para o próximo código' : `Faltam ${left} segundos para o próximo código`);
  for (const name of ['Manter por cima das outras janelas', 'Trancar o cofre', 'Atualizar a lista', 'Copiar o código']) {
    assert.ok(await p.page.getByRole('button', { name, exact: true }).first().isVisible(), name);
  }
  // The toast is a live region from the start, so each new text is read.
  assert.equal(await p.page.getAttribute('#toast', 'role'), 'status');
  const row = p.page.locator('#list li', { hasText: 'Sir Hal' });
  assert.equal(await row.getByRole('button', { name: 'Entrar', exact: true }).getAttribute('aria-describedby'),
    await row.locator('.who b').getAttribute('id'), '"Entrar" says whom it logs in');
  await p.page.evaluate(() => {
    const seen = [];
    new MutationObserver(() => seen.push(document.querySelector('#toast .txt').textContent))
      .observe(document.getElementById('toast'), { childList: true, subtree: true, characterData: true });
    window.__told = seen;
  });
  await row.getByRole('button', { name: 'Entrar', exact: true }).click();
  await waitToast(p, NO_CLIENT);
  const seen = await p.page.evaluate(() => [...new Set(window.__told)]);
  assert.deepEqual(seen, ['Entrando… não mexa no mouse nem no teclado.', NO_CLIENT]);
  clean(p);
});

test('asked for less motion, nothing moves: no sweep, no spin, no fade', async () => {
  const h = await host();
  for (const [motion, moving] of [['reduce', false], ['no-preference', true]]) {
    const check = gate();
    const p = await openPage(h, { reducedMotion: motion, delay: { checkUpdate: check } });
    await until('the splash waits', async () => (await text(p, '#splashStatus')) === 'Procurando atualização…');
    await sleep(100);
    const running = await p.page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
    assert.equal(running > 0, moving, motion + ': animations running on the splash: ' + running);
    check.open();
    await heading(p, 'Conectar este PC');
    const styles = await p.page.evaluate(() => {
      const spin = document.createElement('span');
      spin.className = 'spin';
      document.getElementById('screen').appendChild(spin);
      const s = getComputedStyle(spin);
      const out = { spin: s.animationIterationCount, toast: getComputedStyle(document.getElementById('toast')).transitionDuration };
      spin.remove();
      return out;
    });
    if (moving) assert.deepEqual(styles, { spin: 'infinite', toast: '0.2s, 0.2s' }, motion);
    else assert.ok(styles.spin === '1' && styles.toast.split(', ').every((d) => parseFloat(d) < 0.001), motion + ': ' + JSON.stringify(styles));
    clean(p);
    await p.context.close();
  }
});

// At 200 % zoom the 440 x 700 window is 220 x 350 CSS pixels; at a display
// scale of 1.5 it keeps its CSS pixels and draws each with 1.5 screen pixels.
for (const [name, tag, options] of [['200 % zoom', 'zoom200', { zoom: 2 }], ['a display scale of 1.5', 'scale150', { scale: 1.5 }]]) {
  test(`at ${name}, no text is cut off and nothing overlaps, on every screen`, async () => {
    const h = await host();
    const check = gate();
    const p = await openPage(h, { ...options, delay: { checkUpdate: check } });
    let n = 0;
    const look = async (what) => {
      assert.deepEqual(await scaleProblems(p.page), [], what);
      await shot(p, `5${tag === 'zoom200' ? 0 : 5}-${tag}-${String(++n).padStart(2, '0')}-${what}`);
    };
    const scrolled = async (what) => {
      // What lies below the fold is seen scrolled to.
      await p.page.evaluate(() => { const s = document.getElementById('screen'); s.scrollTop = s.scrollHeight; });
      await look(what);
      await p.page.evaluate(() => { document.getElementById('screen').scrollTop = 0; });
    };
    await until('the splash', async () => (await text(p, '#splashStatus')) === 'Procurando atualização…');
    await look('splash');
    check.open();
    await heading(p, 'Conectar este PC');
    await look('pairing');
    await p.page.keyboard.press('Enter');
    await waitFor(p, '.usercode');
    await look('pairing-code');
    await service.confirm((await text(p, '.usercode')).trim(), 'ana@vantor.test');
    await heading(p, 'Senha do cofre');
    await look('unlock');
    await p.page.keyboard.type(service.world.users.owner.vault_password);
    await p.page.keyboard.press('Enter');
    await heading(p, 'Antes do primeiro login automático');
    await look('risk');
    await scrolled('risk-end');
    await p.page.keyboard.press('Space');
    await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Enter');
    await waitFor(p, '#list .win');
    await look('accounts');
    await p.page.keyboard.type('bob');
    await look('accounts-search');
    await p.page.keyboard.press('Escape');
    await scrolled('accounts-end');
    h.control('login', 'fields');
    await p.page.locator('#list li', { hasText: 'Kara Mage' }).getByRole('button', { name: 'Entrar', exact: true }).press('Enter');
    await waitFor(p, '#notice');
    await look('notice');
    await p.page.keyboard.press('Escape');
    await tabTo(p, '[data-key=tabAccess]', true);
    await p.page.keyboard.press('Enter');
    await p.page.locator('section[data-entry^="team:"]').waitFor();
    await look('access');
    await scrolled('access-end');
    await tabTo(p, '#tabHunt', true);
    await p.page.keyboard.press('Enter');
    await heading(p, 'Preparar a leitura');
    await look('hunt');
    await tabTo(p, '#huntMark');
    await p.page.keyboard.press('Enter');
    await startedMarking(p);
    await markByKeys(p, PANEL_CROP);
    await look('hunt-marking');
    await p.page.keyboard.press('Shift+Tab');
    await p.page.keyboard.press('Enter');
    await waitToast(p, 'Hunt Analyser lido: 11 de 11 números.');
    h.control('hunt', 'run');
    await tabTo(p, '#huntMain');
    await p.page.keyboard.press('Enter');
    await until('figures', () => p.page.locator('#huntLive .figs li').count());
    h.control('hunt', 'idle');
    await until('the log', () => p.page.locator('#huntLog li').count(), 20000);
    h.control('hunt', 'hold');
    await sleep(500);
    await look('hunt-live');
    await scrolled('hunt-live-end');
    await readSplit(p, h, PARTY_EXAMPLE);
    await waitFor(p, '#huntSplitShare');
    await p.page.locator('#huntSplitMembers').scrollIntoViewIfNeeded();
    await look('hunt-split');
    await p.page.locator('#huntSplitAll').scrollIntoViewIfNeeded();
    await look('hunt-split-transfers');
    clean(p);
  });
}
