// A 200 MB document through the converter in every format: the child's peak memory
// stays within a small multiple of the document's size. Slow (a few seconds per
// format, and 400 MB of scratch files each): runs only with VYRK_SLOW_TESTS=1.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "exit_codes.hpp"
#include "support/process.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::vyrk_node;

// Peak resident memory may be at most this many times the document's size. The tree
// itself dominates: a node of this document with its property map costs five to six
// times its text (measured: 4.1 for funxml, the most verbose format, up to 6.1 for
// parens, the tersest). Holding the whole text as well, or a copy of the tree,
// would cross the limit.
const double max_factor = 7.0;
const std::size_t target_size = 200u << 20;

std::string write_with(const std::string& format, const vyrk_node& tree) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
        vyrk::io::create_serializer(format));
    std::ostringstream out;
    if (!s || !s->serialize(tree, out)) ADD_FAILURE() << format << " cannot write the tree";
    return out.str();
}

// One child of a realistic document: a few properties and two grandchildren.
vyrk_node* record() {
    vyrk_node* r = new vyrk_node("record", "app::Record");
    r->set("id", "0123456789");
    r->set("title", "an ordinary title of moderate length");
    r->set("path", "/home/user/documents/some_file_name.txt");
    for (int i = 0; i < 2; ++i) {
        vyrk_node* g = new vyrk_node("field", "app::Field");
        g->set("name", "width");
        g->set("value", "1024");
        r->children().push_back(g);
    }
    return r;
}

vyrk_node root_with(std::size_t records) {
    vyrk_node root("archive", "app::Archive");
    for (std::size_t i = 0; i < records; ++i) root.children().push_back(record());
    return root;
}

// The document of a root with n + 1 identical records, built from the writer's text
// for one and two records: head + n * record + tail.
struct spliced_document {
    std::string head, body, tail;

    explicit spliced_document(const std::string& format) {
        const std::string one = write_with(format, root_with(1));
        const std::string two = write_with(format, root_with(2));
        const std::size_t step = two.size() - one.size();
        std::size_t prefix = 0;
        while (prefix < one.size() && one[prefix] == two[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < one.size() && one[one.size() - 1 - suffix] == two[two.size() - 1 - suffix])
            ++suffix;
        const std::size_t cut = one.size() - suffix;
        EXPECT_LE(cut, prefix) << "the writer's text for identical children does not repeat";
        head = one.substr(0, cut);
        body = two.substr(cut, step);
        tail = one.substr(cut);
        EXPECT_EQ(head + body + body + tail, write_with(format, root_with(3)));
    }
};

class LargeDocument : public ::testing::TestWithParam<std::string> {};

TEST_P(LargeDocument, PeakMemoryIsASmallMultipleOfTheDocument) {
    if (!std::getenv("VYRK_SLOW_TESTS") || std::string(std::getenv("VYRK_SLOW_TESTS")) != "1")
        GTEST_SKIP() << "set VYRK_SLOW_TESTS=1 to run";
    const std::string& format = GetParam();
    const spliced_document parts(format);
    ASSERT_FALSE(parts.body.empty());
    const std::string dir = vyrk_test::temp_dir();
    std::size_t size = 0;
    {
        std::ofstream out(dir + "/in", std::ios::binary);
        out << parts.head;
        while (size < target_size) {
            out << parts.body;
            size += parts.body.size();
        }
        out << parts.tail;
        size += parts.head.size() + parts.tail.size();
        ASSERT_TRUE(out.good());
    }

    vyrk_test::process_options o;
    o.timeout_s = 600;
    const vyrk_test::process_result r =
        vyrk_test::run_vyrkconvert({"-f", dir + "/in", "-s", format, "-o", dir + "/out"}, o);
    ASSERT_EQ(r.exit_code, vyrkconvert::exit_success) << r.err.substr(0, 2000);
    std::ifstream back(dir + "/out", std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<std::size_t>(back.tellg()), size) << "the tree changed on the way";

    const double factor = static_cast<double>(r.max_rss_kb) * 1024.0 / static_cast<double>(size);
    std::printf("%s: %zu MB document, peak RSS %ld MB, factor %.2f\n", format.c_str(), size >> 20,
                r.max_rss_kb >> 10, factor);
    RecordProperty("rss_factor", std::to_string(factor));
    EXPECT_LE(factor, max_factor);
    std::remove((dir + "/in").c_str());
    std::remove((dir + "/out").c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, LargeDocument, ::testing::ValuesIn(vyrk_test::built_formats()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
