#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graphs.h"
#include "tovek_core/render/html.h"
#include "tovek_core/render/svg.h"

using namespace tovek_core;
using namespace tovek_core::render;
using namespace render2_fixtures;

namespace {

const char* const kEvilLabel = "</script><script>window.__pwned=1</script> & \"q\" 'a'";

// Parallel edges, every optional member, a node that only its id finds, and hostile text.
graph::LineageGraph page_graph() {
  graph::LineageGraph g;
  NodeIndex src = g.add_node(node("source.raw.orders", "raw.orders", graph::NodeType::Source));
  NodeIndex stg = g.add_node(node("model.stg_orders", "stg_orders"));
  g[stg].file_path = std::filesystem::path("models/staging/stg_orders.sql");
  g[stg].description = "Staged <orders> & \"more\"";
  g[stg].materialization = "view";
  g[stg].tags = {"daily", "core"};
  g[stg].columns = {"id", "amount"};
  NodeIndex fct = g.add_node(node("model.fct_orders", "fct_orders"));
  NodeIndex evil = g.add_node(node("model.evil", kEvilLabel));
  g[evil].description = "<b>bold</b>";
  NodeIndex hidden = g.add_node(node("model.hidden_id_match", "visible"));
  NodeIndex exp = g.add_node(node("exposure.board", "board", graph::NodeType::Exposure));
  ref(g, src, stg, graph::EdgeType::Source);
  ref(g, stg, fct);
  g.add_edge(stg, fct, {graph::EdgeType::Ref, 2});
  ref(g, fct, evil);
  ref(g, fct, exp, graph::EdgeType::Exposure);
  ref(g, hidden, exp, graph::EdgeType::Exposure);
  return g;
}

std::size_t count_of(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

std::string unescape_html(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool replaced = false;
    for (auto [entity, ch] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}}) {
      std::string_view e(entity);
      if (s.compare(i, e.size(), e) == 0) {
        out += ch;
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
  g.remove_node(b);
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
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n", 0), 0u);
  EXPECT_NE(page.find("<title>Orvane Graph</title>"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"svg-wrap\">\n" + render_svg_to_string(g) + "</div>"), std::string::npos);
  EXPECT_NE(page.find("placeholder=\"Search nodes...\""), std::string::npos);

  // The hostile label appears only escaped: once as XML text in the SVG, once with "<" as a
  // JSON escape in the data; the only script end tag is the page's own.
  EXPECT_EQ(count_of(page, "</script>"), 1u);
  EXPECT_EQ(count_of(page, "<script"), 1u);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;window.__pwned=1&lt;/script&gt; &amp; &quot;q&quot; &apos;a&apos;"),
            std::string::npos);
  EXPECT_NE(page.find("\"label\":\"\\u003c/script>\\u003cscript>window.__pwned=1\\u003c/script> & \\\"q\\\" 'a'\""),
            std::string::npos);

  // Nothing is fetched: no URL other than the SVG namespace, no external references.
  EXPECT_EQ(count_of(page, "http"), 1u);
  EXPECT_EQ(count_of(page, "http://www.w3.org/2000/svg"), 1u);
  for (const char* ref : {"src=", "href=", "@import", "url(http"}) EXPECT_EQ(count_of(page, ref), 0u) << ref;

  std::string empty = render_html_to_string(graph::LineageGraph{});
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
    const selected = function () { return groups.filter(function (g) { return g.classList.contains('selected'); }).map(function (g) { return g.getAttribute('data-id'); }); };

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
    eq('one zoom step', scale(), 1.2);
    for (let i = 0; i < 40; i++) zoomIn.click();
    eq('zoom-in stops at 5', scale(), 5);
    for (let i = 0; i < 80; i++) zoomOut.click();
    eq('zoom-out stops at 0.1', scale(), 0.1);
    fit.click();
    eq('fit resets the view', wrap.style.transform, 'translate(0px, 0px) scale(1)');

    const wheel = function (dy) {
      const e = new WheelEvent('wheel', { deltaY: dy, bubbles: true, cancelable: true });
      area.dispatchEvent(e);
      return e.defaultPrevented;
    };
    check('wheel does not scroll the page', wheel(100), 'default not prevented');
    eq('wheel down step', scale(), 0.9);
    for (let i = 0; i < 60; i++) wheel(100);
    eq('wheel zoom stops at 0.1', scale(), 0.1);
    for (let i = 0; i < 60; i++) wheel(-100);
    eq('wheel zoom stops at 5', scale(), 5);
    fit.click();

    area.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 100, clientY: 100 }));
    check('dragging while panning', area.classList.contains('dragging'), 'no dragging class');
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 130, clientY: 150 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    eq('pan moves the drawing', wrap.style.transform, 'translate(30px, 50px) scale(1)');
    check('drag ends on release', !area.classList.contains('dragging'), 'still dragging');
    group('model.fct_orders').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 0, clientY: 0 }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 50, clientY: 50 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    eq('no pan from a node', wrap.style.transform, 'translate(30px, 50px) scale(1)');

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

// Runs headless Chromium on a file; returns its exit status.
int run_chromium(const std::string& dir, const std::string& args, const std::string& stdout_file) {
  std::string profile = dir + "/profile-XXXXXX";
  std::vector<char> buf(profile.begin(), profile.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return -1;
  std::string cmd = "timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic "
                    "--no-first-run --disable-background-networking --disable-component-update "
                    "--disable-sync --user-data-dir=" + std::string(buf.data()) + " " + args + " >" +
                    stdout_file + " 2>" + stdout_file + ".err";
  int rc = std::system(cmd.c_str());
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

}  // namespace

TEST(HtmlPage, WorksInHeadlessChromium) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium not installed";
  std::string dir = std::string(TOVEK_BUILD_DIR) + "/render2_html_check";
  std::filesystem::create_directories(dir);

  graph::LineageGraph g = page_graph();
  std::string page;
  Out out = Out::to_string(&page);
  render_html_to_writer(out, g);
  std::string page_file = dir + "/page.html";
  std::ofstream(page_file, std::ios::binary) << page;

  std::string expected = "[";
  for (NodeIndex n : g.node_indices()) {
    if (expected.size() > 1) expected += ",";
    expected += "[" + js_string(g[n].unique_id) + "," + js_string(display_text(g[n])) + "]";
  }
  expected += "]";
  std::string driver(kDriver);
  driver.replace(driver.find("@EVIL@"), 6, js_string(kEvilLabel));
  driver.replace(driver.find("@EXPECTED@"), 10, expected);
  std::string test_page = page;
  test_page.insert(test_page.find("<head>\n") + 7, kErrorHook);
  test_page.insert(test_page.rfind("</body>"), driver);
  std::string test_file = dir + "/page_test.html";
  std::ofstream(test_file, std::ios::binary) << test_page;

  std::string dom_file = dir + "/dom.txt";
  int rc = run_chromium(dir, "--virtual-time-budget=5000 --dump-dom file://" + test_file, dom_file);
  ASSERT_EQ(rc, 0) << read_file(dom_file + ".err");
  std::string dom = read_file(dom_file);
  const std::string open = "<pre id=\"tovek-results\">";
  std::size_t at = dom.find(open);
  ASSERT_NE(at, std::string::npos) << "the driver left no results\n" << read_file(dom_file + ".err");
  std::string results = unescape_html(dom.substr(at + open.size(), dom.find("</pre>", at) - at - open.size()));
  std::istringstream lines(results);
  int checks = 0;
  for (std::string line; std::getline(lines, line); ++checks) EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  EXPECT_GE(checks, 30) << results;

  // A picture of the plain page for people to look at.
  std::string shot = std::string(TOVEK_BUILD_DIR) + "/render2_html_page.png";
  std::filesystem::remove(shot);
  rc = run_chromium(dir, "--window-size=1280,800 --screenshot=" + shot + " file://" + page_file,
                    dir + "/shot.txt");
  ASSERT_EQ(rc, 0) << read_file(dir + "/shot.txt.err");
  std::string png = read_file(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}
