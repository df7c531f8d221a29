/*
 * Tests how plug-in files are located: splitting path strings, trying candidates in order, caching
 * hits, and reporting a failed open. Most tests build their own path_finder over temporary
 * directories holding real files. Those that use the process-wide finder hold a plugin_path_guard,
 * so that their changes to its lists do not reach other tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cl_test_types.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/plugin.hpp"

using vyrk::plugin::path_finder;
using vyrk::plugin::string_list;

namespace {

struct tokenize_case {
    std::string input;
    std::string sep;
    string_list expected;
};
// The brackets keep empty strings visible in a failure message.
void PrintTo(const tokenize_case& c, std::ostream* os) {
    *os << "[" << c.input << "] by [" << c.sep << "]";
}
class Tokenize : public ::testing::TestWithParam<tokenize_case> {};

// Runs the test body in another working directory and returns to the old one.
class cwd_guard {
public:
    // The old directory must be read before chdir. Errors use ADD_FAILURE because the ASSERT
    // macros return from the function, which a constructor does not allow.
    explicit cwd_guard(const std::string& dir) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) ADD_FAILURE() << "getcwd";
        m_old = buf;
        if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    }
    ~cwd_guard() {
        if (::chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }

private:
    std::string m_old;
};

void touch(const std::string& path) { vyrk_test::write_file(path, "x"); }

} // namespace

TEST_P(Tokenize, Table) {
    const tokenize_case& c = GetParam();
    EXPECT_EQ(path_finder::tokenize(c.input, c.sep), c.expected);
}

// A separator ends a token, so a trailing one adds no empty entry: "a:b:" gives a and b, while ":"
// gives one empty token and "::" two. The separator is matched as a whole string, as the "<>" row
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(tokenize_case{"a::b", ":", {"a", "", "b"}}, tokenize_case{"a:", ":", {"a"}},
                      tokenize_case{":a", ":", {"", "a"}}, tokenize_case{"", ":", {}},
                      tokenize_case{"a", ":", {"a"}}, tokenize_case{":", ":", {""}},
                      tokenize_case{"::", ":", {"", ""}}, tokenize_case{"a:b:", ":", {"a", "b"}},
                      tokenize_case{"x<>y<><>z", "<>", {"x", "y", "", "z"}},
                      tokenize_case{"a:b", ";", {"a:b"}}));

// The add calls append and the set calls replace; both split strings by the finder's own
// separator, so "d3:" adds d3 alone. The list forms of set return the new number of entries.
TEST(PathFinder, ConstructionAndListOperations) {
    path_finder f("d1::d2", ".so:.dll", ":");
    EXPECT_EQ(f.path(), (string_list{"d1", "", "d2"}));
    EXPECT_EQ(f.extensions(), (string_list{".so", ".dll"}));
    EXPECT_EQ(f.separator(), ":");
    EXPECT_EQ(f.path_string(), "d1::d2");

    f.add_path("d3:");
    EXPECT_EQ(f.path(), (string_list{"d1", "", "d2", "d3"}));
    f.set_path(std::string("only"));
    EXPECT_EQ(f.path(), (string_list{"only"}));
    EXPECT_EQ(f.set_path(string_list{"x", "y"}), 2u);
    EXPECT_EQ(f.path(), (string_list{"x", "y"}));

    f.add_extensions(".a");
    EXPECT_EQ(f.extensions(), (string_list{".so", ".dll", ".a"}));
    f.set_extensions(std::string(".b:.c"));
    EXPECT_EQ(f.extensions_string(), ".b:.c");
    EXPECT_EQ(f.set_extensions(string_list{}), 0u);
    EXPECT_TRUE(f.extensions().empty());

    path_finder semi("a;b", "", ";");
    EXPECT_EQ(semi.path(), (string_list{"a", "b"}));
}

TEST(PathFinder, StaticHelpers) {
    EXPECT_EQ(path_finder::dir_separator(), "/");
    const std::string dir = vyrk_test::temp_dir();
    touch(dir + "/f");
    // Directories pass as well as files, so this check does not show that a name is a regular
    // file.
    EXPECT_TRUE(path_finder::is_accessible(dir));
    EXPECT_TRUE(path_finder::is_accessible(dir + "/f"));
    EXPECT_FALSE(path_finder::is_accessible(dir + "/missing"));
    EXPECT_FALSE(path_finder::is_accessible(""));
}

// Candidates in order: the name itself, then per directory the bare name and the
// name with each extension.
TEST(PathFinder, SearchOrder) {
    const std::string d1 = vyrk_test::temp_dir();
    const std::string d2 = vyrk_test::temp_dir();
    path_finder f(d1 + ":" + d2, ".a:.b", ":");

    // For x the candidates are x, d1/x, d1/x.a, d1/x.b, d2/x, d2/x.a and d2/x.b. The files are
    // created from late to early in that order, so each new one must take over from the last.
    // Caching is off, or the first hit would answer every later call.
    EXPECT_EQ(f.find("x", false), "");
    touch(d2 + "/x");
    EXPECT_EQ(f.find("x", false), d2 + "/x");
    touch(d1 + "/x.b");
    EXPECT_EQ(f.find("x", false), d1 + "/x.b") << "an earlier directory beats a closer match";
    touch(d1 + "/x.a");
    EXPECT_EQ(f.find("x", false), d1 + "/x.a") << "extensions in their order";
    touch(d1 + "/x");
    EXPECT_EQ(f.find("x", false), d1 + "/x") << "the bare name before any extension";

    // A name that exists as given is returned unchanged, before any directory.
    touch(d2 + "/direct");
    EXPECT_EQ(f.find(d2 + "/direct", false), d2 + "/direct");

    // A name that already carries an extension is found as is.
    touch(d2 + "/y.b");
    // Here y.b matches as a bare name; in the next call y reaches the same file through the
    // extension .b.
    EXPECT_EQ(f.find("y.b", false), d2 + "/y.b");
    EXPECT_EQ(f.find("y", false), d2 + "/y.b");
}

TEST(PathFinder, EmptyEntrySearchesTheCurrentDirectoryInItsPlace) {
    const std::string d1 = vyrk_test::temp_dir();
    const std::string cwd = vyrk_test::temp_dir();
    const std::string d2 = vyrk_test::temp_dir();
    path_finder f(d1 + "::" + d2, ".ext", ":");
    touch(cwd + "/lib.ext");
    touch(d2 + "/lib.ext");
    cwd_guard in(cwd);
    // The empty entry stands between d1 and d2, so the current directory wins over d2. Its result
    // has no directory prefix; a leading "/" would point at the root.
    EXPECT_EQ(f.find("lib", false), "lib.ext");
    // Without the empty entry only the bare name lib is tried in the current directory, never
    // lib.ext, so the search goes on to d2.
    path_finder without_empty(d1 + ":" + d2, ".ext", ":");
    EXPECT_EQ(without_empty.find("lib", false), d2 + "/lib.ext");
}

TEST(PathFinder, EmptyNameFindsNothing) {
    const std::string d1 = vyrk_test::temp_dir();
    path_finder f(d1, "", ":");
    // d1 + "/" + "" names an existing directory; an empty name must not find it.
    EXPECT_EQ(f.find("", true), "");
    EXPECT_EQ(f.find("", false), "");
}

TEST(PathFinder, CacheKeepsHitsButNotMisses) {
    const std::string d1 = vyrk_test::temp_dir();
    path_finder f(d1, ".dll", ":");
    EXPECT_EQ(f.find("late", true), "");
    touch(d1 + "/late.dll");
    EXPECT_EQ(f.find("late", true), d1 + "/late.dll") << "a miss is not cached";

    // With the file gone, only the cache can still supply the path.
    ASSERT_EQ(std::remove((d1 + "/late.dll").c_str()), 0);
    EXPECT_EQ(f.find("late", true), d1 + "/late.dll") << "hits are never invalidated";
    // Passing false goes to the disk even though a hit for this name is stored.
    EXPECT_EQ(f.find("late", false), "");
}

TEST(SharedPluginPath, DefaultsAddedOnce) {
    cltest::plugin_path_guard guard;
    path_finder& p = vyrk::plugin::path();
    // Repeated calls must return the same object without adding the defaults again; the single
    // path entry below would otherwise have grown.
    EXPECT_EQ(&p, &vyrk::plugin::path());
    EXPECT_EQ(p.separator(), ":");
    EXPECT_EQ(p.extensions(), (string_list{".dll"}));
    // A fatal assertion, since front() on an empty list is undefined.
    ASSERT_EQ(p.path().size(), 1u);
    EXPECT_FALSE(p.path().front().empty());
}

TEST(SharedPluginPath, FindUsesTheCacheOfTheSharedFinder) {
    // Taken before the path is changed, so the old lists return even if an assertion leaves the
    // test early.
    cltest::plugin_path_guard guard;
    const std::string dir = vyrk_test::temp_dir();
    touch(dir + "/shared_find_probe.dll");
    vyrk::plugin::path().add_path(dir);
    EXPECT_EQ(vyrk::plugin::find("shared_find_probe"), dir + "/shared_find_probe.dll");
    ASSERT_EQ(std::remove((dir + "/shared_find_probe.dll").c_str()), 0);
    EXPECT_EQ(vyrk::plugin::find("shared_find_probe"), dir + "/shared_find_probe.dll");
    // The same finder with caching off sees that the file is gone, so the hit above came from its
    // cache.
    EXPECT_EQ(vyrk::plugin::path().find("shared_find_probe", false), "");
}

// A failed open returns an empty string and stores its message. last_error hands the message over
// and clears it, so a second call gives nothing until another open fails.
TEST(PluginOpen, MissingLibraryErrorIsReportedOnce) {
    cltest::plugin_path_guard guard;
    EXPECT_EQ(vyrk::plugin::open("no_such_plugin_anywhere"), "");
    EXPECT_EQ(vyrk::plugin::last_error(),
              "vyrk::plugin::open(no_such_plugin_anywhere): No DLL found in vyrk::plugin::path().");
    EXPECT_EQ(vyrk::plugin::last_error(), "");
    EXPECT_EQ(vyrk::plugin::open(""), "");
    EXPECT_EQ(vyrk::plugin::last_error(),
              "vyrk::plugin::open(): No DLL found in vyrk::plugin::path().");
}
