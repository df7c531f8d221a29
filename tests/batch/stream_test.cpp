// Streams of trees through the real converter (--many): documents of any format one
// after another, the line forms, damaged members with and without --keep-going.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk_test::run_vyrkconvert;

// The writer interface for vyrk_node trees; create_serializer hands one back for a format name.
typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

// `tree` as the writer of `format` gives it.
std::string written(const vyrk::vyrk_node& tree, const std::string& format) {
    // The unique_ptr frees the writer on return. If there is none for `format`, or if writing
    // fails, the check reports the format and the caller gets whatever text there is, possibly
    // none.
    const std::unique_ptr<serializer> s(vyrk::io::create_serializer(format));
    std::ostringstream os;
    EXPECT_TRUE(s && s->serialize(tree, os)) << format;
    return os.str();
}

// A small tree told apart by `n`: the root's name and a property carry it.
vyrk_test::node_ptr numbered_tree(int n) {
    // For n = 1 the parens line form is doc1=(Foo (a hello) (n 1) kid=(Bar) leaf1=(Leaf) ). The
    // number stands at the start, in the middle and at the end, so a lost, swapped or cut member
    // shows up in the output.
    vyrk_test::node_ptr root = vyrk_test::example_tree();
    root->name("doc" + std::to_string(n));
    root->set("n", std::to_string(n));
    root->children().push_back(new vyrk::vyrk_node("leaf" + std::to_string(n), "Leaf"));
    return root;
}

// The expected text comes from the library's writer in this process, so the cases compare the
// converter with it and need no stored copies.
std::string parens_of(int n) { return written(*numbered_tree(n), "parens"); }

// The formats that the tests below run through. In the first stream case the index of a format is
// also the number of its tree.
const std::vector<std::string> formats = {"compact", "funtxt",    "funxml",
                                          "parens",  "simplexml", "wesnoth"};

// One stream on standard input and what the converter must answer. `extra` is added after the
// common options, which always ask for parens output.
struct stream_case {
    const char* name;
    std::string input;
    std::vector<std::string> extra;
    int exit_code;
    std::string output;       // standard output, exactly
    std::string stderr_regex; // the status lines, as a regex ("" for none)
};

std::vector<stream_case> stream_cases() {
    std::vector<stream_case> cases;
    {
        // Every format after every other, each document as its writer wrote it.
        std::string in, out;
        // Tree i is written in format i. The reader must find where each document ends and
        // recognise the next format with no separator between them.
        for (std::size_t i = 0; i < formats.size(); ++i) {
            in += written(*numbered_tree(static_cast<int>(i)), formats[i]);
            out += parens_of(static_cast<int>(i));
        }
        cases.push_back({"six formats one after another", in, {}, 0, out, ""});
        cases.push_back({"the same with blank lines between",
                         "\n" + written(*numbered_tree(0), "funtxt") + "\n\n" +
                             written(*numbered_tree(1), "compact") + "\n",
                         {},
                         0,
                         parens_of(0) + parens_of(1),
                         ""});
    }
    for (const std::string& f : formats) {
        // The last document without its final newline.
        std::string last = written(*numbered_tree(2), f);
        // Drops the newline that ends the writer's text, so the stream ends right at the
        // document's last visible character.
        last.pop_back();
        cases.push_back({"no final newline",
                         written(*numbered_tree(1), f) + last,
                         {},
                         0,
                         parens_of(1) + parens_of(2),
                         ""});
    }
    // Its first line names a format, so the failure comes from the reader and gives
    // exit_exception. `unknown` fails earlier, when the format is looked for, and gives
    // exit_not_loaded.
    const std::string damaged = "51191011\nf104doc9zz\n"; // a size that is no number
    const std::string unknown = "no format here\n";
    const std::string good1 = written(*numbered_tree(1), "funxml");
    const std::string good3 = written(*numbered_tree(3), "wesnoth");
    // The member before the damage is still written, and good3 is not tried.
    cases.push_back({"a damaged member stops the stream",
                     good1 + damaged + good3,
                     {},
                     vyrkconvert::exit_exception,
                     parens_of(1),
                     "failed\t<stdin>:[0-9]+\t<stdout>\treader error: .*\n"});
    cases.push_back({"with --keep-going the members after it follow",
                     good1 + damaged + good3,
                     {"--keep-going"},
                     vyrkconvert::exit_exception,
                     parens_of(1) + parens_of(3),
                     "failed\t<stdin>:10\t<stdout>\treader error: 11:[0-9]+: .*\n"});
    cases.push_back({"a member naming no format, kept going",
                     good1 + unknown + good3,
                     {"--keep-going"},
                     vyrkconvert::exit_not_loaded,
                     parens_of(1) + parens_of(3),
                     "failed\t<stdin>:10\t<stdout>\tnot loaded: its first line names no known "
                     "format: \"no format here\"\n"});
    {
        // Parens lines in, parens lines out: one member a line, the same bytes.
        const std::string lines =
            "(vyrk::parens) doc1=(Foo (a hello) (n 1) kid=(Bar) leaf1=(Leaf) )\n"
            "(vyrk::parens) doc2=(Foo (a hello) (n 2) kid=(Bar) leaf2=(Leaf) )\n";
        // Input and expected output are the same string, so the line form must survive a round
        // trip byte for byte.
        cases.push_back({"parens lines read back as lines", lines, {"--lines"}, 0, lines, ""});
        cases.push_back({"parens lines mixed with documents",
                         "(vyrk::parens) doc1=(Foo (a hello) (n 1) kid=(Bar) leaf1=(Leaf) )\n" +
                             written(*numbered_tree(2), "funtxt"),
                         {},
                         0,
                         parens_of(1) + parens_of(2),
                         ""});
    }
    {
        // A newline inside a value cannot stand in a one-line member. The tree loads well and
        // fails on writing, hence exit_not_saved and an empty standard output.
        vyrk_test::node_ptr multi = numbered_tree(5);
        multi->set("text", "two\nlines");
        cases.push_back({"a tree that does not fit on a line",
                         written(*multi, "compact"),
                         {"--lines"},
                         vyrkconvert::exit_not_saved,
                         "",
                         "failed\t<stdin>:1\t<stdout>\tnot saved: the tree does not fit on one "
                         "line.*\n"});
    }
    return cases;
}

TEST(Stream, CasesThroughTheConverter) {
    for (const stream_case& c : stream_cases()) {
        std::vector<std::string> args = {"--many", "-f", "-", "-s", "parens"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const vyrk_test::process_result r = run_vyrkconvert(args, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.output) << c.name;
        // An empty pattern means that standard error must be empty, not that it goes unchecked.
        if (c.stderr_regex.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_TRUE(std::regex_search(r.err, std::regex("^" + c.stderr_regex + "$")))
                << c.name << "\n[" << r.err << "]";
        }
    }
}

// The second document is dropped without an error: the exit code stays 0.
TEST(Stream, WithoutManyTheSecondDocumentIsStillDropped) {
    const std::string two =
        written(*numbered_tree(1), "funtxt") + written(*numbered_tree(2), "funtxt");
    const vyrk_test::process_result r = run_vyrkconvert({"-f", "-", "-s", "parens"}, two);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, parens_of(1));
}

// Cutting a line-form file at any line boundary and converting the pieces apart gives,
// joined, the bytes of one run: here over random trees in every output format.
TEST(Stream, PiecesConvertedApartJoinToTheWholeRun) {
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 rng(33);
    std::string docs;
    for (int i = 0; i < 40; ++i) {
        vyrk_test::random_tree_options o = vyrk_test::portable_tree_options();
        docs += written(*vyrk_test::random_tree(rng, o), "compact");
    }
    // A tree with a newline has no parens line: it is left out, with a status line.
    const vyrk_test::process_result made =
        run_vyrkconvert({"--many", "-f", "-", "-s", "parens", "--lines", "--keep-going"}, docs);
    // The exit code of that run is not checked, since trees left out may make it nonzero. The next
    // check instead asks for more than 20 lines from the 40 trees, so the comparison does not pass
    // on next to nothing.
    const std::string lines = made.out;
    ASSERT_GT(std::count(lines.begin(), lines.end(), '\n'), 20) << made.err;
    for (const std::string& f : formats) {
        const vyrk_test::process_result whole =
            run_vyrkconvert({"--many", "-f", "-", "-s", f}, lines);
        ASSERT_EQ(whole.exit_code, 0) << f << whole.err;
        std::string joined;
        std::size_t at = 0;
        // Pieces take 1, 2 and so on up to 7 lines, then start again at 1; the last may be
        // shorter. 30 lines would be cut into 1 to 7, which is 28, then 1 and 1.
        for (std::size_t piece = 0; at < lines.size(); ++piece) {
            std::size_t end = at;
            // Relies on `lines` ending in a newline. Otherwise find would give npos, adding 1
            // would wrap to 0, and the outer loop would start over from the beginning without end.
            for (std::size_t k = 0; k < 1 + piece % 7 && end < lines.size(); ++k)
                end = lines.find('\n', end) + 1;
            const vyrk_test::process_result part =
                run_vyrkconvert({"--many", "-f", "-", "-s", f}, lines.substr(at, end - at));
            ASSERT_EQ(part.exit_code, 0) << f << part.err;
            joined += part.out;
            at = end;
        }
        // Holds only if a writer puts nothing before, between or after the members that depends on
        // their place in the stream.
        EXPECT_EQ(joined, whole.out) << f;
        // Read back as a stream, the output gives the same lines again.
        const vyrk_test::process_result back =
            run_vyrkconvert({"--many", "-f", "-", "-s", "parens", "--lines"}, whole.out);
        EXPECT_EQ(back.exit_code, 0) << f << back.err;
        EXPECT_EQ(back.out, lines) << f;
    }
}

// The good member comes before the damaged one, so it has been read by the time the error is met.
// The old text must still be there: the file is replaced when the whole stream has succeeded, not
// member by member.
TEST(Stream, AnOutputFileIsASafeSaveOfAllMembers) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string out = dir + "/out.parens";
    vyrk_test::write_file(out, "old\n");
    const std::string good = written(*numbered_tree(1), "funtxt");
    // A damaged member without --keep-going: the old file stays.
    vyrk_test::process_result r = run_vyrkconvert({"--many", "-f", "-", "-s", "parens", "-o", out},
                                                  good + "51191011\nf1zz\n");
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_exception) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), "old\n");
    // Two equal members must both be kept; nothing is merged or overwritten.
    r = run_vyrkconvert({"--many", "-f", "-", "-s", "parens", "-o", out}, good + good);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(vyrk_test::read_file(out), parens_of(1) + parens_of(1));
}

#if defined(VYRK_JSON_PLUGIN_FILE)
// Built only when the path of the JSON plugin is defined. The plugin is loaded with -dl in both
// runs, since the second has to recognise JSON on input. Starting from two other formats shows
// that the way through JSON loses nothing that the parens text would show.
TEST(Stream, JsonLinesInAndOut) {
    const std::string docs =
        written(*numbered_tree(1), "wesnoth") + written(*numbered_tree(2), "funxml");
    const vyrk_test::process_result lines = run_vyrkconvert(
        {"-dl", VYRK_JSON_PLUGIN_FILE, "--many", "-f", "-", "-s", "json_compact"}, docs);
    ASSERT_EQ(lines.exit_code, 0) << lines.err;
    // One line for each tree, so the compact JSON form can be cut at line ends.
    EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 2) << lines.out;
    EXPECT_EQ(lines.out[0], '{');
    const vyrk_test::process_result back = run_vyrkconvert(
        {"-dl", VYRK_JSON_PLUGIN_FILE, "--many", "-f", "-", "-s", "parens"}, lines.out);
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, parens_of(1) + parens_of(2));
}
#endif

} // namespace
