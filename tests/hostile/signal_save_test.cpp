// Ctrl-C while a worker thread rewrites a file in place (a file with a second hard
// link): whichever thread the signal lands on, the process ends with the file whole,
// holding the old text or the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace {

// In a child process: saves `a` and `b` in turn to `path` from a worker thread, for
// ever; the main thread waits in pause(), with the default action for every signal.
[[noreturn]] void save_for_ever(const std::string& path, const std::string& a,
                                const std::string& b) {
    std::thread worker([&] {
        for (unsigned i = 0;; ++i) {
            const std::string& text = i % 2 ? b : a;
            vyrk::io::write_file(path, [&](std::ostream& os) {
                os.write(text.data(), static_cast<std::streamsize>(text.size()));
                return true;
            });
        }
    });
    for (;;) ::pause();
}

TEST(SignalDuringSave, CtrlCWhileAWorkerThreadOverwritesLeavesTheFileWhole) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string path = dir + "/settings";
    const std::string other = dir + "/second name";
    // The long text first: a short one over it, cut short, would keep its tail.
    const std::string a(3 << 20, 'a');
    const std::string b = std::string(1 << 20, 'b') + "\n";
    vyrk_test::write_file(path, a);
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    std::mt19937 rng(27);
    int ended_by_signal = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) save_for_ever(path, a, b);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ++ended_by_signal;
        const std::string now = vyrk_test::read_file(path);
        ASSERT_TRUE(now == a || now == b)
            << "round " << round << ": a damaged file of " << now.size() << " bytes";
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 2u) << "rewritten in place";
    }
    EXPECT_EQ(ended_by_signal, 40) << "the signal still ends the process";
}

} // namespace
