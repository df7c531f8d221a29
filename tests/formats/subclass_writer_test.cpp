// What every writer class promises to code that uses it directly: a subclass that
// overrides serialize() takes part in writing each node, in stream order with the
// base's text, and a stream that throws leaves the handler fit for the next tree.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "vyrk/io/compact_serializer.hpp"
#include "vyrk/io/funtxt_serializer.hpp"
#include "vyrk/io/funxml_serializer.hpp"
#include "vyrk/io/parens_serializer.hpp"
#include "vyrk/io/simplexml_serializer.hpp"
#include "vyrk/io/wesnoth_serializer.hpp"

namespace {

using vyrk::vyrk_node;

const char open_mark = '\x01';
const char close_mark = '\x02';

// Writes a mark with the node's name straight to the stream before and after the
// base writes the node.
template <typename Base>
class marking_writer : public Base {
public:
    bool serialize(const vyrk_node& node, std::ostream& os) override {
        os << open_mark << node.name() << open_mark;
        const bool ok = Base::serialize(node, os);
        os << close_mark;
        return ok;
    }
    using Base::serialize;
};

vyrk_node* tree() {
    vyrk_node* root = new vyrk_node("rootnode", "RootClass");
    root->set("rp", "rootvalue");
    vyrk_node* a = new vyrk_node("kidA", "KidClass");
    a->set("ka", "valueA");
    a->children().push_back(new vyrk_node("grandC", "GrandClass"));
    root->children().push_back(a);
    vyrk_node* b = new vyrk_node("kidB", "KidClass");
    b->set("kb", "valueB");
    root->children().push_back(b);
    return root;
}

std::string without_marks(const std::string& text) {
    std::string out;
    bool in_name = false;
    for (char c : text) {
        if (c == open_mark)
            in_name = !in_name;
        else if (c != close_mark && !in_name)
            out += c;
    }
    return out;
}

// What was written between the marks of `name`, the inner marks taken out.
std::string written_for(const std::string& text, const std::string& name) {
    const std::string open = std::string(1, open_mark) + name + open_mark;
    const std::size_t from = text.find(open);
    if (from == std::string::npos) return "<no mark>";
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == open_mark) {
            const std::size_t end = text.find(open_mark, i + 1);
            ++depth;
            i = end;
        } else if (text[i] == close_mark && --depth == 0) {
            return without_marks(text.substr(from, i + 1 - from));
        }
    }
    return "<no close mark>";
}

template <typename Writer>
class SubclassedWriter : public ::testing::Test {};

typedef ::testing::Types<
    vyrk::io::compact_serializer<vyrk_node>, vyrk::io::funtxt_serializer<vyrk_node>,
    vyrk::io::funxml_serializer<vyrk_node>, vyrk::io::parens_serializer<vyrk_node>,
    vyrk::io::simplexml_serializer<vyrk_node>, vyrk::io::wesnoth_serializer<vyrk_node>>
    writers;
TYPED_TEST_SUITE(SubclassedWriter, writers);

TYPED_TEST(SubclassedWriter, OverrideTakesPartInEveryNodeInStreamOrder) {
    std::unique_ptr<vyrk_node> root(tree());
    std::ostringstream plain, marked;
    TypeParam base;
    ASSERT_TRUE(base.serialize(*root, plain));
    marking_writer<TypeParam> sub;
    ASSERT_TRUE(sub.serialize(*root, marked));

    const std::string text = marked.str();
    EXPECT_EQ(without_marks(text), plain.str()) << "the marks change nothing else";
    EXPECT_EQ(text.front(), open_mark);
    EXPECT_EQ(text.back(), close_mark);
    // Each node's own text lies between its marks, and nothing of its parent or of
    // its siblings does.
    const std::string a = written_for(text, "kidA");
    EXPECT_NE(a.find("valueA"), std::string::npos) << a;
    EXPECT_NE(a.find("grandC"), std::string::npos) << a;
    EXPECT_EQ(a.find("rootvalue"), std::string::npos) << a;
    EXPECT_EQ(a.find("RootClass"), std::string::npos) << a;
    EXPECT_EQ(a.find("valueB"), std::string::npos) << a;
    const std::string g = written_for(text, "grandC");
    EXPECT_NE(g.find("GrandClass"), std::string::npos) << g;
    EXPECT_EQ(g.find("valueA"), std::string::npos) << g;
    const std::string b = written_for(text, "kidB");
    EXPECT_NE(b.find("valueB"), std::string::npos) << b;
    EXPECT_EQ(b.find("valueA"), std::string::npos) << b;
    EXPECT_EQ(b.find("rootvalue"), std::string::npos) << b;
}

// Changes the format's entity table while it writes: as the base comes to the node
// "kidA", "%" gets an escaped form, or loses the one it has.
template <typename Base>
class table_changing_writer : public Base {
public:
    bool serialize(const vyrk_node& node, std::ostream& os) override {
        if (node.name() == "kidA") {
            auto& table =
                const_cast<std::map<std::string, std::string>&>(this->entity_translations());
            if (table.erase("%") == 0) table["%"] = "&pct;";
        }
        return Base::serialize(node, os);
    }
    using Base::serialize;
};

// The second write begins by a changed table, so a writer that escapes reads its text
// back before it lets it out: by the table it was written by, which the subclass has
// meanwhile changed back (by the table as it stands after the write, "&pct;" would come
// back as it is, and the tree would be refused).
TYPED_TEST(SubclassedWriter, WholeWriteEscapesByTheTableAsItStoodWhenItBegan) {
    std::unique_ptr<vyrk_node> root(tree());
    root->set("rp", "root%");                 // written before kidA
    root->children().back()->set("kb", "b%"); // kidB, written after kidA
    TypeParam base;
    auto& table = const_cast<std::map<std::string, std::string>&>(base.entity_translations());
    ASSERT_EQ(table.count("%"), 0u);
    std::ostringstream plain, escaped, first, second;
    ASSERT_TRUE(base.serialize(*root, plain));
    table["%"] = "&pct;";
    ASSERT_TRUE(base.serialize(*root, escaped));
    table.erase("%");

    table_changing_writer<TypeParam> sub;
    ASSERT_TRUE(sub.serialize(*root, first)); // the form comes in at kidA
    EXPECT_EQ(table.count("%"), 1u);
    ASSERT_TRUE(sub.serialize(*root, second)); // and goes at kidA
    table.erase("%");
    EXPECT_EQ(first.str(), plain.str());
    EXPECT_EQ(second.str(), escaped.str());
}

// Takes nothing: every write fails.
class refusing_buffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TYPED_TEST(SubclassedWriter, StreamThatThrowsLeavesTheHandlerReadyForTheNextTree) {
    std::unique_ptr<vyrk_node> root(tree());
    for (const char* key : {"long1", "long2", "long3", "long4"})
        root->set(key, std::string(60000, 'v')); // more than any writer keeps back
    TypeParam handler;
    refusing_buffer refusing;
    std::ostream failing(&refusing);
    failing.exceptions(std::ios::badbit);
    EXPECT_THROW(handler.serialize(*root, failing), std::ios::failure);

    std::ostringstream again, fresh;
    EXPECT_TRUE(handler.serialize(*root, again));
    TypeParam other;
    EXPECT_TRUE(other.serialize(*root, fresh));
    EXPECT_EQ(again.str(), fresh.str()) << "the cookie and the whole tree again";
}

} // namespace
