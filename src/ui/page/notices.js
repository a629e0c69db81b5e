// The notice: a box over the page that holds the keyboard until one of its
// buttons closes it; the first button is its cancel, which Esc runs too.

function notice(title, text, buttons) {
  var veil = $('#veil');
  var box = $('#notice');
  $('#noticeTitle').textContent = title;
  var p = $('#noticeText');
  p.textContent = '';
  append(p, text);
  var acts = $('#notice .acts');
  acts.textContent = '';
  var cancel = null;
  buttons.forEach(function (b, i) {
    var btn = h('button', { type: 'button', class: 'btn' + (b[1] ? ' ' + b[1] : ''), text: b[0], onclick: b[2] });
    if (i === 0) cancel = b[2];
    acts.appendChild(btn);
  });
  hideToast();
  var opening = veil.hidden;
  veil.hidden = false;
  if (opening) holdFocus(box, cancel);
  else { var top = heldBy(); if (top && top.box === box) top.cancel = cancel; }
  var last = acts.lastChild;
  if (last) last.focus();
}

function closeNotice() {
  var veil = $('#veil');
  if (veil.hidden) return;
  veil.hidden = true;
  releaseFocus($('#notice'));
}

