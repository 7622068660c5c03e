/*
 * Tests the HTML page and the SVG drawing inside it, first by comparing strings and then by
 * running documents in headless Chromium. For a browser run, a test inserts a script into the
 * document and saves it in the build directory; checks_in_chromium then loads the file through
 * run_chromium and reads back the dumped DOM. The script leaves lines starting with "ok" or "FAIL"
 * in a result element, and expect_all_ok judges them. Names and texts from page_graph are repeated
 * as literals in kDriver, so the two have to change together.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../cli/run_tovek.h"
#include "graphs.h"
#include "tovek_core/render/html.h"
#include "tovek_core/render/svg.h"

using namespace tovek_core;
using namespace tovek_core::render;
using namespace render2_fixtures;

namespace {

// Placed raw inside a script element, this text would close it and start another that sets
// window.__pwned; the driver later checks that this variable is still undefined. The tail adds an
// ampersand and both kinds of quote, which need escaping in XML text and attributes.
const char* const kEvilLabel = "</script><script>window.__pwned=1</script> & \"q\" 'a'";

// Parallel edges, every optional member, a node that only its id finds, and hostile text.
graph::LineageGraph page_graph() {
  // The order of the add_node calls matters: the driver expects the drawn groups in index order,
  // and its search for "orders" lists the source, stg_orders and fct_orders in that sequence.
  graph::LineageGraph g;
  NodeIndex src = g.add_node(node("source.raw.orders", "raw.orders", graph::NodeType::Source));
  NodeIndex stg = g.add_node(node("model.stg_orders", "stg_orders"));
  g[stg].file_path = std::filesystem::path("models/staging/stg_orders.sql");
  // The driver compares the whole detail panel of this node line by line, so a change to its
  // description, materialization, tags or columns has to be repeated there. The path set above has
  // no line in that expected panel.
  g[stg].description = "Staged <orders> & \"more\"";
  g[stg].materialization = "view";
  g[stg].tags = {"daily", "core"};
  g[stg].columns = {"id", "amount"};
  NodeIndex fct = g.add_node(node("model.fct_orders", "fct_orders"));
  NodeIndex evil = g.add_node(node("model.evil", kEvilLabel));
  g[evil].description = "<b>bold</b>";
  // The label shares no text with the id, so a hit for "hidden_id" proves that the search looks at
  // ids as well as labels.
  NodeIndex hidden = g.add_node(node("model.hidden_id_match", "visible"));
  NodeIndex exp = g.add_node(node("exposure.board", "board", graph::NodeType::Exposure));
  ref(g, src, stg, graph::EdgeType::Source);
  ref(g, stg, fct);
  // A second edge between the same two nodes, this one with a collapsed count. The panel is
  // expected to list the neighbour once per edge, so fct_orders shows up twice downstream of
  // stg_orders, and stg_orders twice upstream of fct_orders.
  g.add_edge(stg, fct, {graph::EdgeType::Ref, 2});
  ref(g, fct, evil);
  ref(g, fct, exp, graph::EdgeType::Exposure);
  ref(g, hidden, exp, graph::EdgeType::Exposure);
  return g;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// Reverses the escaping that the browser applies when it dumps the DOM. One pass from left to
// right decodes a piece of text once: "&amp;lt;" becomes "&lt;" and goes no further. Entities
// outside the four listed, such as the one for a no-break space, stay as they are and may show up
// in failure details.
std::string unescape_html(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool replaced = false;
    for (auto [entity, ch] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}}) {
      std::string_view e(entity);
      if (s.compare(i, e.size(), e) == 0) {
        out += ch;
        // The loop adds one more, which puts the next step on the character after the entity.
        i += e.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i];
  }
  return out;
}

}  // namespace

TEST(HtmlPage, EmbeddedData) {
  graph::LineageGraph g;
  NodeIndex a = g.add_node(node("model.a", "a"));
  NodeIndex b = g.add_node(node("model.gone", "gone"));
  NodeIndex c = g.add_node(node("seed.c", "c", graph::NodeType::Seed));
  g[c].file_path = std::filesystem::path("seeds/c.csv");
  g[c].description = "d";
  g[c].materialization = "seed";
  g[c].tags = {"t"};
  g[c].columns = {"x", "y"};
  g.add_edge(a, c, {graph::EdgeType::Ref, 4});
  g.add_edge(c, a, {graph::EdgeType::Test, std::nullopt});
  // Removing the middle node leaves a hole in the indices before c. The edges must still name the
  // right ends, which works because the JSON refers to nodes by unique_id and not by position.
  g.remove_node(b);
  // The two nodes show both treatments of missing data: path, description and materialization are
  // written as null, while empty tags and columns are left out altogether. An edge likewise
  // carries collapsed_through only when it has a value.
  EXPECT_EQ(build_html_json(g),
            "{\"nodes\":[{\"unique_id\":\"model.a\",\"label\":\"a\",\"node_type\":\"model\","
            "\"file_path\":null,\"description\":null,\"materialization\":null},"
            "{\"unique_id\":\"seed.c\",\"label\":\"c\",\"node_type\":\"seed\",\"file_path\":\"seeds/c.csv\","
            "\"description\":\"d\",\"materialization\":\"seed\",\"tags\":[\"t\"],\"columns\":[\"x\",\"y\"]}],"
            "\"edges\":[{\"source\":\"model.a\",\"target\":\"seed.c\",\"edge_type\":\"ref\",\"collapsed_through\":4},"
            "{\"source\":\"seed.c\",\"target\":\"model.a\",\"edge_type\":\"test\"}]}");
  EXPECT_EQ(build_html_json(graph::LineageGraph{}), "{\"nodes\":[],\"edges\":[]}");
}

TEST(HtmlPage, DocumentFrame) {
  graph::LineageGraph g = page_graph();
  std::string page = render_html_to_string(g);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n", 0), 0u);
  EXPECT_NE(page.find("<title>tovek graph</title>"), std::string::npos);
  // The page must hold the same bytes as the standalone drawing, so the data-id attributes and box
  // geometry checked on the page also hold for the SVG output.
  EXPECT_NE(page.find("<div id=\"svg-wrap\">\n" + render_svg_to_string(g) + "</div>"), std::string::npos);
  EXPECT_NE(page.find("placeholder=\"Search nodes...\""), std::string::npos);

  // The hostile label appears only escaped: once as XML text in the SVG, once with "<" as a
  // JSON escape in the data; the only script end tag is the page's own.
  EXPECT_EQ(count_of(page, "</script>"), 1u);
  // The pattern leaves out the closing bracket so that a script tag with attributes would be
  // counted as well.
  EXPECT_EQ(count_of(page, "<script"), 1u);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;window.__pwned=1&lt;/script&gt; &amp; &quot;q&quot; &apos;a&apos;"),
            std::string::npos);
  // Escaping the opening bracket is enough inside a script element, since the HTML parser needs it
  // to recognise an end tag; the closing bracket and the ampersand therefore stay readable in the
  // data.
  EXPECT_NE(page.find("\"label\":\"\\u003c/script>\\u003cscript>window.__pwned=1\\u003c/script> & \\\"q\\\" 'a'\""),
            std::string::npos);

  // Nothing is fetched: no URL other than the SVG namespace, no external references.
  EXPECT_EQ(count_of(page, "http"), 1u);
  // Taken with the count above, this shows that the single "http" in the page is the namespace
  // name, which a browser does not fetch.
  EXPECT_EQ(count_of(page, "http://www.w3.org/2000/svg"), 1u);
  for (const char* ref : {"src=", "href=", "@import", "url(http"}) EXPECT_EQ(count_of(page, ref), 0u) << ref;

  std::string empty = render_html_to_string(graph::LineageGraph{});
  // An empty graph still has to give the page script a valid object with two empty arrays.
  EXPECT_NE(empty.find("const graphData = {\"nodes\":[],\"edges\":[]};"), std::string::npos);
  EXPECT_NE(empty.find(render_svg_to_string(graph::LineageGraph{})), std::string::npos);
}

TEST(HtmlPage, StdoutWritersMatchTheStringForms) {
  graph::LineageGraph g = page_graph();
  ::testing::internal::CaptureStdout();
  render_svg(g);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), render_svg_to_string(g));
  ::testing::internal::CaptureStdout();
  render_html(g);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), render_html_to_string(g));
}

namespace {

// Installed before the page's own script: records uncaught errors and console errors.
constexpr std::string_view kErrorHook = R"JS(<script>
window.__tovekErrors = [];
window.addEventListener('error', function (e) { window.__tovekErrors.push('error: ' + e.message); });
(function () {
  const original = console.error;
  console.error = function () {
    window.__tovekErrors.push('console: ' + Array.prototype.join.call(arguments, ' '));
    original.apply(console, arguments);
  };
})();
</script>
)JS";

// Drives the page the way a user would and writes one line per check into the document.
constexpr std::string_view kDriver = R"JS(<script>
(function () {
  const results = [];
  function check(name, cond, detail) { results.push((cond ? 'ok ' : 'FAIL ') + name + (cond ? '' : ': ' + detail)); }
  function eq(name, actual, expected) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    check(name, a === e, 'got ' + a + ' want ' + e);
  }
  // The page's transform text keeps six significant digits.
  function near(name, actual, expected) {
    check(name, Math.abs(actual - expected) <= 1e-5 * Math.max(1, Math.abs(expected)),
      'got ' + actual + ' want ' + expected);
  }
  try {
    const EVIL = @EVIL@;
    const EXPECTED = @EXPECTED@;
    const NB = '\u00a0\u00a0';
    const wrap = document.getElementById('svg-wrap');
    const area = document.getElementById('graph-area');
    const content = document.getElementById('detail-content');
    const groups = Array.from(wrap.querySelectorAll('.node'));
    const group = function (id) { return groups.find(function (g) { return g.getAttribute('data-id') === id; }); };
    const lines = function () { return Array.from(content.querySelectorAll('.field')).map(function (f) { return f.textContent; }); };
    const scale = function () { const m = /scale\(([^)]+)\)/.exec(wrap.style.transform); return m ? Number(m[1]) : 1; };
    const click = function (el) { el.dispatchEvent(new MouseEvent('click', { bubbles: true })); };
    const view = function () {
      const m = /^translate\((.+)px, (.+)px\) scale\((.+)\)$/.exec(wrap.style.transform);
      return m ? { x: Number(m[1]), y: Number(m[2]), scale: Number(m[3]) } : null;
    };
    const opening = view();
    const openingTransform = wrap.style.transform;
    const selected = function () { return groups.filter(function (g) { return g.classList.contains('selected'); }).map(function (g) { return g.getAttribute('data-id'); }); };

    check('the page opens with a view', opening !== null, 'transform ' + openingTransform);
    eq('every node drawn', groups.map(function (g) { return g.getAttribute('data-id'); }), EXPECTED.map(function (n) { return n[0]; }));
    EXPECTED.forEach(function (n) {
      const g = group(n[0]);
      eq('text of ' + n[0], g ? g.querySelector('text').textContent : null, n[1]);
    });
    eq('panel before any click', lines(), ['Click a node to inspect']);
    eq('panel heading', document.querySelector('#detail-panel h3').textContent, 'Node Details');

    click(group('model.stg_orders'));
    eq('panel of stg_orders', lines(), ['Name: stg_orders', 'Type: model', 'ID: model.stg_orders',
      'Materialization: view', 'Description: Staged <orders> & "more"', 'Tags: daily, core',
      'Columns (2):', NB + 'id', NB + 'amount', 'Upstream:', NB + 'raw.orders (source)',
      'Downstream:', NB + 'fct_orders (model)', NB + 'fct_orders (model)']);
    eq('stg_orders selected', selected(), ['model.stg_orders']);

    click(group('model.fct_orders'));
    eq('panel of fct_orders', lines(), ['Name: fct_orders', 'Type: model', 'ID: model.fct_orders',
      'Upstream:', NB + 'stg_orders (model)', NB + 'stg_orders (model)',
      'Downstream:', NB + EVIL + ' (model)', NB + 'board (exposure)']);
    eq('selection moves', selected(), ['model.fct_orders']);

    click(group('model.evil'));
    eq('hostile text shown as text', lines(), ['Name: ' + EVIL, 'Type: model', 'ID: model.evil',
      'Description: <b>bold</b>', 'Upstream:', NB + 'fct_orders (model)']);
    eq('no markup from data', content.querySelectorAll('script, b').length, 0);
    eq('no script ran from data', typeof window.__pwned, 'undefined');

    const search = document.getElementById('search');
    const searchFor = function (q) {
      search.value = q;
      search.dispatchEvent(new Event('input', { bubbles: true }));
      return groups.filter(function (g) { return !g.classList.contains('dimmed'); }).map(function (g) { return g.getAttribute('data-id'); });
    };
    eq('search is case-blind', searchFor('STG'), ['model.stg_orders']);
    eq('search finds by id', searchFor('hidden_id'), ['model.hidden_id_match']);
    eq('search matches labels and ids', searchFor('orders'), ['source.raw.orders', 'model.stg_orders', 'model.fct_orders']);
    eq('search with markup', searchFor('<\/script>'), ['model.evil']);
    eq('empty search clears dimming', searchFor('').length, groups.length);

    const fit = document.getElementById('fit-btn');
    const zoomIn = document.getElementById('zoom-in');
    const zoomOut = document.getElementById('zoom-out');
    eq('button texts', [fit.textContent, zoomIn.textContent, zoomOut.textContent], ['Fit to View', '+', '-']);
    zoomIn.click();
    near('one zoom step', scale(), opening.scale * 1.2);
    for (let i = 0; i < 40; i++) zoomIn.click();
    eq('zoom-in stops at 5', scale(), 5);
    for (let i = 0; i < 80; i++) zoomOut.click();
    eq('zoom-out stops at 0.1', scale(), 0.1);
    fit.click();
    eq('fit returns to the opening view', wrap.style.transform, openingTransform);

    const wheel = function (dy) {
      const e = new WheelEvent('wheel', { deltaY: dy, bubbles: true, cancelable: true });
      area.dispatchEvent(e);
      return e.defaultPrevented;
    };
    check('wheel does not scroll the page', wheel(100), 'default not prevented');
    near('wheel down step', scale(), opening.scale * 0.9);
    for (let i = 0; i < 60; i++) wheel(100);
    eq('wheel zoom stops at 0.1', scale(), 0.1);
    for (let i = 0; i < 60; i++) wheel(-100);
    eq('wheel zoom stops at 5', scale(), 5);
    fit.click();

    area.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 100, clientY: 100 }));
    check('dragging while panning', area.classList.contains('dragging'), 'no dragging class');
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 130, clientY: 150 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    const panned = wrap.style.transform;
    near('pan moves the drawing right', view().x, opening.x + 30);
    near('pan moves the drawing down', view().y, opening.y + 50);
    near('pan keeps the scale', view().scale, opening.scale);
    check('drag ends on release', !area.classList.contains('dragging'), 'still dragging');
    group('model.fct_orders').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 0, clientY: 0 }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 50, clientY: 50 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    eq('no pan from a node', wrap.style.transform, panned);

    eq('nothing fetched', performance.getEntriesByType('resource').map(function (r) { return r.name; }), []);
  } catch (e) {
    check('driver ran', false, String(e && e.stack || e));
  }
  eq('no errors', window.__tovekErrors, []);
  const pre = document.createElement('pre');
  pre.id = 'tovek-results';
  pre.textContent = results.join('\n');
  document.body.appendChild(pre);
})();
</script>
)JS";

// Reads the drawing's geometry back from the browser, in an SVG document or in the page as it
// opens: each label's box lies inside its node's rectangle, no two rectangles overlap, and on the
// page every rectangle is on screen inside the drawing area and under none of the side panel,
// the search box and the toolbar. Writes one line per check into an element "tovek-results".
constexpr std::string_view kGeometryCheck = R"JS(
(function () {
  const TOLERANCE = 0.5;
  const results = [];
  function check(name, cond, detail) { results.push((cond ? 'ok ' : 'FAIL ') + name + (cond ? '' : ': ' + detail)); }
  function box(r) { return { left: r.x, top: r.y, right: r.x + r.width, bottom: r.y + r.height }; }
  function text(b) { return '[' + [b.left, b.top, b.right, b.bottom].map(function (v) { return v.toFixed(1); }).join(' ') + ']'; }
  function inside(inner, outer) {
    return inner.left >= outer.left - TOLERANCE && inner.top >= outer.top - TOLERANCE &&
      inner.right <= outer.right + TOLERANCE && inner.bottom <= outer.bottom + TOLERANCE;
  }
  function overlap(a, b) {
    return a.left < b.right - TOLERANCE && b.left < a.right - TOLERANCE &&
      a.top < b.bottom - TOLERANCE && b.top < a.bottom - TOLERANCE;
  }
  try {
    const groups = Array.from(document.querySelectorAll('g.node'));
    check('nodes drawn', groups.length > 0, 'none');
    const nodes = groups.map(function (g) {
      return { id: g.getAttribute('data-id'), rect: g.querySelector('rect'), label: g.querySelector('text') };
    });
    // Labels and boxes are compared in the drawing at its own size: at the small scale a page
    // may open with, the browser lays text out at a rounded font size whose box says nothing
    // about the drawing.
    const wrapper = document.getElementById('svg-wrap');
    const openedWith = wrapper ? wrapper.style.transform : '';
    if (wrapper) wrapper.style.transform = 'none';
    let labelsInside = 0;
    nodes.forEach(function (n) {
      const r = box(n.rect.getBBox());
      const t = box(n.label.getBBox());
      if (t.right - t.left > 0 && inside(t, r)) labelsInside++;
      else check('label inside its box: ' + n.id, false, 'label ' + text(t) + ' box ' + text(r));
    });
    check('every label inside its box (' + labelsInside + ')', labelsInside === nodes.length, nodes.length - labelsInside + ' outside');
    let overlaps = 0;
    for (let i = 0; i < nodes.length; i++) {
      for (let j = i + 1; j < nodes.length; j++) {
        const a = box(nodes[i].rect.getBBox()), b = box(nodes[j].rect.getBBox());
        if (!overlap(a, b)) continue;
        overlaps++;
        check('boxes apart: ' + nodes[i].id + ' and ' + nodes[j].id, false, text(a) + ' ' + text(b));
      }
    }
    check('no two boxes overlap', overlaps === 0, overlaps + ' pairs');
    if (wrapper) wrapper.style.transform = openedWith;

    const area = document.getElementById('graph-area');
    if (area) {
      const free = area.getBoundingClientRect();
      const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const covers = ['detail-panel', 'search-bar', 'toolbar'].map(function (id) {
        return { id: id, box: document.getElementById(id).getBoundingClientRect() };
      });
      check('the side panel is shown', covers[0].box.width > 0, 'width 0');
      let visible = 0;
      nodes.forEach(function (n) {
        const r = n.rect.getBoundingClientRect();
        const under = covers.filter(function (c) { return overlap(r, c.box); }).map(function (c) { return c.id; });
        if (inside(r, free) && inside(r, view) && under.length === 0) visible++;
        else check('node in view: ' + n.id, false, text(r) + ' area ' + text(free) + ' under ' + under.join(','));
      });
      check('every node in view on opening (' + visible + ')', visible === nodes.length, nodes.length - visible + ' hidden');
      // A drawing that opens smaller than the smallest zoom step must not grow when zoomed out.
      const before = nodes[0].rect.getBoundingClientRect().width;
      document.getElementById('zoom-out').click();
      const after = nodes[0].rect.getBoundingClientRect().width;
      check('zooming out does not enlarge', after <= before + TOLERANCE, before + ' to ' + after);
    }
  } catch (e) {
    check('checks ran', false, String(e && e.stack || e));
  }
  const out = document.createElementNS(document.documentElement.namespaceURI, document.getElementById('graph-area') ? 'pre' : 'desc');
  out.id = 'tovek-results';
  out.textContent = results.join('\n');
  (document.body || document.documentElement).appendChild(out);
})();
)JS";

// The browser tests look for this exact path and skip themselves when it does not exist; PATH is
// not searched.
constexpr const char* kChromium = "/usr/bin/chromium";

// Runs headless Chromium on a file; returns its exit status.
int run_chromium(const std::string& dir, const std::string& args, const std::string& stdout_file) {
  // Each run gets a profile directory of its own, so no state carries over from an earlier run.
  // mkdtemp overwrites the six X characters in place, which is why the name is copied into a
  // writable buffer with a terminating zero. When the directory cannot be created the result is
  // -1, which callers treat like any other nonzero status.
  std::string profile = dir + "/profile-XXXXXX";
  std::vector<char> buf(profile.begin(), profile.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return -1;
  // The timeout ends a browser that hangs after 120 seconds, so a stuck page fails the test
  // instead of blocking the suite. Standard output and standard error go to separate files,
  // because the first holds the dumped DOM that is searched later and the second is quoted in
  // failure messages.
  std::string cmd = "timeout 120 " + std::string(kChromium) + " --headless --no-sandbox --disable-gpu --disable-quic "
                    "--no-first-run --disable-background-networking --disable-component-update "
                    "--disable-sync --user-data-dir=" + std::string(buf.data()) + " " + args + " >" +
                    stdout_file + " 2>" + stdout_file + ".err";
  // On Linux this is the raw wait status, not the plain exit code: when timeout gives up with code
  // 124, the value is 124 * 256 = 31744. Callers just compare it with zero.
  int rc = std::system(cmd.c_str());
  // The profile goes away after failed runs too; the two output files remain for the caller to
  // read.
  std::filesystem::remove_all(buf.data());
  return rc;
}

std::string js_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '<') {
      out += "\\u003c";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Loads a page in headless Chromium and returns the lines its injected checks wrote into the
// element "tovek-results"; reports a failure and returns nothing when there are none.
std::string checks_in_chromium(const std::string& dir, const std::string& file, const std::string& args) {
  std::string dom_file = file + ".dom";
  // Dumping the DOM prints the document after its scripts have run, which is how results get from
  // the browser back to this process. The virtual time budget lets timers in the page advance by
  // up to 5000 milliseconds before the dump without waiting that long.
  int rc = run_chromium(dir, args + " --virtual-time-budget=5000 --dump-dom file://" + file, dom_file);
  if (rc != 0) {
    ADD_FAILURE() << file << ": chromium exited with " << rc << "\n" << read_file(dom_file + ".err");
    return "";
  }
  std::string dom = read_file(dom_file);
  // The injected script is part of the dump as well, but it writes the id in single quotes, so
  // this pattern with double quotes finds the element and not the source code that creates it.
  const std::string open = "id=\"tovek-results\">";
  std::size_t at = dom.find(open);
  if (at == std::string::npos) {
    ADD_FAILURE() << file << ": the checks left no results\n" << read_file(dom_file + ".err");
    return "";
  }
  at += open.size();
  // Angle brackets inside the results are escaped in the dump, so the first "</" after the opening
  // tag belongs to the end tag of the result element. Unescaping has to come after the cut, or a
  // label quoted in a failure could end the text too soon.
  return unescape_html(dom.substr(at, dom.find("</", at) - at));
}

// Every line of `results` is a passed check, and there are at least `at_least` of them.
void expect_all_ok(const std::string& results, int at_least, const std::string& what = "") {
  // The minimum count matters as much as the prefix: an empty result contains no failed line and
  // would pass without it. A failure detail that spans several lines, such as a stack trace, is
  // counted and reported line by line.
  std::istringstream lines(results);
  int checks = 0;
  for (std::string line; std::getline(lines, line); ++checks)
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << what << ": " << line;
  EXPECT_GE(checks, at_least) << what << "\n" << results;
}

}  // namespace

TEST(HtmlPage, WorksInHeadlessChromium) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium not installed";
  std::string dir = std::string(TOVEK_BUILD_DIR) + "/render2_html_check";
  std::filesystem::create_directories(dir);

  graph::LineageGraph g = page_graph();
  std::string page;
  Out out = Out::to_string(&page);
  render_html_to_writer(out, g);
  std::string page_file = dir + "/page.html";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the browser opens it.
  std::ofstream(page_file, std::ios::binary) << page;

  // Builds a JavaScript array of pairs, the unique_id and the text drawn in the box, in index
  // order. A length above 1 means that something follows the opening bracket, so a comma goes
  // before every pair but the first.
  std::string expected = "[";
  for (NodeIndex n : g.node_indices()) {
    if (expected.size() > 1) expected += ",";
    expected += "[" + js_string(g[n].unique_id) + "," + js_string(display_text(g[n])) + "]";
  }
  expected += "]";
  std::string driver(kDriver);
  // The counts 6 and 10 are the lengths of the two placeholders. Both values are complete literals
  // with their own quotes or brackets, so the driver has none around the placeholders.
  driver.replace(driver.find("@EVIL@"), 6, js_string(kEvilLabel));
  driver.replace(driver.find("@EXPECTED@"), 10, expected);
  std::string test_page = page;
  // The offset 7 skips the head tag and its line break, so the hook is in place before any later
  // script and also records errors raised while the page starts up. The driver goes at the end of
  // the body, where the elements it looks up have already been parsed.
  test_page.insert(test_page.find("<head>\n") + 7, kErrorHook);
  test_page.insert(test_page.rfind("</body>"), driver);
  std::string test_file = dir + "/page_test.html";
  std::ofstream(test_file, std::ios::binary) << test_page;

  // With the six nodes of page_graph a complete run writes 39 lines, one of them per node for its
  // text. The floor of 30 leaves room for small changes to the driver but not for a script that
  // stops halfway.
  expect_all_ok(checks_in_chromium(dir, test_file, ""), 30);

  // A picture of the plain page for people to look at.
  std::string shot = std::string(TOVEK_BUILD_DIR) + "/render2_html_page.png";
  // A picture left from an earlier run would satisfy the checks below even if this run wrote none.
  std::filesystem::remove(shot);
  // Uses the page without the hook and driver, so the picture shows the view as it opens and not
  // the state after the driver's clicks and zooming.
  int rc = run_chromium(dir, "--window-size=1280,800 --screenshot=" + shot + " file://" + page_file,
                        dir + "/shot.txt");
  ASSERT_EQ(rc, 0) << read_file(dir + "/shot.txt.err");
  std::string png = read_file(shot);
  // Stops here on a missing or tiny file, which also keeps the substr below within range. A PNG
  // file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

namespace {

// Labels that are long, wide in every font, escaped, or not ASCII, over three layers; the
// longest in the middle layer, so the layer after it has to move right, and so long that in a
// small window the page opens below the smallest zoom step.
graph::LineageGraph label_graph() {
  graph::LineageGraph g;
  std::string very_long;
  // Thirty copies of a 35-character piece give a label of 1050 characters.
  for (int i = 0; i < 30; ++i) very_long += "accepted_values_stg_orders_status__";
  NodeIndex raw = g.add_node(node("source.shop.raw", "shop.raw", graph::NodeType::Source));
  NodeIndex wide = g.add_node(node("model.wide", "WWWWWWWWWWMMMMMMMMMM@@@@%%%%"));
  NodeIndex latin = g.add_node(node("model.latin", "Umsätze_größer_als_Übersicht_café_naïve"));
  NodeIndex cyrillic = g.add_node(node("model.cyrillic", "заказы_клиентов_по_месяцам_и_регионам"));
  NodeIndex cjk = g.add_node(node("model.cjk", "顧客注文の月次集計と地域別の売上"));
  NodeIndex emoji = g.add_node(node("model.emoji", "📦_shipments_🚚_delivered_✅"));
  NodeIndex escaped = g.add_node(node("model.escaped", "a<b & \"c\" 'd' > e"));
  NodeIndex test = g.add_node(node("test.very_long", very_long, graph::NodeType::Test));
  // A one-letter label is the narrow extreme, next to the very long one above.
  NodeIndex ghost = g.add_node(node("model.ghost", "x", graph::NodeType::Phantom));
  ref(g, raw, wide, graph::EdgeType::Source);
  ref(g, raw, latin, graph::EdgeType::Source);
  ref(g, raw, cyrillic, graph::EdgeType::Source);
  ref(g, wide, test, graph::EdgeType::Test);
  ref(g, latin, cjk);
  ref(g, cyrillic, escaped);
  // Puts a node behind the longest label. If the next layer's position ignored how wide that box
  // is, the two rectangles would overlap and the geometry check would name them.
  ref(g, test, emoji);
  ref(g, cjk, ghost);
  return g;
}

// The document `tovek graph` writes for the example project.
std::string shop_drawing(const std::string& format, bool manifest) {
  cli_test::RunOptions o;
  o.args = {"graph", "-p", cli_test::example_project().string(), "-o", format};
  if (manifest) o.args.insert(o.args.end(), {"--source", "manifest"});
  o.env = {{"TOVEK_NO_CACHE", "true"}};
  cli_test::RunResult r = cli_test::run_tovek(o);
  // A failed run is reported with the program's error output but does not stop the test here; the
  // caller's search for the closing tag stops it when the returned document is incomplete.
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

}  // namespace

TEST(DrawingGeometry, LabelsFitTheirBoxesAndThePageOpensWhole) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium not installed";
  std::string dir = std::string(TOVEK_BUILD_DIR) + "/render2_geometry_check";
  std::filesystem::create_directories(dir);

  struct Drawing {
    const char* name;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    std::string (*draw)(const std::string& format);
  };
  const Drawing drawings[] = {
      {"shop_sql", [](const std::string& f) { return shop_drawing(f, false); }},
      {"shop_manifest", [](const std::string& f) { return shop_drawing(f, true); }},
      {"labels", [](const std::string& f) {
         // Any format other than "svg" gives the page; the loop below asks for "svg" and "html".
         return f == "svg" ? render_svg_to_string(label_graph()) : render_html_to_string(label_graph());
       }},
  };
  // The page is checked in a large and a small window: the fit must hold in both.
  const char* const windows[] = {"1280,800", "800,600"};
  // One script serves both kinds of document. It looks for the elements svg-wrap and graph-area:
  // in a bare SVG it finds neither and checks only labels and overlaps, while on a page it also
  // checks what the panel, the search box and the toolbar cover.
  const std::string script(kGeometryCheck);
  for (const Drawing& d : drawings) {
    std::string svg = d.draw("svg");
    // Inserting at npos would throw, so a document without its closing tag has to stop the test
    // first.
    ASSERT_NE(svg.rfind("</svg>"), std::string::npos) << d.name;
    // An SVG file is parsed as XML, where the comparison signs and double ampersands in the script
    // would count as markup; the CDATA section keeps them as text. The page below needs none,
    // because HTML treats the content of a script element as raw text.
    svg.insert(svg.rfind("</svg>"), "<script><![CDATA[" + script + "]]></script>\n");
    std::string svg_file = dir + "/" + d.name + ".svg";
    std::ofstream(svg_file, std::ios::binary) << svg;
    // Three lines is the full set for a bare drawing that passes: nodes drawn, labels inside their
    // boxes, no overlaps.
    expect_all_ok(checks_in_chromium(dir, svg_file, ""), 3, svg_file);

    std::string page = d.draw("html");
    ASSERT_NE(page.rfind("</body>"), std::string::npos) << d.name;
    page.insert(page.rfind("</body>"), "<script>" + script + "</script>\n");
    std::string page_file = dir + "/" + d.name + ".html";
    std::ofstream(page_file, std::ios::binary) << page;
    // A page that passes writes six lines: the three of the drawing, then the side panel shown,
    // the nodes in view and the zoom-out step. Both windows load the same file, so the dump of the
    // second replaces that of the first.
    for (const char* window : windows)
      expect_all_ok(checks_in_chromium(dir, page_file, std::string("--window-size=") + window), 6,
                    page_file + " in a window of " + window);
  }
}
