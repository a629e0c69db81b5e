'use strict';
// What the page tests stand on: the local stand-in service, the native test
// host (the shell's real call table over the account core and API client),
// and headless Chromium with the page's __call bound to that host.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const hostBinary = process.env.VANTOR_PAGE_HOST || path.join(root, 'build', 'linux', 'tests', 'page', 'page_host');
const artefacts = process.env.VANTOR_ARTEFACTS || path.join(root, 'build', 'linux', 'artefacts', 'page');
const devservice = path.join(root, 'tools', 'devservice', 'devservice.py');
// The version the page host's program was built with: the one in VERSION.
const VERSION = fs.readFileSync(path.join(root, 'VERSION'), 'utf8').split('\n')[0].trim();

function tempDir(prefix) { return fs.mkdtempSync(path.join(os.tmpdir(), prefix)); }

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

async function until(what, fn, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

// WOFF2 fonts for the page under test: VANTOR_PAGE_FONTS may name a folder
// with sans.woff2 and display.woff2 (the build's own); otherwise they are
// made once from Debian's font packages with woff2_compress. An empty or
// broken font would put a decoding warning in the console.
const FONT_SOURCES = {
  'sans.woff2': '/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf',
  'display.woff2': '/usr/share/fonts/truetype/manrope/Manrope-ExtraBold.ttf',
};
let fontDir = null;
function fonts() {
  if (fontDir) return fontDir;
  if (process.env.VANTOR_PAGE_FONTS) return (fontDir = process.env.VANTOR_PAGE_FONTS);
  fontDir = path.join(artefacts, '..', 'page-fonts');
  fs.mkdirSync(fontDir, { recursive: true });
  for (const [name, source] of Object.entries(FONT_SOURCES)) {
    const out = path.join(fontDir, name);
    if (fs.existsSync(out)) continue;
    const copy = path.join(fontDir, path.basename(source));
    fs.copyFileSync(source, copy);
    execFileSync('woff2_compress', [copy], { stdio: 'ignore' });
    fs.renameSync(copy.replace(/\.ttf$/, '.woff2'), out);
    fs.rmSync(copy);
  }
  return fontDir;
}

// The page as the app loads it: both fonts inlined, the version filled in,
// the live-hunt script in its slot (left empty with huntUi false, to see
// the page's own fallback; a text replaces the script).
function pageHtml(huntUi = true) {
  let html = fs.readFileSync(path.join(root, 'src', 'ui', 'index.html'), 'utf8');
  const font = (name) => fs.readFileSync(path.join(fonts(), name)).toString('base64');
  const hunt = typeof huntUi === 'string' ? huntUi : huntUi ? fs.readFileSync(path.join(root, 'src', 'ui', 'hunt.js'), 'utf8') : '';
  const fill = { '{{FONT_SANS}}': font('sans.woff2'), '{{FONT_DISPLAY}}': font('display.woff2'), '{{VERSION}}': VERSION, '/*{{HUNT_UI}}*/': hunt };
  return html.replace(/\{\{FONT_SANS\}\}|\{\{FONT_DISPLAY\}\}|\{\{VERSION\}\}|\/\*\{\{HUNT_UI\}\}\*\//g, (m) => fill[m]);
}

class Service {
  // tweak(stateDir): runs after the seed and before serving (to plant data).
  static async start({ serve = [], tweak } = {}) {
    const s = new Service();
    s.state = tempDir('vantor-page-service-');
    s.world = JSON.parse(execFileSync('python3', [devservice, 'seed', '--state', s.state], { encoding: 'utf8' }));
    if (tweak) tweak(s.state);
    const ready = path.join(s.state, 'ready.json');
    s.proc = spawn('python3', [devservice, 'serve', '--state', s.state, '--ready-file', ready, '--poll-interval', '1', ...serve],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    const info = await until('the stand-in service', () => fs.existsSync(ready) && JSON.parse(fs.readFileSync(ready, 'utf8')));
    s.origin = info.origin;
    s.caFile = info.ca_file;
    s.ca = fs.readFileSync(s.caFile);
    return s;
  }

  request(method, urlPath, body, type = 'application/json') {
    return new Promise((resolve, reject) => {
      const req = https.request(this.origin + urlPath, { method, ca: this.ca, headers: { 'Content-Type': type } }, (res) => {
        let data = '';
        res.on('data', (c) => { data += c; });
        res.on('end', () => resolve({ status: res.statusCode, body: data }));
      });
      req.on('error', reject);
      req.end(body);
    });
  }

  // The site's confirmation page, as a user would submit it.
  async confirm(userCode, email) {
    const form = new URLSearchParams({ user_code: userCode, email }).toString();
    const res = await this.request('POST', '/device', form, 'application/x-www-form-urlencoded');
    if (res.status !== 200) throw new Error('confirmation refused: ' + res.status + ' ' + res.body);
  }

  stop() {
    if (this.proc) this.proc.kill('SIGTERM');
    fs.rmSync(this.state, { recursive: true, force: true });
  }
}

// One native side: its own settings folder, so one process is one PC.
// extra: more page_host options (--elevated).
class Host {
  static async start(service, settings, extra = []) {
    const h = new Host();
    h.ownsSettings = !settings;
    h.settings = settings || tempDir('vantor-page-settings-');
    h.desktop = [];
    h.window = [];
    h.replies = [];
    h.onEval = () => {};
    h.onWindow = () => {};
    h.proc = spawn(hostBinary, ['--origin', service.origin, '--ca-file', service.caFile, '--settings', h.settings, ...extra],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    const ready = new Promise((resolve, reject) => {
      h.proc.on('exit', (code) => reject(new Error('page_host exited with ' + code)));
      readline.createInterface({ input: h.proc.stdout }).on('line', (line) => {
        const m = JSON.parse(line);
        if (m.ready) resolve();
        else if (m.desktop) h.desktop.push([m.desktop, m.value]);
        else if (m.window) { h.window.push(m); h.onWindow(m); }
        else if (m.eval !== undefined) {
          const r = /^window\.__reply\((\d+), (.*)\)$/s.exec(m.eval);
          if (r) h.replies.push({ id: Number(r[1]), envelope: JSON.parse(r[2]) });
          h.onEval(m.eval);
        }
      });
    });
    await ready;
    return h;
  }

  send(id, method, args) { this.proc.stdin.write(JSON.stringify({ id, method, args }) + '\n'); }

  // A step of the test's own (see page_host.cc).
  control(what, value) { this.proc.stdin.write(JSON.stringify({ control: what, value }) + '\n'); }

  stop() {
    this.proc.removeAllListeners('exit');
    this.proc.stdin.end();
    this.proc.kill('SIGTERM');
    if (this.ownsSettings) fs.rmSync(this.settings, { recursive: true, force: true });
  }
}

let browser = null;
async function launch() {
  if (!browser) {
    browser = await chromium.launch({ executablePath: process.env.VANTOR_CHROMIUM || '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'] });
  }
  return browser;
}
async function closeBrowser() { if (browser) await browser.close(); browser = null; }

// A page bound to a host. scripted maps a call name to a function
// (args, reply, page) standing in for native code that does not exist yet;
// delay maps a call name to milliseconds to hold it before forwarding.
async function openPage(host, { scripted = {}, delay = {}, clock = false, huntUi = true } = {}) {
  const b = await launch();
  const context = await b.newContext({ viewport: { width: 440, height: 700 }, locale: 'pt-BR', deviceScaleFactor: 1 });
  const page = await context.newPage();
  const p = { page, context, host, calls: [], problems: [] };
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') p.problems.push(m.type() + ': ' + m.text()); });
  page.on('pageerror', (e) => p.problems.push('pageerror: ' + e.message));
  let chain = Promise.resolve();
  const evaluate = (script) => {
    chain = chain.then(() => page.evaluate(script)).catch((e) => {
      if (!page.isClosed()) p.problems.push('evaluate: ' + e.message);
    });
    return chain;
  };
  host.onEval = evaluate;
  // The main window's content size follows the host's set-size, as in the app.
  host.onWindow = (m) => {
    if (m.window === 'size') chain = chain.then(() => page.setViewportSize({ width: m.width, height: m.height })).catch(() => {});
  };
  const reply = (id, envelope) => evaluate(`window.__reply(${id}, ${JSON.stringify(envelope)})`);
  p.reply = reply;
  p.evaluate = evaluate;
  await context.exposeBinding('__call', async (_source, id, method, args) => {
    p.calls.push({ id, method, args });
    if (scripted[method]) {
      scripted[method](args, (result, error = '', code = '') => reply(id, { code, error, ok: !error, result: error ? null : result }), p);
      return;
    }
    if (delay[method]) await sleep(delay[method]);
    host.send(id, method, args);
  });
  if (clock) await page.clock.install();
  await page.setContent(pageHtml(huntUi), { waitUntil: 'load' });
  return p;
}

async function shot(p, name, settleMs = 350) {
  fs.mkdirSync(artefacts, { recursive: true });
  await sleep(settleMs); // let transitions and the toast settle
  await p.page.screenshot({ path: path.join(artefacts, name + '.png') });
}

// Layout checks a player would notice: nothing wider than the window, and no
// visible text clipped by its own box unless it is meant to end in an ellipsis.
async function layoutProblems(page) {
  return page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth) out.push('page wider than the window');
    const scr = document.getElementById('screen');
    if (scr.scrollWidth > scr.clientWidth + 1) out.push('screen scrolls sideways');
    for (const el of document.querySelectorAll('#screen *, header *, footer *')) {
      if (!el.offsetParent || el.closest('svg')) continue;
      const cs = getComputedStyle(el);
      if (cs.textOverflow === 'ellipsis') continue;
      if (el.scrollWidth > el.clientWidth + 1 && cs.overflowX === 'hidden') out.push('clipped: ' + el.tagName + '.' + el.className);
      const r = el.getBoundingClientRect();
      if (r.right > window.innerWidth + 0.5) out.push('off the right edge: ' + el.tagName + '.' + el.className + ' ' + (el.textContent || '').slice(0, 30));
    }
    return out;
  });
}

module.exports = { Service, Host, openPage, shot, until, sleep, closeBrowser, layoutProblems, tempDir, artefacts, VERSION };
