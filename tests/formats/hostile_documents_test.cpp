// Hostile documents through the real converter, in every format: absurd nesting,
// huge values and tokens, NUL bytes, carriage returns and documents cut short. None
// may crash or hang the converter; each ends with a documented exit code, and what
// the format can hold comes back unchanged.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "formats/format_suite.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::vyrk_node;
using vyrk_test::format_case;
using vyrk_test::node_ptr;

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

class HostileDocument : public ::testing::TestWithParam<format_case> {
protected:
    // These documents go through the real converter.
    void SetUp() override {
        if (vyrk_test::vyrkconvert_path().empty())
            GTEST_SKIP() << "built without the converter (VYRK_BUILD_TOOLS=OFF)";
    }
    std::string dir = vyrk_test::temp_dir();
    std::string path(const std::string& leaf) const { return dir + "/" + leaf; }

    // Converts the file `in` to `out_format` in the file `out`.
    vyrk_test::process_result convert(const std::string& in, const std::string& out_format,
                                      const std::string& out, unsigned timeout_s = 60) {
        vyrk_test::process_options o;
        o.timeout_s = timeout_s;
        return vyrk_test::run_vyrkconvert({"-f", in, "-s", out_format, "-o", out}, o);
    }
};

TEST_P(HostileDocument, MillionLevelsAreRefusedByTheNestingLimit) {
    const format_case& f = GetParam();
    const std::size_t levels = 1000000;
    std::string doc = (f.cookie + "\n");
    doc.reserve(doc.size() + levels * (f.open_level.size() + f.close_level.size()));
    for (std::size_t i = 0; i < levels; ++i) doc += f.open_level;
    for (std::size_t i = 0; i < levels; ++i) doc += f.close_level;
    vyrk_test::write_file(path("deep"), doc);

    vyrk_test::process_options o;
    o.stdin_path = path("deep");
    o.stdout_path = path("out");
    o.timeout_s = 30;
    const vyrk_test::process_result r = vyrk_test::run_vyrkconvert({"-f", "-", "-s", "compact"}, o);
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_exception) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("nested deeper than 4096 levels are refused"), std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("Exception caught: "), std::string::npos) << r.err.substr(0, 2000);
    if (f.alias == "compact") {
        EXPECT_NE(r.err.find("open_node(C,) failed"), std::string::npos) << r.err.substr(0, 2000);
    }
    EXPECT_EQ(vyrk_test::read_file(path("out")), "");
}

TEST_P(HostileDocument, FiftyMegabyteValueComesBackWholeOrIsRefusedByCompact) {
    const format_case& f = GetParam();
    if (!f.holds_50mb_value) GTEST_SKIP() << "compact values stop at 65535 bytes";
    std::string big(50u << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    vyrk_node root("r", "C");
    root.set("v", big);
    const std::string doc = vyrk_test::write_tree(f.alias, root);
    big.clear();
    vyrk_test::write_file(path("big"), doc);

    vyrk_test::process_result r = convert(path("big"), f.alias, path("same"));
    ASSERT_EQ(r.exit_code, vyrkconvert::exit_success) << r.err.substr(0, 2000);
    EXPECT_TRUE(vyrk_test::read_file(path("same")) == doc) << "the 50 MB value changed";

    // The compact writer cannot hold it and must say so instead of writing a
    // document it cannot read back.
    r = convert(path("big"), "compact", path("compact"));
    EXPECT_EQ(r.exit_code, vyrkconvert::exit_not_saved);
    EXPECT_NE(r.err.find("Error saving output!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at most 65535"), std::string::npos) << r.err;
}

TEST_P(HostileDocument, TokensLongerThanTheScannerBufferComeBackWhole) {
    const format_case& f = GetParam();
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
    const std::string doc = vyrk_test::write_tree(f.alias, root);
    vyrk_test::write_file(path("long"), doc);

    const vyrk_test::process_result r = convert(path("long"), f.alias, path("same"));
    ASSERT_EQ(r.exit_code, vyrkconvert::exit_success) << r.err.substr(0, 2000);
    EXPECT_TRUE(vyrk_test::read_file(path("same")) == doc) << "a long token changed";
}

TEST_P(HostileDocument, NulBytesInAValueAreKeptOrRefused) {
    const format_case& f = GetParam();
    vyrk_node root("r", "C");
    const std::string value("a\0b\0\0c", 6);
    root.set("v", value);
    std::string doc;
    if (f.nul_value_exit == 0) {
        doc = vyrk_test::write_tree(f.alias, root);
    } else {
        // The writer refuses what its reader would refuse; the same value in a
        // document from elsewhere.
        std::ostringstream out;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(vyrk_test::make_serializer(f.alias)->serialize(root, out));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.find("the value of property 'v' holds a NUL byte"), std::string::npos) << err;
        ASSERT_TRUE(f.nul_value_document);
        doc = f.nul_value_document(value);
    }
    vyrk_test::write_file(path("nul"), doc);

    const vyrk_test::process_result r = convert(path("nul"), f.alias, path("same"));
    EXPECT_EQ(r.exit_code, f.nul_value_exit) << r.err;
    if (f.nul_value_exit == 0) {
        EXPECT_EQ(vyrk_test::read_file(path("same")), doc);
    } else {
        EXPECT_NE(r.err.find(f.nul_value_error), std::string::npos) << r.err;
    }
}

TEST_P(HostileDocument, CarriageReturnsBeforeLineEnds) {
    const format_case& f = GetParam();
    vyrk_node root("root", "Foo");
    root.set("a", "hello");
    root.set("b", "world");
    vyrk_node* kid = new vyrk_node("kid", "Bar");
    kid->set("c", "1");
    root.children().push_back(kid);
    std::string doc;
    for (char c : vyrk_test::write_tree(f.alias, root))
        doc += c == '\n' ? std::string("\r\n") : std::string(1, c);
    vyrk_test::write_file(path("crlf"), doc);

    const vyrk_test::process_result r = convert(path("crlf"), "compact", path("out"));
    ASSERT_EQ(r.exit_code, vyrkconvert::exit_success) << r.err;
    const node_ptr back = vyrk_test::read_directly("compact", vyrk_test::read_file(path("out")));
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
    const format_case& f = GetParam();
    // NUL bytes too: flex rescans a token from its start at every NUL it holds.
    const std::vector<std::string> fillers = {"a",
                                              "1",
                                              "a::",
                                              " ",
                                              "a1.",
                                              "b2e+",
                                              "-",
                                              "\\",
                                              std::string(1, '\0'),
                                              std::string("a\0", 2)};
    std::vector<vyrk_test::converter_run> runs;
    std::vector<std::string> labels;
    for (const std::string& state : f.states) {
        for (const std::string& filler : fillers) {
            std::string doc = (f.cookie + "\n") + state;
            while (doc.size() < (1u << 20)) doc += filler;
            vyrk_test::converter_run run;
            run.args = {"-f", "-", "-s", "compact"};
            run.options.stdin_path = path("run" + std::to_string(runs.size()));
            run.options.timeout_s = 30;
            vyrk_test::write_file(run.options.stdin_path, doc);
            runs.push_back(run);
            labels.push_back("'" + filler + "' after '" + state + "'");
        }
    }
    const std::vector<vyrk_test::process_result> results = vyrk_test::run_vyrkconverts(runs);
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(vyrk_test::documented_exit(results[i].exit_code))
            << labels[i] << ": exit " << results[i].exit_code;
}

// Every prefix of a small document, and the document with a NUL byte put in at every
// position: each run ends, with a documented code, and never by a signal.
TEST_P(HostileDocument, EveryTruncationAndEveryInsertedNulEndsWithADocumentedCode) {
    const format_case& f = GetParam();
    const std::string doc = vyrk_test::write_tree(f.alias, *sample_tree());
    ASSERT_FALSE(doc.empty());
    std::vector<std::string> variants;
    for (std::size_t i = 0; i <= doc.size(); ++i) {
        variants.push_back(doc.substr(0, i));
        variants.push_back(doc.substr(0, i) + '\0' + doc.substr(i));
    }
    std::vector<vyrk_test::converter_run> runs;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        vyrk_test::converter_run run;
        run.args = {"-f", "-", "-s", "compact"};
        run.options.stdin_path = path("variant" + std::to_string(i));
        run.options.timeout_s = 20;
        vyrk_test::write_file(run.options.stdin_path, variants[i]);
        runs.push_back(run);
    }
    const std::vector<vyrk_test::process_result> results = vyrk_test::run_vyrkconverts(runs);
    int whole_exit = -1;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_TRUE(vyrk_test::documented_exit(results[i].exit_code))
            << (i % 2 ? "NUL inserted at " : "cut at ") << i / 2 << " bytes: exit "
            << results[i].exit_code << "\n"
            << results[i].err;
        if (variants[i] == doc) whole_exit = results[i].exit_code;
    }
    EXPECT_EQ(whole_exit, 0) << "the uncut document does not convert";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileDocument,
                         ::testing::ValuesIn(vyrk_test::all_format_cases()),
                         [](const ::testing::TestParamInfo<format_case>& i) {
                             return i.param.alias;
                         });

} // namespace
