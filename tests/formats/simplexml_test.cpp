/*
 * Checks the simplexml reader and writer from two sides. A format_case, built once, gives the
 * shared format suite random generators, sample documents and syntax facts. The tests after it pin
 * exact text and exact trees. Most build a vyrk_node tree, write it, compare the text, then read
 * that text back and compare the trees; others feed the reader hand-written documents and check
 * the tree along with what went to standard error.
 */
#include <sstream>

#include "formats/format_suite.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/io/simplexml_serializer.hpp"

namespace vyrk_test {
namespace {

using vyrk::vyrk_node;

// Written documents start with this and a newline. Many tests leave it out of the text they pass
// to read(), which works without it.
const std::string cookie = "<!DOCTYPE vyrk::simplexml>";

// There is no '-' here, and the reader agrees: in "my-key" the name it finds before the "=" is
// "key".
const std::string word_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// A name the reader takes whole: parts of word characters joined by "::", a part
// sometimes with a template argument list, or now and then a number.
std::string random_name(std::mt19937& r) {
    // One name in ten is a number; the rest are built from parts.
    const int kind = std::uniform_int_distribution<int>(0, 9)(r);
    if (kind == 0) {
        static const char* const numbers[] = {"1",  "42",  "-3",   "+7.5",
                                              "2.", ".25", "6e10", "-1.5E-3"};
        // The bounds are inclusive, so 7 is the last of the eight entries and must move with the
        // table.
        return numbers[std::uniform_int_distribution<int>(0, 7)(r)];
    }
    // One part in six gets an argument list. The list starts with a word character, but what
    // follows may hold blanks, commas and unbalanced brackets, as in "ab<c> ,>".
    auto part = [&r]() {
        std::string p = random_string(r, word_chars, 1, 6);
        if (std::uniform_int_distribution<int>(0, 5)(r) == 0)
            p += "<" + random_string(r, word_chars, 1, 3) +
                 random_string(r, word_chars + " ,:<>", 0, 5) + ">";
        return p;
    };
    // Each further part has a chance of one in five, so most names have a single part.
    std::string name = part();
    while (std::uniform_int_distribution<int>(0, 4)(r) == 0) name += "::" + part();
    return name;
}

const format_case& simplexml_case() {
    // Built on the first call and shared by reference afterwards. The initialiser reads `cookie`
    // and `word_chars`, which are defined above and so are initialised before anything lower down
    // here that runs at start-up.
    static const format_case c = [] {
        format_case f;
        f.alias = "simplexml";
        f.class_name = "vyrk::io::simplexml_serializer";
        f.cookie = cookie;
        std::string any_byte;
        // The counter is an int because a char could not reach 256. The result holds NUL and the
        // bytes above 127 too.
        for (int b = 0; b < 256; ++b) any_byte += static_cast<char>(b);
        f.faithful.name = random_name;
        // "vyrk_class" and "CDATA" are not ordinary attributes
        f.faithful.key = [](std::mt19937& r) {
            std::string k = random_name(r);
            // "CDATA" becomes "CDATA_". Without the suffix the value would be written as a section
            // after the tag, or would replace the node's class, and would not come back as a plain
            // attribute. A plain part has at most six characters, so "vyrk_class" cannot come up
            // at present; the test for it matters once parts may be longer.
            return k == "CDATA" || k == "vyrk_class" ? k + "_" : k;
        };
        // The byte set is captured by value because the generator outlives the local string. An
        // empty class name is among the results.
        f.faithful.class_name = [any_byte](std::mt19937& r) {
            return random_string(r, any_byte, 0, 20);
        };
        f.faithful.value = [any_byte](std::mt19937& r) {
            return random_string(r, any_byte, 0, 300);
        };
        // Gives a chain of `depth` elements, the innermost an empty one. For depth 2 the lines
        // after the cookie are the opening of n0, a tab with the self-closed n1, and the closing
        // of n0. The depth must be at least 1, since depth - 1 is unsigned.
        f.nested_document = [](std::size_t depth) {
            std::string doc = cookie + "\n";
            for (std::size_t i = 0; i + 1 < depth; ++i)
                doc += std::string(i, '\t') + "<n" + std::to_string(i) + " vyrk_class=\"C\">\n";
            doc += std::string(depth - 1, '\t') + "<n" + std::to_string(depth - 1) +
                   " vyrk_class=\"C\" />\n";
            // Counts down without going below zero: the test comes before the decrement, so i runs
            // from depth - 2 to 0, and at depth 1 the loop does not run.
            for (std::size_t i = depth - 1; i-- > 0;)
                doc += std::string(i, '\t') + "</n" + std::to_string(i) + ">\n";
            return doc;
        };
        f.open_level = "<n vyrk_class=\"C\">\n";
        f.close_level = "</n>\n";
        // Document beginnings that each leave the reader somewhere else: before any markup, in a
        // tag, in a value with either quote, in an instruction, in a comment and in a CDATA
        // section.
        f.states = {"", "<r ", "<r a=\"", "<r a='", "<?", "<!--", "<![CDATA["};
        // Carriage returns are neither escaped nor dropped, as the "tab\tand\rcr" case below
        // shows.
        f.crlf = format_case::crlf_reading::unchanged;
        f.scanner = "simplexml_data_nodeFlexLexer";
        f.node_lead = "<";
        // An element that holds something ends with a closing tag, an empty one with "/>".
        f.close_leads = {"</", "/>"};
        f.repeated_key = [](std::size_t pad) {
            const std::string doc = cookie + "\n<r vyrk_class=\"a::B\"\n kk=\"1\"\n pad=\"" +
                                    std::string(pad, 'x') + "\"\n kk=\"2\"/>\n";
            // The offset is that of the second "kk". Searching for its value as well keeps the
            // first one, which holds 1, from matching. With pad 0 the offset is 65, and each pad
            // character moves it on by one.
            return std::make_pair(doc, doc.rfind("kk=\"2"));
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(simplexml, simplexml_case());

namespace {

// Reads `text` with the simplexml reader directly (no detection), capturing standard
// error into `err` when given.
node_ptr read(const std::string& text, std::string* err = nullptr) {
    // A null result means that no element was read. A syntax error or an early end still gives the
    // partial tree, so a test for errors has to look at `err` and not at the pointer alone.
    return read_directly("simplexml", text, err);
}

std::string write(const vyrk_node& n) { return write_tree("simplexml", n); }

TEST(Simplexml, WorkedExample) {
    vyrk_node root("config", "Settings");
    root.set("path", "a<b");
    root.set("size", "10");
    root.set("CDATA", "some text");
    vyrk_node* item = new vyrk_node("item", "Entry");
    item->set("x", "1");
    // Nothing here deletes the item; once pushed, it is left to the tree.
    root.children().push_back(item);
    const std::string text = write(root);
    EXPECT_EQ(
        text,
        cookie +
            "\n"
            "<config vyrk_class=\"Settings\" path=\"a&lt;b\" size=\"10\"><![CDATA[some text]]>\n"
            "\t<item vyrk_class=\"Entry\" x=\"1\" />\n"
            "</config>\n");
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(root, *back));
}

TEST(Simplexml, LayoutOfEmptyElementsChildrenAndIndentation) {
    EXPECT_EQ(write(vyrk_node("name", "Class")), cookie + "\n<name vyrk_class=\"Class\" />\n");

    vyrk_node root("a", "A");
    vyrk_node* b = new vyrk_node("b", "B");
    b->children().push_back(new vyrk_node("c", "C"));
    root.children().push_back(b);
    // A null child leaves no trace: the expected text goes straight from the closing tag of b to
    // that of a.
    root.children().push_back(nullptr);
    EXPECT_EQ(write(root), cookie + "\n"
                                    "<a vyrk_class=\"A\">\n"
                                    "\t<b vyrk_class=\"B\">\n"
                                    "\t\t<c vyrk_class=\"C\" />\n"
                                    "\t</b>\n"
                                    "</a>\n");
}

TEST(Simplexml, EscapedAttributeValuesAndClassNames) {
    // "&lt;" is the case that catches double translation. It is written as "&amp;lt;" and must
    // come back as "&lt;", not as "<". Tab and carriage return have no escaped form and pass as
    // they are.
    const struct {
        std::string plain, written;
    } cases[] = {
        {"a<b>c", "a&lt;b&gt;c"},
        {"x & y", "x &amp; y"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&apos;s"},
        {"two\nlines", "two&#010;lines"},
        {"&lt;", "&amp;lt;"},
        {"std::map<int,int>", "std::map&lt;int,int&gt;"},
        {"tab\tand\rcr", "tab\tand\rcr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        vyrk_node n("n", c.plain);
        // The same text serves as class and as value, so both must be escaped alike.
        n.set("v", c.plain);
        const std::string text = write(n);
        EXPECT_EQ(text,
                  cookie + "\n<n vyrk_class=\"" + c.written + "\" v=\"" + c.written + "\" />\n");
        node_ptr back = read(text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(same_tree(n, *back));
    }
}

TEST(Simplexml, CdataComesBeforeChildrenUntranslated) {
    vyrk_node root("r", "R");
    // The text comes close to the end mark with "]] ]>" but never holds "]]>", so one section is
    // enough. The newline after the section is layout and must not be added to the value on
    // reading.
    root.set("CDATA", "line 1\n<b>&amp; ]] ]>");
    root.set("z", "1");
    root.children().push_back(new vyrk_node("k", "K"));
    const std::string text = write(root);
    EXPECT_EQ(text, cookie + "\n"
                             "<r vyrk_class=\"R\" z=\"1\"><![CDATA[line 1\n<b>&amp; ]] ]>]]>\n"
                             "\t<k vyrk_class=\"K\" />\n"
                             "</r>\n");
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(root, *back));
}

TEST(Simplexml, ValueEndingInABackslashKeepsTheAttributesAfterIt) {
    vyrk_node n("n", "C");
    // A backslash does not escape the quote after it. If the reader took it so, the value of a
    // would run on and swallow b.
    n.set("a", "C:\\dir\\");
    n.set("b", "2");
    n.set("c", "\\");
    const std::string text = write(n);
    EXPECT_EQ(text, cookie + "\n<n vyrk_class=\"C\" a=\"C:\\dir\\\" b=\"2\" c=\"\\\" />\n");
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(n, *back));
}

TEST(Simplexml, LongValuesAndCdataAreReadWhole) {
    vyrk_node n("n", "C");
    n.set("v", std::string(100000, 'x') + "<" + std::string(40000, 'y'));
    // Each bracket in the long run could be the start of "]]>", yet the first real end mark comes
    // after the last z.
    n.set("CDATA", std::string(70000, ']') + std::string(30000, 'z'));
    node_ptr back = read(write(n));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(n, *back));
}

// Half a megabyte of short quoted values of both kinds, holding NULs, the other quote
// and bytes written plain or escaped at random, so that the scanner's buffer ends at
// many different places within them.
TEST(Simplexml, QuotedValuesAcrossBufferEnds) {
    std::mt19937 r(11);
    // The length 9 must match the literal's characters. The NUL is added separately as a char.
    const std::string alphabet = std::string("ab \n<>&\"'", 9) + '\0';
    std::string doc = "<n";
    vyrk_node::map_type expected;
    for (int i = 0; i < 9000; ++i) {
        const std::string key = "p" + std::to_string(i);
        const std::string plain = random_string(r, alphabet, 0, 60);
        const char quote = i % 3 == 0 ? '\'' : '"';
        std::string written;
        for (char c : plain) {
            const bool escape = std::uniform_int_distribution<int>(0, 1)(r) == 1;
            // An ampersand and the value's own quote are always escaped, the quote because it
            // would end the value. The other characters may stand either way and must read the
            // same.
            if (c == '&')
                written += "&amp;";
            else if (c == quote)
                written += quote == '"' ? "&quot;" : "&apos;";
            else if (escape && c == '"')
                written += "&quot;";
            else if (escape && c == '\'')
                written += "&apos;";
            else if (escape && c == '<')
                written += "&lt;";
            else if (escape && c == '>')
                written += "&gt;";
            else if (escape && c == '\n')
                written += "&#010;";
            else
                written += c;
        }
        doc += (i % 7 == 0 ? "\n\t" : " ") + key + "=" + quote + written + quote;
        expected[key] = plain;
    }
    doc += " />";
    // Guards the test's purpose: a generator that gave much shorter text would cross fewer buffer
    // ends without failing anything else.
    ASSERT_GT(doc.size(), std::size_t(400000));
    node_ptr n = read(doc);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->properties(), expected);
}

// Hand-written documents and what the reader makes of them (the property map of the
// root, and its class).
TEST(Simplexml, ReaderAcceptsEveryAttributeValueForm) {
    // An element without vyrk_class reads as "NoClassYet", and of repeated attributes the last one
    // counts, for the class too. Text outside CDATA sections is dropped, while the sections are
    // joined, so "one" and " two" give "one two". An empty section sets no property.
    const struct {
        std::string doc;
        std::string cls;
        vyrk_node::map_type props;
    } cases[] = {
        {"<n a='x \"y\"' b=#00fF9a c=-1.5e3 d=std::string e=\"\" f='' />",
         "NoClassYet",
         {{"a", "x \"y\""},
          {"b", "#00fF9a"},
          {"c", "-1.5e3"},
          {"d", "std::string"},
          {"e", ""},
          {"f", ""}}},
        {"<n\n  vyrk_class='K'\tv='&amp;lt;'\n/>", "K", {{"v", "&lt;"}}},
        {"<n vyrk_class=\"A\" vyrk_class=\"B\" x=\"1\" x=\"2\" />", "B", {{"x", "2"}}},
        {"<n v=\"multi\nline\" />", "NoClassYet", {{"v", "multi\nline"}}},
        // a value that matches no value form is skipped character by character
        {"<n a=#12 b=\"ok\" />", "NoClassYet", {{"b", "ok"}}},
        {"<n my-key=\"1\" />", "NoClassYet", {{"key", "1"}}},
        {"<?xml version=\"1.0\"?>\nstray text\n<!-- <n vyrk_class=\"X\"/> -->"
         "<n vyrk_class=\"C\"> more text <![CDATA[one]]> and <![CDATA[ two]]></n >",
         "C",
         {{"CDATA", "one two"}}},
        {"<n><![CDATA[]]></n>", "NoClassYet", {}},
        {"<n><![CDATA[a]]]]><![CDATA[>b]]></n>", "NoClassYet", {{"CDATA", "a]]>b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        node_ptr n = read(c.doc);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->name(), "n");
        // Also shows that comments are skipped: were the commented-out element read, the class
        // would be "X" instead of "C".
        EXPECT_EQ(n->class_name(), c.cls);
        EXPECT_EQ(n->properties(), c.props);
        EXPECT_TRUE(n->children().empty());
    }
}

TEST(Simplexml, ReadingStopsAtTheRootsCloseAndClosingNamesAreNotCompared) {
    // The wrong name closes b and the next one closes a, which is the root, so c is never reached.
    node_ptr n = read("<a vyrk_class=\"A\"><b vyrk_class=\"B\"></wrong></also>"
                      "<c vyrk_class=\"C\" />");
    ASSERT_TRUE(n);
    EXPECT_EQ(describe(*n), "node name=[a] class=[A]\n  node name=[b] class=[B]\n");
}

TEST(Simplexml, CdataHoldingItsEndGoesInSeveralSections) {
    // one holding "]]>" goes in two sections, split after its "]]", which the reader
    // joins
    vyrk_node n("n", "C");
    // There are two end marks inside, so three sections come out: "up to]]", ">here]]]" and ">>".
    n.set("CDATA", "up to]]>here]]]>>");
    n.children().push_back(new vyrk_node("k", "K"));
    const std::string text = write(n);
    EXPECT_NE(text.find("<![CDATA[up to]]]]><![CDATA[>here]]]]]><![CDATA[>>]]>"), std::string::npos)
        << text;
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(describe(*back), "node name=[n] class=[C]\n  [CDATA] = [up to]]>here]]]>>]\n  "
                               "node name=[k] class=[K]\n");
}

TEST(Simplexml, SyntaxErrorsEndTheReadingWithThePartialTree) {
    // Messages are compared whole, number included, so a change to that number in the reader's
    // output must be made here too. What was complete before the error stays: b keeps x, while y
    // and c are missing.
    const struct {
        std::string doc, error, tree;
    } cases[] = {
        {"<a vyrk_class=\"A\">\n<b vyrk_class=\"B\" x=\"1\" < y=\"2\" />\n<c vyrk_class=\"C\" />",
         "simplexml:263 : syntax error: we found a '<' character inside an element declaration.\n",
         "node name=[a] class=[A]\n  node name=[b] class=[B]\n    [x] = [1]\n"},
        {"<a vyrk_class=\"A\"><!-- outer <!-- inner --> --><b vyrk_class=\"B\" />",
         "simplexml:282 : syntax error: you may not have comments within comments.\n",
         "node name=[a] class=[A]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        std::string err;
        node_ptr n = read(c.doc, &err);
        EXPECT_EQ(err, c.error);
        ASSERT_TRUE(n);
        EXPECT_EQ(describe(*n), c.tree);
    }
}

TEST(Simplexml, TruncatedDocumentsGiveWhatWasRead) {
    // An attribute already read is kept even if its tag never ends, but a CDATA section left open
    // gives no property at all. The open comment swallows the closing tag behind it.
    const struct {
        std::string doc, tree;
    } cases[] = {
        {"<a vyrk_class=\"A\"><b vyrk_class=\"B\" x=\"1\" />",
         "node name=[a] class=[A]\n  node name=[b] class=[B]\n    [x] = [1]\n"},
        {"<a vyrk_class=\"A\" x=\"1\"", "node name=[a] class=[A]\n  [x] = [1]\n"},
        {"<a vyrk_class=\"A\"><![CDATA[never closed", "node name=[a] class=[A]\n"},
        {"<a vyrk_class=\"A\"><!-- never closed </a>", "node name=[a] class=[A]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        std::string err;
        node_ptr n = read(c.doc, &err);
        // An early end is silent, unlike a syntax error.
        EXPECT_EQ(err, "");
        ASSERT_TRUE(n);
        EXPECT_EQ(describe(*n), c.tree);
    }
}

// Quoted values and processing instructions holding NUL bytes, or left open at the
// end of the input. A value left open is no value: its attribute's characters are
// read as the tag's own, so a quoted attribute inside it counts.
TEST(Simplexml, QuotedValuesAndInstructionsHoldingNulsOrLeftOpen) {
    using namespace std::string_literals;
    // The s suffix keeps a literal's NULs; without it the string would stop at the first one. An
    // instruction ends at the first '>', with or without a '?' before it, so "<?x\0</n>" is a
    // single instruction and the CDATA after it still belongs to n.
    const struct {
        std::string doc, error, tree;
    } cases[] = {
        {"<n a=\"x\0y\" b='\0' c=\"\0\0\" d='\0z\0' />"s, "",
         "node name=[n] class=[NoClassYet]\n  [a] = [x\0y]\n  [b] = [\0]\n"
         "  [c] = [\0\0]\n  [d] = [\0z\0]\n"s},
        {"<n vyrk_class=\"K\0\" v='&amp;\0&lt;' />"s, "",
         "node name=[n] class=[K\0]\n  [v] = [&\0<]\n"s},
        {"<n a=\"x b='1' c=2", "", "node name=[n] class=[NoClassYet]\n  [b] = [1]\n  [c] = [2]\n"},
        {"<n a=\"\0 b='\0' /> <m c='3' />"s, "",
         "node name=[n] class=[NoClassYet]\n  [b] = [\0]\n"s},
        {"<n vyrk_class='K a=\"1\" b=\"\0", "", "node name=[n] class=[NoClassYet]\n  [a] = [1]\n"},
        // "-5" is a name; "-" alone is not, so "5" starts an attribute that is not closed either
        {"<n -5=\"x b='1'", "", "node name=[n] class=[NoClassYet]\n  [b] = [1]\n"},
        {"<n a=\"x <m/>",
         "simplexml:263 : syntax error: we found a '<' character inside an element declaration.\n",
         "node name=[n] class=[NoClassYet]\n"},
        {"<?pi \0 < \0?><n vyrk_class=\"K\" />"s, "", "node name=[n] class=[K]\n"},
        {"<?><n vyrk_class=\"K\" />", "", "node name=[n] class=[K]\n"},
        {"<n><?x\0</n><![CDATA[c]]></n>"s, "",
         "node name=[n] class=[NoClassYet]\n  [CDATA] = [c]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        std::string err;
        node_ptr n = read(c.doc, &err);
        EXPECT_EQ(err, c.error);
        ASSERT_TRUE(n);
        EXPECT_EQ(describe(*n), c.tree);
    }
    std::string err;
    // The first '>' here is the one that ends the n tag, so the instruction takes in the whole
    // element and no tree is left.
    EXPECT_EQ(read("<?pi \0 <n vyrk_class=\"K\" />"s, &err), nullptr);
    EXPECT_EQ(err, "");
}

TEST(Simplexml, DocumentsWithoutAnElementGiveNoTree) {
    std::string err;
    EXPECT_EQ(read(cookie + "\n<!-- nothing -->\ntext only\n", &err), nullptr);
    EXPECT_EQ(err, "");
    // A closing tag with nothing open ends the reading, so b is not read although it is well
    // formed.
    EXPECT_EQ(read("</a><b vyrk_class=\"B\" />", &err), nullptr);
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
}

TEST(Simplexml, EntityTableIsTheFormats) {
    vyrk::io::simplexml_serializer<vyrk_node> s;
    // The whole table is compared, so an added entry fails here as well as a changed one.
    const std::map<std::string, std::string> expected = {{"\n", "&#010;"}, {"\"", "&quot;"},
                                                         {"&", "&amp;"},   {"'", "&apos;"},
                                                         {"<", "&lt;"},    {">", "&gt;"}};
    EXPECT_EQ(s.entity_translations(), expected);
}

} // namespace
} // namespace vyrk_test
