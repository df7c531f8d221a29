// The configuration's first use from many threads at once: one load, one tree for all
// of them. Also run under ThreadSanitizer in CI (VYRK_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/vyrklite.hpp"

namespace {

// Eight threads wait on a shared counter, then call vyrklite::config() at nearly the same moment,
// and each notes the node's address and colour for the main thread to compare after the joins.
TEST(ConfigThreads, FirstUseFromManyThreadsLoadsOnceAndGivesOneTree) {
    const std::string home = vyrk_test::temp_dir();
    vyrk_test::write_file(home + "/.vyrklite-1.1.conf",
                          "#SerialTree 1\nvyrklite_config class=vyrk::vyrk_node\n{\n\tcolour "
                          "blue\n}\n");
    ::setenv("HOME", home.c_str(), 1);
    const int n = 8;
    std::atomic<int> ready{0};
    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed.
    std::vector<const vyrk::vyrk_node*> seen(n, nullptr);
    std::vector<std::string> colour(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        // The loop changes i, so each thread needs its own copy.
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            const vyrk::vyrk_node& conf = vyrklite::config();
            seen[static_cast<std::size_t>(i)] = &conf;
            // "<unset>" would show a tree without the file's colour.
            colour[static_cast<std::size_t>(i)] = conf.get("colour", "<unset>");
        });
    }
    // Joining makes the threads' plain writes visible here.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]) << i;
        EXPECT_EQ(colour[static_cast<std::size_t>(i)], "blue") << i;
    }
}

} // namespace
