// Documents as other systems hand them over: a UTF-8 byte-order mark before the first
// line, CR LF line ends, a last line without its newline. Each format's own document,
// changed so, read on every road: what comes back, per format.

#include <cctype>
#include <functional>
#include <sstream>

#include "formats/format_suite.hpp"
#include "support/process.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {
namespace {

using vyrk::vyrk_node;

const std::string bom = "\xef\xbb\xbf";

std::string crlf(const std::string& doc) {
    std::string out;
    for (char c : doc) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}
std::string without_last_newline(const std::string& doc) {
    std::string out = doc;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
}

// A tree with a plain value, one that every text format quotes or escapes, a value
// over two lines where the change leaves it readable, and a child.
node_ptr sample(bool two_line_value) {
    node_ptr root(new vyrk_node("root", "app::Settings"));
    root->set("plain", "hello");
    root->set("title", "Hello, (world) & \"you\"");
    if (two_line_value) root->set("text", "one\ntwo");
    vyrk_node* kid = new vyrk_node("kid", "Bar");
    kid->set("c", "1");
    root->children().push_back(kid);
    return root;
}

// What a reader that keeps CR LF as it is makes of the sample: every line end inside
// a value becomes CR LF, and (funtxt, whose values run to the line end) every value
// ends in a carriage return.
std::function<void(vyrk_node&)> crlf_kept(bool values_end_in_cr) {
    return [values_end_in_cr](vyrk_node& n) {
        std::function<void(vyrk_node&)> walk = [&](vyrk_node& x) {
            for (auto& p : x.properties()) {
                p.second = crlf(p.second);
                if (values_end_in_cr) p.second += "\r";
            }
            for (vyrk_node* k : x.children()) walk(*k);
        };
        walk(n);
    };
}

struct foreign_case {
    std::string format;
    std::string what;
    std::function<std::string(const std::string&)> change;
    // How the tree read back differs from the sample (nothing when null).
    std::function<void(vyrk_node&)> expect;
    bool two_line_value = true;
};
void PrintTo(const foreign_case& c, std::ostream* os) { *os << c.format << ", " << c.what; }

std::vector<foreign_case> cases() {
    auto with_bom = [](const std::string& d) { return bom + d; };
    auto bom_crlf = [](const std::string& d) { return bom + crlf(d); };
    auto crlf_open_end = [](const std::string& d) { return without_last_newline(crlf(d)); };
    std::vector<foreign_case> all;
    for (const format_case& c : all_format_cases()) {
        const std::string& f = c.alias;
        all.push_back({f, "byte-order mark", with_bom, nullptr});
        all.push_back({f, "last line without newline", without_last_newline, nullptr});
        // wesnoth takes CR LF as a line end (its writer never writes a carriage return
        // right before a newline); most readers keep the bytes as they are, as their
        // writers may write such a carriage return in a value; compact's lengths count
        // the bytes, so that a CR LF conversion breaks them.
        if (c.crlf == format_case::crlf_reading::not_a_document) continue;
        std::function<void(vyrk_node&)> cr = nullptr;
        if (c.crlf == format_case::crlf_reading::kept) cr = crlf_kept(c.values_keep_cr);
        const bool lines = c.crlf_keeps_line_breaks;
        all.push_back({f, "CR LF", crlf, cr, lines});
        all.push_back({f, "CR LF, last line without newline", crlf_open_end, cr, lines});
        all.push_back({f, "byte-order mark and CR LF", bom_crlf, cr, lines});
    }
    return all;
}

class ForeignFile : public ::testing::TestWithParam<foreign_case> {};

TEST_P(ForeignFile, ReadsOnEveryRoadAsTheTableSays) {
    const foreign_case& c = GetParam();
    const node_ptr tree = sample(c.two_line_value);
    const std::string doc = c.change(write_tree(c.format, *tree));
    vyrk_node expected(*tree);
    if (c.expect) c.expect(expected);
    SCOPED_TRACE(doc);

    std::istringstream stream(doc);
    node_ptr loaded(vyrk::io::load_node(stream));
    ASSERT_TRUE(loaded) << "stream road";
    EXPECT_TRUE(same_tree(expected, *loaded)) << "stream road";

    const std::string file = temp_dir() + "/doc";
    write_file(file, doc);
    node_ptr from_file(vyrk::io::load_node(file));
    ASSERT_TRUE(from_file) << "file road";
    EXPECT_TRUE(same_tree(expected, *from_file)) << "file road";

    node_ptr forced(make_serializer(c.format)->deserialize(file));
    ASSERT_TRUE(forced) << "forced read of a file";
    EXPECT_TRUE(same_tree(expected, *forced)) << "forced read of a file";

    // The converter forcing the format on its standard input, into compact.
    if (vyrk_test::vyrkconvert_path().empty())
        GTEST_SKIP() << "the in-process roads passed; built without the converter";
    const process_result r = run_vyrkconvert({"-S", c.format, "-f", "-", "-s", "compact"}, doc);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, write_tree("compact", expected)) << "forced read of standard input";
}

INSTANTIATE_TEST_SUITE_P(Formats, ForeignFile, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<foreign_case>& i) {
                             std::string name = i.param.format + "_";
                             for (char ch : i.param.what)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A byte-order mark only: nothing follows it to name a format.
TEST(ForeignFileEdges, ByteOrderMarkAloneOrCutShortNamesNoFormat) {
    for (const std::string& doc : {bom, bom + "\n", std::string("\xef\xbb"),
                                   std::string("\xef\xbb#SerialTree 1\nr class=C\n{\n}\n")}) {
        std::istringstream in(doc);
        EXPECT_EQ(vyrk::io::load_node(in), nullptr);
    }
}

} // namespace
} // namespace vyrk_test
