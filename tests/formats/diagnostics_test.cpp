// Diagnostics of the readers: what a reader drops, skipped or repairs is reported with
// its place when the caller gives a read_report, and a strict read ends at the first
// one. Both ways: whatever a writer wrote gives none, each damaged document gives one
// at the line where the damage is.
#include <dirent.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "formats/format_suite.hpp"
#include "vyrk/access.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {
namespace {

using vyrk::vyrk_node;
using vyrk::io::read_report;

// The text goes into failure messages, one diagnostic to a line, for instance "4:1: property k
// given again". An empty report gives an empty string. Diagnostics past the report's limit are not
// in the list, since only the kept ones are walked.
std::string listed(const read_report& r) {
    std::string s;
    for (const auto& d : r.diagnostics())
        s += std::to_string(d.position.line) + ":" + std::to_string(d.position.column) + ": " +
             d.text + "\n";
    return s;
}

// Loads `text` on every road (a stream with detection, a file, the forced reader seeing
// the cookie line) with a strict report: none may give a diagnostic.
void expect_clean(const std::string& format, const std::string& text, const vyrk_node& tree,
                  const std::string& file, bool faithful = true) {
    // Only the first 400 characters go into the trace, so a failure on a large random tree does
    // not flood the log with the whole document.
    SCOPED_TRACE(text.substr(0, 400));
    // One strict report serves all three reads. A diagnostic on an earlier road throws out of the
    // try block and the later roads are not run; the check at the end then covers whatever was
    // read.
    read_report report(true);
    try {
        std::istringstream in(text);
        node_ptr a(vyrk::io::load_node(in, report));
        // A fatal assertion in a helper returns from the helper only: the calling test goes on
        // with its next document. It has to come before the comparison, which dereferences the
        // tree.
        ASSERT_TRUE(a);
        if (faithful) {
            EXPECT_TRUE(same_tree(tree, *a));
        }
        // The same path is overwritten on each call, so a caller can pass one file name for all
        // its documents as long as it passes them one after the other.
        write_file(file, text);
        node_ptr b(vyrk::io::load_node(file, report));
        ASSERT_TRUE(b);
        if (faithful) {
            EXPECT_TRUE(same_tree(tree, *b));
        }
        // A fresh stream is needed because the first read has consumed the other one. This road
        // names the format itself and does no detection, so the reader is handed the cookie line
        // as part of its input.
        std::istringstream whole(text);
        node_ptr c(make_serializer(format)->deserialize(whole, report));
        ASSERT_TRUE(c);
        if (faithful) {
            EXPECT_TRUE(same_tree(tree, *c));
        }
    } catch (const vyrk::io::strict_read_error& e) {
        // Caught here so that the failure names the format and the place. Control then falls
        // through to the last check, which prints the report too. An exception of an unrelated
        // type is left to the test framework, which fails the test with it.
        ADD_FAILURE() << format << ": " << e.position().line << ":" << e.position().column << ": "
                      << e.what();
    }
    EXPECT_TRUE(report.empty()) << listed(report);
}

// Runs once for each format_case the suite is instantiated with. It goes from generated trees to
// the fixed example tree and then to the example documents, each written first and then passed to
// expect_clean.
TEST_P(FormatTest, WrittenDocumentsGiveNoDiagnostic) {
    const format_case& c = GetParam();
    const std::string file = temp_dir() + "/diag_" + c.alias;
    // The seed is fixed so that a failing tree turns up again at the same step of the next run.
    // The generator lives outside the loop: made anew inside it, it would give the same tree 40
    // times.
    std::mt19937 rng(20261225);
    for (int i = 0; i < 40; ++i) {
        node_ptr tree = random_tree(rng, c.faithful);
        expect_clean(c.alias, write_tree(c.alias, *tree), *tree, file);
    }
    // The two calls build two separate trees. Both temporaries live until the end of the full
    // statement, so the reference handed to expect_clean stays valid during the call.
    expect_clean(c.alias, write_tree(c.alias, *example_tree()), *example_tree(), file);
    // The example documents of the distribution, as read and written again by each writer.
    const std::string dir = std::string(VYRK_SOURCE_DIR) + "/examples";
    DIR* d = opendir(dir.c_str());
    // Must be fatal: opendir gives null when the directory can't be opened, and readdir must not
    // be called with that.
    ASSERT_TRUE(d);
    int examples = 0;
    while (const dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        // Leaves out hidden entries, "." and ".." among them, and names with no dot, such as a
        // plain subdirectory. The search starts behind the slash so that a dot in the directory's
        // own path does not count: for "/a.b/examples", 13 characters long, it starts at 14, the
        // first character of the entry name.
        if (e->d_name[0] == '.' || path.find('.', dir.size() + 1) == std::string::npos) continue;
        std::string err;
        ::testing::internal::CaptureStderr();
        // A plain read without a report, with stderr captured to keep its messages out of the test
        // log. The framework allows one capture of a stream at a time, so each capture here is
        // ended before the next one begins.
        node_ptr tree(vyrk::io::load_node(path));
        ::testing::internal::GetCapturedStderr();
        if (!tree) continue;
        // Counted as soon as the document has been read, before any writer sees it. An example
        // that the format refuses to write therefore still counts towards the minimum below.
        ++examples;
        SCOPED_TRACE(path);
        // Not every example is inside every format's faithful alphabet: a writer refuses
        // (writing nothing) what its reader would not give back.
        std::ostringstream os;
        ::testing::internal::CaptureStderr();
        // False means that the writer refused the tree. A refusal has two sides that are checked:
        // nothing at all reached the stream, and the reason went to stderr. Half a document in the
        // stream would be an error even with the message present.
        const bool written = make_serializer(c.alias)->serialize(*tree, os);
        const std::string refusal = ::testing::internal::GetCapturedStderr();
        if (!written) {
            EXPECT_EQ(os.str(), "");
            EXPECT_NE(refusal.find("refusing to write the tree"), std::string::npos) << refusal;
            continue;
        }
        expect_clean(c.alias, os.str(), *tree, file);
    }
    closedir(d);
    // Keeps the loop from passing by doing nothing: with an empty directory, or examples that no
    // longer load, none of the checks above would run.
    EXPECT_GE(examples, 5);
}

struct damaged_case {
    const char* label;
    std::string document; // the cookie line included
    std::uint64_t line;   // where a diagnostic must be
    std::string text;     // what one diagnostic at that line contains
};

// Line and text must match in the same diagnostic. Others may stand beside it, because one damage
// can lead to further reports, and the column is not compared.
bool reports_at(const read_report& report, const damaged_case& c) {
    for (const auto& d : report.diagnostics())
        if (d.position.line == c.line && d.text.find(c.text) != std::string::npos) return true;
    return false;
}

// Each damaged document gives at least one diagnostic at its line, read from a stream
// with detection and by the format's reader itself (which sees the cookie line); read
// strictly it gives no tree but a strict_read_error at the first.
void check_damaged(const std::string& format, const std::vector<damaged_case>& cases) {
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.label);
        // Neither report is strict, so diagnostics are collected and the read goes on. There are
        // two because the roads are judged apart: a match found on one must not hide its absence
        // on the other.
        read_report report, forced;
        ::testing::internal::CaptureStderr();
        {
            std::istringstream in(c.document), whole(c.document);
            node_ptr tree;
            try {
                // What the read returns does not matter here, and an error of the reader is
                // swallowed: the report is owned by this function and keeps what was added before
                // the throw. The second read has a try block of its own so that it runs even if
                // this one threw.
                tree.reset(vyrk::io::load_node(in, report));
            } catch (const std::exception&) {}
            try {
                tree.reset(make_serializer(format)->deserialize(whole, forced));
            } catch (const std::exception&) {}
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reports_at(report, c))
            << "expected at line " << c.line << ": " << c.text << "\ngot:\n"
            << listed(report);
        EXPECT_TRUE(reports_at(forced, c)) << "read by the reader itself, expected at line "
                                           << c.line << ": " << c.text << "\ngot:\n"
                                           << listed(forced);
        // The checks before this one let the test go on, but the strict part calls front() on this
        // report, which needs at least one element. Failing here leaves the function and skips the
        // remaining cases.
        ASSERT_FALSE(report.empty());

        read_report strict(true);
        ::testing::internal::CaptureStderr();
        std::istringstream in(c.document);
        bool thrown = false;
        try {
            node_ptr tree(vyrk::io::load_node(in, strict));
        } catch (const vyrk::io::strict_read_error& e) {
            thrown = true;
            // The strict error must tell the same as the first diagnostic of the lenient read,
            // line and text alike, so a caller learns of the same damage whichever way it reads.
            EXPECT_EQ(e.position().line, report.diagnostics().front().position.line);
            EXPECT_EQ(std::string(e.what()), report.diagnostics().front().text);
        } catch (const std::exception&) {
            // Accepted as an end of the read as well, though its place and text are not compared.
            // The count below still requires the one diagnostic in the strict report.
            thrown = true; // the reader's own error came first
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(thrown);
        // Exactly one: the strict read has to record the diagnostic it stops at, and must not go
        // on to collect a second.
        EXPECT_EQ(strict.diagnostics().size(), 1u);
    }
}

TEST(ReaderDiagnostics, Wesnoth) {
    const std::string c = "#vyrk::io::wesnoth_serializer\n";
    check_damaged(
        "wesnoth",
        {
            {"property outside any node", c + "k=1\n[r=a::B]\n[/r]\n", 2, "outside any node"},
            {"the second property outside any node", c + "k=1\nj=2\n[r=a::B]\n[/r]\n", 3,
             "property j outside any node"},
            {"node left open", c + "[r=a::B]\nk=1\n", 4, "opened at 2:1"},
            {"cookie and nothing else", c, 2, "no node"},
            {"unclosed quote", c + "[r=a::B]\nx=1\ntheme=\"dark\n[/r]\n", 4,
             "value of theme has no closing quote"},
            {"unclosed quote, slow road", c + "[r=a::B]\ntheme =\"dark\n[/r]\n", 3,
             "value of theme has no closing quote"},
            {"end tag naming another node", c + "[r=a::B]\n[k=a::C]\n\n[/r]\n[/r]\n", 5,
             "[/r] does not match [k] opened at 3:1"},
            {"content after the root", c + "[r=a::B]\n[/r]\n[s=a::B]\n[/s]\n", 4,
             "content after the end of the root node"},
            {"value cut off by the end", c + "[r=a::B]\nk=\"abc\\\n", 3,
             "value of k cut off by the end of input"},
            {"text before the root", c + "\n  junk\n[r=a::B]\n[/r]\n", 3,
             "text outside any node ignored"},
            {"a stray character in a node", c + "[r=a::B]\nx=1\n\t%\n[/r]\n", 4,
             "text that is no section or property line ignored"},
            {"a word before a property", c + "[r=a::B]\nx=1\nab1.5=y\n[/r]\n", 4,
             "text that is no section or property line ignored"},
            {"a section line that is none", c + "[r=a::B]\n[my-node=a::C]\n[/r]\n", 3,
             "text that is no section or property line ignored"},
            {"a closing line that is none", c + "[r=a::B]\n[k=a::C]\n[/k ]\n[/r]\n[/r]\n", 4,
             "text that is no section or property line ignored"},
            {"text after a section line", c + "[r=a::B] the root\n[/r]\n", 2,
             "text that is no section or property line ignored"},
            {"a key given twice", c + "[r=a::B]\nk=1\nk=2\n[/r]\n", 4, "property k given again"},
        });
}

// What the format takes as a comment, a "#" and the rest of its line, gives no
// diagnostic wherever it stands: before the root, in a node, after the root's end. (The
// line is still read as usual: a property on it is set.)
TEST(ReaderDiagnostics, WesnothCommentsGiveNone) {
    const std::string doc = "#vyrk::io::wesnoth_serializer\n# made by hand: [x] & %\n"
                            "[r=a::B]\n  # no=more\nx=1\n\t[k=a::C] # the kid\n\t[/k]\n"
                            "[/r] # the end\n\n  # after the root, [s=a::B] is not read\n#\n";
    std::istringstream plain(doc);
    // Read without a report to get the tree that the strict reads must then give back. The two
    // checks after it make sure that the lines with comments were really read: "# no=more" sets
    // no, and the section line followed by a comment still opens k.
    node_ptr expected(make_serializer("wesnoth")->deserialize(plain));
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->get("no", ""), "more");
    EXPECT_TRUE(vyrk::find_child(*expected, "k"));
    expect_clean("wesnoth", doc, *expected, temp_dir() + "/diag_wesnoth_comments");
}

TEST(ReaderDiagnostics, Funtxt) {
    const std::string c = "#SerialTree 1\n";
    check_damaged(
        "funtxt",
        {
            {"node left open", c + "r class=a::B\n{\nk v\n", 5, "opened at 2:1"},
            {"content after the root", c + "r class=a::B\n{\nk v\n}\n}\n", 6,
             "content after the end of the root node"},
            {"a word that begins nothing", c + "r class=a::B\n{\nk v\n  junk\n}\n", 5,
             "text junk that begins no node"},
            {"property outside the braces", c + "r class=a::B\n{\nk v\nn class=a::C\nx 1\n}\n", 6,
             "property line outside"},
            {"a key given twice", c + "r class=a::B\n{\nk v\nk w\n}\n", 5,
             "property k given again"},
            {"cookie and nothing else", c, 2, "no node"},
        });
}

TEST(ReaderDiagnostics, Funxml) {
    const std::string c = "<!DOCTYPE SerialTree>\n";
    check_damaged(
        "funxml",
        {
            {"node left open", c + "<r class=\"a::B\">\n<k>1</k>\n", 4, "opened at 2:1"},
            {"property end tag naming another",
             c + "<r class=\"a::B\">\n<a>1</a>\n<b>2</c>\n</r>\n", 4,
             "end tag </c> does not match <b> opened at 4:1"},
            {"node end tag naming another",
             c + "<r class=\"a::B\">\n  <k class=\"a::C\">\n</x>\n</r>\n", 4,
             "end tag </x> does not match <k> opened at 3:3"},
            {"content after the root",
             c + "<r class=\"a::B\">\n<k>1</k>\n</r>\n\n  <s class=\"a::B\">\n</s>\n", 6,
             "content after the end of the root node"},
            {"content after a root that is a property", c + "<k>1</k>\n<j>2</j>\n", 3,
             "content after the end of the root node"},
            {"text outside any node", c + "\n  junk\n<r class=\"a::B\">\n</r>\n", 3,
             "text outside any node"},
            {"text before a root that is a property", c + "junk <k>1</k>\n", 2,
             "text outside any node"},
            {"an unclosed class before the root", c + "\n<a class=\"x>\n<r class=\"a::B\">\n</r>\n",
             3, "text outside any node"},
            {"an unclosed class run on by an escaped quote",
             c + "<a class=\"x\\\"\n<r class=\"a::B\">\n</r>\n", 2, "text outside any node"},
            {"an unclosed single-quoted class", c + "<a class='x>\n<r class=\"a::B\">\n</r>\n", 2,
             "text outside any node"},
            {"an unclosed class at the end", c + "\n<a class=\"x>\n", 3, "text outside any node"},
            {"a lone < first", c + "<\n<r class=\"a::B\">\n</r>\n", 2, "text outside any node"},
            {"a key given twice", c + "<r class=\"a::B\">\n<k>1</k>\n<k>2</k>\n</r>\n", 4,
             "property k given again"},
            {"cookie and nothing else", c, 2, "no node"},
        });
}

TEST(ReaderDiagnostics, Simplexml) {
    const std::string c = "<!DOCTYPE vyrk::simplexml>\n";
    check_damaged(
        "simplexml",
        {
            {"node left open", c + "<r vyrk_class=\"a::B\" k=\"1\">\n", 3, "opened at 2:1"},
            {"end tag naming another",
             c + "<r vyrk_class=\"a::B\">\n <e vyrk_class=\"a::C\"/>\n <k "
                 "vyrk_class=\"a::C\">\n</q>\n</r>\n",
             5, "end tag </q> does not match <k> opened at 4:2"},
            {"content after the root",
             c + "<r vyrk_class=\"a::B\">\n</r>\n<s vyrk_class=\"a::B\"/>\n", 4,
             "content after the end of the root node"},
            {"content after an empty root", c + "<r vyrk_class=\"a::B\"/>\n  x\n", 3,
             "content after the end of the root node"},
            {"text outside any node", c + "\n junk\n<r vyrk_class=\"a::B\"/>\n", 3,
             "text outside any node"},
            {"a key given twice", c + "<r vyrk_class=\"a::B\"\n k=\"1\"\n k=\"2\"/>\n", 4,
             "property k given again"},
            {"cookie and nothing else", c, 2, "no node"},
        });
}

TEST(ReaderDiagnostics, Parens) {
    const std::string c = "(vyrk::parens)\n";
    check_damaged(
        "parens",
        {
            {"node left open", c + "r=(a::B\n(k 1)\n", 4, "opened at 2:1"},
            {"extra close", c + "r=(a::B\n(k 1)\n)\n)\n", 5,
             "content after the end of the root node"},
            {"a word that names no node", c + "r=(a::B\n  junk (k 1)\n)\n", 3,
             "text junk that names no node"},
            {"stray character", c + "r=(a::B\n(k 1) %\n)\n", 3, "stray character '%'"},
            {"a key given twice", c + "r=(a::B\n(k 1)\n(k 2)\n)\n", 4, "property k given again"},
            {"cookie and nothing else", c, 2, "no node"},
        });
}

TEST(ReaderDiagnostics, Compact) {
    const std::string c = "51191011\n";
    check_damaged(
        "compact",
        {
            {"cookie and nothing else", c, 2, "no node"},
            {"no end marker", c + "f104root03Fooe101a0005hellof0\n", 3,
             "end marker 51190000 missing"},
            {"content after the root", c + "f104root03Foof0\n\nf104root03Foof0\n51190000\n", 4,
             "where the end marker"},
            {"stray characters", c + "f104root03Foo\n  zz e101a0005hellof0\n51190000\n", 3,
             "stray character 'z'"},
            {"node left open", c + "f104root03Foo\nf103kid03Bar\nf0\n", 5,
             "node root opened at 2:1 closed"},
            {"a header inside a node", c + "f104root03Foo\n51191011\nf0\n51190000\n", 3,
             "header 51191011 inside a node ignored"},
            {"the old end marker in a node", c + "f104root03Foo\n51191000\nf0\n51190000\n", 3,
             "end marker 51191000 ends the read before the root node's end"},
            {"the old end marker first", c + "\n51191000\nf104root03Foof0\n51190000\n", 3,
             "end marker 51191000 ends the read before any node"},
            {"a '#' in a key's size", c + "f104root03Fooe1#1a0005hellof0\n51190000\n", 2,
             "size digit '#' ignored"},
            {"a '#' in a size after a name of two lines", c + "f105ro\not#3Foof0\n51190000\n", 3,
             "size digit '#' ignored"},
            {"content after the end marker",
             c + "f104root03Foof0\n51190000\n\nf104root03Foof0\n51190000\n", 5,
             "content after the end marker 51190000 not read"},
            {"a key given twice", c + "f104root03Fooe101a0001x\ne101a0001yf0\n51190000\n", 3,
             "property a given again"},
        });
}

// Text that the input ends in: flex moves what it keeps of the buffer to its start as
// the input ends, and does so again for a token that it backs up to without reading;
// the places of those bytes stay theirs.
TEST(ReaderDiagnostics, TextThatEndsTheInputIsReportedAtItsFirstByte) {
    // None of these documents ends in a newline, so the stray word is the last thing in the input.
    // A tab counts as one column: "\tjunk" is expected at column 2, and "  x" at column 3.
    const struct {
        const char* format;
        std::string document;
        std::uint64_t line, column;
        const char* text;
    } cases[] = {
        {"parens", "(vyrk::parens)\nr=(a::B\n\tjunk", 3, 2, "text junk that names no node"},
        {"parens", "(vyrk::parens)\nr=(a::B\n(k v)\n  x", 4, 3, "text x that names no node"},
        {"funtxt", "#SerialTree 1\nr class=C\n{\n\tk v\n\tq", 5, 2, "text q that begins"},
        {"funtxt", "#SerialTree 1\nr class=C\n{\n\tk v\n  node", 5, 3, "text node that begins"},
        {"wesnoth", "#vyrk::io::wesnoth_serializer\n[r=a::B]\nx=1\n\tab", 4, 2,
         "text that is no section or property line"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.document);
        read_report report;
        node_ptr tree(make_serializer(c.format)->deserialize(in, report));
        ASSERT_FALSE(report.diagnostics().empty()) << c.document;
        // Only the first diagnostic is looked at. The root is left open in these documents too, so
        // more may follow. The text must begin with the expected words, hence the comparison with
        // 0 and not with npos.
        const auto& d = report.diagnostics().front();
        EXPECT_EQ(d.text.find(c.text), 0u) << d.text;
        EXPECT_EQ(d.position.line, c.line) << c.document;
        EXPECT_EQ(d.position.column, c.column) << c.document;
    }
}

TEST(ReadReport, DefaultReadIsUnchangedAndStrictReturnsNothing) {
    const std::string doc = "#vyrk::io::wesnoth_serializer\nk=1\n[r=a::B]\nx=2\n[/r]\n";
    std::istringstream plain(doc);
    node_ptr a(vyrk::io::load_node(plain));
    ASSERT_TRUE(a);
    read_report report;
    std::istringstream in(doc);
    node_ptr b(vyrk::io::load_node(in, report));
    ASSERT_TRUE(b);
    // Passing a report must not change what is read: the tree is the same as that of the plain
    // read, with the stray k=1 left out of both.
    EXPECT_TRUE(same_tree(*a, *b));
    ASSERT_EQ(report.diagnostics().size(), 1u) << listed(report);
    EXPECT_EQ(report.diagnostics()[0].position.line, 2u);
    EXPECT_EQ(report.diagnostics()[0].position.column, 1u);

    read_report strict(true);
    std::istringstream again(doc);
    try {
        node_ptr c(vyrk::io::load_node(again, strict));
        // Reached only if the read returns, whether with a tree or with null. The handler takes
        // the more general io_exception, so the place must be available to callers who catch that
        // type.
        ADD_FAILURE() << "a strict read of a damaged document returned";
    } catch (const vyrk::io_exception& e) {
        EXPECT_EQ(e.position().line, 2u);
        EXPECT_EQ(e.position().column, 1u);
    }
}

// A report keeps the first limit() diagnostics and counts the rest: a document of a
// few thousand stray lines gives the same count whatever the limit, and the kept ones
// are the first ones.
TEST(ReadReportLimit, KeepsTheFirstAndCountsTheRest) {
    std::string doc = "#SerialTree 1\nroot class=R\n{\n";
    const int stray = 3000;
    for (int i = 0; i < stray; ++i) doc += "\t!\n";
    doc += "}\n";
    // The limit of 1048576 is far above the 3000 stray lines, so this report keeps everything and
    // serves as the reference for the limited ones. The check that more() is 0 confirms it;
    // without that, total would be too small.
    vyrk::io::read_report all(false, 1u << 20);
    {
        std::istringstream in(doc);
        vyrk_test::node_ptr tree(vyrk::io::load_node(in, all));
        ASSERT_TRUE(tree);
    }
    ASSERT_EQ(all.more(), 0u);
    const std::size_t total = all.diagnostics().size();
    ASSERT_GE(total, static_cast<std::size_t>(stray));
    const struct {
        const char* what;
        vyrk::io::read_report report;
        std::size_t kept;
    } cases[] = {
        {"the default", vyrk::io::read_report(), vyrk::io::read_report::default_limit},
        {"first only", vyrk::io::read_report::first_only(), 1},
        {"ten", vyrk::io::read_report(false, 10), 10},
        {"none kept, all counted", vyrk::io::read_report(false, 0), 0},
    };
    // Taken by value on purpose: the array is const, while the read and clear() change the report.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(doc);
        vyrk_test::node_ptr tree(vyrk::io::load_node(in, c.report));
        ASSERT_TRUE(tree);
        ASSERT_EQ(c.report.diagnostics().size(), c.kept);
        EXPECT_EQ(c.report.more(), total - c.kept);
        // Matters most for the limit 0, where diagnostics() has no element but everything was
        // counted: empty() must say whether anything was reported, not whether anything was kept.
        EXPECT_FALSE(c.report.empty());
        for (std::size_t i = 0; i < c.kept; ++i) {
            EXPECT_EQ(c.report.diagnostics()[i].position.line, all.diagnostics()[i].position.line);
            EXPECT_EQ(c.report.diagnostics()[i].text, all.diagnostics()[i].text);
        }
        // Has to reset the count of the rest along with the list. With the limit 0 the count is
        // all there is, so empty() would stay false if it were left.
        c.report.clear();
        EXPECT_TRUE(c.report.empty());
    }
    // A strict read stops at the first, which it keeps.
    vyrk::io::read_report strict = vyrk::io::read_report::first_only(true);
    std::istringstream in(doc);
    EXPECT_THROW(vyrk::io::load_node(in, strict), vyrk::io::strict_read_error);
    ASSERT_EQ(strict.diagnostics().size(), 1u);
    // The rest was not read at all, so nothing was counted beyond the one kept. A lenient read
    // with the same limit gives total - 1 here.
    EXPECT_EQ(strict.more(), 0u);
    EXPECT_EQ(strict.diagnostics()[0].position.line, all.diagnostics()[0].position.line);
}

// Text that funxml and simplexml skip between elements (inside the root or outside it)
// gives one diagnostic for each run, however many tokens it takes; a strict read
// refuses it; without a report the tree is the one the document without it gives.
TEST(ReaderDiagnostics, SkippedTextBetweenElementsIsReportedOncePerRun) {
    // The head ends inside the root with its last line complete, and the tail begins with a child.
    // Text put between them therefore stands between elements, on a line of its own.
    const struct {
        const char* format;
        std::string head, tail;
    } formats[] = {
        {"funxml", "<!DOCTYPE SerialTree>\n<root class=\"R\">\n\t<k>v</k>\n",
         "\t<c class=\"C\">\n\t</c>\n</root>\n"},
        {"simplexml", "<!DOCTYPE vyrk::simplexml>\n<root vyrk_class=\"R\" k=\"v\">\n",
         "\t<c vyrk_class=\"C\"/>\n</root>\n"},
    };
    // Most of these take more than one token, and the last runs over three lines; each must still
    // come out as a single diagnostic at its first byte.
    const char* const junk[] = {
        "theme dark",           "</>", "<>", "<!x>", "&bogus;", "]]>", "a <> b </> c <!y> d",
        "x\n\tmore\n\tand more"};
    for (const auto& f : formats) {
        const std::string clean = f.head + f.tail;
        std::istringstream clean_in(clean);
        const node_ptr expected(vyrk::io::load_node(clean_in));
        ASSERT_TRUE(expected) << f.format;
        const std::uint64_t line =
            static_cast<std::uint64_t>(std::count(f.head.begin(), f.head.end(), '\n') + 1);
        for (const char* j : junk) {
            SCOPED_TRACE(std::string(f.format) + ": " + j);
            // The tab in front puts the text at column 2, which shows that the run starts at its
            // first visible character and not at the white space before it.
            const std::string doc = f.head + "\t" + j + "\n" + f.tail;
            read_report report;
            std::istringstream in(doc);
            const node_ptr tree(vyrk::io::load_node(in, report));
            ASSERT_TRUE(tree);
            ASSERT_EQ(report.diagnostics().size(), 1u) << listed(report);
            EXPECT_EQ(report.diagnostics()[0].position.line, line) << listed(report);
            EXPECT_EQ(report.diagnostics()[0].position.column, 2u) << listed(report);
            EXPECT_EQ(report.diagnostics()[0].text, "text between elements ignored");
            EXPECT_TRUE(same_tree(*expected, *tree));
            std::istringstream plain_in(doc);
            const node_ptr plain(vyrk::io::load_node(plain_in));
            ASSERT_TRUE(plain);
            EXPECT_TRUE(same_tree(*expected, *plain));
            read_report strict(true);
            std::istringstream strict_in(doc);
            EXPECT_THROW(vyrk::io::load_node(strict_in, strict), vyrk::io::strict_read_error);
        }
        // Two runs with an element between them are two.
        const std::string two =
            f.head + "\tone\n" + f.tail.substr(0, f.tail.rfind("</root>")) + "\ttwo\n</root>\n";
        // In this document "one" stands before the child c and "two" after it: the tail was cut at
        // the root's end tag, which was then added again. The element between them ends the first
        // run, so the second needs a diagnostic of its own.
        read_report report;
        std::istringstream in(two);
        const node_ptr tree(vyrk::io::load_node(in, report));
        ASSERT_TRUE(tree);
        EXPECT_EQ(report.diagnostics().size(), 2u) << f.format << "\n" << listed(report);
    }
}

// A document that is only its cookie line, with no newline after it, has no second
// line: its "no node" is at the end of the first, on every road.
TEST(ReaderDiagnostics, CookieWithoutNewlineIsReportedOnTheFirstLine) {
    const std::string file = temp_dir() + "/only_cookie";
    for (const char* cookie :
         {"51191011", "#SerialTree 1", "<!DOCTYPE SerialTree>", "(vyrk::parens)",
          "<!DOCTYPE vyrk::simplexml>", "#vyrk::io::wesnoth_serializer"}) {
        SCOPED_TRACE(cookie);
        const std::string doc = cookie;
        write_file(file, doc);
        read_report from_stream, from_file;
        std::istringstream in(doc);
        try {
            node_ptr a(vyrk::io::load_node(in, from_stream));
            // A document without a node is no error in a lenient read: it gives a null tree and a
            // diagnostic, and an exception fails the test.
            EXPECT_FALSE(a);
            node_ptr b(vyrk::io::load_node(file, from_file));
            EXPECT_FALSE(b);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        for (const read_report* r : {&from_stream, &from_file}) {
            ASSERT_EQ(r->diagnostics().size(), 1u) << listed(*r);
            EXPECT_EQ(r->diagnostics()[0].text, "no node in the input");
            EXPECT_EQ(r->diagnostics()[0].position.line, 1u) << listed(*r);
            // The end of input is one column past the last character: "51191011" has 8 characters,
            // so its diagnostic is at 1:9.
            EXPECT_EQ(r->diagnostics()[0].position.column, doc.size() + 1) << listed(*r);
        }
    }
}

} // namespace
} // namespace vyrk_test
