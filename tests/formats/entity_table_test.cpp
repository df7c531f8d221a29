// When a format's entity table is read: every read and every write takes it as it
// stands when that read or write begins, so a change made between two writes shows in
// the second, and one made between two reads shows in the second.

#include <map>
#include <memory>
#include <string>

#include "formats/format_suite.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk_test {
namespace {

TEST(EntityTable, EachReadAndEachWriteTakesTheTableAsItStands) {
    struct table_case {
        const char* format;
        const char* form; // what the writer is told to write for '%'
    };
    // compact has no entity table. A wesnoth value holds a backslash wherever it holds
    // one of the format's own escaped forms, but not one of this "&pct;".
    const table_case cases[] = {
        {"funtxt", "\\%"},      {"funxml", "&pct;"}, {"parens", "\\%"},
        {"simplexml", "&pct;"}, {"wesnoth", "\\%"},  {"wesnoth", "&pct;"},
    };
    const std::string value = "a%b c";
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.format);
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s =
            make_serializer(c.format);
        ASSERT_TRUE(s);
        // The table is the process's own (entity_translations() hands out a view of it).
        auto& table = const_cast<std::map<std::string, std::string>&>(s->entity_translations());
        ASSERT_EQ(table.count("%"), 0u);
        vyrk::vyrk_node tree("n", "C");
        tree.set("k", value);
        const std::string escaped = std::string("a") + c.form + "b c";

        const std::string plain = write_tree(c.format, tree);
        table["%"] = c.form;
        const std::string with_form = write_tree(c.format, tree);
        node_ptr decoded = read_directly(c.format, with_form);
        table.erase("%");
        node_ptr kept = read_directly(c.format, with_form);
        const std::string plain_again = write_tree(c.format, tree);

        EXPECT_NE(plain.find("a%b c"), std::string::npos) << plain;
        EXPECT_EQ(plain.find(c.form), std::string::npos) << plain;
        EXPECT_NE(with_form.find(escaped), std::string::npos) << with_form;
        EXPECT_EQ(plain_again, plain);
        ASSERT_TRUE(decoded);
        ASSERT_TRUE(kept);
        EXPECT_EQ(decoded->get("k", "(unset)"), value);
        EXPECT_EQ(kept->get("k", "(unset)"), escaped);
    }
}

} // namespace
} // namespace vyrk_test
