// Hostile documents through the real converter, in every format: absurd nesting,
// huge values and tokens, NUL bytes, carriage returns and documents cut short. None
// may crash or hang the converter; each ends with a documented exit code, and what
// the format can hold comes back unchanged.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hostile/child.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::vyrk_node;
using vyrk_test::node_ptr;

struct hostile_format {
    std::string name;
    // One level of nesting as the format writes it, without indentation.
    std::string open_level, close_level;
    bool holds_50mb_value;  // compact values stop at 65535 bytes
    std::size_t max_name;   // the longest name, class name and key it can write
    // A carriage return before a line end becomes the last character of a value (the
    // readers that take CR LF as a line end drop it).
    bool values_keep_cr;
    // The exit code for a value holding NUL bytes: 0 read back, 9 refused.
    int nul_value_exit;
    // Places inside a document (after the cookie line) where the scanner is in each
    // of its states: between nodes, inside a node, inside a value or tag.
    std::vector<std::string> states;
};

void PrintTo(const hostile_format& f, std::ostream* os) { *os << f.name; }

const std::vector<hostile_format>& formats() {
    static const std::vector<hostile_format> all = {
        {"compact", "f10001C", "f0\n", false, 255, false, 0, {"", "f10001a"}},
        {"funtxt", "n class=C\n{\n", "}\n", true, 20000, true, 0,
         {"", "r class=C\n{\n", "r class=C\n{\n\tk ", "/*", "#", "r class=\"", "r class='"}},
        {"funxml", "<n class=\"C\">\n", "</n>\n", true, 20000, false, 0,
         {"", "<r class=\"C\">", "<r class=\"C\"><k>", "<r class=\""}},
        {"parens", "n=(C\n", ")\n", true, 20000, false, 9, {"", "r=(C", "r=(C (k ", "r=(\"", "(*", "#"}},
        {"simplexml", "<n vyrk_class=\"C\">\n", "</n>\n", true, 20000, false, 0,
         {"", "<r ", "<r a=\"", "<r a='", "<?", "<!--", "<![CDATA["}},
        {"wesnoth", "[n=C]\n", "[/n]\n", true, 20000, false, 0, {"", "[r=C]\n", "[r=C]\nk=", "[r=C]\nk=\"", "[r="}},
    };
    return all;
}

std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> serializer(const std::string& name) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
        vyrk::io::create_serializer(name));
    if (!s) ADD_FAILURE() << "no serializer " << name;
    return s;
}

// The document the format's own writer makes for `tree`.
std::string document(const std::string& format, const vyrk_node& tree) {
    std::ostringstream out;
    auto s = serializer(format);
    if (s) {
        EXPECT_TRUE(s->serialize(tree, out));
    }
    return out.str();
}

std::string cookie_line(const std::string& format) {
    auto s = serializer(format);
    return s ? s->magic_cookie() + "\n" : "";
}

node_ptr read_compact(const std::string& text) {
    std::istringstream in(text);
    auto s = serializer("compact");
    return node_ptr(s ? s->deserialize(in) : nullptr);
}

// A tree with escapes for every format's writer: brackets, quotes, entities, a
// backslash, and a child.
node_ptr sample_tree() {
    node_ptr root(new vyrk_node("root", "Foo"));
    root->set("a", "x(y) [z] {w}");
    root->set("b", "<&>\"'\\");
    vyrk_node* kid = new vyrk_node("kid", "Bar");
    kid->set("c", "1");
    root->children().push_back(kid);
    return root;
}

class HostileDocument : public ::testing::TestWithParam<hostile_format> {
protected:
    std::string dir = vyrk_test::temp_dir();
    std::string path(const std::string& leaf) const { return dir + "/" + leaf; }

    // Converts the file `in` to `out_format` in the file `out`.
    hostile::child_result convert(const std::string& in, const std::string& out_format,
                                  const std::string& out, unsigned timeout_s = 60) {
        hostile::child_options o;
        o.timeout_s = timeout_s;
        return hostile::run_converter({"-f", in, "-s", out_format, "-o", out}, o);
    }
};

TEST_P(HostileDocument, MillionLevelsAreRefusedByTheNestingLimit) {
    const hostile_format& f = GetParam();
    const std::size_t levels = 1000000;
    std::string doc = cookie_line(f.name);
    doc.reserve(doc.size() + levels * (f.open_level.size() + f.close_level.size()));
    for (std::size_t i = 0; i < levels; ++i) doc += f.open_level;
    for (std::size_t i = 0; i < levels; ++i) doc += f.close_level;
    vyrk_test::write_file(path("deep"), doc);

    hostile::child_options o;
    o.stdin_path = path("deep");
    o.stdout_path = path("out");
    o.timeout_s = 30;
    const hostile::child_result r = hostile::run_converter({"-f", "-", "-s", "compact"}, o);
    EXPECT_EQ(r.exit_code, 9) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("nested deeper than 4096 levels are refused"), std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("Exception caught: "), std::string::npos) << r.err.substr(0, 2000);
    if (f.name == "compact") {
        EXPECT_NE(r.err.find("open_node(C,) failed"), std::string::npos) << r.err.substr(0, 2000);
    }
    EXPECT_EQ(vyrk_test::read_file(path("out")), "");
}

TEST_P(HostileDocument, FiftyMegabyteValueComesBackWholeOrIsRefusedByCompact) {
    const hostile_format& f = GetParam();
    if (!f.holds_50mb_value) GTEST_SKIP() << "compact values stop at 65535 bytes";
    std::string big(50u << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    vyrk_node root("r", "C");
    root.set("v", big);
    const std::string doc = document(f.name, root);
    big.clear();
    vyrk_test::write_file(path("big"), doc);

    hostile::child_result r = convert(path("big"), f.name, path("same"));
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(vyrk_test::read_file(path("same")) == doc) << "the 50 MB value changed";

    // The compact writer cannot hold it and must say so instead of writing a
    // document it cannot read back.
    r = convert(path("big"), "compact", path("compact"));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("Error saving output!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at most 65535"), std::string::npos) << r.err;
}

TEST_P(HostileDocument, TokensLongerThanTheScannerBufferComeBackWhole) {
    const hostile_format& f = GetParam();
    // Word characters only, so that every format reads them back as written.
    auto word = [](std::size_t n, char first) {
        std::string s(n, first);
        for (std::size_t i = 1; i < n; i += 3) s[i] = static_cast<char>('0' + i % 10);
        return s;
    };
    vyrk_node root(word(f.max_name, 'N'), word(f.max_name, 'C'));
    root.set(word(f.max_name, 'K'), word(20000, 'v'));
    root.set("k", word(40000, 'w'));
    vyrk_node* kid = new vyrk_node(word(f.max_name, 'M'), word(f.max_name, 'D'));
    kid->set(word(f.max_name, 'L'), word(17000, 'x'));
    root.children().push_back(kid);
    const std::string doc = document(f.name, root);
    vyrk_test::write_file(path("long"), doc);

    const hostile::child_result r = convert(path("long"), f.name, path("same"));
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(vyrk_test::read_file(path("same")) == doc) << "a long token changed";
}

TEST_P(HostileDocument, NulBytesInAValueAreKeptOrRefused) {
    const hostile_format& f = GetParam();
    vyrk_node root("r", "C");
    const std::string value("a\0b\0\0c", 6);
    root.set("v", value);
    std::string doc;
    if (f.nul_value_exit == 0) {
        doc = document(f.name, root);
    } else {
        // The writer refuses what its reader would refuse; the same value in a
        // document from elsewhere.
        std::ostringstream out;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(serializer(f.name)->serialize(root, out));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.find("the value of property 'v' holds a NUL byte"), std::string::npos) << err;
        doc = cookie_line(f.name) + "r=(C (v " + value + "))\n";
    }
    vyrk_test::write_file(path("nul"), doc);

    const hostile::child_result r = convert(path("nul"), f.name, path("same"));
    EXPECT_EQ(r.exit_code, f.nul_value_exit) << r.err;
    if (f.nul_value_exit == 0) {
        EXPECT_EQ(vyrk_test::read_file(path("same")), doc);
    } else {
        EXPECT_NE(r.err.find("Reached EOF while reading value for property 'v'"),
                  std::string::npos)
            << r.err;
    }
}

TEST_P(HostileDocument, CarriageReturnsBeforeLineEnds) {
    const hostile_format& f = GetParam();
    vyrk_node root("root", "Foo");
    root.set("a", "hello");
    root.set("b", "world");
    vyrk_node* kid = new vyrk_node("kid", "Bar");
    kid->set("c", "1");
    root.children().push_back(kid);
    std::string doc;
    for (char c : document(f.name, root)) doc += c == '\n' ? std::string("\r\n") : std::string(1, c);
    vyrk_test::write_file(path("crlf"), doc);

    const hostile::child_result r = convert(path("crlf"), "compact", path("out"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const node_ptr back = read_compact(vyrk_test::read_file(path("out")));
    ASSERT_TRUE(back);
    if (f.values_keep_cr) {
        root.set("a", "hello\r");
        root.set("b", "world\r");
        kid->set("c", "1\r");
    }
    EXPECT_TRUE(vyrk_test::same_tree(*back, root));
}

// A megabyte of one kind of character in each state of the scanner. A scanner whose
// rules let a long run of characters begin a token that never completes backs up
// and rescans the run at every character: quadratic time, minutes for a megabyte,
// which the child's time limit reports as a hang (speed itself is measured in bench/).
TEST_P(HostileDocument, LongRunsOfOneKindOfCharacterNeverHang) {
    const hostile_format& f = GetParam();
    // NUL bytes too: flex rescans a token from its start at every NUL it holds.
    const std::vector<std::string> fillers = {"a", "1", "a::", " ", "a1.", "b2e+", "-", "\\",
                                              std::string(1, '\0'), std::string("a\0", 2)};
    std::vector<hostile::child_run> runs;
    std::vector<std::string> labels;
    for (const std::string& state : f.states) {
        for (const std::string& filler : fillers) {
            std::string doc = cookie_line(f.name) + state;
            while (doc.size() < (1u << 20)) doc += filler;
            hostile::child_run run;
            run.args = {"-f", "-", "-s", "compact"};
            run.options.stdin_path = path("run" + std::to_string(runs.size()));
            run.options.timeout_s = 30;
            vyrk_test::write_file(run.options.stdin_path, doc);
            runs.push_back(run);
            labels.push_back("'" + filler + "' after '" + state + "'");
        }
    }
    const std::vector<hostile::child_result> results = hostile::run_converters(runs);
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(hostile::documented_exit(results[i].exit_code))
            << labels[i] << ": exit " << results[i].exit_code;
}

// Every prefix of a small document, and the document with a NUL byte put in at every
// position: each run ends, with a documented code, and never by a signal.
TEST_P(HostileDocument, EveryTruncationAndEveryInsertedNulEndsWithADocumentedCode) {
    const hostile_format& f = GetParam();
    const std::string doc = document(f.name, *sample_tree());
    ASSERT_FALSE(doc.empty());
    std::vector<std::string> variants;
    for (std::size_t i = 0; i <= doc.size(); ++i) {
        variants.push_back(doc.substr(0, i));
        variants.push_back(doc.substr(0, i) + '\0' + doc.substr(i));
    }
    std::vector<hostile::child_run> runs;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        hostile::child_run run;
        run.args = {"-f", "-", "-s", "compact"};
        run.options.stdin_path = path("variant" + std::to_string(i));
        run.options.timeout_s = 20;
        vyrk_test::write_file(run.options.stdin_path, variants[i]);
        runs.push_back(run);
    }
    const std::vector<hostile::child_result> results = hostile::run_converters(runs);
    int whole_exit = -1;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_TRUE(hostile::documented_exit(results[i].exit_code))
            << (i % 2 ? "NUL inserted at " : "cut at ") << i / 2 << " bytes: exit "
            << results[i].exit_code << "\n"
            << results[i].err;
        if (variants[i] == doc) whole_exit = results[i].exit_code;
    }
    EXPECT_EQ(whole_exit, 0) << "the uncut document does not convert";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileDocument, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<hostile_format>& i) {
                             return i.param.name;
                         });

} // namespace
