// The configuration's exit save keeps the file: the user's comments and order stay, and
// what other processes saved meanwhile is kept (each process puts only its own changes
// into the file as it is at that moment).

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"

using vyrk::vyrk_node;

namespace {

const char* const conf_name = "/.vyrklite-1.1.conf";

std::string child() { return std::string(VYRK_BINARY_DIR) + "/tests/helpers/vyrklite_child"; }

vyrk_test::process_result run_child(const std::string& home, std::vector<std::string> steps) {
    steps.insert(steps.begin(), child());
    return vyrk_test::run_process(steps, "", {{"HOME", home}});
}

// The configuration file shown in README.md's "Editing files in place": the block
// after the line that names it.
std::string readme_example() {
    const std::string readme = vyrk_test::read_file(std::string(VYRK_SOURCE_DIR) + "/README.md");
    const std::string lead = "A hand-written `$HOME/.vyrklite-1.1.conf`";
    std::size_t at = readme.find(lead);
    if (at == std::string::npos) return std::string();
    at = readme.find("```\n", at);
    if (at == std::string::npos) return std::string();
    at += 4;
    const std::size_t end = readme.find("```\n", at);
    return end == std::string::npos ? std::string() : readme.substr(at, end - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(VyrkliteConfigFile, TheReadmeExampleKeepsItsCommentsAndOrder) {
    const std::string example = readme_example();
    ASSERT_NE(example.find("# "), std::string::npos) << "README example not found";
    ASSERT_NE(example.find("\tvolume 40\n"), std::string::npos) << example;
    struct step {
        std::vector<std::string> steps;
        std::string expected;
    };
    const std::vector<step> cases = {
        // a changed value: its line only
        {{"set=volume=75"}, replaced(example, "\tvolume 40\n", "\tvolume 75\n")},
        // a new key: one line after the last (the keys are not in order)
        {{"set=brightness=7"},
         replaced(example, "\ttheme dark\n", "\ttheme dark\n\tbrightness 7\n")},
        // nothing changed: the file as it was
        {{"get=volume"}, example},
    };
    for (const step& c : cases) {
        const std::string home = vyrk_test::temp_dir();
        vyrk_test::write_file(home + conf_name, example);
        const vyrk_test::process_result r = run_child(home, c.steps);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vyrk_test::read_file(home + conf_name), c.expected) << c.steps[0];
    }
}

// A process that changed a key while another saved its own: both keys are there, and
// the comments too.
TEST(VyrkliteConfigFile, ChangesGoIntoTheFileAsItIsAtExit) {
    const std::string example = readme_example();
    ASSERT_FALSE(example.empty());
    const std::string home = vyrk_test::temp_dir();
    vyrk_test::write_file(home + conf_name, example);
    const std::string go = home + "/go";
    const int slow = vyrk_test::start_process(
        {child(), "config", "wait-for=" + go, "set=volume=11"}, {{"HOME", home}});
    // The other process reads, changes and saves while the first one waits.
    ASSERT_EQ(run_child(home, {"set=theme=light"}).exit_code, 0);
    vyrk_test::write_file(go, "");
    ASSERT_EQ(vyrk_test::wait_process(slow), 0);
    EXPECT_EQ(vyrk_test::read_file(home + conf_name),
              replaced(replaced(example, "\tvolume 40\n", "\tvolume 11\n"), "\ttheme dark\n",
                       "\ttheme light\n"));
}

// 40 processes that each set a key of their own at once: 40 keys. Two that set the same
// key: the value of the one that saved last.
TEST(VyrkliteConfigFile, ConcurrentSettersKeepEachOthersKeys) {
    const std::string home = vyrk_test::temp_dir();
    const std::string go = home + "/go";
    std::vector<int> pids;
    for (int i = 0; i < 40; ++i)
        pids.push_back(
            vyrk_test::start_process({child(), "config", "wait-for=" + go,
                                      "set=key" + std::to_string(i) + "=" + std::to_string(i)},
                                     {{"HOME", home}}));
    vyrk_test::write_file(go, "");
    for (int pid : pids) ASSERT_EQ(vyrk_test::wait_process(pid), 0);
    std::unique_ptr<vyrk_node> conf(vyrk::io::load_node(home + conf_name));
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->properties().size(), 40u) << vyrk_test::read_file(home + conf_name);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(conf->get("key" + std::to_string(i), ""), std::to_string(i));

    // The same key, one save after the other.
    ASSERT_EQ(run_child(home, {"set=shared=first"}).exit_code, 0);
    ASSERT_EQ(run_child(home, {"set=shared=second"}).exit_code, 0);
    conf.reset(vyrk::io::load_node(home + conf_name));
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->get("shared", ""), "second");
    EXPECT_EQ(conf->properties().size(), 41u);
}

} // namespace
