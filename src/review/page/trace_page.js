// The trace page's script: it reads the page's data block, draws SVG, and fetches nothing.
(function () {
  'use strict';
  var SVG = 'http://www.w3.org/2000/svg';
  var data = JSON.parse(document.getElementById('trace-data').textContent);
  var rows = data.rows;
  var GUTTER = 230, RIGHT = 24, SUB = 12, LANE_PAD = 4, MERGE = 7, CHAR = 6.2;
  var SUBROWS = [['objective', 'objectives'], ['text', 'texts'], ['sound', 'sounds'], ['other', 'other']];
  var OBJECT_KINDS = { create: 1, activate: 1, deactivate: 1, destroy: 1, enable: 1 };

  // ---- the model: scenes with their marks, warnings, objects, store keys --------------
  // Maps keyed by names from the trace have no prototype: an object may be called "constructor".
  function map() { return Object.create(null); }
  var scenes = [], warnings = [], objects = map(), store = map(), storeClears = [], endTime = 0;
  function scene() {
    if (!scenes.length) scenes.push({ name: '(before any scene)', start: 0, marks: {}, beforeAny: true });
    return scenes[scenes.length - 1];
  }
  function short(v) {
    var s = typeof v === 'string' ? v : JSON.stringify(v);
    return s.length > 60 ? s.slice(0, 59) + '\u2026' : s;
  }
  function otherLabel(kind, f) {
    var parts = [];
    for (var k in f) if (k !== 'repeats' && k !== 'event') parts.push(k + ' ' + short(f[k]));
    return kind + (parts.length ? ': ' + parts.slice(0, 3).join(', ') : '');
  }
  function addMark(sub, item) {
    var s = scene();
    (s.marks[sub] = s.marks[sub] || []).push(item);
  }
  rows.forEach(function (r) {
    var t = r[0], kind = r[2], f = r[3], item = { t: t, row: r };
    endTime = Math.max(endTime, t);
    if (kind === 'scene') {
      if (scenes.length) scenes[scenes.length - 1].end = t;
      scenes.push({ name: String(f.name), index: f.index, start: t, marks: {} });
    } else if (kind === 'end') {
      return;
    } else if (kind === 'objective') {
      item.label = f.script + ': ' + f.what;
      addMark('objective', item);
    } else if (kind === 'sound') {
      item.label = String(f.clip);
      addMark('sound', item);
    } else if ((kind === 'ui' && typeof f.text === 'string') || (kind === 'gui' && f.pass === 'repaint')) {
      item.label = kind === 'ui' ? f.object + ': ' + f.text : (f.texts.length ? f.texts.join(' \u00b7 ') : '(pictures only)');
      addMark('text', item);
    } else if (kind === 'log' && f.level === 'warning') {
      item.label = String(f.line);
      item.count = typeof f.repeats === 'number' ? f.repeats : 1;  // one event may stand for a frame's repeats
      warnings.push(item);
    } else if (kind === 'expect' && f.held === false) {
      // A failed expectation is shown with the warnings, where a reader looks for what went wrong.
      item.label = 'expected ' + f.condition + '; seen: ' + f.seen + ' (' + f.path + ')';
      warnings.push(item);
    } else if (OBJECT_KINDS[kind] && typeof f.object === 'string') {
      item.label = kind + (kind === 'enable' ? ' ' + f.component + (f.enabled ? ' on' : ' off') : '');
      (objects[f.object] = objects[f.object] || []).push(item);
    } else if (kind === 'store') {
      if (f.op === 'deleteAll') storeClears.push(item);
      else (store[f.key] = store[f.key] || []).push(item);
    } else {
      item.label = otherLabel(kind, f);
      addMark('other', item);
    }
  });
  scenes.forEach(function (s, i) {
    if (s.end === undefined) s.end = Math.max(endTime, s.start);
    s.n = i + 1;
  });
  var total = Math.max(endTime, 1e-3);
  var warningCount = warnings.reduce(function (n, w) { return n + w.count; }, 0);
  var distinctWarnings = Object.keys(warnings.reduce(function (m, w) { m[w.label] = 1; return m; }, map())).length;

  // Objects worth a lane at first sight: the most switched on, off and destroyed.
  var objectNames = Object.keys(objects).sort();
  function switches(name) {
    return objects[name].filter(function (it) { return it.row[2] !== 'create' && it.row[2] !== 'destroy'; }).length;
  }
  var picked = objectNames.filter(function (n) { return switches(n) > 0; })
    .sort(function (a, b) { return switches(b) - switches(a) || (a < b ? -1 : 1); }).slice(0, 4);

  // ---- the view -------------------------------------------------------------------------
  var v0 = 0, v1 = total, plotW = 600;
  var chart = document.createElementNS(SVG, 'svg'), axis = document.createElementNS(SVG, 'svg');
  chart.id = 'chart';
  axis.id = 'axis';
  function x(t) { return GUTTER + (t - v0) / (v1 - v0) * plotW; }
  function timeAt(px) { return v0 + (px - GUTTER) / plotW * (v1 - v0); }
  function fmtTime(t) {
    var span = v1 - v0, d = span < 0.5 ? 3 : span < 5 ? 2 : span < 50 ? 1 : 0;
    return t.toFixed(d) + ' s';
  }
  function el(name, attrs, parent, text) {
    var e = document.createElementNS(SVG, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function fit(text, px) {
    var n = Math.floor(px / CHAR);
    if (n <= 1) return '';
    return text.length <= n ? text : text.slice(0, n - 1) + '\u2026';
  }
  function lowerBound(list, t) {
    var lo = 0, hi = list.length;
    while (lo < hi) { var m = (lo + hi) >> 1; if (list[m].t < t) lo = m + 1; else hi = m; }
    return lo;
  }
  // Marks closer than MERGE pixels become one group.
  function groupsOf(list) {
    var margin = (v1 - v0) * MERGE / plotW, out = [], cur = null;
    for (var i = lowerBound(list, v0 - margin); i < list.length && list[i].t <= v1 + margin; i++) {
      var it = list[i], px = x(it.t);
      if (cur && px - cur.x0 <= MERGE) { cur.items.push(it); cur.x1 = px; }
      else { cur = { x0: px, x1: px, items: [it] }; out.push(cur); }
    }
    return out;
  }

  var shown = [];  // what each hoverable element stands for, by its data-g
  function hoverable(e, what) {
    e.setAttribute('data-g', shown.length);
    if (what.items) e.setAttribute('data-count', what.items.length);
    shown.push(what);
    return e;
  }

  function ticks(parent, top, height, labels) {
    var span = v1 - v0, raw = span / Math.max(2, plotW / 90), p = Math.pow(10, Math.floor(Math.log10(raw)));
    var step = [1, 2, 5, 10].map(function (m) { return m * p; }).find(function (s) { return s >= raw; });
    for (var t = Math.ceil(v0 / step) * step; t <= v1 + 1e-9; t += step) {
      var g = el('g', { class: 'tick' }, parent), px = x(t);
      el('line', { x1: px, x2: px, y1: top, y2: top + height, class: labels ? '' : 'grid' }, g);
      if (labels) el('text', { x: px + 3, y: top + height - 4 }, g, fmtTime(t));
    }
  }

  function drawMarks(parent, sub, list, y, sceneEnd) {
    var groups = groupsOf(list), cy = y + SUB / 2;
    groups.forEach(function (g, gi) {
      var e;
      if (g.items.length === 1) {
        var px = g.x0;
        if (sub === 'objective') e = el('path', { d: 'M' + px + ' ' + (cy - 6) + 'l6 6-6 6-6-6z' }, parent);
        else if (sub === 'sound') e = el('circle', { cx: px, cy: cy, r: 4 }, parent);
        else if (sub === 'text') e = el('rect', { x: px - 3.5, y: cy - 3.5, width: 7, height: 7 }, parent);
        else e = el('rect', { x: px - 1.5, y: cy - 5, width: 3, height: 10 }, parent);
        e.setAttribute('class', 'mark ' + sub);
        if (sub === 'objective') {
          // A label may run on past its scene's end: the lane is empty there.
          var next = gi + 1 < groups.length ? groups[gi + 1].x0 : GUTTER + plotW;
          var label = fit(g.items[0].label, next - px - 14);
          if (label) el('text', { x: px + 9, y: cy + 4, class: 'objective-label' }, parent, label);
        }
      } else {
        var w = Math.max(8, g.x1 - g.x0 + 8);
        e = el('rect', { x: g.x0 - 4, y: cy - 5, width: w, height: 10, rx: 3, class: 'mark ' + sub + ' group' }, parent);
        if (w >= 16) el('text', { x: g.x0 - 2, y: cy + 3, class: 'count' }, parent, String(g.items.length));
        if (sub === 'objective') {
          var room = (gi + 1 < groups.length ? groups[gi + 1].x0 : GUTTER + plotW) - (g.x0 + w) - 10;
          var many = fit(g.items.length + ' objectives: ' + g.items.map(function (it) { return it.label; }).join(', '), room);
          if (many) el('text', { x: g.x0 + w, y: cy + 4, class: 'objective-label' }, parent, many);
        }
      }
      hoverable(e, { items: g.items });
    });
  }

  function drawSceneLane(parent, s, y) {
    var subs = SUBROWS.filter(function (r) { return s.marks[r[0]]; });
    var h = LANE_PAD * 2 + Math.max(2, subs.length) * SUB;
    var g = el('g', { class: 'lane scene-lane', 'data-scene': s.name }, parent);
    el('rect', { x: 0, y: y, width: GUTTER + plotW + RIGHT, height: h, class: 'lane-bg' + (s.n % 2 ? '' : ' odd') }, g);
    var title = el('text', { x: 8, y: y + LANE_PAD + 10, class: 'lane-title' }, g, fit(s.n + '. ' + s.name, GUTTER - 110));
    hoverable(title, { scene: s });
    el('text', { x: 8, y: y + LANE_PAD + 22, class: 'lane-note' }, g,
      s.start.toFixed(1) + ' s, for ' + (s.end - s.start).toFixed(1) + ' s');
    var x0 = Math.max(GUTTER, x(s.start)), x1 = Math.min(GUTTER + plotW, x(s.end));
    var plot = el('g', { 'clip-path': 'url(#plot-clip)' }, g);
    if (x1 > x0) el('rect', { x: x0, y: y + 2, width: Math.max(1, x1 - x0), height: h - 4, rx: 3, fill: '#fff', stroke: '#cfd5e1' }, plot);
    subs.forEach(function (r, i) {
      var ry = y + LANE_PAD + i * SUB;
      el('text', { x: GUTTER - 8, y: ry + SUB - 2, 'text-anchor': 'end', class: 'row-name' }, g, r[1] + ' ' + s.marks[r[0]].length);
      drawMarks(plot, r[0], s.marks[r[0]], ry, s.end);
    });
    return h;
  }

  function drawWarnings(parent, y) {
    var h = 50, g = el('g', { class: 'lane warnings' }, parent);
    el('rect', { x: 0, y: y, width: GUTTER + plotW + RIGHT, height: h, class: 'lane-bg' }, g);
    el('text', { x: 8, y: y + 16, class: 'lane-title' }, g, 'Warnings');
    el('text', { x: 8, y: y + 30, class: 'lane-note' }, g, warningCount + ' in all, ' + distinctWarnings + ' different');
    if (!warnings.length) { el('text', { x: GUTTER + 6, y: y + 24, class: 'none' }, g, 'no warnings'); return h; }
    var BIN = 4, bins = {}, max = 1;
    var from = lowerBound(warnings, v0), plot = el('g', { 'clip-path': 'url(#plot-clip)' }, g);
    for (var i = from; i < warnings.length && warnings[i].t <= v1; i++) {
      var b = Math.floor((x(warnings[i].t) - GUTTER) / BIN);
      (bins[b] = bins[b] || []).push(warnings[i]);
      max = Math.max(max, bins[b].length);
    }
    // Runs of neighbouring bins are labelled with their count where there is room.
    var runs = [];
    Object.keys(bins).map(Number).sort(function (a, b) { return a - b; }).forEach(function (b) {
      var items = bins[b], bh = Math.max(3, (h - 20) * Math.sqrt(items.length / max));
      hoverable(el('rect', { x: GUTTER + b * BIN, y: y + h - 4 - bh, width: BIN - 1, height: bh, class: 'warn-bin' }, plot),
        { items: items });
      var last = runs[runs.length - 1];
      if (last && b - last.to <= 2) { last.to = b; last.count += items.length; }
      else runs.push({ from: b, to: b, count: items.length });
    });
    runs.forEach(function (r, i) {
      var room = (i + 1 < runs.length ? runs[i + 1].from * BIN : plotW) - r.from * BIN - 4;
      var label = fit('\u00d7 ' + r.count, room);
      if (label) el('text', { x: GUTTER + r.from * BIN, y: y + 12, class: 'warn-count' }, plot, label);
    });
    return h;
  }

  // An object's state between its events: on, off, or unknown (created, never switched).
  // A creation does not say whether the object was on: the first switch after it tells.
  var spansOf = map();
  function objectSpans(name) {
    if (spansOf[name]) return spansOf[name];
    var list = objects[name].filter(function (it) { return it.row[2] !== 'enable'; });
    var spans = [], state = null, since = 0;
    list.forEach(function (it, i) {
      var k = it.row[2], next = i + 1 < list.length ? list[i + 1].row[2] : null;
      if (state !== null) spans.push({ from: since, to: it.t, state: state });
      if (k === 'create') state = next === 'deactivate' ? 'on' : next === 'activate' ? 'off' : 'unknown';
      else state = k === 'activate' ? 'on' : k === 'deactivate' ? 'off' : null;
      since = it.t;
    });
    if (state !== null) spans.push({ from: since, to: endTime, state: state });
    return (spansOf[name] = spans);
  }

  function drawObjectLane(parent, name, y) {
    var h = 26, g = el('g', { class: 'lane object-lane', 'data-object': name }, parent), list = objects[name];
    el('rect', { x: 0, y: y, width: GUTTER + plotW + RIGHT, height: h, class: 'lane-bg' }, g);
    var remove = el('text', { x: 8, y: y + 17, class: 'remove' }, g, '\u2715');
    remove.addEventListener('click', function () { picked = picked.filter(function (p) { return p !== name; }); render(); });
    el('text', { x: 24, y: y + 17, class: 'lane-title' }, g, fit(name, GUTTER - 70));
    el('text', { x: GUTTER - 8, y: y + 17, 'text-anchor': 'end', class: 'lane-note' }, g, list.length + ' ev.');
    var plot = el('g', { 'clip-path': 'url(#plot-clip)' }, g);
    objectSpans(name).forEach(function (sp) {
      var a = Math.max(GUTTER, x(sp.from)), b = Math.min(GUTTER + plotW, x(sp.to));
      if (b > a) el('rect', { x: a, y: y + 8, width: b - a, height: 10, class: 'state-' + sp.state }, plot);
    });
    var cy = y + 13;
    groupsOf(list).forEach(function (gr) {
      var e, px = gr.x0, k = gr.items[0].row[2];
      if (gr.items.length > 1) e = el('rect', { x: px - 4, y: cy - 5, width: Math.max(8, gr.x1 - px + 8), height: 10, rx: 3, class: 'mark objgroup' }, plot);
      else if (k === 'create') e = el('path', { d: 'M' + px + ' ' + (cy - 5) + 'l5 9h-10z', class: 'mark create' }, plot);
      else if (k === 'destroy') e = el('path', { d: 'M' + (px - 4) + ' ' + (cy - 4) + 'l8 8m0-8l-8 8', class: 'mark destroy' }, plot);
      else if (k === 'enable') e = el('path', { d: 'M' + px + ' ' + (cy - 5) + 'l5 5-5 5-5-5z', class: 'mark enable' }, plot);
      else e = el('circle', { cx: px, cy: cy, r: 4, class: 'mark ' + k }, plot);
      hoverable(e, { items: gr.items });
    });
    return h;
  }

  var storePoints = map();
  function drawStoreLane(parent, key, y) {
    var h = 34, g = el('g', { class: 'lane store-lane', 'data-key': key }, parent), list = store[key];
    el('rect', { x: 0, y: y, width: GUTTER + plotW + RIGHT, height: h, class: 'lane-bg' }, g);
    el('text', { x: 8, y: y + 15, class: 'lane-title' }, g, fit(key, GUTTER - 60));
    var writes = list.reduce(function (n, it) { return n + 1 + (it.row[3].repeats || 0); }, 0);
    el('text', { x: 8, y: y + 28, class: 'lane-note' }, g, writes + ' writes, ' + list.length + ' changes');
    var plot = el('g', { 'clip-path': 'url(#plot-clip)' }, g);
    var nums = list.every(function (it) { return typeof it.row[3].value === 'number'; });
    var lo = Infinity, hi = -Infinity;
    list.forEach(function (it) { var v = it.row[3].value; if (nums) { lo = Math.min(lo, v); hi = Math.max(hi, v); } });
    function yOf(v) { return !nums || hi === lo ? y + h / 2 : y + h - 6 - (v - lo) / (hi - lo) * (h - 12); }
    // The line holds each value until the next write that changed it, or the store was cleared.
    var points = storePoints[key];
    if (!points) {
      points = list.map(function (it) { return { t: it.t, v: it.row[3].value }; });
      storeClears.forEach(function (c) { points.push({ t: c.t, cleared: true }); });
      points.sort(function (a, b) { return a.t - b.t; });
      storePoints[key] = points;
    }
    var d = '', prevY = null, first = Math.max(0, lowerBound(points, v0) - 1);
    points.slice(first, lowerBound(points, v1) + 1).forEach(function (p, j) {
      var i = first + j;
      var px = x(p.t), nextT = i + 1 < points.length ? points[i + 1].t : endTime;
      if (p.cleared) { prevY = null; return; }
      var py = yOf(p.v);
      d += (prevY === null ? 'M' : 'V' + py + 'M') + px + ' ' + py + 'H' + x(nextT);
      prevY = py;
      var room = x(nextT) - px;
      var label = fit(short(p.v), room - 6);
      if (label && px < GUTTER + plotW && x(nextT) > GUTTER)
        el('text', { x: Math.max(px, GUTTER) + 3, y: py - 3, class: 'store-value' }, plot, label);
    });
    if (d) el('path', { d: d, class: 'store-line' }, plot);
    storeClears.forEach(function (c) {
      hoverable(el('line', { x1: x(c.t), x2: x(c.t), y1: y + 2, y2: y + h - 2, class: 'store-clear' }, plot), { items: [c] });
    });
    groupsOf(list).forEach(function (gr) {
      var it = gr.items[gr.items.length - 1];
      hoverable(el('circle', { cx: gr.x1, cy: yOf(it.row[3].value), r: gr.items.length > 1 ? 4 : 3, class: 'mark store' }, plot),
        { items: gr.items });
    });
    return h;
  }

  function section(parent, y, text) {
    el('text', { x: 8, y: y + 15, class: 'section' }, parent, text);
    return 20;
  }

  var chartHolder, axisHolder, viewText;
  function render() {
    var width = Math.max(600, chartHolder.clientWidth || 1200);
    axisHolder.style.top = bar.offsetHeight + 'px';  // under the toolbar, however it wraps
    plotW = width - GUTTER - RIGHT;
    shown = [];
    while (chart.firstChild) chart.removeChild(chart.firstChild);
    while (axis.firstChild) axis.removeChild(axis.firstChild);
    axis.setAttribute('width', width);
    axis.setAttribute('height', 24);
    ticks(axis, 0, 24, true);

    var clip = el('clipPath', { id: 'plot-clip' }, el('defs', {}, chart));
    var y = 0, body = el('g', {}, chart);
    y += section(body, y, 'Scenes played (' + scenes.length + ')');
    if (!scenes.length) { el('text', { x: GUTTER + 6, y: y + 14, class: 'none' }, body, 'the trace holds no events'); y += 22; }
    scenes.forEach(function (s) { y += drawSceneLane(body, s, y) + 2; });
    y += 6;
    y += drawWarnings(body, y) + 8;
    y += section(body, y, 'Objects (' + picked.length + ' of ' + objectNames.length + '; find more above)');
    picked.forEach(function (n) { y += drawObjectLane(body, n, y) + 2; });
    y += 6;
    var keys = Object.keys(store).sort();
    y += section(body, y, 'Store (' + keys.length + (keys.length === 1 ? ' key' : ' keys') + (storeClears.length ? ', cleared ' + storeClears.length + '\u00d7' : '') + ')');
    keys.forEach(function (k) { y += drawStoreLane(body, k, y) + 2; });
    y += 4;
    el('rect', { x: GUTTER, y: 0, width: plotW, height: y }, clip);
    var grid = el('g', {}, null);
    ticks(grid, 0, y, false);
    chart.insertBefore(grid, body);
    chart.setAttribute('width', width);
    chart.setAttribute('height', y);
    viewText.textContent = 'showing ' + fmtTime(v0) + ' to ' + fmtTime(v1) + ' of ' + total.toFixed(2) + ' s';
  }
  var pending = false;
  function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; render(); });
  }
  function setView(a, b) {
    var span = Math.min(total, Math.max(b - a, 0.05));
    a = Math.max(0, Math.min(a, total - span));
    v0 = a;
    v1 = a + span;
    schedule();
  }
  function zoom(factor, at) {
    var t = at === undefined ? (v0 + v1) / 2 : at;
    setView(t - (t - v0) * factor, t + (v1 - t) * factor);
  }

  // ---- the tooltip --------------------------------------------------------------------------
  var tip = document.createElement('div');
  tip.id = 'tip';
  function describeEvent(r) {
    var lines = [r[2] + ' at ' + r[0] + ' s, frame ' + r[1]];
    for (var k in r[3]) lines.push('  ' + k + ': ' + (typeof r[3][k] === 'string' ? r[3][k] : JSON.stringify(r[3][k])).slice(0, 300));
    return lines.join('\n');
  }
  function describe(what) {
    if (what.scene) {
      var s = what.scene;
      return 'scene ' + s.name + (s.index !== undefined ? ' (build index ' + s.index + ')' : '') + '\n  ' +
        s.start.toFixed(2) + ' s to ' + s.end.toFixed(2) + ' s\n  click to zoom to it';
    }
    var items = what.items;
    if (items.length === 1) return describeEvent(items[0].row);
    var counts = map(), order = [];
    items.forEach(function (it) {
      var l = it.label || it.row[2];
      if (!(l in counts)) { counts[l] = 0; order.push(l); }
      counts[l]++;
    });
    order.sort(function (a, b) { return counts[b] - counts[a]; });
    var lines = [items.length + ' events from ' + items[0].t + ' s to ' + items[items.length - 1].t + ' s (click to zoom in)'];
    order.slice(0, 10).forEach(function (l) { lines.push('  \u00d7 ' + counts[l] + '  ' + short(l)); });
    if (order.length > 10) lines.push('  \u2026 and ' + (order.length - 10) + ' more');
    return lines.join('\n');
  }
  function targetOf(e) {
    var t = e.target;
    return t && t.getAttribute && t.getAttribute('data-g') !== null ? shown[+t.getAttribute('data-g')] : null;
  }

  // ---- the page -------------------------------------------------------------------------------
  function html(tag, attrs, parent, text) {
    var e = document.createElement(tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  var header = html('header', {}, document.body);
  html('h1', {}, header, data.title);
  var left = Object.keys(data.leftOut).map(function (k) { return data.leftOut[k] + ' ' + k; });
  var played = scenes.filter(function (s) { return !s.beforeAny; }).length;
  html('div', { class: 'summary' }, header, played + (played === 1 ? ' scene' : ' scenes') + ' played \u00b7 ' + total.toFixed(2) + ' s of game time \u00b7 ' +
    data.eventsRead + ' events read, ' + rows.length + ' kept' + (left.length ? ' (left out: ' + left.join(', ') + ')' : '') +
    ' \u00b7 ' + warningCount + ' warnings \u00b7 ' + objectNames.length + ' objects');
  var bar = html('div', { class: 'toolbar' }, document.body);
  html('button', { id: 'fit' }, bar, 'Fit').onclick = function () { setView(0, total); };
  html('button', { id: 'zoom-out' }, bar, '\u2212').onclick = function () { zoom(2); };
  html('button', { id: 'zoom-in' }, bar, '+').onclick = function () { zoom(0.5); };
  viewText = html('span', { class: 'view' }, bar);
  var list = html('datalist', { id: 'object-names' }, bar);
  objectNames.forEach(function (n) { html('option', { value: n }, list); });
  var search = html('input', { id: 'object-search', list: 'object-names', placeholder: 'Find objects by name\u2026' }, bar);
  function addObjects() {
    var q = search.value.trim();
    if (!q) return;
    var found = objects[q] ? [q] : objectNames.filter(function (n) { return n.toLowerCase().indexOf(q.toLowerCase()) >= 0; }).slice(0, 12);
    found.forEach(function (n) { if (picked.indexOf(n) < 0) picked.push(n); });
    search.value = '';
    search.setAttribute('placeholder', found.length ? 'Find objects by name\u2026' : 'no object matches \u201c' + q + '\u201d');
    render();
  }
  search.addEventListener('keydown', function (e) { if (e.key === 'Enter') addObjects(); });
  html('button', { id: 'add-objects' }, bar, 'Show').onclick = addObjects;
  html('span', { class: 'hint' }, bar, 'drag to pan \u00b7 wheel on the time axis or Ctrl+wheel to zoom \u00b7 click a group to zoom in');
  var legend = html('div', { class: 'legend' }, document.body);
  [['objective', 'objectives'], ['text', 'texts shown'], ['sound', 'sounds'], ['other', 'other events'], ['warn', 'warnings'],
    ['on', 'object on'], ['off', 'object off']].forEach(function (p) {
    var s = html('span', {}, legend);
    html('i', { style: 'background: var(--' + p[0] + ')' }, s);
    s.appendChild(document.createTextNode(p[1]));
  });
  axisHolder = html('div', { id: 'axis-holder' }, document.body);
  axisHolder.appendChild(axis);
  chartHolder = html('div', { id: 'chart-holder' }, document.body);
  chartHolder.appendChild(chart);
  var details = html('details', {}, document.body);
  html('summary', {}, details, 'Account of the run');
  html('pre', {}, details, data.account);
  document.body.appendChild(tip);

  chart.addEventListener('mousemove', function (e) {
    var what = targetOf(e);
    if (!what || dragging) { tip.style.display = 'none'; return; }
    tip.textContent = describe(what);
    tip.style.display = 'block';
    var w = tip.offsetWidth, hgt = tip.offsetHeight;
    tip.style.left = Math.min(e.clientX + 14, window.innerWidth - w - 8) + 'px';
    tip.style.top = (e.clientY + 14 + hgt > window.innerHeight ? e.clientY - hgt - 10 : e.clientY + 14) + 'px';
  });
  chart.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  var dragging = null, moved = false;
  chart.addEventListener('mousedown', function (e) { dragging = { x: e.clientX, v0: v0, v1: v1 }; moved = false; });
  window.addEventListener('mousemove', function (e) {
    if (!dragging) return;
    var dx = e.clientX - dragging.x;
    if (Math.abs(dx) > 3) { moved = true; chart.classList.add('panning'); }
    if (moved) { var dt = dx / plotW * (dragging.v1 - dragging.v0); setView(dragging.v0 - dt, dragging.v1 - dt); }
  });
  window.addEventListener('mouseup', function () { dragging = null; chart.classList.remove('panning'); });
  chart.addEventListener('click', function (e) {
    if (moved) return;
    var what = targetOf(e);
    if (!what) return;
    if (what.scene) return setView(what.scene.start, Math.max(what.scene.end, what.scene.start + 0.05));
    var items = what.items;
    if (items.length > 1) {
      var a = items[0].t, b = items[items.length - 1].t, pad = Math.max((b - a) * 0.2, 0.05);
      setView(a - pad, b + pad);
    }
  });
  function wheel(e, always) {
    var rect = chart.getBoundingClientRect();
    if (!always && !e.ctrlKey) {
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        e.preventDefault();
        var d = (e.deltaX || e.deltaY) / plotW * (v1 - v0);
        setView(v0 + d, v1 + d);
      }
      return;
    }
    e.preventDefault();
    zoom(e.deltaY > 0 ? 1.25 : 0.8, timeAt(e.clientX - rect.left));
  }
  chart.addEventListener('wheel', function (e) { wheel(e, false); }, { passive: false });
  axis.addEventListener('wheel', function (e) { wheel(e, true); }, { passive: false });
  window.addEventListener('keydown', function (e) {
    if (e.target === search) return;
    if (e.key === '+' || e.key === '=') zoom(0.5);
    else if (e.key === '-') zoom(2);
    else if (e.key === 'ArrowLeft') setView(v0 - (v1 - v0) * 0.2, v1 - (v1 - v0) * 0.2);
    else if (e.key === 'ArrowRight') setView(v0 + (v1 - v0) * 0.2, v1 + (v1 - v0) * 0.2);
    else if (e.key === '0') setView(0, total);
  });
  window.addEventListener('resize', schedule);
  render();
  document.documentElement.setAttribute('data-page-ready', 'yes');
})();
