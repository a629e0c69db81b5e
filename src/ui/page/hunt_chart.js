// A hunt's chart: two series over the hunt's time (the balance and the XP,
// or for a party the balance and the split's share), its events marked on
// the time axis. Drawn here as a small SVG of lines only, every word and
// number beside it in the page's own text, so that it reads at any zoom:
// a chart library would bring its own build from npm into the product's
// builds, and draw on a canvas that needs an accessible stand-in anyway.
// The chart is a slider over the hunt's points: the arrow keys (and the
// pointer) move a focus point whose values are its value text and shown in
// words below it; its figures are a table on demand.

var CHART_SVG = 'http://www.w3.org/2000/svg';
var CHART_W = 400, CHART_H = 150; // the drawing's own units; it stretches to its box

function chartSvg(tag, attrs) {
  var el = document.createElementNS(CHART_SVG, tag);
  for (var k in attrs) el.setAttribute(k, attrs[k]);
  return el;
}

// "%02d:%02dh": whole hours, then the minutes within the hour, as the HUD
// writes a session's length.
function huntClock(seconds) {
  var minutes = Math.floor(Math.max(0, Number(seconds) || 0) / 60);
  var two = function (n) { return (n < 10 ? '0' : '') + n; };
  return two(Math.floor(minutes / 60)) + ':' + two(minutes % 60) + 'h';
}

// The range a series is drawn over; a balance's always holds zero.
function chartRange(values, withZero) {
  var lo = withZero ? 0 : Infinity, hi = withZero ? 0 : -Infinity;
  values.forEach(function (v) { if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); } });
  if (lo === Infinity) return null;
  if (lo === hi) { lo -= 1; hi += 1; }
  return { lo: lo, hi: hi };
}

// spec: { id, label, seconds (the hunt's length), points [[seconds, a, b]],
// names [a's, b's], shared (both series in one range), events [{ seconds,
// kind, text }], index (the point focused first) }; onMove(index) is told
// where the focus point went, so a redraw can keep it.
function huntChart(spec, onMove) {
  var pts = spec.points;
  var last = pts.length - 1;
  var span = Math.max(1, spec.seconds, pts.length ? pts[last][0] : 0);
  var col = function (i) { return pts.map(function (p) { return p[i] === null || p[i] === undefined ? null : Number(p[i]); }); };
  var series = [col(1), col(2)];
  var ranges = series.map(function (v, i) { return chartRange(v, i === 0 || spec.shared); });
  if (spec.shared && ranges[1]) ranges[0] = ranges[1] = chartRange(series[0].concat(series[1]), true);
  var x = function (s) { return (s / span) * CHART_W; };
  var y = function (v, r) { return CHART_H - ((v - r.lo) / (r.hi - r.lo)) * CHART_H; };

  var svg = chartSvg('svg', { viewBox: '0 0 ' + CHART_W + ' ' + CHART_H, preserveAspectRatio: 'none', 'aria-hidden': 'true', focusable: 'false' });
  if (ranges[0] && ranges[0].lo < 0) {
    svg.appendChild(chartSvg('line', { class: 'zero', x1: 0, x2: CHART_W, y1: y(0, ranges[0]), y2: y(0, ranges[0]), 'vector-effect': 'non-scaling-stroke' }));
  }
  (spec.events || []).forEach(function (ev) {
    var ex = x(Math.min(span, Math.max(0, ev.seconds)));
    var tone = huntOwn(HUNT_EVENT_TONES, ev.kind) || 'plain';
    svg.appendChild(chartSvg('line', { class: 'evline ' + tone, x1: ex, x2: ex, y1: 0, y2: CHART_H, 'vector-effect': 'non-scaling-stroke' }));
    svg.appendChild(chartSvg('line', { class: 'evmark ' + tone, x1: ex, x2: ex, y1: CHART_H - 14, y2: CHART_H, 'vector-effect': 'non-scaling-stroke' }));
  });
  series.forEach(function (values, i) {
    if (!ranges[i]) return;
    var d = '';
    values.forEach(function (v, k) {
      if (v === null) return;
      d += (d ? 'L' : 'M') + x(pts[k][0]).toFixed(2) + ' ' + y(v, ranges[i]).toFixed(2);
    });
    if (d) svg.appendChild(chartSvg('path', { class: 'line s' + i, d: d, 'vector-effect': 'non-scaling-stroke' }));
  });
  var cursor = chartSvg('line', { class: 'cursor', y1: 0, y2: CHART_H, 'vector-effect': 'non-scaling-stroke' });
  svg.appendChild(cursor);

  var dots = [h('span', { class: 'dot s0' }), h('span', { class: 'dot s1' })];
  var readout = h('p', { class: 'readout', id: spec.id + 'Point' });
  var box = h('div', { class: 'plot slot', id: spec.id, tabindex: '0', role: 'slider', 'aria-label': spec.label,
    'aria-valuemin': '0', 'aria-valuemax': String(span), 'aria-describedby': spec.id + 'Keys' }, [svg, dots]);

  var valueText = function (i, k) {
    var v = series[i][k];
    return v === null ? null : spec.names[i] + ' ' + huntCoins(v);
  };
  var at = Math.min(last, Math.max(0, spec.index === undefined ? last : spec.index));
  var move = function (k) {
    if (last < 0) return;
    at = Math.min(last, Math.max(0, k));
    var px = (pts[at][0] / span) * 100;
    cursor.setAttribute('x1', x(pts[at][0]));
    cursor.setAttribute('x2', x(pts[at][0]));
    dots.forEach(function (dot, i) {
      var v = series[i][at];
      dot.hidden = v === null || !ranges[i];
      if (!dot.hidden) { dot.style.left = px + '%'; dot.style.top = (y(v, ranges[i]) / CHART_H) * 100 + '%'; }
    });
    var words = [huntClock(pts[at][0])].concat([valueText(0, at), valueText(1, at)].filter(Boolean)).join(' · ');
    readout.textContent = words;
    box.setAttribute('aria-valuenow', String(pts[at][0]));
    box.setAttribute('aria-valuetext', words);
    if (onMove) onMove(at);
  };
  var step = Math.max(1, Math.round(pts.length / 10));
  box.addEventListener('keydown', function (ev) {
    var k = { ArrowRight: at + 1, ArrowUp: at + 1, ArrowLeft: at - 1, ArrowDown: at - 1,
      PageUp: at + step, PageDown: at - step, Home: 0, End: last }[ev.key];
    if (k === undefined) return;
    ev.preventDefault();
    move(k);
  });
  var toPointer = function (ev) {
    var r = box.getBoundingClientRect();
    if (!r.width || last < 0) return;
    var s = ((ev.clientX - r.left) / r.width) * span;
    var best = 0;
    for (var k = 1; k <= last; k++) if (Math.abs(pts[k][0] - s) < Math.abs(pts[best][0] - s)) best = k;
    move(best);
  };
  box.addEventListener('pointermove', toPointer);
  box.addEventListener('pointerdown', toPointer);
  move(at);

  var legend = h('ul', { class: 'legend' }, spec.names.map(function (name, i) {
    var shown = series[i].filter(function (v) { return v !== null; });
    if (!ranges[i] || !shown.length) return null;
    return h('li', null, [h('span', { class: 'key s' + i }),
      name + ': de ' + huntCoins(Math.min.apply(null, shown)) + ' a ' + huntCoins(Math.max.apply(null, shown))]);
  }));
  var axis = h('div', { class: 'axis', 'aria-hidden': 'true' }, [h('span', { text: huntClock(0) }), h('span', { text: huntClock(span) })]);
  var keys = h('p', { class: 'sr', id: spec.id + 'Keys', text: 'As setas andam pelos pontos; Home e End vão ao começo e ao fim.' });

  var table = h('details', { class: 'fold figures' }, [
    h('summary', { id: spec.id + 'Open', text: 'Ver os números do gráfico' }),
    h('div', { class: 'tablebox slot', tabindex: '0', role: 'region', 'aria-label': 'Números do gráfico' },
      h('table', { id: spec.id + 'Table' }, [
        h('caption', { class: 'sr', text: spec.label }),
        h('thead', null, h('tr', null, [h('th', { scope: 'col', text: 'Tempo' })].concat(spec.names.map(function (name, i) {
          return ranges[i] ? h('th', { scope: 'col', class: 'num', text: name }) : null;
        })))),
        h('tbody', null, pts.map(function (p, k) {
          return h('tr', null, [h('th', { scope: 'row', text: huntClock(p[0]) })].concat(series.map(function (values, i) {
            if (!ranges[i]) return null;
            return h('td', { class: 'num', text: values[k] === null ? '—' : huntCoins(values[k]) });
          })));
        }))
      ]))
  ]);
  return h('div', { class: 'chart' }, [legend, box, axis, readout, keys, table]);
}
