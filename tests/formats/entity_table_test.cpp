// When a format's entity table is read: every read and every write takes it as it
// stands when that read or write begins, so a change made between two writes shows in
// the second, and one made between two reads shows in the second.

#include <map>
#include <memory>
#include <sstream>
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

// Every format's table changed to forms that begin with another byte than its own: a
// value that holds every character of the table is written with the new forms and
// read back whole, on the readers' fast roads and on their rules alike (the value
// comes once short, once beyond the end of the reader's first buffer).
TEST(EntityTable, FormsWithOtherLeadBytesRoundTripInEveryFormat) {
    for (const format_case* c : registered_format_cases()) {
        if (!c->built_in) continue;
        SCOPED_TRACE(c->alias);
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s =
            make_serializer(c->alias);
        ASSERT_TRUE(s);
        auto& table = const_cast<std::map<std::string, std::string>&>(s->entity_translations());
        if (table.empty()) continue; // compact writes every byte as it is
        const std::map<std::string, std::string> own = table;
        std::string value = "it";
        int n = 0;
        for (auto& entry : table) {
            value += entry.first + "x";
            entry.second = "#" + std::to_string(n++) + ";";
        }
        for (const std::string& text : {value, std::string(scanner_buffer_size, 'p') + value}) {
            vyrk::vyrk_node tree("n", "C");
            tree.set("k", text);
            tree.set("z", "plain");
            const std::string written = write_tree(c->alias, tree);
            EXPECT_NE(written.find("#0;"), std::string::npos) << c->alias;
            node_ptr back = read_directly(c->alias, written);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->get("k", "(unset)"), text);
            EXPECT_EQ(back->get("z", "(unset)"), "plain");
            // The same with a report: the readers' other roads.
            std::istringstream in(written);
            vyrk::io::read_report report;
            node_ptr reported(s->deserialize(in, report));
            ASSERT_TRUE(reported);
            EXPECT_EQ(reported->get("k", "(unset)"), text);
        }
        table = own;
    }
}

} // namespace
} // namespace vyrk_test
