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
// The page and the live-hunt script as the build joins them from src/ui/page
// and the program embeds them, placeholders still in.
const pageDir = process.env.VANTOR_PAGE_DIR || path.join(root, 'build', 'linux', 'src', 'ui');
const PAGE_FILE = path.join(pageDir, 'page.html');
const HUNT_FILE = path.join(pageDir, 'hunt.js');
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
    // Made in a folder of this process's own and renamed into place whole:
    // the flows' other process may be making the same font at the same time.
    const work = fs.mkdtempSync(path.join(fontDir, '.making-'));
    const copy = path.join(work, path.basename(source));
    fs.copyFileSync(source, copy);
    execFileSync('woff2_compress', [copy], { stdio: 'ignore' });
    fs.renameSync(copy.replace(/\.ttf$/, '.woff2'), out);
    fs.rmSync(work, { recursive: true, force: true });
  }
  return fontDir;
}

// The page as the app serves it, at an origin of its own: the document with
// the version filled in, and its files beside it (the live-hunt script, left
// empty with huntUi false, to see the page's own fallback, or replaced by a
// text; the two fonts). Anything else at that origin is not found, and
// nothing is fetched from anywhere else.
const ORIGIN = 'https://app.localhost';
function pageFiles(huntUi = true) {
  const html = fs.readFileSync(PAGE_FILE, 'utf8').replaceAll('{{VERSION}}', VERSION);
  const hunt = typeof huntUi === 'string' ? huntUi : huntUi ? fs.readFileSync(HUNT_FILE, 'utf8') : '';
  return {
    '/': ['text/html; charset=utf-8', html],
    '/hunt.js': ['text/javascript; charset=utf-8', hunt],
    '/fonts/sans.woff2': ['font/woff2', fs.readFileSync(path.join(fonts(), 'sans.woff2'))],
    '/fonts/display.woff2': ['font/woff2', fs.readFileSync(path.join(fonts(), 'display.woff2'))],
  };
}

// The policy the document states, which the app sends as a header too.
function pagePolicy(html) {
  const m = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html);
  return m ? m[1] : '';
}

async function servePage(context, huntUi) {
  const files = pageFiles(huntUi);
  const policy = pagePolicy(files['/'][1]);
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort('blockedbyclient');
    const file = files[url.pathname];
    const headers = { 'Content-Security-Policy': policy, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' };
    if (!file) return route.fulfill({ status: 404, contentType: 'text/plain; charset=utf-8', headers, body: '' });
    return route.fulfill({ status: 200, contentType: file[0], headers, body: file[1] });
  });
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
// delay maps a call name to milliseconds to hold it before forwarding, or to
// a gate (see gate()) that holds it until the test opens it.
// zoom is the page's zoom (2 shows the 440 x 700 window as 220 x 350 CSS
// pixels, two screen pixels each, as a web view zoomed to 200 % does); scale
// is the display's scale (1.5: the same CSS pixels, 1.5 screen pixels each);
// reducedMotion 'reduce' is the system asking for less motion.
async function openPage(host, { scripted = {}, delay = {}, clock = false, huntUi = true, zoom = 1, scale = 1, reducedMotion = 'no-preference' } = {}) {
  const b = await launch();
  const context = await b.newContext({ viewport: { width: Math.round(440 / zoom), height: Math.round(700 / zoom) }, locale: 'pt-BR',
    deviceScaleFactor: scale * zoom, reducedMotion });
  const page = await context.newPage();
  const p = { page, context, host, calls: [], problems: [], zoom, scale, clock };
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
    if (m.window === 'size') {
      chain = chain.then(() => page.setViewportSize({ width: Math.round(m.width / zoom), height: Math.round(m.height / zoom) })).catch(() => {});
    }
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
    const d = delay[method];
    if (typeof d === 'number') await sleep(d);
    else if (d) await d.opened;
    host.send(id, method, args);
  });
  if (clock) await page.clock.install();
  await servePage(context, huntUi);
  await page.goto(ORIGIN + '/', { waitUntil: 'load' });
  return p;
}

// A gate holds a call (openPage's delay) until the test opens it, so a screen
// the call's answer would end is seen however slow the machine is.
function gate() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { opened, open };
}

// Every screen a test shows is also audited before its picture is taken:
// axe-core's rules, failing on a serious or critical violation, and the
// contrast of every visible text measured against what is painted behind it.
async function shot(p, name, settleMs = 350) {
  fs.mkdirSync(artefacts, { recursive: true });
  await sleep(settleMs); // let transitions and the toast settle
  const problems = await audit(p.page, p.clock);
  if (problems.length) throw new Error('accessibility of "' + name + '":\n  ' + problems.join('\n  '));
  await p.page.screenshot({ path: path.join(artefacts, name + '.png') });
}

const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// clock: the page's timers are the test's (page.clock) and stand still
// unless moved; axe waits on zero-delay timers, so the page's time moves on
// a millisecond at a time while it runs (some tens of them in all).
async function audit(page, clock = false) {
  // A fade or a slide under way is judged once it has ended (a second at most).
  await Promise.race([sleep(1000), page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime !== Infinity)
    .map((a) => a.finished.catch(() => null))))]);
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  let over = false;
  const running = page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] })).finally(() => { over = true; });
  while (clock && !over) {
    await page.clock.runFor(1);
    await sleep(5);
  }
  const result = await running;
  const out = [];
  for (const v of result.violations) {
    if (v.impact !== 'serious' && v.impact !== 'critical') continue;
    for (const n of v.nodes) out.push(`axe ${v.impact} ${v.id}: ${n.target.join(' ')}: ${(n.failureSummary || '').replace(/\s+/g, ' ')}`);
  }
  return out.concat(await contrastProblems(page));
}

// WCAG's contrast: 4.5:1 for text, 3:1 for large text (24 pixels, or 18.66
// bold). The page paints text on gradients, grain and glows, which axe
// cannot judge, so this measures: the text's colour (with the opacity it is
// shown at) against every pixel behind its glyph boxes, taken from a picture
// of the page with all text made transparent, keeping the worst of them
// (the worst 2 % of a box's pixels are left out: the grain's specks). Disabled
// controls are exempt, as WCAG has them; placeholders and the chosen option
// of a select count.
async function contrastProblems(page) {
  // A toast that goes away while the picture is taken leaves its text judged
  // against what was under the toast, and a push that changes the page in
  // between (a live hunt's) leaves texts judged against what was behind
  // them before: measured again then.
  const toastState = () => page.evaluate(() => { const t = document.getElementById('toast'); return t ? t.className : ''; });
  for (let tries = 1; ; tries++) {
    const before = await toastState();
    const { bad, moved } = await measureContrast(page);
    if (!bad.length || ((await toastState()) === before && !moved) || tries === 5) return bad;
  }
}

// Every visible text run: its element, colour and boxes on the screen.
function textRuns() {
  const c = document.createElement('canvas');
  c.width = c.height = 1;
  const g = c.getContext('2d', { willReadFrequently: true });
  const rgba = (colour) => {
    g.clearRect(0, 0, 1, 1);
    g.fillStyle = '#000';
    g.fillStyle = colour;
    g.fillRect(0, 0, 1, 1);
    const d = g.getImageData(0, 0, 1, 1).data;
    return [d[0], d[1], d[2], d[3] / 255];
  };
  const opacity = (el) => { let o = 1; for (let a = el; a; a = a.parentElement) o *= parseFloat(getComputedStyle(a).opacity); return o; };
  const clipOf = (el) => {
    let clip = [0, 0, innerWidth, innerHeight];
    // The text's own element clips it too (an ellipsis cuts a long name).
    for (let a = el; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = a.getBoundingClientRect();
      clip = [Math.max(clip[0], b.left), Math.max(clip[1], b.top), Math.min(clip[2], b.right), Math.min(clip[3], b.bottom)];
    }
    return clip;
  };
  const shown = (el, x0, y0, x1, y1) => {
    const hit = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
    return !!hit && (hit === el || el.contains(hit) || hit.contains(el));
  };
  const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  // A toast lies over the bottom of the screen: what it covers of a text is
  // not judged against the toast's own colours.
  const toast = document.getElementById('toast');
  const cover = toast && !toast.classList.contains('off') ? toast.getBoundingClientRect() : null;
  const uncovered = (el, r) => {
    if (!cover || toast.contains(el) || r[2] <= cover.left || r[0] >= cover.right || r[3] <= cover.top || r[1] >= cover.bottom) return r;
    if (cover.top > r[1]) return [r[0], r[1], r[2], Math.min(r[3], cover.top)];
    if (cover.bottom < r[3]) return [r[0], Math.max(r[1], cover.bottom), r[2], r[3]];
    return null;
  };
  const out = [];
  const add = (el, text, colour, boxes) => {
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return;
    if (el.closest('[hidden], [inert], svg, .sr, :disabled')) return;
    const op = opacity(el);
    if (op < 0.05) return;
    const clip = clipOf(el);
    const rects = [];
    for (const b of boxes) {
      const r = uncovered(el, [Math.max(b.left, clip[0]), Math.max(b.top, clip[1]), Math.min(b.right, clip[2]), Math.min(b.bottom, clip[3])]);
      if (r && r[2] - r[0] >= 2 && r[3] - r[1] >= 2 && shown(el, ...r)) rects.push(r);
    }
    if (!rects.length) return;
    const cs = getComputedStyle(el);
    const size = parseFloat(cs.fontSize), weight = parseInt(cs.fontWeight, 10);
    const [r, gg, b, a] = rgba(colour);
    if (a * op < 0.05) return; // nothing to read
    out.push({ what: name(el) + ' "' + text.trim().slice(0, 40) + '"', colour: [r, gg, b, a * op], large: size >= 24 || (size >= 18.66 && weight >= 700), rects });
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || !el || el.closest('script, style, option')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    add(el, n.textContent, getComputedStyle(el).color, [...range.getClientRects()]);
  }
  for (const el of document.querySelectorAll('input:not([type=checkbox]):not([type=radio]), select')) {
    const cs = getComputedStyle(el);
    const b = el.getBoundingClientRect();
    const pad = (k) => parseFloat(cs['padding' + k]) + parseFloat(cs['border' + k + 'Width']);
    const box = { left: b.left + pad('Left'), top: b.top + pad('Top'), right: b.right - pad('Right'), bottom: b.bottom - pad('Bottom') };
    if (el.tagName === 'SELECT') { const o = el.selectedOptions[0]; if (o) add(el, o.textContent, cs.color, [box]); continue; }
    if (el.value) { add(el, el.value, cs.color, [box]); continue; }
    if (!el.placeholder) continue;
    const ph = getComputedStyle(el, '::placeholder');
    const [r, g2, b2, a] = rgba(ph.color);
    add(el, el.placeholder, `rgba(${r}, ${g2}, ${b2}, ${a * parseFloat(ph.opacity)})`, [box]);
  }
  return out;
}

async function measureContrast(page) {
  const runs = await page.evaluate(textRuns);
  if (!runs.length) return { bad: [], moved: false };
  const hide = await page.addStyleTag({ content: '*, *::before, *::after, ::placeholder { color: transparent !important; ' +
    '-webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; transition: none !important; }' });
  const picture = await page.screenshot();
  await hide.evaluate((s) => s.remove());
  // Where the texts are, not what they say: a clock that ticks moves nothing.
  const boxes = (list) => JSON.stringify(list.map((r) => r.rects));
  const moved = boxes(await page.evaluate(textRuns)) !== boxes(runs);
  const bad = await page.evaluate(async ({ png, runs }) => {
    const bytes = Uint8Array.from(atob(png), (ch) => ch.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const px = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const k = bitmap.width / innerWidth;
    const lin = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    const lum = (r, gg, b) => 0.2126 * lin(r) + 0.7152 * lin(gg) + 0.0722 * lin(b);
    const bad = [];
    for (const run of runs) {
      const [cr, cg, cb, ca] = run.colour;
      const ratios = [];
      for (const [x0, y0, x1, y1] of run.rects) {
        for (let y = Math.ceil(y0 * k); y < Math.floor(y1 * k); y++) {
          for (let x = Math.ceil(x0 * k); x < Math.floor(x1 * k); x++) {
            const i = (y * bitmap.width + x) * 4;
            const br = px[i], bg = px[i + 1], bb = px[i + 2];
            const text = lum(cr * ca + br * (1 - ca), cg * ca + bg * (1 - ca), cb * ca + bb * (1 - ca));
            const back = lum(br, bg, bb);
            ratios.push((Math.max(text, back) + 0.05) / (Math.min(text, back) + 0.05));
          }
        }
      }
      if (!ratios.length) continue;
      ratios.sort((x, y) => x - y);
      const worst = ratios[Math.floor(ratios.length * 0.02)];
      const need = run.large ? 3 : 4.5;
      if (worst < need) bad.push(`contrast ${worst.toFixed(2)}:1, under ${need}:1: ${run.what}`);
    }
    return bad;
  }, { png: picture.toString('base64'), runs });
  return { bad, moved };
}

// Layout checks a player would notice: nothing wider than the window, and no
// visible text clipped by its own box unless it is meant to end in an ellipsis
// (or is there for screen readers only, in the page's .sr boxes).
async function layoutProblems(page) {
  return page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth) out.push('page wider than the window');
    const scr = document.getElementById('screen');
    if (scr.scrollWidth > scr.clientWidth + 1) out.push('screen scrolls sideways');
    for (const el of document.querySelectorAll('#screen *, header *, footer *')) {
      if (!el.offsetParent || el.closest('svg, .sr')) continue;
      const cs = getComputedStyle(el);
      if (cs.textOverflow === 'ellipsis') continue;
      if (el.scrollWidth > el.clientWidth + 1 && cs.overflowX === 'hidden') out.push('clipped: ' + el.tagName + '.' + el.className);
      const r = el.getBoundingClientRect();
      if (r.right > window.innerWidth + 0.5) out.push('off the right edge: ' + el.tagName + '.' + el.className + ' ' + (el.textContent || '').slice(0, 30));
    }
    return out;
  });
}

// The keyboard's way through what is shown: Tab from the top (or, inside
// a box that holds the keyboard, from its first control) must stop at every
// visible, enabled control in the document's order, each with its focus
// drawn (a 2-pixel outline at least, not cut by a box around it), and come
// back the same way with Shift+Tab. A stop that is not a native control
// must say what it is (a role or a name). Answers what went wrong, and the
// stops.
async function keyboardProblems(page, box = null) {
  // Controls are named by id, key or text, and the count of same-named
  // ones before them: a push may redraw a control while it is walked.
  await page.evaluate(() => {
    window.__stopsOf = (root) => {
      const all = [...root.querySelectorAll('button, input, select, textarea, summary, a[href], [tabindex]')].filter((el) =>
        !el.disabled && el.tabIndex >= 0 && !el.closest('[hidden], [inert]') && el.checkVisibility({ visibilityProperty: true }) &&
        !(el.closest('details:not([open])') && el.tagName !== 'SUMMARY'));
      const seen = {};
      return all.map((el) => {
        const base = el.tagName.toLowerCase() + ' ' + (el.id ? '#' + el.id : el.getAttribute('data-key') ||
          (el.getAttribute('aria-label') || el.textContent || el.placeholder || '').trim().slice(0, 40));
        seen[base] = (seen[base] || 0) + 1;
        return { el, name: base + (seen[base] > 1 ? ' (' + seen[base] + ')' : '') };
      });
    };
  });
  const want = await page.evaluate((box) => {
    const stops = window.__stopsOf(box ? document.querySelector(box) : document.body);
    const start = document.createElement('span');
    start.tabIndex = -1;
    start.id = 'walkStart';
    if (box) stops[0].el.focus(); else { document.body.prepend(start); start.focus(); }
    return stops.map((s) => s.name);
  }, box);
  const problems = [];
  const stop = () => page.evaluate((box) => {
    const el = document.activeElement;
    const mine = window.__stopsOf(box ? document.querySelector(box) : document.body).find((s) => s.el === el);
    if (!mine) return { name: el ? el.tagName + '#' + el.id : 'nothing' };
    const cs = getComputedStyle(el);
    const width = parseFloat(cs.outlineWidth) || 0;
    const problems = [];
    if (!el.matches(':focus-visible') || cs.outlineStyle === 'none' || width < 2) problems.push('no focus drawn');
    const grow = width + Math.max(0, parseFloat(cs.outlineOffset) || 0);
    const b = el.getBoundingClientRect();
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const r = a.getBoundingClientRect();
      if ((s.overflowX !== 'visible' && (b.left - grow < r.left - 0.5 || b.right + grow > r.right + 0.5)) ||
          (s.overflowY !== 'visible' && (b.top - grow < r.top - 0.5 || b.bottom + grow > r.bottom + 0.5))) {
        problems.push('focus cut by ' + a.tagName + '.' + a.className);
        break;
      }
    }
    const native = /^(BUTTON|INPUT|SELECT|TEXTAREA|SUMMARY|A)$/.test(el.tagName);
    if (!native && !el.getAttribute('role') && !el.getAttribute('aria-label')) problems.push('a stop that says nothing of what it is');
    return { name: mine.name, problems };
  }, box);
  const walk = async (key, order) => {
    const seen = [];
    for (let n = 0; n < order.length; n++) {
      if (!(box && n === 0 && key === 'Tab')) await page.keyboard.press(key);
      const s = await stop();
      seen.push(s.name);
      for (const p of s.problems || []) problems.push(key + ' stop ' + n + ' (' + s.name + '): ' + p);
    }
    if (JSON.stringify(seen) !== JSON.stringify(order)) problems.push(key + ' went ' + seen.join(' > ') + '; want ' + order.join(' > '));
  };
  await walk('Tab', want);
  if (box) {
    // Round inside the box: from the last back to the first, and the other way.
    await page.keyboard.press('Tab');
    if ((await stop()).name !== want[0]) problems.push('Tab from the last control left the box');
    await walk('Shift+Tab', [want[want.length - 1], ...want.slice(0, -1).reverse()]);
  } else {
    await walk('Shift+Tab', want.slice(0, -1).reverse());
  }
  await page.evaluate(() => {
    const s = document.getElementById('walkStart');
    if (s) s.remove();
    delete window.__stopsOf;
  });
  return { problems, stops: want };
}

// What a zoomed or scaled window must not show: text cut off (by a box that
// hides its overflow in a direction it cannot scroll, by an ellipsis, or by
// the window's edge), and controls or texts on top of one another where
// they can be seen (what a scrolling box hides of them is not on top of
// anything). Only what is on top is judged: the splash when it shows, else
// the notice when it is open, else the page without its toast. A text's box
// is its font's full height, taller than its line and than its glyphs: a
// fifth of it at the top and at the bottom is left out.
async function scaleProblems(page) {
  return page.evaluate(() => {
    const out = [];
    const splash = document.getElementById('splash');
    const veil = document.getElementById('veil');
    const root = !splash.hidden ? splash : !veil.hidden ? document.getElementById('notice') : document.body;
    const skip = (el) => !!el.closest('svg, .sr, [hidden]') || (root === document.body && !!el.closest('#toast, #veil, #splash')) ||
      !el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
    const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/)[0] : '');
    // The part of a box that shows through every box around it that hides or scrolls.
    const seen = (el, r) => {
      let x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
      for (let a = el.parentElement; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const b = a.getBoundingClientRect();
        x0 = Math.max(x0, b.left); y0 = Math.max(y0, b.top); x1 = Math.min(x1, b.right); y1 = Math.min(y1, b.bottom);
      }
      return x1 - x0 > 0.5 && y1 - y0 > 0.5 ? { left: x0, top: y0, right: x1, bottom: y1 } : null;
    };
    const texts = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!n.textContent.trim() || !el || el.closest('script, style, option') || skip(el)) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      const glyphs = [...range.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5)
        .map((r) => ({ left: r.left, right: r.right, top: r.top + r.height * 0.2, bottom: r.bottom - r.height * 0.2 }));
      if (!glyphs.length) continue;
      const label = n.textContent.trim().slice(0, 30);
      if (glyphs.some((r) => r.left < -0.5 || r.right > innerWidth + 0.5)) out.push('cut by the window: "' + label + '"');
      let cut = null;
      for (let a = el; a && a !== document.body && !cut; a = a.parentElement) {
        const s = getComputedStyle(a);
        const hidesX = s.overflowX === 'hidden' || s.overflowX === 'clip', hidesY = s.overflowY === 'hidden' || s.overflowY === 'clip';
        if (!hidesX && !hidesY) continue;
        const b = a.getBoundingClientRect();
        if (glyphs.some((r) => (hidesX && (r.left < b.left - 1 || r.right > b.right + 1)) || (hidesY && (r.top < b.top - 1 || r.bottom > b.bottom + 1)))) cut = a;
      }
      if (cut) out.push('cut by ' + name(cut) + ': "' + label + '"');
      const shown = glyphs.map((r) => seen(el, r)).filter(Boolean);
      if (shown.length) texts.push({ el, rects: shown, text: label });
    }
    // What a field shows that is not a text node: its placeholder, and the
    // chosen option of a select (less its arrow's room).
    const ruler = document.createElement('canvas').getContext('2d');
    for (const el of root.querySelectorAll('input:not([type=checkbox]):not([type=radio]), select')) {
      if (skip(el) || !el.getClientRects().length) continue;
      const select = el.tagName === 'SELECT';
      const shown = select ? (el.selectedOptions[0] || {}).textContent : el.value ? '' : el.placeholder;
      if (!shown) continue;
      const cs = getComputedStyle(el, select ? null : '::placeholder');
      if (!select && (cs.color === 'transparent' || /, 0\)$/.test(cs.color) || parseFloat(cs.opacity) === 0)) continue;
      ruler.font = cs.font || getComputedStyle(el).font;
      const own = getComputedStyle(el);
      const room = el.clientWidth - parseFloat(own.paddingLeft) - parseFloat(own.paddingRight) - (select ? 16 : 0);
      if (ruler.measureText(shown).width > room + 1) out.push('cut by its field: "' + shown.slice(0, 30) + '"');
    }
    const controls = [...root.querySelectorAll('button, input, select, textarea, summary, [tabindex="0"]')]
      .filter((el) => !skip(el) && el.getClientRects().length)
      .map((el) => ({ el, r: seen(el, el.getBoundingClientRect()) })).filter((c) => c.r);
    const over = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1.5;
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const a = controls[i], b = controls[j];
        if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
        if (over(a.r, b.r)) out.push('controls overlap: ' + name(a.el) + ' and ' + name(b.el));
      }
    }
    for (const t of texts) {
      for (const c of controls) {
        if (c.el.contains(t.el) || t.el.contains(c.el)) continue;
        if (t.rects.some((r) => over(r, c.r))) out.push('text "' + t.text + '" under ' + name(c.el));
      }
    }
    for (let i = 0; i < texts.length; i++) {
      for (let j = i + 1; j < texts.length; j++) {
        const a = texts[i], b = texts[j];
        if (a.rects.some((r) => b.rects.some((q) => over(r, q)))) out.push('texts overlap: "' + a.text + '" and "' + b.text + '"');
      }
    }
    return out;
  });
}

module.exports = { Service, Host, openPage, gate, shot, audit, keyboardProblems, scaleProblems, until, sleep, closeBrowser, layoutProblems, tempDir, artefacts, VERSION, PAGE_FILE };
