/*
 * Holds the page as three raw string literals, to be joined with an SVG drawing after the first
 * and graph JSON after the second. The script in the last one indexes the nodes by unique id and
 * finds a drawn node's data through the `data-id` of its `.node` element. Scale and two offsets
 * are the whole view state; fitting, dragging and zooming change them and then call applyView. A
 * mouse press on a node starts no drag, so its click can fill the side panel. Searching dims nodes
 * whose label and id both lack the typed text, ignoring case.
 */
#include "tovek_core/render/html_page.h"

namespace tovek_core::render::html_page {

// The PAGE delimiter lets quotes and parentheses stand unescaped; the text must not contain the
// closing sequence itself. Element ids and the classes `node`, `selected`, `dimmed` and `dragging`
// are shared with the script, so rename them in both places. `transform-origin: 0 0` is needed
// because the script translates and scales from the top left corner: a point x of the drawing
// lands at offsetX + x * scale. Fitting relies on that: a 2000 by 600 drawing with 1000 by 500
// free gets min(1, 0.5, 0.83) = 0.5. At 20000 wide it gets 0.05, which then replaces 0.1 as the
// lower zoom limit.
const std::string_view kBeforeSvg = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>tovek graph</title>
<style>
* { margin: 0; padding: 0; box-sizing: border-box; }
body { background: #0d1117; color: #c9d1d9; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Helvetica, Arial, sans-serif; overflow: hidden; }
#container { display: flex; flex-direction: row; width: 100vw; height: 100vh; }
#graph-area { flex: 1; overflow: hidden; position: relative; cursor: grab; }
#graph-area.dragging { cursor: grabbing; }
#search-bar { position: absolute; top: 10px; left: 10px; z-index: 10; }
#search { background: #21262d; color: #c9d1d9; border: 1px solid #30363d; padding: 6px 12px; border-radius: 6px; font-size: 13px; width: 220px; }
#toolbar { position: absolute; bottom: 10px; left: 10px; z-index: 10; display: flex; gap: 6px; }
#toolbar button { background: #21262d; color: #c9d1d9; border: 1px solid #30363d; padding: 4px 10px; border-radius: 4px; cursor: pointer; font-size: 12px; }
#toolbar button:hover { background: #30363d; }
#svg-wrap { transform-origin: 0 0; }
#detail-panel { width: 300px; flex-shrink: 0; background: #161b22; border-left: 1px solid #30363d; padding: 16px; overflow-y: auto; }
#detail-panel h3 { font-size: 14px; color: #58a6ff; margin-bottom: 8px; }
#detail-panel .field { margin-bottom: 6px; font-size: 13px; }
#detail-panel .label { color: #8b949e; }
.node { cursor: pointer; }
.node:hover rect { stroke: #58a6ff; stroke-width: 2; }
.node.selected rect { stroke: #f0e68c; stroke-width: 2.5; }
.node.dimmed { opacity: 0.3; }
</style>
</head>
<body>
<div id="container">
<div id="graph-area">
<div id="search-bar"><input type="text" id="search" placeholder="Search nodes..."></div>
<div id="toolbar"><button id="fit-btn">Fit to View</button><button id="zoom-in">+</button><button id="zoom-out">-</button></div>
<div id="svg-wrap">
)PAGE";

// The first two closing tags end the drawing holder and the drawing area, so the panel becomes the
// area's neighbour in the flex row and dragging or wheel events over it do not move the drawing.
// The script must come after these elements and the SVG, because it looks them up and fits the
// view as soon as it runs. The text stops right after `graphData = `: the JSON is read as a script
// expression, and the next piece begins with the semicolon that ends it. The enclosing function
// keeps the script's names out of the global scope.
const std::string_view kBeforeData = R"PAGE(</div>
</div>
<div id="detail-panel">
<h3>Node Details</h3>
<div id="detail-content"><div class="field">Click a node to inspect</div></div>
</div>
</div>
<script>
(function () {
  const graphData = )PAGE";

// Texts from the data reach the panel only through esc(), so a label is always shown as text.
const std::string_view kAfterData = R"PAGE(;
  const nodesById = new Map();
  graphData.nodes.forEach(function (n) { nodesById.set(n.unique_id, n); });

  const MIN_SCALE = 0.1;
  const MAX_SCALE = 5;
  const area = document.getElementById('graph-area');
  const wrap = document.getElementById('svg-wrap');
  const content = document.getElementById('detail-content');
  const search = document.getElementById('search');
  const nodeGroups = Array.prototype.slice.call(wrap.querySelectorAll('.node'));

  let scale = 1;
  let offsetX = 0;
  let offsetY = 0;
  let dragging = false;
  let dragStartX = 0;
  let dragStartY = 0;
  let dragOffsetX = 0;
  let dragOffsetY = 0;

  function applyView() {
    wrap.style.transform = 'translate(' + offsetX + 'px, ' + offsetY + 'px) scale(' + scale + ')';
  }

  // The whole drawing, at most at its own size, in the part of the drawing area that the side
  // panel, the search box and the toolbar leave free: below the search box, above the toolbar,
  // left of the panel. The page opens with this view and "Fit to View" returns to it.
  const FIT_GAP = 8;
  const svg = wrap.querySelector('svg');
  const panel = document.getElementById('detail-panel');
  const searchBar = document.getElementById('search-bar');
  const toolbar = document.getElementById('toolbar');
  let fitScale = 1;
  function fitView() {
    const a = area.getBoundingClientRect();
    const p = panel.getBoundingClientRect();
    const right = p.width > 0 && p.left < a.right ? Math.max(a.left, p.left) : a.right;
    const top = searchBar.getBoundingClientRect().bottom - a.top + FIT_GAP;
    const bottom = toolbar.getBoundingClientRect().top - a.top - FIT_GAP;
    const width = svg ? svg.width.baseVal.value : 0;
    const height = svg ? svg.height.baseVal.value : 0;
    fitScale = 1;
    if (width > 0) fitScale = Math.min(fitScale, Math.max(right - a.left, 1) / width);
    if (height > 0) fitScale = Math.min(fitScale, Math.max(bottom - top, 1) / height);
    scale = fitScale;
    offsetX = 0;
    offsetY = top;
    applyView();
  }
  // A drawing too large for the smallest zoom step still opens whole; zooming out from there
  // never zooms in.
  function minScale() { return Math.min(MIN_SCALE, fitScale); }

  area.addEventListener('mousedown', function (e) {
    if (e.target.closest && e.target.closest('.node')) return;
    dragging = true;
    dragStartX = e.clientX;
    dragStartY = e.clientY;
    dragOffsetX = offsetX;
    dragOffsetY = offsetY;
    area.classList.add('dragging');
  });
  window.addEventListener('mousemove', function (e) {
    if (!dragging) return;
    offsetX = dragOffsetX + (e.clientX - dragStartX);
    offsetY = dragOffsetY + (e.clientY - dragStartY);
    applyView();
  });
  window.addEventListener('mouseup', function () {
    dragging = false;
    area.classList.remove('dragging');
  });
  area.addEventListener('wheel', function (e) {
    e.preventDefault();
    scale *= e.deltaY > 0 ? 0.9 : 1.1;
    scale = Math.min(MAX_SCALE, Math.max(minScale(), scale));
    applyView();
  }, { passive: false });

  document.getElementById('zoom-in').addEventListener('click', function () {
    scale = Math.min(scale * 1.2, MAX_SCALE);
    applyView();
  });
  document.getElementById('zoom-out').addEventListener('click', function () {
    scale = Math.max(scale / 1.2, minScale());
    applyView();
  });
  document.getElementById('fit-btn').addEventListener('click', fitView);
  fitView();

  function esc(text) {
    return String(text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }
  function valueLine(caption, value) {
    return '<div class="field"><span class="label">' + caption + '</span> ' + esc(value) + '</div>';
  }
  function captionLine(caption) {
    return '<div class="field"><span class="label">' + caption + '</span></div>';
  }
  function itemLine(html) {
    return '<div class="field">&nbsp;&nbsp;' + html + '</div>';
  }
  function neighbourLine(node) {
    return itemLine(esc(node.label) + ' (' + esc(node.node_type) + ')');
  }

  function showNode(group) {
    nodeGroups.forEach(function (g) { g.classList.remove('selected'); });
    group.classList.add('selected');
    const node = nodesById.get(group.getAttribute('data-id'));
    if (!node) return;
    let html = valueLine('Name:', node.label) + valueLine('Type:', node.node_type) +
      valueLine('ID:', node.unique_id);
    if (node.materialization != null) html += valueLine('Materialization:', node.materialization);
    if (node.description != null) html += valueLine('Description:', node.description);
    if (node.tags) html += valueLine('Tags:', node.tags.join(', '));
    if (node.columns) {
      html += captionLine('Columns (' + node.columns.length + '):');
      node.columns.forEach(function (c) { html += itemLine(esc(c)); });
    }
    const upstream = graphData.edges.filter(function (e) {
      return e.target === node.unique_id && nodesById.has(e.source);
    });
    if (upstream.length > 0) {
      html += captionLine('Upstream:');
      upstream.forEach(function (e) { html += neighbourLine(nodesById.get(e.source)); });
    }
    const downstream = graphData.edges.filter(function (e) {
      return e.source === node.unique_id && nodesById.has(e.target);
    });
    if (downstream.length > 0) {
      html += captionLine('Downstream:');
      downstream.forEach(function (e) { html += neighbourLine(nodesById.get(e.target)); });
    }
    content.innerHTML = html;
  }
  nodeGroups.forEach(function (g) {
    g.addEventListener('click', function () { showNode(g); });
  });

  search.addEventListener('input', function () {
    const query = search.value.toLowerCase();
    nodeGroups.forEach(function (g) {
      if (query === '') {
        g.classList.remove('dimmed');
        return;
      }
      const node = nodesById.get(g.getAttribute('data-id'));
      const match = !!node && (node.label.toLowerCase().includes(query) ||
        node.unique_id.toLowerCase().includes(query));
      g.classList.toggle('dimmed', !match);
    });
  });
})();
</script>
</body>
</html>
)PAGE";

}  // namespace tovek_core::render::html_page
