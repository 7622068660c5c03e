// A 100,000-model chain through every walk, on a thread with a small stack: no step may recurse
// with the graph's depth.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "tests/select/fixture.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/impact.h"

using namespace select_test;
using namespace tovek_core::graph;

namespace {

void run_with_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(DeepGraph, HundredThousandModelChain) {
  constexpr NodeIndex kCount = 100000;
  LineageGraph chain;
  for (NodeIndex i = 0; i < kCount; ++i) {
    NodeSpec s{"model.m" + std::to_string(i), "m" + std::to_string(i)};
    if (i == kCount - 1) s.type = NodeType::Exposure;
    chain.add_node(make_node(s));
    if (i > 0) chain.add_edge(i - 1, i, EdgeData{});
  }
  run_with_small_stack([&] {
    auto all = filter::filter_graph(chain, {"m0"}, std::nullopt, std::nullopt, {}, true);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->node_count(), kCount);
    EXPECT_EQ(all->edge_count(), kCount - 1);

    auto up = filter::filter_graph(chain, {"m99999"}, std::nullopt, 0, filter::parse_selectors("m1*"), false);
    ASSERT_TRUE(up.ok());
    EXPECT_EQ(up->node_count(), 11111u);  // m1, m10..m19, ..., m10000..m19999

    // Only the two ends kept: one bridge over every other model.
    auto ends = filter::collapse_intermediate(chain, tovek_core::CollapseMode::Endpoints, {});
    ASSERT_EQ(ends.edge_count(), 1u);
    EXPECT_EQ(ends.edge_weight(0).collapsed_through, std::optional<std::uint64_t>(kCount - 2));

    auto report = impact::compute_impact(chain, 0);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->impacted_nodes.size(), kCount - 1);
    EXPECT_EQ(report->impacted_nodes.front().distance, kCount - 1);  // the exposure sorts first
    ASSERT_EQ(report->exposure_paths.size(), 1u);
    EXPECT_EQ(report->exposure_paths[0].path.size(), kCount);

    // A cycle closed at the far end is still found without recursion.
    LineageGraph cyclic = chain;
    cyclic.add_edge(kCount - 1, 0, EdgeData{});
    auto refused = filter::filter_graph(cyclic, {}, std::nullopt, std::nullopt, {}, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), tovek_core::OrvaneError::Kind::CycleDetected);
  });
}
