// The marking of the Hunt Analyser, which takes the whole section while it
// lasts, and the capture diagnosis.

// Marking: a snapshot of the client, a rectangle dragged around the analyser.
async function huntMark(btn) {
  busy(btn, 'Capturando o client…');
  var id = hunt.client;
  var snap;
  try {
    snap = await call('huntSnapshot', id);
  } catch (e) {
    toastError(e);
    if (section === 'hunt') huntDraw();
    return;
  }
  if (section !== 'hunt') { call('huntCancelCrop').catch(function () {}); return; }
  hunt.marking = true;
  ++hunt.drawn;
  huntSetSwitcher(false);

  // Leaving, the keyboard goes back to the button that started the marking.
  var leave = function () { return huntScreen().then(function () { focusKey('huntMark'); }); };
  var save = h('button', { type: 'button', class: 'btn brass', id: 'huntSave', text: 'Salvar a marcação', disabled: true });
  var cancel = h('button', { type: 'button', class: 'btn', id: 'huntCancel', text: 'Cancelar', onclick: function () { leave().catch(toastError); } });
  var img = h('img', { alt: '', draggable: 'false' });
  var mark = h('div', { class: 'sel', hidden: true });
  var told = h('span', { class: 'sr', role: 'status', id: 'huntMarked' });
  // The capture takes the keyboard too: arrows move the marking, Shift makes
  // the steps ten times longer, Ctrl with the arrows changes its size.
  var stage = h('div', { class: 'stage', id: 'huntStage', tabindex: '0', role: 'application', 'aria-roledescription': 'captura do client',
    'aria-label': 'Captura do client', 'aria-describedby': 'huntKeys' }, [img, mark]);
  if (typeof snap.image === 'string' && snap.image.indexOf('data:image/') === 0) img.src = snap.image;
  var box = h('div', { class: 'marking' }, [
    h('div', { class: 'mbar' }, [
      h('div', { class: 'say' }, [h('b', { text: 'Marque o Hunt Analyser.' }),
        h('span', { class: 'muted', text: 'Arraste um retângulo em volta dele inteiro, da linha Session até Healing/h.' }),
        h('span', { class: 'sr', id: 'huntKeys', text: 'No teclado: as setas movem a marcação, Ctrl com as setas muda o tamanho dela, Shift faz passos maiores. Esc cancela.' })]),
      cancel, save]),
    stage, told]);
  show(box);
  holdFocus(box, function () { leave().catch(toastError); });
  stage.focus();

  var rect = null, from = null;
  // Whole displayed pixels, no wider than the section and no taller than the
  // window less the room for the instruction: the crop is scaled back from them.
  var fit = function () {
    var nw = img.naturalWidth, nh = img.naturalHeight;
    if (!nw || !nh) return;
    var cs = getComputedStyle(screen);
    var aw = screen.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    var ah = window.innerHeight - 180;
    var scale = Math.min(1, aw / nw, ah / nh);
    img.style.width = Math.max(1, Math.floor(nw * scale)) + 'px';
    img.style.height = Math.max(1, Math.floor(nh * scale)) + 'px';
    rect = null;
    from = null;
    mark.hidden = true;
    save.disabled = true;
  };
  img.addEventListener('load', fit);
  window.addEventListener('resize', function onResize() {
    if (!document.contains(img)) { window.removeEventListener('resize', onResize); return; }
    fit();
  });
  if (img.complete) fit();
  var clamp = function (ev) {
    var b = img.getBoundingClientRect();
    return { x: Math.max(0, Math.min(b.width, ev.clientX - b.left)), y: Math.max(0, Math.min(b.height, ev.clientY - b.top)) };
  };
  var drawSel = function (a, b) {
    rect = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
    mark.hidden = false;
    mark.style.left = rect.x + 'px';
    mark.style.top = rect.y + 'px';
    mark.style.width = rect.w + 'px';
    mark.style.height = rect.h + 'px';
  };
  var bigEnough = function () { return !!rect && rect.w >= HUNT_MIN_DRAG && rect.h >= HUNT_MIN_DRAG; };
  stage.addEventListener('keydown', function (ev) {
    var dx = { ArrowLeft: -1, ArrowRight: 1 }[ev.key] || 0;
    var dy = { ArrowUp: -1, ArrowDown: 1 }[ev.key] || 0;
    if ((!dx && !dy) || ev.altKey || ev.metaKey) return;
    ev.preventDefault();
    var b = img.getBoundingClientRect();
    if (!b.width || !b.height) return;
    // The first key puts a marking in the middle, a quarter of the capture.
    if (!rect) rect = { x: Math.round(b.width * 3 / 8), y: Math.round(b.height * 3 / 8), w: Math.round(b.width / 4), h: Math.round(b.height / 4) };
    var step = HUNT_KEY_STEP * (ev.shiftKey ? 10 : 1);
    var r = { x: rect.x, y: rect.y, w: rect.w, h: rect.h };
    if (ev.ctrlKey) {
      r.w = Math.max(HUNT_MIN_DRAG, Math.min(b.width - r.x, r.w + dx * step));
      r.h = Math.max(HUNT_MIN_DRAG, Math.min(b.height - r.y, r.h + dy * step));
    } else {
      r.x = Math.max(0, Math.min(b.width - r.w, r.x + dx * step));
      r.y = Math.max(0, Math.min(b.height - r.h, r.y + dy * step));
    }
    drawSel({ x: r.x, y: r.y }, { x: r.x + r.w, y: r.y + r.h });
    save.disabled = !bigEnough();
    var k = Number(snap.width) / b.width;
    told.textContent = 'Marcação em ' + Math.round(rect.x * k) + ', ' + Math.round(rect.y * k) + ': ' +
      Math.round(rect.w * k) + ' por ' + Math.round(rect.h * k) + ' pixels.';
  });
  stage.addEventListener('pointerdown', function (ev) {
    if (ev.button !== 0) return;
    ev.preventDefault();
    stage.setPointerCapture(ev.pointerId);
    from = clamp(ev);
    save.disabled = true;
    drawSel(from, from);
  });
  stage.addEventListener('pointermove', function (ev) { if (from) drawSel(from, clamp(ev)); });
  var letGo = function (ev) {
    if (!from) return;
    drawSel(from, clamp(ev));
    from = null;
    save.disabled = !bigEnough();
  };
  stage.addEventListener('pointerup', letGo);
  stage.addEventListener('pointercancel', letGo);

  save.addEventListener('click', async function () {
    var shown = img.getBoundingClientRect().width;
    if (!rect || !shown) return;
    var k = Number(snap.width) / shown;
    var crop = { x: Math.round(rect.x * k), y: Math.round(rect.y * k), w: Math.round(rect.w * k), h: Math.round(rect.h * k) };
    // Rounded one by one, a selection reaching the capture's edge can end a
    // pixel past it; it stops at the edge.
    crop.w = Math.min(crop.w, Number(snap.width) - crop.x);
    crop.h = Math.min(crop.h, Number(snap.height) - crop.y);
    hold(save);
    var r;
    try {
      r = await call('huntSetCrop', id, crop);
    } catch (e) {
      toastError(e); // the window stays wide: mark again or cancel
      release(save);
      return;
    }
    hunt.marking = false; // huntSetCrop narrowed the window already
    huntSetSwitcher(true);
    // The party analyser has as many numbers as its members' lines give.
    if (r && r.readable) toast('Hunt Analyser lido: ' + Number(r.fields || 0) + ' de ' + (Number(r.lines) || 11) + ' números.', 'ok');
    else toast('Marcado. Ainda não consigo ler os números: faça a calibração.');
    if (section === 'hunt') await leave();
  });
}

// The capture diagnosis: every capture method tried on the client.
async function huntDiagnose() {
  var box = document.getElementById('huntDiag');
  if (!box) return;
  box.textContent = '';
  box.appendChild(h('p', { class: 'wait' }, [h('span', { class: 'spin' }), 'Testando as capturas…']));
  var d;
  try {
    d = await call('huntDiagnose', hunt.client);
  } catch (e) {
    box.textContent = '';
    toastError(e);
    return;
  }
  box = document.getElementById('huntDiag');
  if (!box || !d) return;
  box.textContent = '';
  var client = d.client || {};
  var affinity = Number(d.affinity) || 0;
  var kids = [
    h('p', { text: 'Client ' + Number(client.width || 0) + '×' + Number(client.height || 0) + ', escala ' + Math.round(Number(d.scale || 0) * 100) + '%.' }),
    affinity !== 0
      ? h('p', { class: 'warnbox', text: 'O client pede ao Windows para esconder a tela dele de capturas (afinidade ' + affinity + '). Nenhum método vai ver o jogo.' })
      : h('p', { class: 'muted', text: 'O client não pede para esconder a tela.' }),
    h('div', { class: 'probes' }, (Array.isArray(d.probes) ? d.probes : []).map(function (p) {
      var ok = !p.error && !p.blank;
      var verdict = p.error ? 'erro: ' + p.error : p.blank ? 'veio preta' : 'funciona';
      var img = null;
      if (typeof p.image === 'string' && p.image.indexOf('data:image/jpeg;base64,') === 0) {
        img = h('img', { alt: 'Prévia: ' + (HUNT_METHODS[p.method] || String(p.method)) });
        img.src = p.image;
      }
      return h('div', { class: 'probe slot', 'data-method': p.method }, [
        h('div', { class: 'top' }, [h('span', { class: 'sdot' + (ok ? ' good' : '') }),
          h('b', { text: HUNT_METHODS[p.method] || String(p.method) }), h('span', { class: 'verdict', text: verdict }),
          h('span', { class: 'ms', text: Number(p.ms || 0) + ' ms' })]),
        img]);
    }))
  ];
  box.appendChild(win('Diagnóstico de captura', kids, null, 'diagnosis'));
  box.scrollIntoView({ block: 'nearest' });
}

window.huntScreen = huntScreen;
