// Independent documents loaded and saved from many threads at once give exactly what
// one thread gives. Also run under ThreadSanitizer in CI (VYRK_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/trace.hpp"

namespace {

using vyrk::vyrk_node;
using vyrk_test::portable_tree_options;
using vyrk_test::random_string;
using vyrk_test::random_tree_options;

const char* const formats[] = {"compact", "funtxt", "funxml", "parens", "simplexml", "wesnoth"};

// What one load and save gives: the text written, the tree read back from it (as a
// dump), or the text of the exception the read raised.
struct outcome {
    std::string written;
    std::string read;
};

outcome save_and_load(const std::string& format, const vyrk_node& tree) {
    outcome o;
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
        vyrk::io::create_serializer(format));
    if (!s) return o;
    std::ostringstream os;
    s->serialize(tree, os);
    o.written = os.str();
    std::istringstream is(o.written);
    try {
        std::unique_ptr<vyrk_node> back(vyrk::io::load_node(is));
        o.read = back ? vyrk_test::describe(*back) : "(null)";
    } catch (const std::exception& e) {
        o.read = std::string("exception: ") + e.what();
    }
    return o;
}

// A document that its reader refuses: the exception's text, or what was read.
std::string load_text(const std::string& text) {
    std::istringstream is(text);
    try {
        std::unique_ptr<vyrk_node> n(vyrk::io::load_node(is));
        return n ? vyrk_test::describe(*n) : "(null)";
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

random_tree_options tree_options() {
    static const std::string word =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    random_tree_options o = portable_tree_options();
    // Bytes that every writer escapes somewhere, so that the unescaping paths run too
    // (no newline, which funtxt cannot give back, and no leading blank, which parens
    // cannot: the writers refuse such trees).
    o.value = [](std::mt19937& r) {
        return "v" + random_string(r, word + " \t\\(){}[]<>&\"'=#;", 0, 40);
    };
    o.max_depth = 3;
    o.max_children = 3;
    o.max_properties = 4;
    return o;
}

TEST(ConcurrentIo, EightThreadsGiveWhatOneThreadGives) {
    int rounds = 2000;
    if (const char* env = std::getenv("VYRK_THREAD_ROUNDS")) rounds = std::atoi(env);
    std::mt19937 rng(15);
    std::vector<vyrk_test::node_ptr> trees;
    for (int i = 0; i < 4; ++i) trees.push_back(vyrk_test::random_tree(rng, tree_options()));
    // Documents whose readers throw, and one that names no format.
    const std::vector<std::string> broken = {"51191011\nf105",
                                             "51191011\nf102ab02cd.",
                                             "(vyrk::parens)\nroot=(Foo (a 1",
                                             "(vyrk::parens)\n(* open",
                                             "#SerialTree 1\nroot class=\"Foo\n{\n",
                                             "<!DOCTYPE vyrk_funxml>\n<root class=\"A\">x",
                                             "#no such format\nroot\n"};

    // What one thread gives.
    std::vector<outcome> expected;
    for (const auto& tree : trees)
        for (const char* f : formats) expected.push_back(save_and_load(f, *tree));
    std::vector<std::string> expected_broken;
    for (const auto& text : broken) expected_broken.push_back(load_text(text));
    for (const auto& o : expected) ASSERT_FALSE(o.written.empty());

    // The trace mask changes and trace entries are written while the others work.
    std::ostringstream trace;
    vyrk::trace_stream(trace);
    std::atomic<bool> done{false};
    std::thread tracer([&done] {
        while (!done.load()) {
            vyrk::trace_mask(vyrk::TRACE_FACTORY);
            std::this_thread::yield();
            vyrk::trace_mask(0xC);
        }
    });

    const std::size_t thread_count = 8;
    std::vector<int> mismatches(thread_count, 0);
    std::vector<std::string> first_mismatch(thread_count);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                // Each thread starts at another document, so different formats overlap.
                const std::size_t i = (static_cast<std::size_t>(round) + t) % expected.size();
                const std::size_t tree = i / (sizeof formats / sizeof formats[0]);
                const outcome got = save_and_load(formats[i % 6], *trees[tree]);
                if (got.written != expected[i].written || got.read != expected[i].read) {
                    if (!mismatches[t]++)
                        first_mismatch[t] = std::string(formats[i % 6]) + ": " + got.read;
                }
                const std::size_t b = (static_cast<std::size_t>(round) * 7 + t) % broken.size();
                if (load_text(broken[b]) != expected_broken[b]) {
                    if (!mismatches[t]++)
                        first_mismatch[t] = "broken document " + std::to_string(b);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    done = true;
    tracer.join();
    vyrk::trace_mask(0xC);
    vyrk::trace_stream(std::cerr);
    for (std::size_t t = 0; t < thread_count; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", first: " << first_mismatch[t];
    // Every trace entry is whole: each one begins a line of its own.
    std::istringstream lines(trace.str());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("VYRK_TRACE[") != std::string::npos) {
            EXPECT_EQ(line.find("VYRK_TRACE["), 0u) << line;
        }
    }
}

} // namespace
