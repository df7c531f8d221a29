// Documents: what each kind of edit changes in the text, and what saving does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/tree_helpers.hpp"
#include "vyrk/io/document.hpp"

using vyrk::vyrk_node;
using vyrk::io::document;
using vyrk::io::document_error;
using vyrk::io::document_mode;

namespace {

// One row of the table below: `before` is parsed, `edit` changes the tree in place, and the text
// made from it must equal `after` byte for byte. `what` is printed when a row fails.
struct edit_case {
    const char* what;
    std::string before;
    std::function<void(vyrk_node&)> edit;
    std::string after;
};

// at() throws on an index past the end, so a wrong index in a row ends the test instead of reading
// stray memory. The entry itself must not be null.
vyrk_node& child(vyrk_node& n, std::size_t i) { return *n.children().at(i); }

// Shared by many rows and by the save test, which cuts whole lines out of it by length, so a
// change here must be carried into the expected texts and those lengths. Its keys are in order,
// and its single child `win` is reached as child(r, 0).
const std::string funtxt_doc = "#SerialTree 1\n"
                               "# settings\n"
                               "app class=vyrk::vyrk_node\n"
                               "{\n"
                               "\tbeta 2\n"
                               "\t; about delta\n"
                               "\tdelta 4\n"
                               "\twin class=ui::win\n"
                               "\t{\n"
                               "\t\tw 640\n"
                               "\t}\n"
                               "}\n";

// Has an empty line after the opening tag, which must survive edits to the keys below it.
const std::string funxml_doc = "<!DOCTYPE SerialTree>\n<app class=\"A\">\n\n\t<b>2</b>\n</app>\n";

// Puts a CR before every LF. The input must have bare LF ends, because a CR LF passed in would
// come out as CR CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Document, EachEditChangesOnlyItsOwnLines) {
    const std::vector<edit_case> cases = {
        {"a changed value", funtxt_doc, [](vyrk_node& r) { r.set("delta", "five and more"); },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tdelta five and more\n\twin class=ui::win\n\t{\n\t\tw 640\n\t}\n}\n"},
        {"a new key among keys in order", funtxt_doc, [](vyrk_node& r) { r.set("charlie", "3"); },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tcharlie 3\n\tdelta 4\n\twin class=ui::win\n\t{\n\t\tw 640\n\t}\n}\n"},
        {"a new key after keys out of order", "#SerialTree 1\nn class=C\n{\n\tz 1\n\ta 2\n}\n",
         [](vyrk_node& r) { r.set("m", "3"); },
         "#SerialTree 1\nn class=C\n{\n\tz 1\n\ta 2\n\tm 3\n}\n"},
        {"a removed key", funtxt_doc, [](vyrk_node& r) { r.properties().erase("beta"); },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\t; about delta\n\tdelta 4\n"
         "\twin class=ui::win\n\t{\n\t\tw 640\n\t}\n}\n"},
        {"a value in a child", funtxt_doc, [](vyrk_node& r) { child(r, 0).set("w", "800"); },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tdelta 4\n\twin class=ui::win\n\t{\n\t\tw 800\n\t}\n}\n"},
        {"a new child: the writer's block before the closing", funtxt_doc,
         [](vyrk_node& r) {
             // The child list holds plain pointers, so the node is made with new and handed over
             // to the tree.
             vyrk_node* k = new vyrk_node("k", "x::y");
             k->set("v", "1");
             r.children().push_back(k);
         },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tdelta 4\n\twin class=ui::win\n\t{\n\t\tw 640\n\t}\n\tk class=x::y\n\t{\n\t\tv 1\n"
         "\t}\n}\n"},
        {"a removed child", funtxt_doc,
         [](vyrk_node& r) {
             // The node is deleted before the list is cleared: the list holds plain pointers, and
             // nothing may use the entry between the two calls.
             delete r.children()[0];
             r.children().clear();
         },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tdelta 4\n}\n"},
        {"a renamed node", funtxt_doc, [](vyrk_node& r) { child(r, 0).name("window"); },
         "#SerialTree 1\n# settings\napp class=vyrk::vyrk_node\n{\n\tbeta 2\n\t; about delta\n"
         "\tdelta 4\n\twindow class=ui::win\n\t{\n\t\tw 640\n\t}\n}\n"},
        {"CR LF stays, and new lines get it", crlf(funxml_doc),
         [](vyrk_node& r) {
             // `b` exists and `c` does not, so one row covers both a replaced line and an added
             // one; both must end in CR LF.
             r.set("b", "3");
             r.set("c", "4");
         },
         crlf("<!DOCTYPE SerialTree>\n<app class=\"A\">\n\n\t<b>3</b>\n"
              "\t<c>4</c>\n</app>\n")},
        {"a continued line stays when another changes",
         "#SerialTree 1\nn class=C\n{\n\ta first\\\nsecond\n\tb 1\n}\n",
         [](vyrk_node& r) { r.set("b", "2"); },
         "#SerialTree 1\nn class=C\n{\n\ta first\\\nsecond\n\tb 2\n}\n"},
        {"a continued line goes whole",
         "#SerialTree 1\nn class=C\n{\n\ta first\\\nsecond\n\tb 1\n}\n",
         [](vyrk_node& r) { r.set("a", "one"); },
         "#SerialTree 1\nn class=C\n{\n\ta one\n\tb 1\n}\n"},
        {"wesnoth: a value and a closing name",
         "#vyrk::io::wesnoth_serializer\n# c\n[app=A]\n\tx=1\n\t[w=B]\n\t\ty=2\n\t[/w]\n[/app]\n",
         [](vyrk_node& r) {
             r.set("x", "two words");
             // A rename in this format touches two lines, the opening [w=B] and the closing [/w],
             // while y=2 between them stays as it was.
             child(r, 0).name("win");
         },
         "#vyrk::io::wesnoth_serializer\n# c\n[app=A]\nx=\"two words\"\n\t[win=B]\n\t\ty=2\n"
         "\t[/win]\n[/app]\n"},
        {"simplexml: the opening tag, not the comment",
         "<!DOCTYPE vyrk::simplexml>\n<app vyrk_class=\"A\" x=\"1\">\n\t<!-- c -->\n"
         "\t<w vyrk_class=\"B\" />\n</app>\n",
         [](vyrk_node& r) { r.set("x", "2"); },
         "<!DOCTYPE vyrk::simplexml>\n<app vyrk_class=\"A\" x=\"2\">\n\t<!-- c -->\n"
         "\t<w vyrk_class=\"B\" />\n</app>\n"},
    };
    for (const edit_case& c : cases) {
        document doc = document::from_text(c.before);
        c.edit(doc.root());
        EXPECT_EQ(doc.text(), c.after) << c.what;
        // Asked after text(), because the flag tells about the text made last. False means the
        // edit was put into the existing text and the root was not written anew, which equal bytes
        // alone would not show.
        EXPECT_FALSE(doc.last_save_rewrote_all()) << c.what;
    }
}

// A snapshot of a file's metadata, taken when the object is made. Two of them around a save show
// whether the file was touched.
struct stat_of {
    explicit stat_of(const std::string& path) { ::stat(path.c_str(), &st); }
    // The word struct is needed because stat also names the function. The zeroing runs before the
    // constructor body, so what the call fills in is kept.
    struct stat st {};
};

TEST(Document, SaveWritesOnlyAChangedDocument) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string path = dir + "/a.conf";
    vyrk_test::write_file(path, funtxt_doc);
    document doc = document::open(path);
    EXPECT_FALSE(doc.changed());
    const stat_of before(path);
    ASSERT_TRUE(doc.save());
    const stat_of same(path);
    // The two checks cover two ways of writing: a new file put in place under the same name has
    // another inode, while writing into the old file moves its modification time.
    EXPECT_EQ(before.st.st_ino, same.st.st_ino) << "an unchanged document is not written";
    EXPECT_EQ(before.st.st_mtim.tv_nsec, same.st.st_mtim.tv_nsec);

    doc.root().set("beta", "9");
    EXPECT_TRUE(doc.changed());
    ASSERT_TRUE(doc.save());
    std::string expected = funtxt_doc;
    // 8 is the length of the line with its tab and line end. Building the expected text from the
    // original means any other changed byte fails the test.
    expected.replace(expected.find("\tbeta 2\n"), 8, "\tbeta 9\n");
    EXPECT_EQ(vyrk_test::read_file(path), expected);
    // The saved text is the document's text now: a further edit starts from it.
    EXPECT_EQ(doc.original_text(), expected);
    EXPECT_FALSE(doc.changed());
    // `expected` is carried on from the first save, so the file must now hold beta 9 and lack
    // delta.
    doc.root().properties().erase("delta");
    ASSERT_TRUE(doc.save());
    expected.erase(expected.find("\tdelta 4\n"), 9);
    EXPECT_EQ(vyrk_test::read_file(path), expected);
}

TEST(Document, ADamagedDocumentOpensOnlyWhenAllowedAndIsNeverSavedBack) {
    const std::string dir = vyrk_test::temp_dir();
    const std::string path = dir + "/bad.conf";
    // A closing brace too many: the reader reports it.
    const std::string damaged = "#SerialTree 1\nn class=C\n{\n\ta 1\n}\n}\n";
    vyrk_test::write_file(path, damaged);
    // The default mode refuses the file, and this is what makes the plain open further down a real
    // check.
    EXPECT_THROW(document::open(path), document_error);
    document doc = document::open(path, document_mode::damaged_allowed);
    EXPECT_TRUE(doc.damaged());
    ASSERT_FALSE(doc.diagnostics().empty());
    doc.root().set("a", "2");
    EXPECT_THROW(doc.save(), document_error);
    // Naming the document's own path in save_as must be refused just as save() is, and the read
    // after it shows that neither call altered the file.
    EXPECT_THROW(doc.save_as(path), document_error);
    EXPECT_EQ(vyrk_test::read_file(path), damaged);
    ASSERT_TRUE(doc.save_as(dir + "/mended.conf"));
    // Opened in the default mode, which threw for the damaged file, so the copy must read without
    // damage and also hold the edited value.
    EXPECT_EQ(document::open(dir + "/mended.conf").root().get("a", ""), "2");
    // Texts that are no document at all.
    for (const std::string& text :
         {std::string(), std::string("no cookie\n"), std::string("#SerialTree 1\n# nothing\n")})
        EXPECT_THROW(document::from_text(text), document_error) << text;
}

} // namespace
