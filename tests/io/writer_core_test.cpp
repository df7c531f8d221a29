// The shared pieces under every reader and writer: the copy that stores a writer's
// fields and the tree builder that the readers report to.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/output_buffer.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace {

// Every length a field can take around put_short()'s cases (0 to 16 bytes) and past
// them: exactly the bytes of the field arrive, at every start in the destination, and
// the bytes on either side of them stay as they were.
TEST(OutputBufferPutShort, StoresExactlyTheFieldAtEveryLength) {
    std::string text;
    for (int i = 0; i < 64; ++i) text += static_cast<char>('A' + (i * 7) % 50);
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t at = 0; at < 8; ++at) {
            std::vector<char> dest(at + n + 8, '#');
            const char* const from = text.data() + (n % 5);
            char* const end = vyrk::io::detail::put_short(dest.data() + at, from, n);
            ASSERT_EQ(end, dest.data() + at + n) << n << " bytes at " << at;
            const std::string expected =
                std::string(at, '#') + std::string(from, n) + std::string(8, '#');
            ASSERT_EQ(std::string(dest.begin(), dest.end()), expected) << n << " bytes at " << at;
        }
    }
}

struct property_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> given; // in the order given
    std::vector<std::pair<std::string, std::string>> kept;  // the map, in its order
};

// The builder puts a key that sorts after the node's last one at the end and any other
// key in its place; a key given again replaces its value. Keys that share their first
// byte, keys that differ only in it, bytes above 0x7F (which sort after ASCII) and the
// empty key all land in the map's byte order.
TEST(TreeBuilderProperties, KeysLandInByteOrderWhateverTheOrderGiven) {
    typedef std::vector<std::pair<std::string, std::string>> list;
    const std::vector<property_case> cases = {
        {"ascending", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"descending", {{"c", "3"}, {"b", "2"}, {"a", "1"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"shared first byte",
         {{"level_19", "x"}, {"level", "y"}, {"levels", "z"}},
         {{"level", "y"}, {"level_19", "x"}, {"levels", "z"}}},
        {"high bytes after ascii",
         {{"\xc3\xa9t\xc3\xa9", "1"}, {"z", "2"}, {"\x7f", "3"}},
         {{"z", "2"}, {"\x7f", "3"}, {"\xc3\xa9t\xc3\xa9", "1"}}},
        {"empty key", {{"k", "1"}, {"", "2"}}, {{"", "2"}, {"k", "1"}}},
        {"given again", {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"b", "4"}}, {{"a", "3"}, {"b", "4"}}},
    };
    for (const property_case& c : cases) {
        for (int moved = 0; moved < 2; ++moved) {
            vyrk::io::data_node_tree_builder<vyrk::vyrk_node> builder;
            ASSERT_TRUE(builder.open_node("c", "root"));
            for (const auto& p : c.given) {
                if (moved) {
                    std::string key = p.first, value = p.second;
                    ASSERT_TRUE(builder.add_property(std::move(key), std::move(value)));
                } else {
                    ASSERT_TRUE(builder.add_property(p.first, p.second));
                }
            }
            const auto& props = builder.root()->properties();
            EXPECT_EQ(list(props.begin(), props.end()), c.kept)
                << c.name << (moved ? " (moved in)" : " (copied)");
        }
    }
}

// Each node's keys go to that node, whatever was added to its parent, its children or a
// node freed before it (a refused second top-level node, a tree dropped by reset()).
TEST(TreeBuilderProperties, EachNodeKeepsItsOwnKeysAcrossOpenCloseAndReset) {
    typedef std::map<std::string, std::string> props;
    vyrk::io::data_node_tree_builder<vyrk::vyrk_node> builder;
    ASSERT_TRUE(builder.open_node("c", "root"));
    ASSERT_TRUE(builder.add_property("m", "1"));
    ASSERT_TRUE(builder.open_node("c", "child"));
    ASSERT_TRUE(builder.add_property("z", "2"));
    ASSERT_TRUE(builder.add_property("a", "3"));
    ASSERT_TRUE(builder.close_node());
    ASSERT_TRUE(builder.add_property("n", "4"));
    ASSERT_TRUE(builder.add_property("b", "5"));
    ASSERT_TRUE(builder.close_node());
    testing::internal::CaptureStderr(); // the builder's warning about the second root
    EXPECT_FALSE(builder.open_node("c", "second"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(builder.add_property("x", "6"));
    const vyrk::vyrk_node* root = builder.root();
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->properties(), (props{{"b", "5"}, {"m", "1"}, {"n", "4"}}));
    EXPECT_EQ(root->children()[0]->properties(), (props{{"a", "3"}, {"z", "2"}}));

    builder.reset();
    ASSERT_TRUE(builder.open_node("c", "again"));
    ASSERT_TRUE(builder.add_property("k", "7"));
    ASSERT_TRUE(builder.add_property("j", "8"));
    EXPECT_EQ(builder.root()->properties(), (props{{"j", "8"}, {"k", "7"}}));
}

} // namespace
