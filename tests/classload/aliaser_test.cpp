/*
 * Checks how an alias table resolves a key. A chain of aliases is followed to the first name that
 * has none, and a chain that repeats a name gives the key back unchanged. The table-driven test
 * builds a new aliaser for each row, while the plain tests cover replacing, iterating and erasing
 * entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vyrk/factory.hpp"

using vyrk::fac::aliaser;

namespace {

struct expand_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::string key;
    std::string expected;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of expand_case.
void PrintTo(const expand_case& c, std::ostream* os) { *os << c.what; }
class AliaserExpand : public ::testing::TestWithParam<expand_case> {};

} // namespace

TEST_P(AliaserExpand, Table) {
    const expand_case& c = GetParam();
    aliaser<> a;
    for (const auto& p : c.aliases) a.alias(p.first, p.second);
    EXPECT_EQ(a.expand(c.key), c.expected);
}

// In the long tail row, a leads through b, c, d and e back to c; c repeats, so the answer is the
// key a, not c.
INSTANTIATE_TEST_SUITE_P(
    Cases, AliaserExpand,
    ::testing::Values(
        expand_case{"not an alias", {{"a", "b"}}, "z", "z"},
        expand_case{"empty table", {}, "a", "a"}, expand_case{"one step", {{"a", "b"}}, "a", "b"},
        expand_case{"chain", {{"a", "b"}, {"b", "c"}}, "a", "c"},
        expand_case{"chain from the middle", {{"a", "b"}, {"b", "c"}, {"c", "d"}}, "b", "d"},
        expand_case{"self alias", {{"a", "a"}}, "a", "a"},
        expand_case{"pair a", {{"a", "b"}, {"b", "a"}}, "a", "a"},
        expand_case{"pair b", {{"a", "b"}, {"b", "a"}}, "b", "b"},
        expand_case{"ring of three", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, "b", "b"},
        // Loops that never come back to the key: any repeated name ends them.
        expand_case{"loop behind the key", {{"a", "b"}, {"b", "c"}, {"c", "b"}}, "a", "a"},
        expand_case{"self loop behind the key", {{"a", "b"}, {"b", "b"}}, "a", "a"},
        expand_case{"long tail into a loop",
                    {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "e"}, {"e", "c"}},
                    "a",
                    "a"},
        expand_case{"empty names", {{"", "x"}, {"x", ""}}, "", ""}));

TEST(Aliaser, LaterAliasReplacesEarlierTarget) {
    aliaser<> a;
    a.alias("x", "y");
    a.alias("x", "z");
    EXPECT_EQ(a.expand("x"), "z");
    EXPECT_EQ(a.aliases().size(), 1u);
}

// The order is by character code, not by insertion: B is 66 and a is 97, so B comes first.
TEST(Aliaser, IteratesInAliasOrder) {
    aliaser<std::string> a;
    a.alias("b", "t");
    a.alias("B", "t");
    a.alias("a", "u");
    std::vector<std::string> names;
    for (const auto& p : a) names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
    // aliases() gives access to the live table, so the erased name expands to itself instead of u.
    a.aliases().erase("a");
    EXPECT_EQ(a.expand("a"), "a");
}
