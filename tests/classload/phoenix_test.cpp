#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "vyrk/phoenix.hpp"

using vyrk::Detail::phoenix;

namespace {
struct local_context {}; // same name as the one in phoenix_unit_b.cpp, another type
} // namespace

namespace phoenix_units {
struct shared_context {};
std::string& unit_b_local_string();
std::string& unit_b_shared_string();
} // namespace phoenix_units

namespace {

int g_init_runs = 0;
struct counting_init {
    void operator()(std::vector<int>& v) const {
        ++g_init_runs;
        v.push_back(7);
    }
};
struct init_context {};

} // namespace

TEST(Phoenix, OneInstanceInitialisedOnce) {
    typedef phoenix<std::vector<int>, init_context, counting_init> holder;
    std::vector<int>& a = holder::instance();
    std::vector<int>& b = holder::instance();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(g_init_runs, 1);
    EXPECT_EQ(a, std::vector<int>{7});
}

TEST(Phoenix, ContextTypeSeparatesInstances) {
    struct ctx_one {};
    struct ctx_two {};
    std::map<int, int>& one = phoenix<std::map<int, int>, ctx_one>::instance();
    std::map<int, int>& two = phoenix<std::map<int, int>, ctx_two>::instance();
    EXPECT_NE(&one, &two);
    one[1] = 1;
    EXPECT_TRUE(two.empty());
}

// Context types local to a translation unit never meet, even when their names are
// spelled alike; ordinary types are shared by every unit.
TEST(Phoenix, UnitLocalContextsStayApart) {
    typedef phoenix<std::string, local_context> local_holder;
    std::string& here = local_holder::instance();
    std::string& there = phoenix_units::unit_b_local_string();
    EXPECT_NE(&here, &there);
    here = "from test unit";
    there = "from unit b";
    EXPECT_EQ(local_holder::instance(), "from test unit");

    typedef phoenix<std::string, phoenix_units::shared_context> shared_holder;
    EXPECT_EQ(&shared_holder::instance(), &phoenix_units::unit_b_shared_string());
}

// Resurrection after destruction at exit needs a process of its own.
TEST(Phoenix, UsedAgainAfterExitDestructionComesBackEmpty) {
    const vyrk_test::process_result r = vyrk_test::run_process(
        {std::string(VYRK_BINARY_DIR) + "/tests/helpers/phoenix_exit_child"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "init 1\n"
                     "main: items=2 registry provides key=1\n"
                     "destroyed: items=2\n"
                     "init 2\n"
                     "late user: items=1 registry provides key=0\n"
                     "destroyed: items=2\n");
}
