/*
 * Writes nodes, edges and whole lineage graphs as JSON and reads them back. Reading is driven by
 * the field tables: json::read_record takes a spec and a callback, and the callback picks the
 * member to fill from the field's position in the table. Errors travel upwards as false through
 * each level. A graph is assembled in a local object, with its edges held back until the nodes and
 * holes are settled, and reaches the caller only when all checks have passed.
 */
#include "tovek_core/graph/types_json.h"

#include <array>

#include "tovek_core/error.h"

namespace tovek_core::graph {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordSpec;
using json::Writer;

constexpr const auto& kNodeTypeVariants = kNodeTypeSerialNames;
constexpr const auto& kEdgeTypeVariants = kEdgeTypeSerialNames;

// The order here is tied to the case numbers in read_node_json: moving a row without its case
// would read a value into the wrong member.
constexpr std::array<Field, 10> kNodeFields{{
    {"unique_id", Presence::Required},
    {"label", Presence::Required},
    {"node_type", Presence::Required},
    {"file_path", Presence::Optional},
    {"description", Presence::Optional},
    {"materialization", Presence::Optional},
    {"tags", Presence::Required},
    {"columns", Presence::Required},
    {"exposure", Presence::Optional},
    {"aliases", Presence::Defaulted},
}};
// The positional form may end after `exposure`.
constexpr RecordSpec kNodeSpec{"struct NodeData", kNodeFields, 9};

constexpr std::array<Field, 2> kEdgeFields{{
    {"edge_type", Presence::Required},
    {"collapsed_through", Presence::Optional},
}};
constexpr RecordSpec kEdgeSpec{"struct EdgeData", kEdgeFields};

constexpr std::array<Field, 5> kExposureFields{{
    {"label", Presence::Optional},
    {"exposure_type", Presence::Optional},
    {"url", Presence::Optional},
    {"maturity", Presence::Optional},
    {"owner", Presence::Optional},
}};
constexpr RecordSpec kExposureSpec{"struct ExposureInfo", kExposureFields};

constexpr std::array<Field, 2> kOwnerFields{{
    {"name", Presence::Optional},
    {"email", Presence::Optional},
}};
constexpr RecordSpec kOwnerSpec{"struct OwnerInfo", kOwnerFields};

// `node_holes` may be left out, which reads as a graph without vacant node slots.
constexpr std::array<Field, 4> kGraphFields{{
    {"nodes", Presence::Required},
    {"node_holes", Presence::Defaulted},
    {"edge_property", Presence::Required},
    {"edges", Presence::Required},
}};
constexpr RecordSpec kGraphSpec{"struct StableGraph", kGraphFields};

void write_strings(Writer& w, const std::vector<std::string>& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

// Replaces the contents of `out`; after a failure it may hold the strings read so far.
bool read_strings(Reader& r, std::vector<std::string>& out) {
  out.clear();
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    out.emplace_back();
    if (!r.read_string(out.back())) return false;
  }
  // The loop ends both at the end of the array and on an error, so the reader's state has to tell
  // them apart.
  return !r.failed();
}

bool read_owner(Reader& r, OwnerInfo& o) {
  return json::read_record(r, kOwnerSpec, [&](std::size_t i) {
    return r.read_optional_string(i == 0 ? o.name : o.email);
  });
}

bool read_exposure(Reader& r, ExposureInfo& e) {
  return json::read_record(r, kExposureSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_optional_string(e.label);
      case 1: return r.read_optional_string(e.exposure_type);
      case 2: return r.read_optional_string(e.url);
      case 3: return r.read_optional_string(e.maturity);
      default: {
        bool is_null = false;
        // The return value reports a read error; whether a null was there comes back in `is_null`.
        if (!r.read_null_if_present(is_null)) return false;
        if (is_null) {
          e.owner.reset();
          return true;
        }
        // The owner is created before its fields are read, so an empty object gives an owner with
        // no name and no email, which differs from null.
        e.owner.emplace();
        return read_owner(r, *e.owner);
      }
    }
  });
}

}  // namespace

bool write_node_json(Writer& w, const NodeData& n) {
  // Checked before the first write, so a refused node adds nothing to the output.
  if (n.file_path && !is_valid_utf8(n.file_path->native())) return false;
  w.begin_object();
  w.key("unique_id");
  w.string(n.unique_id);
  w.key("label");
  w.string(n.label);
  w.key("node_type");
  w.string(kNodeTypeVariants[static_cast<std::size_t>(n.node_type)]);
  w.key("file_path");
  if (n.file_path) w.string(n.file_path->native());
  else w.null();
  w.key("description");
  w.optional_string(n.description);
  w.key("materialization");
  w.optional_string(n.materialization);
  w.key("tags");
  write_strings(w, n.tags);
  w.key("columns");
  write_strings(w, n.columns);
  w.key("exposure");
  if (!n.exposure) {
    w.null();
  } else {
    const ExposureInfo& e = *n.exposure;
    w.begin_object();
    w.key("label");
    w.optional_string(e.label);
    w.key("exposure_type");
    w.optional_string(e.exposure_type);
    w.key("url");
    w.optional_string(e.url);
    w.key("maturity");
    w.optional_string(e.maturity);
    w.key("owner");
    if (!e.owner) {
      w.null();
    } else {
      w.begin_object();
      w.key("name");
      w.optional_string(e.owner->name);
      w.key("email");
      w.optional_string(e.owner->email);
      w.end_object();
    }
    w.end_object();
  }
  // An empty list is not written at all; the field is marked Defaulted in the table, and the
  // reader starts from an empty list.
  if (!n.aliases.empty()) {
    w.key("aliases");
    write_strings(w, n.aliases);
  }
  w.end_object();
  return true;
}

void write_edge_json(Writer& w, const EdgeData& e) {
  w.begin_object();
  w.key("edge_type");
  w.string(kEdgeTypeVariants[static_cast<std::size_t>(e.edge_type)]);
  w.key("collapsed_through");
  // Zero and absent stay distinct: a count of 0 is written as 0, an absent one as null.
  if (e.collapsed_through) w.u64(*e.collapsed_through);
  else w.null();
  w.end_object();
}

bool read_node_json(Reader& r, NodeData& n) {
  // Starting from defaults keeps values of an earlier use of `n` from surviving in fields the JSON
  // leaves out.
  n = NodeData{};
  return json::read_record(r, kNodeSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(n.unique_id);
      case 1: return r.read_string(n.label);
      case 2: {
        std::size_t k = 0;
        if (!r.read_unit_variant(kNodeTypeVariants, k)) return false;
        n.node_type = static_cast<NodeType>(k);
        return true;
      }
      case 3: {
        std::optional<std::string> p;
        if (!r.read_optional_string(p)) return false;
        if (p) n.file_path = std::filesystem::path(std::move(*p));
        return true;
      }
      case 4: return r.read_optional_string(n.description);
      case 5: return r.read_optional_string(n.materialization);
      case 6: return read_strings(r, n.tags);
      case 7: return read_strings(r, n.columns);
      case 8: {
        bool is_null = false;
        if (!r.read_null_if_present(is_null)) return false;
        // `n` was reset above, so a null exposure needs no further work.
        if (is_null) return true;
        n.exposure.emplace();
        return read_exposure(r, *n.exposure);
      }
      default: return read_strings(r, n.aliases);
    }
  });
}

bool read_edge_json(Reader& r, EdgeData& e) {
  e = EdgeData{};
  return json::read_record(r, kEdgeSpec, [&](std::size_t i) {
    if (i == 0) {
      std::size_t k = 0;
      // The variant's index in the name table is the enum code: "Test" is at index 2, which is
      // EdgeType::Test.
      if (!r.read_unit_variant(kEdgeTypeVariants, k)) return false;
      e.edge_type = static_cast<EdgeType>(k);
      return true;
    }
    bool is_null = false;
    if (!r.read_null_if_present(is_null)) return false;
    if (is_null) return true;
    std::uint64_t v = 0;
    if (!r.read_u64(v)) return false;
    e.collapsed_through = v;
    return true;
  });
}

// Returns false when a node's path is not valid UTF-8. The outer object and the nodes array are
// open by then, so the caller must discard what was written.
bool write_graph_json(Writer& w, const LineageGraph& g) {
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  // One past the last occupied slot; vacant slots after it are not recorded. With five slots of
  // which 1 and 4 are vacant, this becomes 4: nodes 0, 2 and 3 are written and the holes are [1].
  std::size_t node_end = 0;
  for (std::size_t i = 0; i < g.node_bound(); ++i)
    if (g.contains_node(static_cast<NodeIndex>(i))) node_end = i + 1;
  for (std::size_t i = 0; i < node_end; ++i) {
    if (const NodeData* n = g.node_weight(static_cast<NodeIndex>(i)))
      if (!write_node_json(w, *n)) return false;
  }
  w.end_array();
  w.key("node_holes");
  w.begin_array();
  // Counting upwards yields the holes in strictly ascending order, which read_graph_json insists
  // on.
  for (std::size_t i = 0; i < node_end; ++i)
    if (!g.contains_node(static_cast<NodeIndex>(i))) w.u64(i);
  w.end_array();
  w.key("edge_property");
  w.string("directed");
  w.key("edges");
  w.begin_array();
  std::size_t edge_end = 0;
  for (std::size_t i = 0; i < g.edge_bound(); ++i)
    if (g.contains_edge(static_cast<EdgeIndex>(i))) edge_end = i + 1;
  for (std::size_t i = 0; i < edge_end; ++i) {
    auto e = static_cast<EdgeIndex>(i);
    // A vacant edge slot is written as null in its place, so the edges after it keep their
    // indices.
    if (!g.contains_edge(e)) {
      w.null();
      continue;
    }
    // The endpoints are slot indices that count the holes, so the reader must restore the holes
    // before it adds edges.
    auto [s, t] = g.edge_endpoints(e);
    w.begin_array();
    w.u64(s);
    w.u64(t);
    write_edge_json(w, g.edge_weight(e));
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return true;
}

bool read_graph_json(Reader& r, LineageGraph& out) {
  // Node values go straight into their slots: files this system writes have no holes, and a
  // graph of ten thousand nodes is then built without a second copy of them. Holes, when a file
  // has them, are put in afterwards.
  LineageGraph g;
  std::vector<std::uint32_t> holes;
  // Holds one entry of the edges array until the node slots are final; `present` stays false for a
  // null entry.
  struct EdgeSlot {
    bool present = false;
    std::uint32_t source = 0, target = 0;
    EdgeData data;
  };
  std::vector<EdgeSlot> edges;
  bool ok = json::read_record(r, kGraphSpec, [&](std::size_t i) {
    switch (i) {
      case 0:
        if (!r.begin_array()) return false;
        while (r.next_element()) {
          NodeData n;
          if (!read_node_json(r, n)) return false;
          g.add_node(std::move(n));
        }
        return !r.failed();
      case 1:
        if (!r.begin_array()) return false;
        while (r.next_element()) {
          std::uint32_t h = 0;
          if (!r.read_u32(h)) return false;
          holes.push_back(h);
        }
        return !r.failed();
      case 2: {
        std::string prop;
        if (!r.read_string(prop)) return false;
        if (prop != "directed") return r.fail_data("graph edge_property must be \"directed\"");
        return true;
      }
      default:
        if (!r.begin_array()) return false;
        while (r.next_element()) {
          // The entry is added before the null test so that a null still takes up an edge index.
          edges.emplace_back();
          bool is_null = false;
          if (!r.read_null_if_present(is_null)) return false;
          if (is_null) continue;
          EdgeSlot& s = edges.back();
          s.present = true;
          // Reads exactly source, target and edge data; a fourth element makes end_array fail. An
          // array that is too short may end without a reader error, so a message is added only
          // when none is recorded yet.
          if (!r.begin_array() || !r.next_element() || !r.read_u32(s.source) || !r.next_element() ||
              !r.read_u32(s.target) || !r.next_element() || !read_edge_json(r, s.data) ||
              !r.end_array())
            return r.failed() ? false : r.fail_data("invalid length, expected an edge triple");
        }
        return !r.failed();
    }
  });
  if (!ok) return false;
  // The nodes read so far have no gaps, so nodes plus holes is the final slot count. The sum is
  // taken in 64 bits, so it cannot wrap before the comparison, and kNoIndex itself must stay
  // unused as an index.
  const std::uint64_t slots = std::uint64_t{g.node_count()} + holes.size();
  if (slots >= kNoIndex || edges.size() >= kNoIndex) return r.fail_data("graph has too many slots");
  // Holes must rise strictly and lie below the slot count: with three nodes and one hole, 3 is
  // accepted and 4 refused, and a repeated hole is refused too. The rebuild below relies on this
  // to place each hole and use up exactly the nodes that were read.
  for (std::size_t i = 0; i < holes.size(); ++i) {
    if (holes[i] >= slots || (i > 0 && holes[i] <= holes[i - 1]))
      return r.fail_data("graph node holes are out of order");
  }
  if (!holes.empty()) {
    LineageGraph with_holes;
    with_holes.reserve(static_cast<std::size_t>(slots), edges.size());
    std::size_t next_node = 0, next_hole = 0;
    // Nodes fill the slots between the holes in reading order. Nodes A, B, C with holes [1] give
    // A, vacant, B, C, so B moves from index 1 to index 2, the index the edges use for it.
    for (std::uint64_t slot = 0; slot < slots; ++slot) {
      if (next_hole < holes.size() && holes[next_hole] == slot) {
        with_holes.add_vacant_node_slot();
        ++next_hole;
      } else {
        with_holes.add_node(std::move(g[static_cast<NodeIndex>(next_node++)]));
      }
    }
    g = std::move(with_holes);
  }
  g.reserve(static_cast<std::size_t>(slots), edges.size());
  // Adding edges in index order restores each node's adjacency lists in their insertion order, and
  // with it the order of later output.
  for (EdgeSlot& s : edges) {
    if (!s.present) {
      g.add_vacant_edge_slot();
      continue;
    }
    // Endpoints come from the input, and add_edge checks them by assertion alone, so this test
    // must come first. It refuses an index past the end as well as one that names a hole.
    if (!g.contains_node(s.source) || !g.contains_node(s.target))
      return r.fail_data("graph edge refers to a missing node");
    g.add_edge(s.source, s.target, std::move(s.data));
  }
  // The first write to `out`: on any earlier failure the caller's graph is unchanged.
  out = std::move(g);
  return true;
}

}  // namespace tovek_core::graph
