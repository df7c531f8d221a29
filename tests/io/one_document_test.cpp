// A one-document read (read_report::one_document): each built-in reader stops at its
// root's end and says where, whatever follows, so that the next document begins there.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "support/tree_helpers.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"

namespace {

typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns a string. If the format is unknown, && stops before the null pointer is used and the
// result is empty.
std::string written(const vyrk::vyrk_node& tree, const std::string& format) {
    const std::unique_ptr<serializer> s(vyrk::io::create_serializer(format));
    std::ostringstream os;
    EXPECT_TRUE(s && s->serialize(tree, os)) << format;
    return os.str();
}

// What is left after the document: blanks, newlines and the compact footer line only
// may stand before `next`.
std::string after_gap(const std::string& rest) {
    std::string::size_type at = rest.find_first_not_of(" \t\r\n");
    // For "\n51190000\n\n#S" the first search stops at 1, the 9 footer bytes match, and the second
    // search starts at 10 and stops at the '#'. A second footer would not be skipped.
    if (at != std::string::npos && rest.compare(at, 9, "51190000\n") == 0)
        at = rest.find_first_not_of(" \t\r\n", at + 9);
    return at == std::string::npos ? std::string() : rest.substr(at);
}

TEST(OneDocument, EveryReaderStopsAtItsRootsEnd) {
    // A fixed seed gives the same trees on each run, so a failing round can be repeated.
    std::mt19937 rng(28);
    const std::string next = "#SerialTree 1\nnext class=N\n{\n}\n";
    for (const std::string& format : vyrk_test::built_formats()) {
        for (int round = 0; round < 30; ++round) {
            vyrk_test::random_tree_options o = vyrk_test::portable_tree_options();
            const vyrk_test::node_ptr tree = vyrk_test::random_tree(rng, o);
            const std::string doc = written(*tree, format);
            // With the empty glue the next document follows without any separator, so the reader
            // cannot lean on a blank line to find its end.
            for (const std::string& glue : {std::string(), std::string("\n\n")}) {
                const std::string text = doc + glue + next;
                std::istringstream in(text);
                const std::unique_ptr<serializer> reader(vyrk::io::guess_serializer(in));
                ASSERT_TRUE(reader) << format;
                // document_end counts from where the reader began, not from the start of the text,
                // so the position after the cookie line is noted before reading. If that is 9 and
                // the reader reports 40, the document ends at offset 49.
                const std::streamoff body = in.tellg();
                vyrk::io::read_report report;
                report.one_document(true);
                const std::unique_ptr<vyrk::vyrk_node> back(reader->deserialize(in, report));
                ASSERT_TRUE(back) << format;
                EXPECT_EQ(vyrk_test::describe(*back), vyrk_test::describe(*tree)) << format;
                // -1 stands for an unknown end and would become a huge number in the cast below.
                ASSERT_GE(report.document_end(), 0) << format;
                const std::size_t end = static_cast<std::size_t>(body) +
                                        static_cast<std::size_t>(report.document_end());
                // substr throws when its start lies past the end of the text.
                ASSERT_LE(end, text.size()) << format;
                EXPECT_EQ(after_gap(text.substr(end)), next)
                    << format << " stopped at " << end << " of " << doc.size() << ":\n"
                    << text.substr(0, end);
                // The text that follows must not be reported as trouble either.
                EXPECT_TRUE(report.empty()) << format;
            }
        }
    }
}

// Without the flag nothing changes: the end is not asked for and stays unknown.
TEST(OneDocument, AnOrdinaryReadLeavesTheEndUnknown) {
    const vyrk_test::node_ptr tree = vyrk_test::example_tree();
    for (const std::string& format : vyrk_test::built_formats()) {
        std::istringstream in(written(*tree, format));
        vyrk::io::read_report report;
        const std::unique_ptr<vyrk::vyrk_node> back(vyrk::io::load_node(in, report));
        ASSERT_TRUE(back) << format;
        EXPECT_EQ(report.document_end(), -1) << format;
    }
}

} // namespace
