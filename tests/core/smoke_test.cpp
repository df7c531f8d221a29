/*
 * Shows that vyrk/vyrk.hpp alone is enough to build a default node.
 */
#include <gtest/gtest.h>
#include "vyrk/vyrk.hpp"
TEST(Smoke, NodeDefaults) { vyrk::vyrk_node n; EXPECT_EQ(n.name(), "vyrk_node"); }
