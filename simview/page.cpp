/*
 * Joins two constant pieces of HTML around a session token to build the whole document that the
 * browser loads. The script inside reads the token back from the meta element and sends it in a
 * header with each POST, or in the address for the event stream and the plain-text console link.
 * State events drive the panes: a ready state with a new stop number goes to showStop when the
 * panes came with it, else to refresh, which asks for them with one query, and both end in
 * showPanes. Console events only append text, which is drawn at the next animation frame.
 */
#include "simview/page.h"

namespace simview {

namespace {

// This piece stops inside the content attribute: its last character is the opening quote, and
// kBody starts with the closing quote and the bracket that ends the meta element, so neither piece
// is well-formed alone. The script finds the element by the name simview-token and reads its
// content at once, so a new name here has to be changed in that selector too, or the script stops
// at its first statement. Both pieces are raw strings without a delimiter, so a closing
// parenthesis directly followed by a double quote would end the literal early; single quotes in
// the script's strings help to avoid that.
const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>simview</title>
<meta name="simview-token" content=")";

// The page after the token.
const char kBody[] = R"(">
<style>
*{box-sizing:border-box}
body{margin:0;font:13px sans-serif;background:#f4f5f7;color:#111;height:100vh;display:flex;flex-direction:column}
header{background:#223;color:#fff;padding:4px 8px;display:flex;flex-wrap:wrap;gap:4px 6px;align-items:center}
header .name{font-weight:bold;margin-right:6px}
button{font:12px monospace;padding:2px 6px;cursor:pointer}
header button{background:#e8ebf2;border:1px solid #99a;border-radius:3px}
header button:disabled{opacity:.5;cursor:default}
#stopbtn{background:#fbb}
#state{margin-left:auto;padding:2px 6px;border-radius:3px;background:#353}
#state.running{background:#763}
#state.ended{background:#733}
main{flex:1;display:grid;grid-template-columns:minmax(260px,1fr) 2fr minmax(260px,1fr);gap:6px;padding:6px;min-height:0}
section{display:flex;flex-direction:column;min-height:0;overflow:auto;background:#fff;box-shadow:0 1px 3px #0003;padding:4px 6px}
#left>*,#right>*{flex-shrink:0}
h2{font-size:13px;margin:8px 0 3px;border-bottom:1px solid #ccd}
table{border-collapse:collapse;width:100%;font:12px monospace}
td,th{text-align:left;padding:1px 4px;border-bottom:1px solid #eee;vertical-align:top}
tr.pick{cursor:pointer}
tr.pick:hover{background:#eef}
tr.scope{background:#dfe8ff}
td.changed{background:#ffeab0}
td.value{cursor:text;white-space:pre-wrap;word-break:break-all}
.err{color:#b00;font:12px monospace;white-space:pre-wrap}
.note{color:#555;font-size:12px}
pre{margin:2px 0;font:12px monospace;white-space:pre;overflow-x:auto}
#console{flex:1;overflow:auto;position:relative;font:12px/16px monospace;background:#111;color:#ddd;min-height:200px;contain:strict}
#spacer{position:relative;contain:size layout style}
#rows{position:absolute;left:0;right:0;top:0;will-change:transform;contain:layout style}
#rows div{height:16px;white-space:pre;padding:0 4px;overflow:hidden}
#lines{display:inline-block;min-width:9em;contain:layout style}
#rows div.hit{background:#554400}
#cmdform{display:flex;gap:4px;margin-top:4px}
#cmd{flex:1;font:13px monospace}
#findbar{display:flex;gap:4px;align-items:center;margin-top:4px}
input{font:12px monospace}
label{font-size:12px}
.field{margin:2px 0}
.field input{width:100%}
#chart{width:100%;height:360px;border:1px solid #ccd}
ol{margin:0;padding-left:20px;font:12px monospace}
</style>
</head>
<body>
<header>
<span class="name">simview</span>
<span id="run"></span>
<label>Trace <select id="trace"><option>0</option><option>1</option><option>2</option><option>3</option><option>4</option><option>5</option><option selected>6</option></select></label>
<button id="traceset" data-command="Set-Trace 6">Set-Trace 6</button>
<input id="until" size="6" value="1" aria-label="time">
<button id="proceed" data-command="Proceed-Until 1">Proceed-Until 1</button>
<button id="stopbtn" title="interrupt the running simulation">Stop</button>
<button id="quit" title="end simview, the simulator and the router it started">Quit</button>
<span id="state">starting</span>
</header>
<main>
<section id="left">
<h2>Instances</h2>
<table id="instances"><thead><tr><th>PId</th><th>State</th><th>Port</th><th>Signal</th></tr></thead><tbody></tbody></table>
<pre id="queue"></pre>
<h2>Variables <span id="scope" class="note"></span></h2>
<div><button data-command="Up">Up</button> <button data-command="Down">Down</button> <span class="note">double-click a value to change it</span></div>
<table id="variables"><thead><tr><th>Name</th><th>Sort</th><th>Value</th></tr></thead><tbody></tbody></table>
<div id="assignerr" class="err"></div>
<h2>Breakpoints</h2>
<ol id="breakpoints"></ol>
<div>
<select id="bpkind">
<option value="transition">transition</option><option value="output">output</option>
<option value="variable">variable</option><option value="symbol">symbol</option></select>
<div id="bpfields"></div>
<button id="bpadd">Add</button> <code id="bpcmd" class="note"></code>
</div>
</section>
<section id="middle">
<div id="console" tabindex="0"><div id="spacer"><div id="rows"></div></div></div>
<form id="cmdform"><input id="cmd" autocomplete="off" spellcheck="false" placeholder="Command : " aria-label="command"><button>Run</button></form>
<div id="findbar"><input id="find" placeholder="search the console" aria-label="search"><button id="findnext">Find</button>
<span id="findinfo" class="note"></span><span style="flex:1"></span>
<button id="copy">Copy all</button> <a id="astext" target="_blank">as text</a> <span id="lines" class="note"></span></div>
</section>
<section id="right">
<h2>Send a signal</h2>
<div><select id="signal" aria-label="signal"></select></div>
<div id="params"></div>
<div class="field">Receiver <select id="receiver"></select></div>
<button id="send">Send</button> <code id="sendcmd" class="note"></code>
<div id="senderr" class="err"></div>
<h2>Chart</h2>
<button id="chartstart" data-command="Start-Interactive-MSC-Log 1">Start-Interactive-MSC-Log 1</button>
<iframe id="chart" title="live chart" hidden></iframe>
<h2>State and logs</h2>
<div class="field"><input id="file" value="simview.sta" aria-label="file name"></div>
<div id="files"></div>
</section>
</main>
<script>
(function () {
  'use strict';
  var token = document.querySelector('meta[name="simview-token"]').content;
  function $(id) { return document.getElementById(id); }
  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  var sim = window.simview = { stop: -1, ready: false, ended: false, refreshes: 0, busy: false, errors: [] };
  window.addEventListener('error', function (e) { sim.errors.push(String(e.message)); });

  // ---- talking to the server ----
  function post(path, body) {
    return fetch(path, { method: 'POST', headers: { 'X-Simview-Token': token, 'Content-Type': 'text/plain' },
                         body: body || '' })
      .then(function (r) { return r.text().then(function (t) { if (!r.ok) throw new Error(t); return t; }); });
  }
  function command(text) {
    sim.sentAt = performance.now();
    history.push(text);
    hpos = history.length;
    return post('api/command', text).catch(function (e) { addText('\n' + e.message); });
  }
  // The whole output of a command (the status "0 " taken off).
  function query(text) {
    return post('api/query', text).then(function (t) { return t.replace(/^\d+ /, ''); });
  }

  // ---- the console: lines kept as texts, only the visible ones drawn ----
  var LH = 16;
  var lines = [''];
  var con = $('console'), spacer = $('spacer'), rows = $('rows');
  var follow = true, drawn = false, hit = -1;
  function addText(t) {
    var parts = t.split('\n');
    lines[lines.length - 1] += parts[0];
    for (var i = 1; i < parts.length; ++i) lines.push(parts[i]);
    schedule();
  }
  function schedule() {
    if (drawn) return;
    drawn = true;
    requestAnimationFrame(draw);
  }
  // A draw writes only what changed, reads the layout once (the scroll
  // position; the height is kept from the last resize) and moves the rows
  // as one layer: the console's layout is contained, so no draw lays out
  // the rest of the page.
  var viewHeight = con.clientHeight, spacerHeight = -1, rowsFirst = -1, shownCount = -1;
  var rowTexts = [], rowHits = [];
  function draw() {
    drawn = false;
    var h = lines.length * LH;
    if (h !== spacerHeight) { spacer.style.height = h + 'px'; spacerHeight = h; }
    if (follow) con.scrollTop = h;
    var first = Math.max(0, Math.floor(con.scrollTop / LH) - 5);
    var last = Math.min(lines.length, first + Math.ceil(viewHeight / LH) + 10);
    if (first !== rowsFirst) { rows.style.transform = 'translateY(' + (first * LH) + 'px)'; rowsFirst = first; }
    while (rows.childNodes.length < last - first) { rows.appendChild(el('div')); rowTexts.push(null); rowHits.push(false); }
    while (rows.childNodes.length > last - first) { rows.removeChild(rows.lastChild); rowTexts.pop(); rowHits.pop(); }
    var nodes = rows.childNodes;
    for (var i = first; i < last; ++i) {
      var k = i - first;
      if (rowTexts[k] !== lines[i]) { nodes[k].textContent = lines[i]; rowTexts[k] = lines[i]; }
      if (rowHits[k] !== (i === hit)) { nodes[k].className = i === hit ? 'hit' : ''; rowHits[k] = i === hit; }
    }
    if (shownCount !== lines.length) { $('lines').textContent = lines.length + ' lines'; shownCount = lines.length; }
  }
  con.addEventListener('scroll', function () {
    follow = con.scrollTop + viewHeight >= spacerHeight - LH;
    schedule();
  });
  window.addEventListener('resize', function () { viewHeight = con.clientHeight; schedule(); });
  if (window.ResizeObserver) new ResizeObserver(function () { viewHeight = con.clientHeight; schedule(); }).observe(con);
  sim.consoleText = function () { return lines.join('\n'); };
  sim.addLines = function (n) {  // for measuring: n lines at once
    var t = [];
    for (var i = 0; i < n; ++i) t.push('*   ASSIGN  line ' + i + ' := ' + i);
    addText(t.join('\n') + '\n');
  };
  sim.drawnRows = function () { return rows.childNodes.length; };
  // Scrolls to a line and draws at once: the milliseconds it took, layout
  // included (for measuring).
  sim.scrollTo = function (line) {
    var t0 = performance.now();
    follow = false;
    con.scrollTop = line * LH;
    draw();
    void rows.offsetHeight;
    return performance.now() - t0;
  };

  function find(from) {
    var text = $('find').value;
    if (!text) return;
    for (var k = 1; k <= lines.length; ++k) {
      var i = (from + k) % lines.length;
      if (lines[i].indexOf(text) >= 0) {
        hit = i;
        follow = false;
        con.scrollTop = Math.max(0, i * LH - con.clientHeight / 2);
        $('findinfo').textContent = 'line ' + (i + 1);
        schedule();
        return;
      }
    }
    $('findinfo').textContent = 'not found';
  }
  $('findnext').onclick = function () { find(hit < 0 ? lines.length - 1 : hit); };
  $('find').addEventListener('keydown', function (e) { if (e.key === 'Enter') $('findnext').onclick(); });
  $('copy').onclick = function () {
    if (navigator.clipboard) navigator.clipboard.writeText(sim.consoleText());
  };
  $('astext').href = 'console?token=' + encodeURIComponent(token);

  // ---- the command line, with history ----
  var history = [], hpos = 0;
  $('cmdform').addEventListener('submit', function (e) {
    e.preventDefault();
    var c = $('cmd').value;
    $('cmd').value = '';
    follow = true;
    command(c);
  });
  $('cmd').addEventListener('keydown', function (e) {
    if (e.key === 'ArrowUp' && hpos > 0) { $('cmd').value = history[--hpos]; e.preventDefault(); }
    else if (e.key === 'ArrowDown') {
      hpos = Math.min(history.length, hpos + 1);
      $('cmd').value = hpos < history.length ? history[hpos] : '';
      e.preventDefault();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      complete();
    }
  });
  // TAB completes the word before the cursor as the monitor's own console
  // does: command names, and after a command what it asks (signals,
  // processes, PIds, states, variables, files ...).
  function complete() {
    var input = $('cmd'), at = input.selectionStart, v = input.value;
    var before = v.slice(0, at);
    post('api/view', 'complete ' + before).then(function (t) {
      var c = JSON.parse(t);
      if (input.value !== v) return;  // typed on meanwhile
      if (c.replace) {
        input.value = before.slice(0, c.start) + c.replacement + v.slice(at);
        var to = c.start + c.replacement.length;
        input.setSelectionRange(to, to);
      } else if (c.listing && c.listing.length) {
        addText('\n' + c.listing.join(' ') + '\n');
      }
      sim.completions = (sim.completions || 0) + 1;
    }, function (e) { sim.errors.push(String(e && e.message)); });
  }

  // ---- run controls: each button says the command it sends ----
  ['Go', 'Next-Transition', 'Next-Visible-Transition', 'Next-Symbol', 'Step-Symbol', 'Step-Statement',
   'Finish', 'Back', 'Redo'].forEach(function (c) {
    var b = el('button', c);
    b.dataset.command = c;
    $('run').appendChild(b);
    $('run').appendChild(document.createTextNode(' '));
  });
  function traceCommand() { return 'Set-Trace ' + $('trace').value; }
  function proceedCommand() { return 'Proceed-Until ' + $('until').value.trim(); }
  $('trace').onchange = function () { $('traceset').textContent = $('traceset').dataset.command = traceCommand(); };
  $('until').oninput = function () { $('proceed').textContent = $('proceed').dataset.command = proceedCommand(); };
  document.body.addEventListener('click', function (e) {
    var b = e.target.closest('button[data-command]');
    if (b) { follow = true; command(b.dataset.command); }
  });
  $('stopbtn').onclick = function () { post('api/interrupt'); };
  $('quit').onclick = function () {
    post('api/quit').then(function () { setState('simview has ended', 'ended'); });
  };

  function setState(text, cls) {
    $('state').textContent = text;
    $('state').className = cls || '';
  }

  // ---- the panes, refreshed at every stop ----
  var scopePid = '';
  // The values at the previous stop (a stop may be refreshed more than
  // once) and at the last refresh.
  var baseValues = {}, lastValues = {}, valuesStop = -1;
  function columns(header, line) {
    // The monitor's tables have fixed columns; their heads say where.
    var names = ['PId', 'State', 'Signals', 'Signal instance'];
    var at = names.map(function (n) { return header.indexOf(n); });
    var shift = header.indexOf('PId');
    return names.map(function (n, i) {
      var from = at[i] - shift, to = i + 1 < names.length ? at[i + 1] - shift : undefined;
      return (i === 0 ? line.slice(0, to) : line.slice(from, to)).trim();
    });
  }
  function showInstances(text) {
    var body = $('instances').tBodies[0];
    body.textContent = '';
    var ls = text.split('\n');
    var header = ls[0] || '';
    for (var i = 1; i < ls.length; ++i) {
      if (!ls[i].trim()) continue;
      var c = columns(header, ls[i]);
      var tr = el('tr', undefined, 'pick');
      c.forEach(function (v) { tr.appendChild(el('td', v)); });
      var pid = c[0];
      if (/^\S+:\d+$/.test(pid)) {
        tr.dataset.pid = pid;
        tr.title = 'Set-Scope ' + pid;
        if (pid === scopePid) tr.className += ' scope';
      }
      body.appendChild(tr);
    }
  }
  // The receivers the chosen signal can go to (the live instances with a
  // path from the environment).
  function showReceivers(pids) {
    var r = $('receiver'), keep = r.value;
    r.textContent = '';
    pids.forEach(function (p) { r.appendChild(el('option', p)); });
    if (keep) r.value = keep;
    if (!r.value && r.options.length) r.selectedIndex = 0;
    $('send').disabled = !r.options.length;
    showSendCommand();
  }
  function loadReceivers() {
    if (!$('signal').value) return;
    post('api/view', 'receivers ' + $('signal').value).then(function (t) {
      showReceivers(JSON.parse(t).receivers);
    });
  }
  $('instances').addEventListener('click', function (e) {
    var tr = e.target.closest('tr[data-pid]');
    if (tr) command('Set-Scope ' + tr.dataset.pid);
  });
  function showVariables(text) {
    var body = $('variables').tBodies[0];
    body.textContent = '';
    var last = null, values = {};
    text.split('\n').forEach(function (l) {
      var m = /^(\S+) \(([^)]*)\) = (.*)$/.exec(l);
      if (m) {
        var tr = el('tr');
        tr.appendChild(el('td', m[1]));
        tr.appendChild(el('td', m[2]));
        last = el('td', m[3], 'value');
        last.dataset.name = m[1];
        tr.appendChild(last);
        body.appendChild(tr);
      } else if (last && l.length) {
        last.textContent += '\n' + l;
      }
    });
    if (sim.stop !== valuesStop) {
      baseValues = lastValues;
      valuesStop = sim.stop;
    }
    Array.prototype.forEach.call(body.querySelectorAll('td.value'), function (td) {
      var key = scopePid + ' ' + td.dataset.name;
      values[key] = td.textContent;
      if (key in baseValues && baseValues[key] !== td.textContent) td.classList.add('changed');
    });
    lastValues = values;
  }
  $('variables').addEventListener('dblclick', function (e) {
    var td = e.target.closest('td.value');
    if (!td || td.querySelector('input')) return;
    var input = el('input');
    input.value = td.textContent;
    input.style.width = '100%';
    td.textContent = '';
    td.appendChild(input);
    input.focus();
    input.addEventListener('keydown', function (k) {
      if (k.key === 'Escape') refresh();
      if (k.key !== 'Enter') return;
      var c = 'Assign-Value ' + td.dataset.name + ' ' + input.value;
      post('api/shown', c).then(function (answer) {
        answer = answer.replace(/^\d+ /, '');
        $('assignerr').textContent = /Value assigned/.test(answer) ? '' : td.dataset.name + ': ' + answer.trim();
        sim.assignments = (sim.assignments || 0) + 1;
        refresh();
      });
    });
  });
  function showBreakpoints(text) {
    var list = $('breakpoints');
    list.textContent = '';
    if (/^No breakpoints? defined/.test(text.trim())) return;
    // Each entry begins with its number alone on a line.
    var entry = null;
    text.split('\n').forEach(function (l) {
      if (/^\d+$/.test(l.trim())) {
        entry = el('li');
        var n = l.trim();
        var b = el('button', 'Remove-Breakpoint ' + n);
        b.dataset.command = 'Remove-Breakpoint ' + n;
        entry.appendChild(b);
        entry.appendChild(el('pre'));
        list.appendChild(entry);
      } else if (entry && l.trim()) {
        entry.lastChild.textContent += l.trim() + '\n';
      }
    });
  }
  function refresh() {
    if (sim.busy) { sim.again = true; return; }
    sim.busy = true;
    var done = function () {
      sim.busy = false;
      sim.refreshes++;
      // From the last command sent to its panes shown (for measuring).
      if (sim.sentAt) { sim.commandToPanesMs = performance.now() - sim.sentAt; sim.sentAt = 0; }
      if (sim.again) { sim.again = false; refresh(); }
    };
    // One view query of the simulator gives every pane's text at once.
    var asking = performance.now();
    if (sim.sentAt) sim.commandToStopMs = asking - sim.sentAt;
    post('api/view', 'panes ' + $('signal').value).then(function (t) {
      sim.queriesMs = performance.now() - asking;
      showPanes(JSON.parse(t));
    }).then(done, function (e) { sim.errors.push(String(e && e.message)); done(); });
  }
  function showPanes(a) {
    if (!a.stopped) return;  // it runs again: the next stop refreshes
    var m = /Process scope : (\S+)/.exec(a.scope);
    scopePid = m ? m[1] : '';
    $('scope').textContent = a.scope.trim().replace(/\n/g, ', ');
    showInstances(a.instances);
    $('queue').textContent = 'Ready queue:\n' + a.queue.trim() + '\n' + a.timers.trim();
    showVariables(a.variables);
    showBreakpoints(a.breakpoints);
    if (a.receivers && a.signal === $('signal').value) showReceivers(a.receivers);
  }
  // A stop whose panes came with it: shown without asking.
  function showStop(a) {
    if (sim.busy) { refresh(); return; }
    if (sim.sentAt) sim.commandToStopMs = performance.now() - sim.sentAt;
    sim.queriesMs = 0;
    showPanes(a);
    sim.refreshes++;
    if (sim.sentAt) { sim.commandToPanesMs = performance.now() - sim.sentAt; sim.sentAt = 0; }
  }
  sim.refresh = refresh;

  // ---- breakpoints: a form per kind, showing the command ----
  var bpForms = {
    transition: [['Process', '-'], ['State', '-'], ['Input', '-']],
    output: [['Signal', '-'], ['Receiver', '-'], ['Sender', '-']],
    variable: [['Variable', '']],
    symbol: [['Symbol number', '']]
  };
  function bpCommand() {
    var v = Array.prototype.map.call($('bpfields').querySelectorAll('input'), function (i) {
      return i.value.trim() || '-';
    });
    switch ($('bpkind').value) {
      case 'transition': return 'Breakpoint-Transition ' + v[0] + ' - - ' + v[1] + ' ' + v[2] + ' - - - -';
      case 'output': return 'Breakpoint-Output ' + v[0] + ' ' + v[1] + ' - ' + v[2] + ' - - -';
      case 'variable': return 'Breakpoint-Variable ' + v[0] + ' -';
      default: return 'Breakpoint-At ' + v[0] + ' -';
    }
  }
  function bpShow() {
    var f = $('bpfields');
    f.textContent = '';
    bpForms[$('bpkind').value].forEach(function (p) {
      var d = el('div', p[0], 'field');
      var i = el('input');
      i.value = p[1];
      i.dataset.name = p[0];
      i.oninput = function () { $('bpcmd').textContent = bpCommand(); };
      d.appendChild(i);
      f.appendChild(d);
    });
    $('bpcmd').textContent = bpCommand();
  }
  $('bpkind').onchange = bpShow;
  $('bpadd').onclick = function () { command(bpCommand()); };
  bpShow();

  // ---- send a signal: the form from the signal's parameter sorts ----
  function sendCommand() {
    var v = Array.prototype.map.call($('params').querySelectorAll('input'), function (i) { return i.value.trim(); });
    return 'Output-To ' + $('signal').value + (v.length ? ' ' + v.join(' ') : '') + ' ' + $('receiver').value;
  }
  function showSendCommand() { $('sendcmd').textContent = sendCommand(); }
  function showForm() {
    var p = $('params');
    p.textContent = '';
    $('senderr').textContent = '';
    if (!$('signal').value) return;
    query('[1 ' + $('signal').value).then(function (t) {
      p.textContent = '';
      t.split('\n').forEach(function (l) {
        var m = /^(\d+)\.\((.*)\)$/.exec(l.trim());
        if (!m) return;
        var d = el('div', undefined, 'field');
        d.appendChild(el('label', m[1] + '. ' + m[2]));
        var i = el('input');
        i.dataset.sort = m[2];
        i.placeholder = m[2] === 'charstring' ? "'text'" : m[2];
        i.oninput = showSendCommand;
        d.appendChild(i);
        d.appendChild(el('div', '', 'err'));
        p.appendChild(d);
      });
      showSendCommand();
    });
  }
  $('signal').onchange = function () { showForm(); loadReceivers(); };
  $('receiver').onchange = showSendCommand;
  $('send').onclick = function () {
    var fields = $('params').querySelectorAll('.field');
    Array.prototype.forEach.call(fields, function (f) { f.lastChild.textContent = ''; });
    $('senderr').textContent = '';
    var empty = Array.prototype.filter.call($('params').querySelectorAll('input'), function (i) { return !i.value.trim(); });
    if (empty.length) {
      empty[0].parentNode.lastChild.textContent = 'a value is needed';
      return;
    }
    follow = true;
    post('api/shown', sendCommand()).then(function (answer) {
      answer = answer.replace(/^\d+ /, '');
      if (/was sent to/.test(answer)) return;
      // The reader's message, at the field it is about.
      var m = /Error in parameter (\d+)/.exec(answer);
      var text = answer.replace(/Error in parameter \d+\s*/, '').trim();
      var f = m && fields[parseInt(m[1], 10) - 1];
      if (f) f.lastChild.textContent = text;
      else $('senderr').textContent = answer.trim();
    }, function (e) { $('senderr').textContent = e.message; });
  };
  // The signals of the system, from its symbol table.
  function loadSignals() {
    return query('SymbolTable').then(function (t) {
      var names = [];
      t.split('\n').forEach(function (l) {
        var m = /^\s*Signal (\S+)$/.exec(l);
        if (m && names.indexOf(m[1]) < 0) names.push(m[1]);
      });
      var s = $('signal');
      s.textContent = '';
      names.forEach(function (n) { s.appendChild(el('option', n)); });
      showForm();
      loadReceivers();
    });
  }

  // ---- state and logs ----
  [['Save-State', true], ['Restore-State', true], ['Log-On', true], ['Log-Off', false],
   ['Start-Batch-MSC-Log 0', true], ['Stop-MSC-Log', false]].forEach(function (f) {
    var b = el('button', f[0] + (f[1] ? ' <file>' : ''));
    b.onclick = function () { command(f[0] + (f[1] ? ' ' + $('file').value.trim() : '')); };
    $('files').appendChild(b);
    $('files').appendChild(document.createTextNode(' '));
  });

  // ---- the event stream ----
  var started = false;
  function onState(s) {
    sim.ready = s.ready;
    sim.ended = s.ended;
    sim.asking = s.asking;
    if (s.ended) setState(s.why || 'ended', 'ended');
    else if (s.asking) setState('answer the question on the command line', 'running');
    else setState(s.ready ? 'ready' : 'running', s.ready ? '' : 'running');
    // The run controls wait for the simulation to stop (Stop does not).
    Array.prototype.forEach.call(document.querySelectorAll('header button[data-command]'), function (b) {
      b.disabled = s.ended || !s.ready;
    });
    if (/^http:\/\/127\.0\.0\.1:\d+\/$/.test(s.chart) && $('chart').getAttribute('src') !== s.chart) {
      $('chart').src = s.chart;
      $('chart').hidden = false;
    }
    if (s.ready && s.stop !== sim.stop) {
      sim.stop = s.stop;
      if (!started) {
        started = true;
        loadSignals();
      }
      if (s.panes && s.panes.stopped) showStop(s.panes);
      else refresh();
    }
  }
  var events = new EventSource('events?token=' + encodeURIComponent(token) + '&at=0');
  events.addEventListener('console', function (e) { addText(JSON.parse(e.data).text); });
  events.addEventListener('state', function (e) { onState(JSON.parse(e.data)); });
  events.onerror = function () { if (!sim.ended) setState('reconnecting', 'ended'); };
  draw();
})();
</script>
</body>
</html>
)";

}  // namespace

// Makes the page by plain concatenation in the order head, token, body, with no template search,
// so no text in the page or the token is taken for a placeholder. For a token beginning 0a1b the
// result has content="0a1b... in the meta element, and pages for two tokens differ only there. The
// token isn't checked: the caller must keep to the form promised in the header, since a double
// quote in it would close the attribute early. An empty token still gives well-formed HTML, but
// the script would then send an empty token with its requests. Nothing is kept between calls.
std::string pageHtml(const std::string &token) {
  // The copy is what gets extended, so the constant stays the same for the next call. A string
  // built from a char array ends at the first null character, so neither piece may contain one:
  // the rest of the page would be dropped without an error.
  std::string page = kHead;
  // The token is hexadecimal digits only; nothing in it needs escaping.
  page += token;
  // The order inside this piece matters as well. The script stands after the elements because it
  // looks them up while it runs, and a missing id would stop it. Its variables get their values
  // from top to bottom, so bpForms has to be set before the direct call of bpShow. At most one
  // panes query runs at a time: a refresh during it only sets sim.again, so three such calls lead
  // to one more query, not three. Success and failure both reach done; without that, sim.busy
  // would stay set and no later stop would update the panes.
  page += kBody;
  return page;
}

}  // namespace simview
