#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"

using vyrk::vyrk_node;

// Each case runs the front end in a process of its own (the configuration is saved
// when that process ends) with HOME set to a fresh directory.
namespace {

// Starts with a slash so that it can follow a folder directly; conf_name + 1 is the bare file
// name.
const char* const conf_name = "/.vyrklite-1.1.conf";

std::string child_path() { return std::string(VYRK_BINARY_DIR) + "/tests/helpers/vyrklite_child"; }

// steps is a copy, so the program path can be put in front as argv[0]. HOME is set for the child
// alone.
vyrk_test::process_result run_child(const std::string& home, std::vector<std::string> steps) {
    steps.insert(steps.begin(), child_path());
    return vyrk_test::run_process(steps, "", {{"HOME", home}});
}

// One located diagnostic line of the front end: "<file>:<line> : <text>".
std::string located(const std::string& text) {
    // Builds a regular expression, with a backslash before each special character: "[a.b]" becomes
    // "\[a\.b\]". The source line number is matched by any digits, so edits to the front end that
    // move its lines do not break the tests.
    std::string escaped;
    for (char c : text) {
        if (std::string("[](){}.*+?^$|\\").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return "src/vyrklite/vyrklite\\.cpp:[0-9]+ : " + escaped;
}

std::unique_ptr<vyrk_node> load_conf(const std::string& home) {
    return std::unique_ptr<vyrk_node>(vyrk::io::load_node(home + conf_name));
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(VyrkliteConfig, FirstUseCreatesTheFileSecondReturnsTheSameNode) {
    for (const char* cls_text : {"", "compact"}) {
        const std::string cls = cls_text;
        const std::string home = vyrk_test::temp_dir();
        const std::string path = home + conf_name;
        std::vector<std::string> steps{"twice"};
        // The class step goes in front because it must take effect before the first config()
        // creates the file. With no class step the default applies and the file starts with
        // "#SerialTree 1".
        if (!cls.empty()) steps.insert(steps.begin(), "class=" + cls);
        const vyrk_test::process_result r = run_child(home, steps);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "same node\n");
        // regex_match() has to cover the whole of standard error, so a second diagnostic would
        // fail the test.
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex(located("vyrklite config file [" + path +
                                      "] not found or loading failed. Creating it...\n"))))
            << "[" << cls << "] " << r.err;
        const std::string written = vyrk_test::read_file(path);
        EXPECT_EQ(written.rfind(cls.empty() ? "#SerialTree 1\n" : "51191011\n", 0), 0u)
            << "[" << cls << "] " << written;
        std::unique_ptr<vyrk_node> conf = load_conf(home);
        ASSERT_TRUE(conf) << cls;
        EXPECT_EQ(conf->name(), "vyrklite_config");
        EXPECT_TRUE(conf->empty());
    }
}

TEST(VyrkliteConfig, PropertiesSurviveTheProcess) {
    const std::string home = vyrk_test::temp_dir();
    vyrk_test::process_result r = run_child(home, {"class=compact", "set=colour=blue", "set=n=2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::unique_ptr<vyrk_node> conf = load_conf(home);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->name(), "vyrklite_config");
    EXPECT_EQ(conf->get("colour", ""), "blue");
    EXPECT_EQ(conf->get("n", ""), "2");

    // The next process reads it back without complaint and adds to it.
    r = run_child(home, {"class=compact", "get=colour", "set=more=yes"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "colour=blue\n");
    // The file exists by now, so the message about creating it must not appear.
    EXPECT_EQ(r.err, "");
    conf = load_conf(home);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->get("colour", ""), "blue");
    EXPECT_EQ(conf->get("more", ""), "yes");
}

// The serializer class chosen after the first config() call is the one the exit-time
// save uses.
TEST(VyrkliteConfig, ExitSaveUsesTheClassChosenLast) {
    const std::string home = vyrk_test::temp_dir();
    // The first config() creates the file in the default format, before the class is chosen; the
    // compact header below shows that the exit-time save replaced it.
    const vyrk_test::process_result r = run_child(home, {"config", "class=compact", "set=k=v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string written = vyrk_test::read_file(home + conf_name);
    EXPECT_EQ(written.rfind("51191011\n", 0), 0u) << written;
    std::unique_ptr<vyrk_node> conf = load_conf(home);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->get("k", ""), "v");
}

TEST(VyrkliteConfig, ExitSaveWorksFromAStaticObjectsDestructor) {
    // The static object outlives the first exit-time save, then changes the
    // configuration again.
    {
        const std::string home = vyrk_test::temp_dir();
        const vyrk_test::process_result r =
            run_child(home, {"class=compact", "dtor-set=late=yes", "set=early=1"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "dtor set late\n");
        const std::string written = vyrk_test::read_file(home + conf_name);
        EXPECT_EQ(written.rfind("51191011\n", 0), 0u)
            << "the late save keeps the chosen class: " << written;
        std::unique_ptr<vyrk_node> conf = load_conf(home);
        ASSERT_TRUE(conf);
        EXPECT_EQ(conf->get("early", ""), "1");
        EXPECT_EQ(conf->get("late", ""), "yes");
    }
    // The configuration is touched for the first time during exit.
    {
        const std::string home = vyrk_test::temp_dir();
        const vyrk_test::process_result r =
            run_child(home, {"class=compact", "dtor-set=only=dtor"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vyrk_test::read_file(home + conf_name).rfind("51191011\n", 0), 0u);
        std::unique_ptr<vyrk_node> conf = load_conf(home);
        ASSERT_TRUE(conf);
        EXPECT_EQ(conf->get("only", ""), "dtor");
    }
}

// A file that is there but cannot be read may hold the user's settings: it is
// never replaced, neither by the first config() nor at exit.
TEST(VyrkliteConfig, UnreadableExistingFileIsNeverOverwritten) {
    // In turn: bytes with no known header, a header naming an unknown format, a known header with
    // bad data, and an empty file, which counts as existing too.
    const std::string contents[] = {
        std::string("garbage \x01\x02 not a document\n"),
        std::string("#vyrk::io::serializer a_format_nobody_provides\nkey=value\n"),
        std::string("51191011\nzz this is not compact data\n"),
        std::string(""),
    };
    for (const std::string& original : contents) {
        const std::string home = vyrk_test::temp_dir();
        vyrk_test::write_file(home + conf_name, original);
        const vyrk_test::process_result r =
            run_child(home, {"class=compact", "set=x=1", "twice", "get=x"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "same node\nx=1\n") << "the node works, only the file is spared";
        EXPECT_EQ(vyrk_test::read_file(home + conf_name), original);
        EXPECT_NE(r.err.find(home + conf_name), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Creating it"), std::string::npos) << r.err;
    }
}

TEST(VyrkliteConfig, WithoutHomeThePathIsUnderEtc) {
    // The installed instance only reports what it is asked to load and save, so
    // nothing is written under /etc.
    const std::string path = "/etc/.vyrklite-1.1.conf";
    const vyrk_test::process_result r =
        vyrk_test::run_process({child_path(), "unset-home", "fake", "config"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A machine may have this file already. The fake load fails all the same, but an existing file
    // is not replaced, so no save is expected.
    if (exists(path)) {
        EXPECT_EQ(r.out, "fake load " + path + "\n");
        EXPECT_NE(r.err.find("[" + path + "]"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.out, "fake load " + path + "\nfake save " + path + "\n")
        << "loaded and created at once; unchanged, so not saved again at exit";
    // Both lines must appear in this order and nothing else: the load fails, then so does the fake
    // save.
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex(located("vyrklite config file [" + path +
                                  "] not found or loading failed. Creating it...\n") +
                          located("Could not create [" + path +
                                  "]! You may want to create one to avoid these silly error "
                                  "messages!\n"))))
        << r.err;
}

// A writer that throws counts as a failed save: neither config() nor the exit-time
// save lets the exception end the program.
TEST(VyrkliteConfig, ThrowingSaveIsAFailedSave) {
    const std::string home = vyrk_test::temp_dir();
    const std::string path = home + conf_name;
    const vyrk_test::process_result r = run_child(home, {"fake-throw", "set=a=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // One save comes from the first config(), which finds no file, and one from the exit, because
    // a=1 changed the tree.
    EXPECT_EQ(r.out, "throwing save " + path + "\nthrowing save " + path + "\n");
    EXPECT_NE(r.err.find("Could not create [" + path + "]!"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path));
}

namespace {

// Lets a test see that a file was replaced by a new one even if the bytes are the same. Zero
// stands for a failed stat(), so two missing files would compare equal.
ino_t inode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool wait_until_exists(const std::string& path) {
    // At least 60 seconds in 1 ms sleeps, then false, so a child that never gets this far does not
    // hang the test.
    for (int tick = 0; tick < 60000; ++tick) {
        if (exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    const vyrk_test::process_result r = vyrk_test::run_process({"/bin/ls", "-A", dir});
    // Each name ends at a newline. With names "a" and "b" the newlines are at 1 and 3, at moves
    // from 0 to 2 to 4, and the next find() gives npos.
    std::string::size_type at = 0, nl;
    while ((nl = r.out.find('\n', at)) != std::string::npos) {
        names.insert(r.out.substr(at, nl - at));
        at = nl + 1;
    }
    return names;
}

} // namespace

// A process that changed nothing does not save at exit: what another process saved
// while it ran stays.
TEST(VyrkliteConfig, AnUnchangedTreeIsNotSavedAtExit) {
    const std::string home = vyrk_test::temp_dir();
    const std::string path = home + conf_name;
    ASSERT_EQ(run_child(home, {"set=first=1"}).exit_code, 0);

    const ino_t before = inode_of(path);
    vyrk_test::process_result reader = run_child(home, {"get=first"});
    EXPECT_EQ(reader.out, "first=1\n");
    EXPECT_EQ(inode_of(path), before) << "the file was replaced by a process that only read it";

    // A runs while B sets a key and ends; then A ends.
    const std::string ready = home + "/a-ready", go = home + "/a-go";
    // A creates ready once it has read the file, then waits for go. The thread assigns reader, so
    // the test must not look at it again until after join().
    std::thread a([&] {
        reader = run_child(home, {"get=first", "touch=" + ready, "wait-for=" + go});
    });
    // Kept for an ASSERT after the join: returning from here would destroy a joinable thread and
    // end the program. go is written either way, so A can finish.
    const bool started = wait_until_exists(ready);
    const vyrk_test::process_result b = run_child(home, {"set=theme=dark"});
    vyrk_test::write_file(go, "");
    a.join();
    ASSERT_TRUE(started) << reader.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(reader.exit_code, 0) << reader.err;
    std::unique_ptr<vyrk_node> conf = load_conf(home);
    ASSERT_TRUE(conf);
    // The default "<lost>" would show up here if A had saved its older tree over B's.
    EXPECT_EQ(conf->get("theme", "<lost>"), "dark");
    EXPECT_EQ(conf->get("first", "<lost>"), "1");
}

// SIGKILL in the middle of the exit-time save: the old file stays, and no temporary
// file is left in HOME.
TEST(VyrkliteConfig, KilledWhileSavingLeavesTheOldFileAndNoTemporary) {
    const std::string home = vyrk_test::temp_dir();
    const std::string path = home + conf_name;
    ASSERT_EQ(run_child(home, {"set=old=yes"}).exit_code, 0);
    const std::string original = vyrk_test::read_file(path);

    // About 20 MB to save at exit.
    const int pid = vyrk_test::start_process({child_path(), "big=200000"}, {{"HOME", home}});
    bool caught = false, named = false;
    int status = -2;
    while (!caught && status == -2) {
        for (const std::string& f : vyrk_test::open_files(pid)) {
            // Files outside HOME do not matter, and path itself may be open just for loading.
            // Another file in HOME is taken for the save's temporary one, such as home + "/#123
            // (deleted)".
            if (f.compare(0, home.size() + 1, home + "/") != 0 || f == path) continue;
            // A temporary file with no name is listed as "(deleted)" and vanishes with the
            // process; one with a name would stay behind.
            named = f.find("(deleted)") == std::string::npos;
            caught = ::kill(pid, SIGKILL) == 0;
            break;
        }
        if (!caught) status = vyrk_test::wait_process(pid, false);
    }
    // A child that ended in the loop has been waited for already and must not be waited for again.
    if (status == -2) status = vyrk_test::wait_process(pid);
    ASSERT_TRUE(caught) << "the save ended (status " << status << ") before it could be killed";
    EXPECT_EQ(status, 128 + SIGKILL);
    if (named)
        GTEST_SKIP() << "this file system has no unnamed temporary files: a named one "
                        "cannot be removed after SIGKILL";
    EXPECT_EQ(entries(home), std::set<std::string>{conf_name + 1});
    EXPECT_EQ(vyrk_test::read_file(path), original);
}

TEST(VyrkliteConfig, DamagedFileIsUsedForTheRunButNeverOverwritten) {
    const std::string home = vyrk_test::temp_dir();
    const std::string damaged = "#vyrk::io::wesnoth_serializer\n[vyrklite_config=vyrk::vyrk_node]"
                                "\nx=\"kept\n[/vyrklite_config]\n";
    vyrk_test::write_file(home + conf_name, damaged);
    const vyrk_test::process_result r = run_child(home, {"get=x", "set=y=2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "x=kep\n") << "read as far as it goes";
    EXPECT_EQ(vyrk_test::read_file(home + conf_name), damaged);
    // The value with the unclosed quote is on the third line, after the header and the opening
    // tag, and 3:1 points there. regex_search() leaves the text after the last bracket open.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(located("vyrklite config file [" + home +
                                                            conf_name + "] is damaged at 3:1 ("))))
        << r.err;
    // One newline means one diagnostic: leaving the file alone at exit adds no second message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A sound file is saved at exit as before.
    const std::string sound_home = vyrk_test::temp_dir();
    // A similar document with no open quote, to show that the damage and not the format held back
    // the save.
    vyrk_test::write_file(sound_home + conf_name, "#vyrk::io::wesnoth_serializer\n[vyrklite_config="
                                                  "vyrk::vyrk_node]\nx=1\n[/vyrklite_config]\n");
    const vyrk_test::process_result s = run_child(sound_home, {"class=wesnoth", "set=y=2"});
    EXPECT_EQ(s.exit_code, 0) << s.err;
    EXPECT_EQ(s.err, "");
    EXPECT_NE(vyrk_test::read_file(sound_home + conf_name).find("y=2"), std::string::npos);
}

// A change the writer refuses (its reader would give it back otherwise) makes the exit
// save fail with the writer's one line, naming the node and the key; the file stays as
// it was, and the next run loads it cleanly and saves its own changes.
TEST(VyrkliteConfig, ARefusedExitSaveKeepsTheFileAndLaterRunsStillSave) {
    for (const char* cls : {"funtxt", "funxml", "parens", "wesnoth"}) {
        SCOPED_TRACE(cls);
        const std::string home = vyrk_test::temp_dir();
        const std::string path = home + conf_name;
        const std::string klass = std::string("class=") + cls;
        vyrk_test::process_result r = run_child(home, {klass, "set=x=1"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string before = vyrk_test::read_file(path);

        r = run_child(home, {klass, "set=user-name=ana"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("vyrk::io::") + cls +
                             "_serializer: refusing to write the tree: node 'vyrklite_config': "
                             "key 'user-name' would not be read back as it is"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(vyrk_test::read_file(path), before);

        r = run_child(home, {klass, "get=x", "set=z=3"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "x=1\n");
        EXPECT_EQ(r.err, "");
        std::unique_ptr<vyrk_node> conf = load_conf(home);
        ASSERT_TRUE(conf);
        EXPECT_EQ(conf->get("z", ""), "3");
        EXPECT_EQ(conf->get("user-name", "<unset>"), "<unset>");
    }
}
