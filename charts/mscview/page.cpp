/*
 * Builds the live page by joining three fixed pieces of markup around the status line, the cursor
 * and the picture. Each piece breaks off where the next value belongs, so they fit together just
 * in the order pageHtml uses. Once loaded, the embedded script opens the event stream from the
 * cursor found in the page and patches the picture with the updates it receives.
 */
#include "charts/mscview/page.h"

#include "charts/svg.h"

namespace mscview {

namespace {

const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>MSC trace</title>
<style>
body{margin:0;font-family:sans-serif;background:#f4f5f7;color:#111}
header{position:sticky;top:0;background:#223;color:#fff;padding:6px 12px;display:flex;gap:16px;
align-items:center;font-size:14px;z-index:1}
header a{color:#cde}
#status{flex:1}
#link.lost{color:#f99}
#view{padding:8px}
#view svg{background:#fff;box-shadow:0 1px 3px #0003}
</style>
</head>
<body>
<header><span id="status">)";

const char kMiddle[] = R"(</span>
<span id="files"></span>
<label><input type="checkbox" id="follow" checked> follow</label>
<span id="link">live</span>
</header>
<div id="view" data-at=")";

// An update with reset replaces the whole picture; otherwise each shape is a triple of id,
// lifeline flag and markup. The triple [12, 1, m] puts m into element s12, which is first created
// in the group lifelines if absent (flag 0 picks shapes). With follow checked, the page scrolls
// when the target is outside a band of the window: at scroll 1000 and height 800 the band is 1040
// to 1740, so a target at 1900 scrolls to 1500.
const char kTail[] = R"(</div>
<script>
(function () {
  'use strict';
  var view = document.getElementById('view');
  var status = document.getElementById('status');
  var link = document.getElementById('link');
  var files = document.getElementById('files');
  var follow = document.getElementById('follow');
  var NS = 'http://www.w3.org/2000/svg';
  var updates = 0;

  function showFiles(diagram) {
    files.textContent = '';
    if (!diagram) return;
    [['svg', 'picture'], ['mpr', 'MSC/PR']].forEach(function (f) {
      var a = document.createElement('a');
      a.href = 'diagram/' + diagram + '.' + f[0];
      a.textContent = f[1];
      files.appendChild(a);
      files.appendChild(document.createTextNode(' '));
    });
  }

  function resize(svg, w, h) {
    svg.setAttribute('width', w);
    svg.setAttribute('height', h);
    svg.setAttribute('viewBox', '0 0 ' + w + ' ' + h);
    var bg = svg.querySelector('rect.background');
    if (bg) { bg.setAttribute('width', w); bg.setAttribute('height', h); }
  }

  function apply(u) {
    if (u.reset) {
      view.innerHTML = u.svg || '';
      showFiles(u.diagram);
    } else {
      var svg = view.querySelector('svg');
      if (!svg) return;
      resize(svg, u.width, u.height);
      u.shapes.forEach(function (s) {
        var g = document.getElementById('s' + s[0]);
        if (!g) {
          g = document.createElementNS(NS, 'g');
          g.id = 's' + s[0];
          document.getElementById(s[1] ? 'lifelines' : 'shapes').appendChild(g);
        }
        g.innerHTML = s[2];
      });
    }
    status.textContent = u.status;
    if (u.scroll !== undefined && follow.checked) {
      var top = view.getBoundingClientRect().top + window.scrollY + u.scroll;
      if (top < window.scrollY + 40 || top > window.scrollY + window.innerHeight - 60)
        window.scrollTo(0, Math.max(0, top - window.innerHeight / 2));
    }
    view.dataset.updates = String(++updates);
  }

  showFiles(parseInt(view.dataset.at, 10));
  var events = new EventSource('events?at=' + encodeURIComponent(view.dataset.at));
  events.addEventListener('chart', function (e) { apply(JSON.parse(e.data)); });
  events.onopen = function () { link.textContent = 'live'; link.className = ''; };
  events.onerror = function () { link.textContent = 'reconnecting'; link.className = 'lost'; };
})();
</script>
</body>
</html>
)";

}  // namespace

std::string pageHtml(const std::string &svg, const std::string &status, const Cursor &cursor) {
  std::string page = kHead;
  msc::appendEscaped(&page, status);
  page += kMiddle;
  // The script sends this text back as the parameter at, and takes its leading integer as the
  // diagram number for the file links; zero or no number gives no links.
  page += cursor.text();
  // Ends the attribute and the div tag that kMiddle left open, so that the picture becomes the
  // content of view, where the script looks for the svg element.
  page += "\">\n";
  page += svg;
  page += kTail;
  return page;
}

}  // namespace mscview
