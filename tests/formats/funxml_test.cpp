/*
 * Describes the funxml format to the shared format suite and adds hand-written tests for its
 * writer and reader. The description, built once, supplies random generators, nested documents and
 * partial inputs, and a macro passes it on. Most of the tests below walk a table of label, input
 * and expected result, comparing strings: the writer's exact text, or the dump that a read tree
 * gives. The rest cover round trips, error output and an example loaded from disk. Inputs with NUL
 * bytes go through a length-aware helper, since plain literals would be cut at the first one.
 */
#include <sstream>
#include <vector>

#include "formats/format_suite.hpp"
#include "vyrk/io/funxml_serializer.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {
namespace {

const std::string word_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// Tag names are words or numbers.
std::string random_tag(std::mt19937& r) {
    // The draw is 0 to 4, so about four tags in five are words. The word alphabet includes digits,
    // so a word may also start with a digit or consist of digits alone. The fixed literals add
    // what that alphabet lacks: signs and dots.
    if (std::uniform_int_distribution<int>(0, 4)(r) != 0)
        return random_string(r, word_chars, 1, 10);
    static const char* const numbers[] = {"-5", ".5", "5.", "5.5e-3", "+12", "3E7", "-.25"};
    // The upper bound 6 is the index of the last of the seven literals. It has to change with the
    // array, or new entries are never drawn and removed ones are read out of bounds.
    return numbers[std::uniform_int_distribution<int>(0, 6)(r)];
}

// Holds each of the 256 byte values once, NUL included: appending a char keeps a NUL, where
// appending a C string would stop at it. The counter is an int because an 8-bit one could never
// reach 256 and the loop would not end.
std::string any_byte() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

const format_case& funxml_case() {
    // The lambda runs on the first call only, so later calls return a reference to the same
    // object, which stays valid until static objects are destroyed.
    static const format_case c = [] {
        format_case f;
        f.alias = "funxml";
        f.class_name = "vyrk::io::funxml_serializer";
        f.cookie = "<!DOCTYPE SerialTree>";
        // Names and keys share one generator because both are written as tag names: a node named n
        // gives <n class=...>, a property with key p gives <p>.
        f.faithful.name = random_tag;
        f.faithful.key = random_tag;
        // Class names and values: any bytes; class names not empty.
        f.faithful.class_name = [](std::mt19937& r) { return random_string(r, any_byte(), 1, 16); };
        f.faithful.value = [](std::mt19937& r) { return random_string(r, any_byte(), 0, 200); };
        // Depth 2 gives the cookie line, an opening tag, a second one behind one tab, its end tag
        // behind one tab, and the outer end tag. Depth 0 gives the cookie line alone. Indentation
        // makes the size grow with the square of the depth.
        f.nested_document = [](std::size_t depth) {
            std::string doc = "<!DOCTYPE SerialTree>\n";
            for (std::size_t i = 0; i < depth; ++i)
                doc += std::string(i, '\t') + "<n class=\"C\">\n";
            // Counts from depth down to 1 and indents by i - 1. Since i is unsigned, a loop
            // testing i >= 0 would never end.
            for (std::size_t i = depth; i > 0; --i) doc += std::string(i - 1, '\t') + "</n>\n";
            return doc;
        };
        // One level of the nesting above, without the tabs.
        f.open_level = "<n class=\"C\">\n";
        f.close_level = "</n>\n";
        // Prefixes that stop at different points of a document: before anything, inside a node,
        // inside a property's value, and inside an unfinished class text.
        f.states = {"", "<r class=\"C\">", "<r class=\"C\"><k>", "<r class=\""};
        f.scanner = "funxml_data_nodeFlexLexer";
        f.node_lead = "<";
        f.close_leads = {"</"};
        // The same key appears twice with a padding property between, so pad sets the distance
        // between the two.
        f.repeated_key = [](std::size_t pad) {
            const std::string doc =
                "<!DOCTYPE SerialTree>\n<r class=\"a::B\">\n\t<kk>1</kk>\n\t<pad>" +
                std::string(pad, 'x') + "</pad>\n\t<kk>2</kk>\n</r>\n";
            // The offset is that of the first k in the second kk tag, one past its <. Searching
            // for the value 2 as well keeps the first kk from matching. With pad 0 the offset is
            // 66, and each padding byte adds one.
            return std::make_pair(doc, doc.rfind("<kk>2") + 1);
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(funxml, funxml_case());

namespace {

using vyrk::vyrk_node;

// What the reader makes of `text` given to it directly: the tree's dump, or "" when
// there is none. Standard error goes to `err`.
std::string read_back(const std::string& text, std::string* err = nullptr) {
    // A dump starts with the root's node line, so an empty string can stand for a missing tree
    // without ambiguity.
    node_ptr tree = read_directly("funxml", text, err);
    return tree ? describe(*tree) : std::string();
}

// A literal with its NUL bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, hence N - 1. For "x\0y&z" this gives five bytes, where
    // the usual constructor would give one. In such literals, an octal digit right after \0 would
    // become part of the escape.
    return std::string(text, N - 1);
}

TEST(Funxml, WriterOutputIsExact) {
    // Owns the root trees while the table holds bare pointers to them, so it has to outlive the
    // loop at the end of the test.
    std::vector<node_ptr> kept;
    // Takes roots only. The nodes b and c hang from their parents' child lists and are not
    // registered here.
    auto own = [&kept](vyrk_node* n) {
        kept.emplace_back(n);
        return n;
    };
    vyrk_node* escaped = own(new vyrk_node("n", "list<int>"));
    escaped->set("p", "a & b");
    escaped->set("q", "\"'<>");
    // A value that already looks like an entity: its & must itself be written as &amp;, or the
    // reader would turn the text into a plain <.
    escaped->set("r", "&lt;");
    escaped->set("s", "ab<");
    escaped->set("t", bytes("x\0y&z"));
    escaped->set("u", "");
    vyrk_node* nested = own(new vyrk_node("a", "A"));
    vyrk_node* b = new vyrk_node("b", "B");
    nested->children().push_back(b);
    // The blank and the line end must appear unchanged between the tags. Indentation goes before a
    // tag and never into a value, since the reader keeps each character there.
    b->set("k", " v\n");
    b->children().push_back(new vyrk_node("c", "C"));
    const node_ptr example = example_tree();
    const struct {
        const char* what;
        const vyrk_node* tree;
        // A std::string rather than a char pointer, so that the expected text with a NUL is
        // compared over its full length.
        std::string text;
    } cases[] = {
        {"worked example", example.get(),
         "<!DOCTYPE SerialTree>\n<root class=\"Foo\">\n\t<a>hello</a>\n\t<kid "
         "class=\"Bar\">\n\t</kid>\n</root>\n"},
        {"leaf", own(new vyrk_node("leaf", "L")),
         "<!DOCTYPE SerialTree>\n<leaf class=\"L\">\n</leaf>\n"},
        {"entities in class names and values", escaped,
         "<!DOCTYPE SerialTree>\n<n class=\"list&lt;int&gt;\">\n\t<p>a &amp; b</p>\n"
         "\t<q>&quot;&apos;&lt;&gt;</q>\n\t<r>&amp;lt;</r>\n\t<s>ab&lt;</s>\n" +
             bytes("\t<t>x\0y&amp;z</t>\n") + "\t<u></u>\n</n>\n"},
        {"two levels of indentation", nested,
         "<!DOCTYPE SerialTree>\n<a class=\"A\">\n\t<b class=\"B\">\n\t\t<k> v\n</k>\n\t\t<c "
         "class=\"C\">\n"
         "\t\t</c>\n\t</b>\n</a>\n"},
        {"empty class (in single quotes, the reader's only form of it)",
         own(new vyrk_node("e", "")), "<!DOCTYPE SerialTree>\n<e class=''>\n</e>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_tree("funxml", *c.tree), c.text) << c.what;
}

TEST(Funxml, EmptyClassNamesComeBack) {
    node_ptr root(new vyrk_node("r", ""));
    root->set("k", "v");
    root->children().push_back(new vyrk_node("kid", ""));
    // This sibling shows that the empty-class kid was opened as a node. Were it not, kid's end tag
    // would close the root and next would be lost.
    root->children().push_back(new vyrk_node("next", "N"));
    node_ptr back = read_directly("funxml", write_tree("funxml", *root));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*root, *back));
}

// Several rows rest on one rule: an end tag closes whatever is open, whatever its name. In the
// class="" row, e never opens, so k lands in r, </e> closes r, and the property after it is not
// read. Opening a tag also drops the text gathered so far: <o>1<i>2</i>3</o> gives i = 2 and o =
// 3, without the 1.
TEST(Funxml, ReaderCases) {
    const struct {
        const char* what;
        std::string text;
        std::string tree; // describe() of the expected tree, "" for none
    } cases[] = {
        {"the cookie line is text and discarded",
         "<!DOCTYPE SerialTree>\n<r class=\"R\">\n\t<k>v</k>\n</r>\n",
         "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"every character between a property's tags is kept", "<r class=\"R\"><k> \t\nv\n </k></r>",
         "node name=[r] class=[R]\n  [k] = [ \t\nv\n ]\n"},
        {"entities restored once",
         "<r class=\"a&amp;lt;b\"><k>&amp;lt;&lt;&quot;&apos;&gt;&amp;</k></r>",
         "node name=[r] class=[a&lt;b]\n  [k] = [&lt;<\"'>&]\n"},
        {"single-quoted class, blanks before the closing >",
         "<r class='x \"y'><s class=\"S\"  >\t</s></r>",
         "node name=[r] class=[x \"y]\n  node name=[s] class=[S]\n"},
        {"an escaped double quote ends the class text", "<r class=\"a\\\"b\"></r>",
         "node name=[r] class=[a\\]\n"},
        {"number tags", "<-5 class=\"C\"><.5>a</.5><5.5e-3>b</5.5e-3></-5>",
         "node name=[-5] class=[C]\n  [.5] = [a]\n  [5.5e-3] = [b]\n"},
        {"the key comes from the end tag", "<r class=\"R\"><a>x</b></r>",
         "node name=[r] class=[R]\n  [b] = [x]\n"},
        {"a property element inside a property element", "<r class=\"R\"><o>1<i>2</i>3</o></r>",
         "node name=[r] class=[R]\n  [i] = [2]\n  [o] = [3]\n"},
        {"an empty class is no node start: its property goes up, its end tag closes the parent",
         "<r class=\"R\"><e class=\"\"><k>v</k></e><after>x</after></r>",
         "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"a root that is not opened gives no tree", "<r class=\"\"><k>v</k></r>", ""},
        {"other markup is text, so the end tag after it closes the node",
         "<r class=\"R\"><!-- c --><k>v</k><x id=\"1\" class=\"X\">t</x><j>w</j></r>",
         "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"a tag with a blank before > is text, so the end tag closes the node",
         "<r class=\"R\"><k >v</k><j>w</j></r>", "node name=[r] class=[R]\n"},
        {"end of input inside an element keeps what was built",
         "<r class=\"R\"><c class=\"C\"><k>v</k>",
         "node name=[r] class=[R]\n  node name=[c] class=[C]\n    [k] = [v]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.tree) << c.what;
}

// Where a start tag's class text ends, and what is left when it does not: the text is
// read piece by piece, so NUL bytes, the ends of the input and the bytes read past the
// tag's end all count here.
TEST(Funxml, ClassTextEdges) {
    // In the row with two escaped quotes, the class text stops at the first, giving x\, but the
    // tag reaches to the second one followed by >. So <k>v</k> is swallowed and only j is read. In
    // the next row only the first such quote has a >, so the tag ends there and both k and j are
    // read.
    const struct {
        const char* what;
        std::string text;
        std::string tree; // describe() of the expected tree, "" for none
    } cases[] = {
        {"a NUL in a double-quoted class text is kept", bytes("<r class=\"a\0b\"><k>v</k></r>"),
         bytes("node name=[r] class=[a\0b]\n  [k] = [v]\n")},
        {"a single-quoted class text of one NUL", bytes("<r class='\0'></r>"),
         bytes("node name=[r] class=[\0]\n")},
        {"the last escaped quote that a > follows ends the tag when the closing quote has none",
         "<r class=\"R\"><a class=\"x\\\"><k>v</k>\\\"> <j>w</j>\"y</a></r>",
         "node name=[r] class=[R]\n  node name=[a] class=[x\\]\n    [j] = [w]\n"},
        {"what follows the tag's end is read again, tags and all",
         "<r class=\"R\"><a class=\"x\\\"><k>v</k>\"y<j>w</j></r>",
         "node name=[r] class=[R]\n  node name=[a] class=[x\\]\n    [j] = [w]\n    [k] = [v]\n"},
        {"end of input after an escaped quote and >: the node is open, the rest read again",
         "<r class=\"R\"><a class=\"x\\\"><k>v</k>",
         "node name=[r] class=[R]\n  node name=[a] class=[x\\]\n    [k] = [v]\n"},
        {"an unclosed double-quoted class text is text up to the next <",
         bytes("<r class=\"R\"><a class=\"x\0<k>v</k></r>"),
         "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"an unclosed single-quoted class text is text up to the next <",
         bytes("<r class='R'><a class='\0<k>v</k></r>"), "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"a single-quoted text whose quote has no > is text",
         "<r class='R'><a class='x<k>v</k>'x<k>w</k></r>",
         "node name=[r] class=[R]\n  [k] = [w]\n"},
        {"texts left open inside a text read again at the end of input",
         "<r class='R'><a class='x<k>v</k><b class=\"y\\\"><k>w</k><c class='z<k>u</k>",
         "node name=[r] class=[R]\n  [k] = [v]\n  node name=[b] class=[y\\]\n    [k] = [u]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.tree) << c.what;
}

// A class name of NUL bytes among the bytes that end or escape a class text.
TEST(Funxml, LongClassNameWithNulsComesBack) {
    std::string cls;
    // Each turn adds six bytes, 180000 in all. Without the helper nothing would be appended, as
    // the literal begins with a NUL.
    for (int i = 0; i < 30000; ++i) cls += bytes("\0\\<>\0a");
    node_ptr tree(new vyrk_node("n", cls));
    tree->set("k", "v");
    EXPECT_EQ(read_back(write_tree("funxml", *tree)), describe(*tree));
}

// Property lines one after another, and what ends such a run: the reader takes a
// line's start tag, value and end tag together when they are that plain.
TEST(Funxml, PropertyLinesInARow) {
    // The dump lists properties sorted by key, not in document order: a, 5, b in the text comes
    // out as 5, a, b. Keys come from end tags, so <ab>3</abc> is stored under abc. The last row
    // mixes tags of eight and nine characters, and end tags one character longer or shorter than
    // their start tags.
    const struct {
        const char* what;
        std::string text;
        std::string tree; // describe() of the expected tree, "" for none
    } cases[] = {
        {"blanks, tabs and line ends between lines",
         "<r class=\"R\"><a>1</a>\n\t <b>2</b>\r\n<c>3</c></r>",
         "node name=[r] class=[R]\n  [a] = [1]\n  [b] = [2]\n  [c] = [3]\n"},
        {"other text between lines is dropped", "<r class=\"R\"><a>1</a>x<b>2</b></r>",
         "node name=[r] class=[R]\n  [a] = [1]\n  [b] = [2]\n"},
        {"a start tag that is text: the end tag after it closes the node",
         "<r class=\"R\"><a>1</a>\n<b >2</b><c>3</c></r>",
         "node name=[r] class=[R]\n  [a] = [1]\n"},
        {"the same key twice keeps the last value", "<r class=\"R\"><a>1</a><a>2</a></r>",
         "node name=[r] class=[R]\n  [a] = [2]\n"},
        {"properties before any node end the read", "<a>1</a><b>2</b>", ""},
        {"an end tag of another name still ends the value", "<r class=\"R\"><a>1</b><c>3</c></r>",
         "node name=[r] class=[R]\n  [b] = [1]\n  [c] = [3]\n"},
        {"entities in values of lines in a row", "<r class=\"R\"><a>x&amp;y</a>\n<b>&lt;</b></r>",
         "node name=[r] class=[R]\n  [a] = [x&y]\n  [b] = [<]\n"},
        {"a NUL in a value, then another line", bytes("<r class=\"R\"><a>1\0</a>\n<b>2</b></r>"),
         bytes("node name=[r] class=[R]\n  [a] = [1\0]\n  [b] = [2]\n")},
        {"a number tag between word tags", "<r class=\"R\"><a>1</a>\n<5>2</5>\n<b>3</b></r>",
         "node name=[r] class=[R]\n  [5] = [2]\n  [a] = [1]\n  [b] = [3]\n"},
        {"the node's end tag after a line ends the read", "<r class=\"R\"><a>1</a>\n</r><b>2</b>",
         "node name=[r] class=[R]\n  [a] = [1]\n"},
        {"deep indentation, with blanks among the tabs",
         "<r class=\"R\"><a>1</a>\n\t\t\t\t\t\t\t\t\t\t\t<b>2</b>\n\t\t\t\t "
         "\t\t\t\t\t\t<c>3</c>\r\n\t\t\t\t\t\t\t\t\n\t<d>4</d></r>",
         "node name=[r] class=[R]\n  [a] = [1]\n  [b] = [2]\n  [c] = [3]\n  [d] = [4]\n"},
        {"end tags that differ from the start tag in one byte, or in length",
         "<r class=\"R\"><abcdefgh>1</abcdefgi>\n<abcdefghi>2</abcdefghj>\n<ab>3</abc>\n"
         "<xyz>4</xy>\n<k12345678>5</k12345678>\n<k1234567>6</k1234567></r>",
         "node name=[r] class=[R]\n  [abc] = [3]\n  [abcdefghj] = [2]\n  [abcdefgi] = [1]\n"
         "  [k1234567] = [6]\n  [k12345678] = [5]\n  [xy] = [4]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.tree) << c.what;
}

TEST(Funxml, OnlyTheFirstRootIsRead) {
    std::string err;
    EXPECT_EQ(read_back("<a class=\"A\"></a><b class=\"B\"></b>", &err),
              "node name=[a] class=[A]\n");
    EXPECT_EQ(err, "") << "the second root is never read, so never refused";
}

// An end tag while no tag is open leaves the tag counter at 0 rather than wrapping
// it: it is a close on an empty builder, and the read ends there.
TEST(Funxml, EndTagBeforeAnyStartTagEndsTheRead) {
    std::string err;
    // The well-formed r after the stray end tag must not be read, so the result is empty.
    EXPECT_EQ(read_back("</x><r class=\"R\"></r>", &err), "");
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
}

TEST(Funxml, ShippedExampleReads) {
    // Only a path is passed, with no format name, unlike the direct reads above. The expectations
    // below pin the example's contents, so editing that file means editing them too.
    node_ptr tree(vyrk::io::load_node(std::string(VYRK_SOURCE_DIR) + "/examples/catalog.funxml"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->get("currency", "(unset)"), "EUR");
    // Must stop the test on a mismatch, because the lines below index children 0 to 2.
    ASSERT_EQ(tree->children().size(), 3u) << describe(*tree);
    EXPECT_EQ(tree->children()[0]->get("name", "(unset)"), "Tea & biscuits");
    EXPECT_EQ(tree->children()[1]->get("name", "(unset)"), "Mug \"Morning\"");
    EXPECT_EQ(tree->children()[2]->class_name(), "std::list<std::string>");
}

TEST(Funxml, LongValueIsOneToken) {
    node_ptr tree(new vyrk_node("n", "C"));
    // The value has 200002 characters. The two in the middle are written as &amp;&lt;, which puts
    // entities far from both ends of the text.
    tree->set("k", std::string(100000, 'x') + "&<" + std::string(100000, 'y'));
    EXPECT_EQ(read_back(write_tree("funxml", *tree)), describe(*tree));
}

} // namespace
} // namespace vyrk_test
