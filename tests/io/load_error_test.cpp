// Why a load or a save failed, as the non-throwing overloads say it: one table of
// documents and paths for the loader, one of targets and writers for the save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io_test_serializers.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"

using vyrk::vyrk_node;
using vyrk::io::load_error;
using vyrk::io::load_failure;

namespace {

// `text` as a regex that matches it alone.
std::string lit(const std::string& text) {
    // The class lists the characters a regex treats specially, and the replacement puts a
    // backslash before each: "$&" stands for the matched character, so "fmt.ll:3" becomes
    // "fmt\.ll:3". Without this, the braces, brackets and question marks in the expected messages
    // would act as operators.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}
// Already a regex, so it is joined to the result of lit() and never passed through it. The digits
// stay open so that edits which shift lines in the loader do not break the expected texts.
const std::string in_loader = "src/io/load\\.cpp:[0-9]+: ";

std::string deep_wesnoth(int levels) {
    std::string s = "#vyrk::io::wesnoth_serializer\n";
    for (int i = 0; i < levels; ++i) s += "[n=Foo]\n";
    for (int i = 0; i < levels; ++i) s += "[/n]\n";
    return s;
}

// A document in a file, and what loading it must say. `line`/`column` of 0: no place.
struct load_case {
    std::string label;
    std::string contents;
    load_failure kind;
    // Must match the whole message, not a part of it, so fixed wording goes through lit() and only
    // the variable parts are left as patterns.
    std::string text_file;        // the reason through the file form, a regex
    std::string text_stream = ""; // through the stream form ("" when as for the file)
    std::uint64_t line = 0, column = 0;
    // Also decides what the overload without an error value must do with the same document: throw
    // when true, return null when false.
    bool cause = false; // an exception ended the read
};
// Found by the test framework through the parameter's type, so a failing case is shown by its
// label and not as a dump of its fields.
void PrintTo(const load_case& c, std::ostream* os) { *os << c.label; }
class LoadError : public ::testing::TestWithParam<load_case> {};

// Shared by both forms of the load. It takes ownership of `tree`, so a node returned against
// expectation is freed after being reported.
void expect_reason(const load_case& c, vyrk_node* tree, const load_error& why, bool file) {
    std::unique_ptr<vyrk_node> owned(tree);
    EXPECT_FALSE(tree);
    EXPECT_TRUE(static_cast<bool>(why));
    EXPECT_EQ(why.kind, c.kind);
    // The condition groups as (file || text_stream.empty()). Only a stream load of a case with its
    // own stream wording uses that wording: "empty" expects "the file is empty" from the file form
    // and "the input is empty" from the stream form.
    const std::string& text = file || c.text_stream.empty() ? c.text_file : c.text_stream;
    EXPECT_TRUE(std::regex_match(why.text, std::regex(text))) << why.text;
    EXPECT_EQ(why.position.line, c.line);
    EXPECT_EQ(why.position.column, c.column);
    EXPECT_EQ(static_cast<bool>(why.cause), c.cause);
}

// Runs the same bytes through the file form, the stream form and the older stream call. Each
// stream is built anew because a load consumes its input.
TEST_P(LoadError, FileAndStreamFormsSayWhy) {
    const load_case& c = GetParam();
    const std::string file = vyrk_test::temp_dir() + "/doc";
    vyrk_test::write_file(file, c.contents);
    {
        // The checks live in a helper shared by both forms, so the trace is what tells which form
        // a failure came from.
        SCOPED_TRACE("file");
        load_error why;
        vyrk_node* tree = vyrk::io::load_node(file, why);
        expect_reason(c, tree, why, true);
    }
    {
        SCOPED_TRACE("stream");
        std::istringstream in(c.contents);
        load_error why;
        vyrk_node* tree = vyrk::io::load_node(in, why);
        expect_reason(c, tree, why, false);
    }
    // The old calls still give null, or throw what they threw.
    std::istringstream in(c.contents);
    // Exactly one branch is right for a case: returning normally requires `cause` to be false, and
    // landing in the handler requires it to be true.
    try {
        EXPECT_EQ(vyrk::io::load_node(in), nullptr);
        EXPECT_FALSE(c.cause);
    } catch (const std::exception&) {
        EXPECT_TRUE(c.cause);
    }
}

// Entries that stop after the file text keep the defaults: same text for the stream, no place, no
// exception. The unknown-format cases also pin how the first line is quoted: the tab appears as
// \x09, the carriage return is dropped, and 5000 characters are cut to 80. "#throw-3" and
// "#throw-1" select test readers that throw a runtime_error and an io_exception. For the latter,
// "fmt.ll:3" comes from the exception itself and is part of the text, so the document position
// stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadError,
    ::testing::Values(
        load_case{"empty", "", load_failure::empty, lit("the file is empty"),
                  lit("the input is empty")},
        load_case{"unknown cookie", "no cookie\there\r\nf1", load_failure::unknown_format,
                  lit("its first line names no known format: \"no cookie\\x09here\"")},
        load_case{"long first line", std::string(5000, 'x') + "\n", load_failure::unknown_format,
                  lit("its first line names no known format: \"" + std::string(80, 'x') + "\"")},
        load_case{"json without the plug-in", "{\"a\": 1}\n", load_failure::unknown_format,
                  lit("its first line names no known format: \"{\"a\": 1}\" (it looks like "
                      "JSON; the json plug-in is not loaded)")},
        load_case{"only a cookie", "51191011\n", load_failure::damaged,
                  lit("no node in the input")},
        load_case{"compact cut short", "51191011\nf104root", load_failure::damaged,
                  lit("compact:133: Reached EOF during READSIZE(2)!"), "", 2, 9, true},
        load_case{"parens cut short", "(vyrk::parens)\n(a", load_failure::damaged,
                  in_loader + lit("Reached EOF while reading value for property 'a'. This "
                                  "shouldn't happen."),
                  "", 2, 3, true},
        load_case{"too deep", deep_wesnoth(4097), load_failure::too_deep,
                  ".*" + lit("the document nests nodes deeper than 4096 levels; reading refused."),
                  "", 4098, 1, true},
        load_case{"reader of a plug-in fails without a place", "#throw-3\nbody\n",
                  load_failure::plugin_failed, in_loader + "runtime trouble", "", 0, 0, true},
        load_case{"located reader error", "#throw-1\nbody\n", load_failure::damaged,
                  lit("fmt.ll:3: bad document"), "", 0, 0, true}));

// Paths that give no document at all.
TEST(LoadErrorPaths, MissingDirectoryAndNotAFolder) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string plain = dir + "/plain";
    vyrk_test::write_file(plain, "51191011\n");
    struct path_case {
        std::string path;
        load_failure kind;
        std::string text;
        int error_number;
    };
    // The first two share a kind and a text and differ only in the error number: "/plain" is a
    // regular file, so looking below it gives ENOTDIR where a name that is simply absent gives
    // ENOENT.
    const path_case cases[] = {
        {dir + "/missing", load_failure::not_found, "the file does not exist", ENOENT},
        {plain + "/below", load_failure::not_found, "the file does not exist", ENOTDIR},
        {dir, load_failure::directory, "the file is a directory", EISDIR},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.path);
        load_error why;
        EXPECT_EQ(vyrk::io::load_node(c.path, why), nullptr);
        EXPECT_EQ(why.kind, c.kind);
        EXPECT_EQ(why.text, c.text);
        EXPECT_EQ(why.error_number, c.error_number);
        // These failures come from the system and not from an exception, which is why the older
        // call returns null for them and does not throw.
        EXPECT_FALSE(why.cause);
        EXPECT_EQ(vyrk::io::load_node(c.path), nullptr) << "the old call gives null";
    }
    if (::geteuid() != 0) { // mode bits do not hold for root
        const std::string locked = dir + "/locked";
        vyrk_test::write_file(locked, "51191011\n");
        // Stops the test here if the mode cannot be changed, since the file would then still be
        // readable and the checks below would mean nothing.
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        load_error why;
        EXPECT_EQ(vyrk::io::load_node(locked, why), nullptr);
        EXPECT_EQ(why.kind, load_failure::not_readable);
        EXPECT_EQ(why.text, "the file cannot be read (permission denied)");
        EXPECT_EQ(why.error_number, EACCES);
    }
}

// A stream that failed before the load is not an empty one.
TEST(LoadErrorPaths, AFailedStreamIsNotEmpty) {
    // The content is not empty, so the failed state set next is the only thing that can stop the
    // load. The bit must be set before the call.
    std::istringstream in("51191011\nf0\n");
    in.setstate(std::ios::failbit);
    load_error why;
    EXPECT_EQ(vyrk::io::load_node(in, why), nullptr);
    EXPECT_EQ(why.kind, load_failure::not_readable);
    EXPECT_EQ(why.text, "the input cannot be read (input/output error)");
    std::istringstream empty("");
    // Reuses `why`, which still holds the earlier failure, so this also checks that a new failure
    // replaces the old kind.
    EXPECT_EQ(vyrk::io::load_node(empty, why), nullptr);
    EXPECT_EQ(why.kind, load_failure::empty);
}

// A handler that cannot be made is the plug-in's failure; the reason is cleared by the
// next load that succeeds.
TEST(LoadErrorPaths, HandlerThatCannotBeMadeAndReuse) {
    // The flag is static and shared by every object of the class. It is raised just around the one
    // load and lowered before the checks, so that no later construction of this serializer throws.
    iotest::ctor_thrower_serializer::armed = true;
    std::istringstream in("#ctor-throws\nbody\n");
    load_error why;
    EXPECT_EQ(vyrk::io::load_node(in, why), nullptr);
    iotest::ctor_thrower_serializer::armed = false;
    EXPECT_EQ(why.kind, load_failure::plugin_failed);
    // The bare message, without the source-location prefix that the "#throw-3" case expects when a
    // reader, not a constructor, throws.
    EXPECT_EQ(why.text, "constructor trouble");
    EXPECT_TRUE(why.cause);

    // `why` is deliberately not replaced by a fresh object: it enters this load with a kind, a
    // text and an exception from the failure above.
    std::istringstream good("#vyrk::io::wesnoth_serializer\n[s=app::S]\nk=1\n[/s]\n");
    std::unique_ptr<vyrk_node> tree(vyrk::io::load_node(good, why));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->get("k", ""), "1");
    EXPECT_FALSE(static_cast<bool>(why));
    EXPECT_TRUE(why.text.empty());
}

// Every format's damage, through a strict report, arrives as the error value with the
// place in the document and an io_exception behind it.
TEST(LoadErrorPaths, StrictDamageOfEveryFormatIsLocated) {
    struct damage_case {
        std::string doc;
        std::string text;
        std::uint64_t line, column;
    };
    // Columns again point one past what was read: "<a>" ends at column 4 and "<a" at column 3. The
    // lone compact cookie is located at 2:1, just after its newline, whereas the same document in
    // the table above, loaded without a report, gives no place and no exception.
    const damage_case cases[] = {
        {"51191011\n", "no node in the input", 2, 1},
        {"#SerialTree 1\nroot=x\n{", "text root that begins no node or property ignored", 2, 1},
        {"<!DOCTYPE SerialTree>\n<a>", "no node in the input", 2, 4},
        {"<!DOCTYPE vyrk::simplexml>\n<a", "node a opened at 2:1 closed by the end of input", 2, 3},
        {"#vyrk::io::wesnoth_serializer\n[a]\nb", "text outside any node ignored", 2, 1},
        {"(vyrk::parens)\n(a",
         "Reached EOF while reading value for property 'a'. This "
         "shouldn't happen.",
         2, 3},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.doc);
        std::istringstream in(c.doc);
        // A new report for each document, so nothing noted for one can carry over to the next.
        vyrk::io::read_report report(true);
        load_error why;
        EXPECT_EQ(vyrk::io::load_node(in, report, why), nullptr);
        EXPECT_EQ(why.kind, load_failure::damaged);
        // Accepts the message alone or behind a prefix that ends in ": ", because some messages
        // arrive with a source location in front.
        EXPECT_TRUE(why.text == c.text || why.text.find(": " + c.text) != std::string::npos)
            << why.text;
        EXPECT_EQ(why.position.line, c.line);
        EXPECT_EQ(why.position.column, c.column);
        // Must hold before the rethrow below, since rethrowing a null exception pointer is
        // undefined behaviour.
        ASSERT_TRUE(why.cause);
        try {
            std::rethrow_exception(why.cause);
        } catch (const vyrk::io_exception& e) {
            EXPECT_EQ(e.position().line, c.line);
        } catch (...) {
            ADD_FAILURE() << "not an io_exception";
        }
    }
}

// A forced reader: no format detection, the same reasons for the input itself.
TEST(LoadErrorPaths, ForcedReader) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> compact(
        vyrk::io::create_serializer("compact"));
    // The serializer is dereferenced in each call below, so a null result has to end the test
    // here.
    ASSERT_TRUE(compact);
    const std::string dir = vyrk_test::temp_dir();
    load_error why;
    EXPECT_EQ(vyrk::io::load_node_with(*compact, dir + "/missing", why), nullptr);
    EXPECT_EQ(why.kind, load_failure::not_found);
    std::istringstream empty("");
    EXPECT_EQ(vyrk::io::load_node_with(*compact, empty, why), nullptr);
    EXPECT_EQ(why.kind, load_failure::empty);
    EXPECT_EQ(why.text, "the input is empty");
    std::istringstream cut("51191011\nf104root");
    EXPECT_EQ(vyrk::io::load_node_with(*compact, cut, why), nullptr);
    EXPECT_EQ(why.kind, load_failure::damaged);
    EXPECT_EQ(why.position.line, 2u) << "the forced reader counts the cookie line itself";
    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows: joined up, \xBF would swallow the digits of the cookie. In the body each text
    // follows its length, as in 04root, 03Foo, 01a and 0005hello, so changing a text means
    // changing its count too.
    std::istringstream sound("\xEF\xBB\xBF"
                             "51191011\nf104root03Fooe101a0005hellof0\n");
    std::unique_ptr<vyrk_node> tree(vyrk::io::load_node_with(*compact, sound, why));
    ASSERT_TRUE(tree) << why.text;
    EXPECT_EQ(tree->get("a", ""), "hello");
}

// ---------------------------------------------------------------- saving

struct save_case {
    std::string label;
    std::string target; // "@DIR" stands for the test's folder
    std::function<bool(std::ostream&)> write;
    // True when the writer returned false or threw, false when the target itself was the trouble.
    bool refused;
    // 0 when no system call failed, which covers both writer failures and the empty name.
    int error_number;
    std::string text;
};
void PrintTo(const save_case& c, std::ostream* os) { *os << c.label; }
class SaveError : public ::testing::TestWithParam<save_case> {};

// Returns true without looking at the stream, so a failure in a case that uses it comes from the
// target. On the full device, the lost data has to be noticed by write_file itself.
bool writes_hello(std::ostream& os) {
    os << "hello\n";
    return true;
}

TEST_P(SaveError, SaysWhyAndLeavesNoFile) {
    const save_case& c = GetParam();
    const std::string dir = vyrk_test::temp_dir();
    std::string target = c.target;
    // Replaces the four characters of the marker: "@DIR/out" becomes the folder plus "/out", and
    // "@DIR" alone becomes the folder itself, which the check further down relies on when it
    // compares `target` with `dir`.
    if (target.compare(0, 4, "@DIR") == 0) target = dir + target.substr(4);
    vyrk::io::save_error why;
    EXPECT_FALSE(vyrk::io::write_file(target, c.write, why));
    EXPECT_EQ(why.refused, c.refused);
    EXPECT_EQ(why.error_number, c.error_number);
    EXPECT_EQ(why.text, c.text);
    EXPECT_TRUE(static_cast<bool>(why));
    // The folder and the device exist before the save, so only the other targets can be checked
    // for absence. For the two writer cases this shows that no partial file stays behind. The
    // empty name passes too, since stat fails on it.
    if (target != dir && target != "/dev/full") {
        struct stat st;
        EXPECT_NE(::stat(target.c_str(), &st), 0) << "nothing was made";
    }
}

// "no name" has neither a refusal nor an error number, so its text alone carries the reason. When
// a writer throws, the exception's message is appended: "boom" gives "the writer failed: boom".
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveError,
    ::testing::Values(save_case{"missing folder", "@DIR/no/such/file", writes_hello, false, ENOENT,
                                "the file cannot be written (no such file or directory)"},
                      save_case{"full device", "/dev/full", writes_hello, false, ENOSPC,
                                "the file cannot be written (no space left on device)"},
                      save_case{"a folder", "@DIR", writes_hello, false, EISDIR,
                                "the file cannot be written (is a directory)"},
                      save_case{"writer refuses", "@DIR/out", [](std::ostream&) { return false; },
                                true, 0, "the writer refused the tree"},
                      save_case{"writer throws", "@DIR/out",
                                [](std::ostream&) -> bool { throw std::runtime_error("boom"); },
                                true, 0, "the writer failed: boom"},
                      save_case{"no name", "", writes_hello, false, 0, "no file name was given"}));

TEST(SaveErrorSerializer, ReportsThroughTheSerializerAndSucceedsCleanly) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> compact(
        vyrk::io::create_serializer("compact"));
    ASSERT_TRUE(compact);
    vyrk_test::node_ptr tree = vyrk_test::example_tree();
    const std::string dir = vyrk_test::temp_dir();
    // One error value serves all the saves below, so each call must overwrite what the previous
    // one left.
    vyrk::io::save_error why;
    EXPECT_FALSE(compact->serialize(*tree, dir + "/no/such/out", why));
    EXPECT_EQ(why.error_number, ENOENT);
    EXPECT_FALSE(compact->serialize(*tree, "", why));
    EXPECT_EQ(why.text, "no file name was given");
    // A tree the writer refuses: the reason is the writer's own line.
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> funtxt(
        vyrk::io::create_serializer("funtxt"));
    ASSERT_TRUE(funtxt);
    // The key with a space in it is what the funtxt writer turns down; the node is named so that
    // the reason can be checked for 'n' as well as for the key.
    vyrk_node odd("n");
    odd.set("bad key", "v");
    EXPECT_FALSE(funtxt->serialize(odd, dir + "/odd", why));
    EXPECT_TRUE(why.refused);
    EXPECT_EQ(why.error_number, 0);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix. The rest of the line is the writer's wording and is checked
    // only for the key.
    EXPECT_EQ(why.text.rfind("the writer refused the tree: node 'n': ", 0), 0u) << why.text;
    EXPECT_NE(why.text.find("bad key"), std::string::npos) << why.text;
    // Comes after the refusal on purpose: a save that succeeds has to clear the reason left in
    // `why`.
    EXPECT_TRUE(compact->serialize(*tree, dir + "/out", why));
    EXPECT_FALSE(static_cast<bool>(why));
    // Reads the file back with the ordinary loader, which picks the format from the content, so
    // the saved file must carry a cookie it recognises as well as the same tree.
    std::unique_ptr<vyrk_node> back(vyrk::io::load_node(dir + "/out"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(vyrk_test::same_tree(*back, *tree));
}

} // namespace
