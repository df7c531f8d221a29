// Every writer writes only what its own reader gives back exactly: a tree that would
// come back renamed, cut, merged or with a diagnostic is refused before anything is
// written, with the node's path and the field in the one line on standard error; a tree
// outside a format's usual alphabet that does come back is written as ever.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "formats/format_suite.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::vyrk_node;
using vyrk_test::node_ptr;

struct attempt {
    bool ok = false;
    std::string text, err;
};

attempt try_write(const std::string& format, const vyrk_node& tree) {
    attempt a;
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
        vyrk::io::create_serializer(format));
    EXPECT_TRUE(s) << format;
    if (!s) return a;
    std::ostringstream os;
    ::testing::internal::CaptureStderr();
    a.ok = s->serialize(tree, os);
    a.err = ::testing::internal::GetCapturedStderr();
    a.text = os.str();
    return a;
}

// A root "settings" of class "S" with one child "ui" of class "U" holding the field
// under test: `name` and `cls` are the child's, `key` = `value` its one property.
node_ptr tree_with(const std::string& name, const std::string& cls, const std::string& key,
                   const std::string& value) {
    node_ptr root(new vyrk_node("settings", "S"));
    root->set("before", "1");
    vyrk_node* kid = new vyrk_node(name, cls);
    if (!key.empty() || !value.empty()) kid->set(key, value);
    root->children().push_back(kid);
    root->children().push_back(new vyrk_node("after", "A"));
    return root;
}

TEST(WriterRefusal, TreesTheReaderWouldNotGiveBackAreRefusedWithPathAndField) {
    const struct {
        const char* format;
        std::string name, cls, key, value;
        std::string where; // what the one line names: "node '<path>': <field>"
    } cases[] = {
        // a key with a "-" comes back as its tail, replacing another key's value
        {"funtxt", "ui", "U", "user-name", "ana", "node 'settings/ui': key 'user-name'"},
        {"funxml", "ui", "U", "user-name", "ana", "node 'settings/ui': key 'user-name'"},
        {"parens", "ui", "U", "user-name", "ana", "node 'settings/ui': key 'user-name'"},
        {"simplexml", "ui", "U", "a b", "ana", "node 'settings/ui': key 'a b'"},
        {"wesnoth", "ui", "U", "a=b", "v", "node 'settings/ui': key 'a=b'"},
        // a newline before a blank: the funtxt reader joins the lines, dropping the blank
        {"funtxt", "ui", "U", "p", "one\n two", "node 'settings/ui': the value of key 'p'"},
        // names the readers cut or do not take
        {"funtxt", "my-node", "U", "k", "v", "node 'settings/my-node': its name"},
        {"funxml", "", "U", "k", "v", "node 'settings/': its name"},
        {"parens", "a.b", "U", "k", "v", "node 'settings/a.b': its name"},
        {"simplexml", "my-node", "U", "k", "v", "node 'settings/my-node': its name"},
        {"wesnoth", "my-node", "U", "k", "v", "node 'settings/my-node': its name"},
        {"wesnoth", "ui", "a b", "k", "v", "node 'settings/ui': its class name"},
        // a parens value beginning with a blank loses it
        {"parens", "ui", "U", "k", " v", "node 'settings/ui': the value of key 'k'"},
        // an empty simplexml text is no text
        {"simplexml", "ui", "U", "CDATA", "", "node 'settings/ui': the value of key 'CDATA'"},
        // a simplexml attribute name has no blank outside a template part and no escape:
        // the reader skips "x" and takes the attribute as "CDATA"
        {"simplexml", "ui", "U", "x CDATA", "v", "node 'settings/ui': key 'x CDATA'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.where);
        const node_ptr tree = tree_with(c.name, c.cls, c.key, c.value);
        const attempt a = try_write(c.format, *tree);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, "");
        EXPECT_EQ(a.err.rfind(std::string("vyrk::io::") + c.format +
                                  "_serializer: refusing to write the tree: " + c.where + " ",
                              0),
                  0u)
            << a.err;
        EXPECT_NE(a.err.find("would not be read back as it is"), std::string::npos) << a.err;
        EXPECT_EQ(a.err.find('\n'), a.err.size() - 1) << "one line: " << a.err;
    }
}

// Trees outside what a format's reader is known to take, that its reader gives back
// exactly all the same, are still written, byte for byte as before.
TEST(WriterRefusal, TreesThatComeBackAreWrittenAsBefore) {
    const struct {
        const char* format;
        std::string name, cls, key, value;
        std::string text;
    } cases[] = {
        {"funtxt", "ui", "U", "k", "  class=x",
         "#SerialTree 1\nsettings class=S\n{\n\tbefore 1\n\tui class=U\n\t{\n\t\tk   "
         "\\\nclass=x\n\t}\n\tafter class=A\n\t{\n\t}\n}\n"},
        {"simplexml", "ui", "U", "CDATA", "text",
         "<!DOCTYPE vyrk::simplexml>\n<settings vyrk_class=\"S\" before=\"1\">\n\t<ui "
         "vyrk_class=\"U\"><![CDATA[text]]></ui>\n\t<after vyrk_class=\"A\" />\n</settings>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const node_ptr tree = tree_with(c.name, c.cls, c.key, c.value);
        const attempt a = try_write(c.format, *tree);
        EXPECT_TRUE(a.ok) << a.err;
        EXPECT_EQ(a.err, "");
        EXPECT_EQ(a.text, c.text);
        std::istringstream in(a.text);
        vyrk::io::read_report report;
        const node_ptr back(vyrk::io::load_node(in, report));
        ASSERT_TRUE(back);
        EXPECT_TRUE(vyrk_test::same_tree(*tree, *back));
        EXPECT_TRUE(report.empty());
    }
}

// A program may change a format's entity table. A tree that would not come back by the
// changed table is refused like any other, also when every field is within what the
// reader gives back by the table it starts with; a tree that does come back is written
// as by the table it starts with.
TEST(WriterRefusal, ChangedEntityTableRefusesWhatItWouldNotGiveBack) {
    const struct {
        const char* format;
        const char* alias;  // given the escaped form of `shared`, or taken out when null
        const char* shared; // the character whose form it takes, or the one taken out
        std::string value;  // a value that does not come back by the changed table
        std::string fine;   // one that does
    } cases[] = {
        // two characters with one escaped form: the reader gives back only one of them
        {"funtxt", "%", "{", "{%", "plain text"},
        {"funxml", "%", "<", "<%", "plain text"},
        {"parens", "%", "(", "(%", "plain text"},
        {"simplexml", "%", "<", "<%", "plain text"},
        {"wesnoth", "%", "[", "[%", "plain text"},
        // the escape character written as it is: its reader takes "&lt;" as an escape
        {"funxml", nullptr, "&", "&lt;", "a<b"},
        {"simplexml", nullptr, "&", "&lt;", "a<b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + (c.alias ? c.alias : "no ") + c.shared);
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
            vyrk::io::create_serializer(c.format));
        ASSERT_TRUE(s);
        auto& table = const_cast<std::map<std::string, std::string>&>(s->entity_translations());
        const std::map<std::string, std::string> initial = table;
        ASSERT_EQ(initial.count(c.shared), 1u);
        const node_ptr odd = tree_with("ui", "U", "k", c.value);
        const node_ptr fine = tree_with("ui", "U", "k", c.fine);
        const attempt fine_before = try_write(c.format, *fine);
        ASSERT_TRUE(fine_before.ok) << fine_before.err;
        ASSERT_TRUE(try_write(c.format, *odd).ok) << "by the table it starts with";

        if (c.alias)
            table[c.alias] = initial.at(c.shared);
        else
            table.erase(c.shared);
        const attempt refused = try_write(c.format, *odd);
        const attempt written = try_write(c.format, *fine);
        table = initial;

        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text, "");
        EXPECT_EQ(refused.err.rfind(std::string("vyrk::io::") + c.format +
                                        "_serializer: refusing to write the tree: node "
                                        "'settings/ui': the value of key 'k' ",
                                    0),
                  0u)
            << refused.err;
        EXPECT_TRUE(written.ok) << written.err;
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(written.text, fine_before.text);
    }
}

} // namespace
