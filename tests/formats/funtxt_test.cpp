#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include "formats/format_suite.hpp"
#include "vyrk/io/funtxt_serializer.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/vyrklite.hpp"

namespace vyrk_test {
namespace {

const std::string word_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

std::string random_word(std::mt19937& r) { return random_string(r, word_chars, 1, 10); }

// Keys are words or numbers ("-5", ".5", "5.", "5.5e-3").
std::string random_key(std::mt19937& r) {
    if (std::uniform_int_distribution<int>(0, 3)(r) != 0) return random_word(r);
    static const char* const numbers[] = {"-5", ".5", "5.", "5.5e-3", "+12", "3E7", "-.25"};
    return numbers[std::uniform_int_distribution<int>(0, 6)(r)];
}

// Bare class names (words joined by "::"), or anything holding "<" but no double
// quote or backslash, which the writer quotes.
std::string random_class(std::mt19937& r) {
    if (std::uniform_int_distribution<int>(0, 1)(r) == 0) {
        std::string c = random_word(r);
        for (int i = std::uniform_int_distribution<int>(0, 2)(r); i > 0; --i)
            c += "::" + random_word(r);
        return c;
    }
    std::string any;
    for (int b = 1; b < 256; ++b)
        if (b != '"' && b != '\\') any += static_cast<char>(b);
    std::string c = random_string(r, any, 0, 12);
    c.insert(std::uniform_int_distribution<std::size_t>(0, c.size())(r), "<");
    return c;
}

// Any bytes, newlines among them but none before a blank or tab, nor after blanks alone
// before "class=" (the writer refuses those); some end in a backslash, some begin (after blanks) with "class=" and
// a class name, as a node line does.
std::string random_value(std::mt19937& r) {
    std::string any;
    for (int b = 0; b < 256; ++b) any += static_cast<char>(b);
    std::string v = random_string(r, any, 0, 200);
    const int shape = std::uniform_int_distribution<int>(0, 4)(r);
    if (shape == 0) v += "\\"; // ends in a backslash
    if (shape == 1) v = random_string(r, " \t", 0, 2) + "class=" + random_class(r) + v;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == '\n' && i + 1 < v.size() && (v[i + 1] == ' ' || v[i + 1] == '\t')) v[i] = 'n';
    const std::size_t first = v.find_first_not_of(" \t");
    if (first != std::string::npos && v[first] == '\n' && v.compare(first + 1, 6, "class=") == 0)
        v[first] = 'n';
    return v;
}

const format_case& funtxt_case() {
    static const format_case c = [] {
        format_case f;
        f.alias = "funtxt";
        f.class_name = "vyrk::io::funtxt_serializer";
        f.cookie = "#SerialTree 1";
        f.faithful.name = random_word;
        f.faithful.class_name = random_class;
        f.faithful.key = random_key;
        f.faithful.value = random_value;
        f.nested_document = [](std::size_t depth) {
            std::string doc = "#SerialTree 1\n";
            for (std::size_t i = 0; i < depth; ++i)
                doc += std::string(i, '\t') + "n class=C\n" + std::string(i, '\t') + "{\n";
            for (std::size_t i = depth; i > 0; --i) doc += std::string(i - 1, '\t') + "}\n";
            return doc;
        };
        f.open_level = "n class=C\n{\n";
        f.close_level = "}\n";
        f.values_keep_cr = true;
        f.crlf_keeps_line_breaks = false;
        f.states = {"",  "r class=C\n{\n", "r class=C\n{\n\tk ", "/*",
                    "#", "r class=\"",     "r class='"};
        f.scanner = "funtxt_data_nodeFlexLexer";
        f.node_lead = "";
        f.close_leads = {"}"};
        f.repeated_key = [](std::size_t pad) {
            const std::string doc = "#SerialTree 1\nr class=a::B\n{\n\tkk 1\n\tpad " +
                                    std::string(pad, 'x') + "\n\tkk 2\n}\n";
            return std::make_pair(doc, doc.rfind("kk 2"));
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(funtxt, funtxt_case());

namespace {

using vyrk::vyrk_node;

// What the reader makes of `text` given to it directly (cookie line included, as
// after a file load): the tree's dump, or "" when there is none. Standard error goes
// to `err`.
std::string read_back(const std::string& text, std::string* err = nullptr) {
    node_ptr tree = read_directly("funtxt", text, err);
    return tree ? describe(*tree) : std::string();
}

node_ptr single(const std::string& key, const std::string& value) {
    node_ptr n(new vyrk_node("n", "C"));
    n->set(key, value);
    return n;
}

TEST(Funtxt, WriterOutputIsExact) {
    node_ptr bare(new vyrk_node("leaf", "ns::Leaf"));
    node_ptr templ(new vyrk_node("v", "std::vector<int, alloc<int> >"));
    node_ptr nested(new vyrk_node("a", "A"));
    vyrk_node* b = new vyrk_node("b", "B");
    nested->children().push_back(b);
    b->children().push_back(new vyrk_node("c", "C"));
    b->set("k", "v");
    nested->set("z", "1");
    const node_ptr example = example_tree();
    std::vector<node_ptr> kept;
    auto own = [&kept](node_ptr n) {
        kept.push_back(std::move(n));
        return kept.back().get();
    };
    const struct {
        const char* what;
        const vyrk_node* tree;
        std::string text;
    } cases[] = {
        {"worked example", example.get(),
         "#SerialTree 1\nroot class=Foo\n{\n\ta hello\n\tkid class=Bar\n\t{\n\t}\n}\n"},
        {"no properties or children", bare.get(), "#SerialTree 1\nleaf class=ns::Leaf\n{\n}\n"},
        {"class with a template part is quoted", templ.get(),
         "#SerialTree 1\nv class=\"std::vector<int, alloc<int> >\"\n{\n}\n"},
        {"braces escaped", own(single("p", "x{y}")),
         "#SerialTree 1\nn class=C\n{\n\tp x\\{y\\}\n}\n"},
        {"backslashes doubled", own(single("p", "a\\b\\")),
         "#SerialTree 1\nn class=C\n{\n\tp a\\\\b\\\\\n}\n"},
        {"empty value: key and one space", own(single("p", "")),
         "#SerialTree 1\nn class=C\n{\n\tp \n}\n"},
        {"leading blanks kept", own(single("p", "  x")),
         "#SerialTree 1\nn class=C\n{\n\tp   x\n}\n"},
        {"two levels of indentation", nested.get(),
         "#SerialTree 1\na class=A\n{\n\tz 1\n\tb class=B\n\t{\n\t\tk v\n\t\tc "
         "class=C\n\t\t{\n\t\t}\n\t}\n}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_tree("funtxt", *c.tree), c.text) << c.what;
}

// Every level is indented by one more tab than its parent, past the depths the
// writer stores from a prepared run too; a value's plain start and the escapes after
// it stay in order on its line.
TEST(Funtxt, WriterIndentsEveryDepthAndEscapesAfterAPlainStart) {
    node_ptr root(new vyrk_node("n0", "C"));
    std::string expected = "#SerialTree 1\n";
    std::string closing;
    vyrk_node* at = root.get();
    const std::string value = std::string("plain start, then \\ { } and a NUL ") + '\0' + " end";
    const std::string written =
        "plain start, then \\\\ \\{ \\} and a NUL " + std::string(1, '\0') + " end";
    for (std::size_t depth = 0; depth < 20; ++depth) {
        const std::string tabs(depth, '\t');
        at->set("k", depth % 2 ? value : "v");
        expected += tabs + "n" + std::to_string(depth) + " class=C\n" + tabs + "{\n" + tabs +
                    "\tk " + (depth % 2 ? written : "v") + "\n";
        closing = tabs + "}\n" + closing;
        if (depth + 1 < 20) {
            vyrk_node* kid = new vyrk_node("n" + std::to_string(depth + 1), "C");
            at->children().push_back(kid);
            at = kid;
        }
    }
    EXPECT_EQ(write_tree("funtxt", *root), expected + closing);
}

TEST(Funtxt, ClientFrontEndWritesFuntxtByDefault) {
    ::testing::internal::CaptureStdout();
    const bool ok = vyrklite::save(*example_tree(), std::cout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, write_tree("funtxt", *example_tree()));
}

// A value ending in a backslash is written with two backslashes before the line end;
// the reader takes them as one escaped backslash, never as a line continuation, so
// neither the value nor what follows it changes.
TEST(Funtxt, ValuesEndingInBackslashesReadBackExactly) {
    for (const std::string value : {"\\", "\\\\", "\\\\\\", "dir\\", "a\\{", "\\}\\", "x\\\\{y"}) {
        node_ptr tree(new vyrk_node("n", "C"));
        tree->set("a", value);
        tree->set("b", "next");
        vyrk_node* kid = new vyrk_node("kid", "K");
        kid->set("c", value);
        tree->children().push_back(kid);
        const std::string text = write_tree("funtxt", *tree);
        EXPECT_EQ(read_back(text), describe(*tree)) << text;
    }
}

// A line continuation before a line that begins with no blank is the value's newline,
// which is what the writer writes for one; before an indented line it joins the lines,
// dropping the blanks, as hand-written files expect. The writer refuses what that
// cannot carry.
TEST(Funtxt, NewlinesInValuesComeBackWhereTheWriterCanCarryThem) {
    for (const std::string& value :
         {std::string("line 1\nline 2"), std::string("\n\nthree\n{x}\n\\"), std::string("a\n\rb"),
          std::string("a\nclass=Foo"), std::string("x\n#not a comment"), std::string("ends\n")}) {
        const std::string text = write_tree("funtxt", *single("p", value));
        EXPECT_EQ(read_back(text), describe(*single("p", value))) << text;
    }
    const struct {
        const char* what;
        std::string line; // the property line(s) of n class=C
        std::string value;
    } read_cases[] = {
        {"a continuation before a line with no blank", "\tp a\\\nb", "a\nb"},
        {"before an indented line: a join", "\tp long \\\n    line", "long line"},
        {"an escaped backslash, then a join", "\tp a\\\\\\\n   b", "a\\b"},
        {"an escaped backslash ends the line", "\tp a\\\\", "a\\"},
    };
    for (const auto& c : read_cases)
        EXPECT_EQ(read_back("n class=C\n{\n" + c.line + "\n}\n"), describe(*single("p", c.value)))
            << c.what;

    for (const std::string& value : {std::string("one\n  two"), std::string("one\n\ttwo"),
                                     std::string("\nclass=Foo"), std::string(" \nclass=x")}) {
        std::ostringstream os;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(make_serializer("funtxt")->serialize(*single("p", value), os)) << value;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(os.str(), "");
        EXPECT_NE(err.find("the value of key 'p'"), std::string::npos) << err;
    }
}

TEST(Funtxt, ReaderCases) {
    const struct {
        const char* what;
        std::string text;
        std::string tree; // describe() of the expected tree, "" for none
    } cases[] = {
        {"comment lines in three styles",
         "#SerialTree 1\n; a\n  # b\n// c\n/* d */\nn class=C\n{\n\t# e\n\tk v\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n"},
        {"a block comment runs to its close", "/**\nn class=Lost\n{\n}\n*/\nn class=C\n{\n}\n",
         "node name=[n] class=[C]\n"},
        {"an indented /* at the end of a line is a comment line", "n class=C\n{\n  /*\n\tk v\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n"},
        {"EOF that begins a token in a block comment ends the read",
         "n class=C\n{\n\tk v\n/*\nsee EOF\n*/\n\tj w\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n"},
        {"EOF right after a newline does not", "n class=C\n{\n/*\nEOF\n*/\n\tj w\n}\n",
         "node name=[n] class=[C]\n  [j] = [w]\n"},
        {"quoted and template class names",
         "r class=\"a<b>\"\n{\n\ts class='x y'\n\t{\n\t}\n\tt class=std::map<K, V<W> "
         ">::it\n\t{\n\t}\n}\n",
         "node name=[r] class=[a<b>]\n  node name=[s] class=[x y]\n  node name=[t] "
         "class=[std::map<K, V<W> >::it]\n"},
        {"a class name is cut where the bare pattern ends", "n class=a-b.c\n{\n}\n",
         "node name=[n] class=[a]\n"},
        {"escaped quotes inside a quoted class stay", "n class=\"a\\\"<b\"\n{\n}\n",
         "node name=[n] class=[a\\\"<b]\n"},
        {"number keys", "n class=C\n{\n\t-5 a\n\t.5 b\n\t5. c\n\t5.5e-3 d\n}\n",
         "node name=[n] class=[C]\n  [-5] = [a]\n  [.5] = [b]\n  [5.] = [c]\n  [5.5e-3] = [d]\n"},
        {"value after one blank keeps the rest, tabs included", "n class=C\n{\n\tk \t x \n}\n",
         "node name=[n] class=[C]\n  [k] = [\t x ]\n"},
        {"entities restored", "n class=C\n{\n\tk \\\\\\{\\}\\x\n}\n",
         "node name=[n] class=[C]\n  [k] = [\\{}\\x]\n"},
        {"carriage returns: end of a value, skipped after a class",
         "n class=C\r\n{\r\n\tk v\r\n}\r\n", "node name=[n] class=[C]\n  [k] = [v\r]\n"},
        {"a value that starts with class= opens a child",
         "n class=C\n{\n\tk class=D\n\t{\n\t}\n}\n",
         "node name=[n] class=[C]\n  node name=[k] class=[D]\n"},
        {"node lines need no braces of their own", "n class=C\n{\n\tk class=D\n}\n",
         "node name=[n] class=[C]\n  node name=[k] class=[D]\n"},
        {"properties outside the innermost braces are dropped",
         "n class=C\n{\n\t{\n\t\tlost 1\n\t}\n\tkept 2\n}\n",
         "node name=[n] class=[C]\n  [kept] = [2]\n"},
        {"a property with an empty key is lost", "n class=C\n{\n\t v\n\tk w\n}\n",
         "node name=[n] class=[C]\n  [k] = [w]\n"},
        {"a property line cut by the end of input is dropped", "n class=C\n{\n\tk v",
         "node name=[n] class=[C]\n"},
        {"only the first root is read", "a class=A\n{\n}\nb class=B\n{\n}\n",
         "node name=[a] class=[A]\n"},
        {"a node with an empty name is not opened",
         "r class=R\n{\n\t class=E\n\t{\n\t\tlost 1\n\t}\n\tk v\n}\n",
         "node name=[r] class=[R]\n  [k] = [v]\n"},
        {"a brace pair before any node ends the read", "{\n}\nn class=C\n{\n}\n", ""},
        {"stray words are skipped, keys found inside them",
         "n class=C\n{\n\tab-cd ef\n\tx1.5 a\n\tyy12e+3 b\n\tz7e-x c\n\tw9 d\n}\n",
         "node name=[n] class=[C]\n  [1.5] = [a]\n  [12e+3] = [b]\n  [cd] = [ef]\n  [w9] = [d]\n  "
         "[x] = [c]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.tree) << c.what;
}

// Where a quoted class name or a comment line ends decides what the rest of the
// document is: a quote left open makes "name " a property line, the last quote after
// a backslash closes the name when no other does, and a NUL neither ends a class name
// nor a comment line.
TEST(Funtxt, QuotedClassAndCommentLineEdges) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string text;
        std::string tree; // describe() of the expected tree, "" for none
    } cases[] = {
        {"an open double quote: the line is a property", "n class=C\n{\n\tm class=\"x\n\tk v\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n  [m] = [class=\"x]\n"},
        {"an open single quote after blanks: the line is a property",
         "n class=C\n{\n  m class='x\n\tk v\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n  [m] = [class='x]\n"},
        {"an open quote outside the innermost braces: the line is skipped",
         "n class=C\n{\n\t{\n\tm class='x\n\t}\n\tk v\n}\n",
         "node name=[n] class=[C]\n  [k] = [v]\n"},
        {"the only quote after the class's is escaped: it closes the name",
         "n class=\"a\\\"b\n{\n\tk v\n}\n", "node name=[n] class=[a\\]\n  [k] = [v]\n"},
        {"the last of several escaped quotes closes the name",
         "n class=\"a\\\"b\\\"\n{\n\tk v\n}\n", "node name=[n] class=[a\\\"b\\]\n  [k] = [v]\n"},
        {"an escaped quote that ends the input closes the name",
         "n class=C\n{\n\tk v\n\tm class=\"\\\"",
         "node name=[n] class=[C]\n  [k] = [v]\n  node name=[m] class=[\\]\n"},
        {"an empty double-quoted name is no node line", "n class=\"\"\n{\n\tk v\n}\n", ""},
        {"NULs inside quoted names", "n class=\"a\0b\"\n{\n\ts class='\0'\n\t{\n\t}\n}\n"s,
         "node name=[n] class=[a\0b]\n  node name=[s] class=[\0]\n"s},
        {"a NUL after /* makes a comment line, not a block comment", "/*\0\nn class=C\n{\n}\n"s,
         "node name=[n] class=[C]\n"},
        {"a comment line runs on past its NULs", "n class=C\n{\n; x\0y class=D\n\tk v\n#\0\0\n}\n"s,
         "node name=[n] class=[C]\n  [k] = [v]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.tree) << c.what;
}

// The entity table is shared with every shared object of the process; one that adds
// an escape to it changes what the reader makes of a backslash.
TEST(Funtxt, ReaderAppliesTheEntityTableAsItStands) {
    std::map<std::string, std::string>& table =
        vyrk::Detail::phoenix<std::map<std::string, std::string>,
                              vyrk::io::sharing::funtxt_sharing_context,
                              vyrk::io::funtxt_serializer_translations_initializer>::instance();
    const std::string text = "n class=C\n{\n\tk a\\&b\\{c\\\\d\\e\\\n  f\n}\n";
    EXPECT_EQ(read_back(text), "node name=[n] class=[C]\n  [k] = [a\\&b{c\\d\\ef]\n");
    table["&"] = "\\&";
    const std::string with_ampersand = read_back(text);
    table.erase("&");
    EXPECT_EQ(with_ampersand, "node name=[n] class=[C]\n  [k] = [a&b{c\\d\\ef]\n");
}

TEST(Funtxt, ClosingBraceBeforeAnyNodeReportsTheEmptyStack) {
    std::string err;
    EXPECT_EQ(read_back("}\nn class=C\n{\n}\n", &err), "");
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
}

TEST(Funtxt, ShippedExampleReads) {
    node_ptr tree(vyrk::io::load_node(std::string(VYRK_SOURCE_DIR) + "/examples/settings.funtxt"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->class_name(), "app::Settings");
    EXPECT_EQ(tree->properties().size(), 5u) << describe(*tree); // no comment text among them
    EXPECT_EQ(tree->get("backup_dir", "(unset)"), "C:\\Users\\ana\\Backups\\");
    EXPECT_EQ(tree->get("greeting", "(unset)"), "Hello {user}, welcome back");
    ASSERT_EQ(tree->children().size(), 2u);
    EXPECT_EQ(tree->children()[1]->class_name(), "std::vector<app::File>");
    EXPECT_EQ(tree->children()[1]->children().size(), 2u);
}

TEST(Funtxt, LongStrayWordIsSkippedWhole) {
    // Its speed is measured in bench/format_bench.cpp.
    EXPECT_EQ(read_back("n class=C\n{\n" + std::string(200000, 'w') + "5\n\tk v\n}\n"),
              "node name=[n] class=[C]\n  [k] = [v]\n");
}

TEST(Funtxt, ClosingBraceWithoutAnOpeningOneDoesNotWrapTheBraceCounter) {
    // The node line has no braces of its own; the stray "}" leaves the counter at 0,
    // so the brace pair after it holds the node's properties and closes it.
    EXPECT_EQ(read_back("r class=R\n}\n{\n\ta 1\n}\nafter class=X\n"),
              "node name=[r] class=[R]\n  [a] = [1]\n");
}

TEST(Funtxt, LongValueIsOneToken) {
    const std::string big(100000, 'x');
    node_ptr tree = single("k", big + "\\" + big);
    EXPECT_EQ(read_back(write_tree("funtxt", *tree)), describe(*tree));
}

// A class name the bare form cannot carry is written between quotes the reader takes
// whole, and comes back exactly; only one that neither quote form carries is refused.
TEST(Funtxt, EveryClassNameComesBackOrIsRefused) {
    const struct {
        std::string cls, line; // the node line; "" when the writer refuses the tree
    } cases[] = {
        {"Widget (legacy)", "n class=\"Widget (legacy)\""},
        {"", "n class=''"},
        {"a.b", "n class=\"a.b\""},
        {"dir\\", "n class='dir\\'"},
        {"x\"y<z>", "n class='x\"y<z>'"},
        {"it's", "n class=\"it's\""},
        {"it's \\\"quoted\\\"", "n class=\"it's \\\"quoted\\\"\""},
        {"two\nlines }", "n class=\"two\nlines }\""},
        {"it's \"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        node_ptr tree(new vyrk_node("n", c.cls));
        tree->set("k", "v");
        std::ostringstream os;
        ::testing::internal::CaptureStderr();
        const bool ok = vyrk::io::funtxt_serializer<vyrk_node>().serialize(*tree, os);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.line.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(os.str(), "");
            EXPECT_EQ(
                err,
                "vyrk::io::funtxt_serializer: refusing to write the tree: node 'n': its class name "
                "can be written neither bare nor in quotes (it holds a single quote, and a double "
                "quote without a backslash before it or a final backslash).\n");
            continue;
        }
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(os.str(), "#SerialTree 1\n" + c.line + "\n{\n\tk v\n}\n");
        EXPECT_EQ(read_back(os.str()), describe(*tree));
    }
}

// "key class=C" is a node line, so a value that begins with "class=" (after its
// blanks) gets a line continuation before it, which the reader drops.
TEST(Funtxt, ValueLookingLikeANodeLineStaysAValue) {
    const struct {
        std::string value, line;
    } cases[] = {
        {"class=Foo", "\tk \\\nclass=Foo"},
        {"  class=\"a b\" {", "\tk   \\\nclass=\"a b\" \\{"},
        {"\tclass='x'", "\tk \t\\\nclass='x'"},
        {"class=", "\tk \\\nclass="},
        {"a class=Foo", "\tk a class=Foo"},
    };
    for (const auto& c : cases) {
        node_ptr tree = single("k", c.value);
        tree->children().push_back(new vyrk_node("kid", "K"));
        const std::string text = write_tree("funtxt", *tree);
        EXPECT_EQ(text,
                  "#SerialTree 1\nn class=C\n{\n" + c.line + "\n\tkid class=K\n\t{\n\t}\n}\n");
        EXPECT_EQ(read_back(text), describe(*tree)) << text;
    }
}

// A line of a document made of the pieces whose edges matter to the reader: blanks,
// keys and words, "class=" and class names of every form, escapes, line continuations,
// braces, comment starts, quotes, carriage returns and NULs.
std::string hostile_line(std::mt19937& r) {
    auto pick = [&r](std::size_t n) {
        return static_cast<std::size_t>(
            std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(r));
    };
    static const char* const blanks[] = {"", "\t", "\t\t", " ", "\t \t", "    "};
    static const char* const words[] = {"k",         "key_1",       "12",        "1.5",
                                        "-3",        "e",           "1e",        "x1.5",
                                        "class",     "class=",      "class=C",   "class=a::b",
                                        "class=a::", "class=\"q\"", "class='q'", "class=a<b>"};
    static const std::string bits[] = {
        " ", "\t", "v", "value", "\\", "\\\\", "\\{", "\\}", "\\\n", "\\\n\t ",           "{",
        "}", "\r", "#", "/",     "/*", "*/",   "\"",  "'",   "::",   std::string(1, '\0')};
    std::string line = blanks[pick(6)];
    switch (pick(6)) {
    case 0:
    case 1: // a property line, or something close to one
        line += words[pick(16)];
        line += blanks[1 + pick(5)];
        for (std::size_t i = pick(6); i > 0; --i) line += bits[pick(21)];
        break;
    case 2: line += std::string("n") + blanks[1 + pick(5)] + words[9 + pick(7)]; break;
    case 3: line += "{"; break;
    case 4: line += pick(3) == 0 ? "}" : ""; break;
    default:
        for (std::size_t i = pick(4); i > 0; --i) line += bits[pick(21)];
    }
    for (std::size_t i = pick(3); i > 0; --i) line += "\n";
    return line;
}

// Without a report the reader takes whole plain lines (properties, bare node lines,
// braces, empty lines) at a time; with one it goes token by token through the
// grammar, to say where each thing stands. Both give the same tree, also where the
// scanner's first buffer ends inside such a line, and with another entity table.
TEST(Funtxt, PlainLinesReadAsTheGrammarReadsThem) {
    auto load = [](const std::string& text, vyrk::io::read_report* report) {
        std::istringstream in(text);
        return node_ptr(report ? vyrk::io::load_node(in, *report) : vyrk::io::load_node(in));
    };
    auto same_either_way = [&load](const std::string& text) {
        vyrk::io::read_report report;
        const node_ptr plain = load(text, nullptr);
        const node_ptr checked = load(text, &report);
        if (!plain || !checked) return ::testing::AssertionResult(!plain && !checked);
        return same_tree(*plain, *checked);
    };
    std::map<std::string, std::string>& table =
        vyrk::Detail::phoenix<std::map<std::string, std::string>,
                              vyrk::io::sharing::funtxt_sharing_context,
                              vyrk::io::funtxt_serializer_translations_initializer>::instance();
    std::mt19937 rng(22);
    for (int round = 0; round < 600; ++round) {
        const bool other_table = round % 5 == 4;
        if (other_table) table["&"] = "\\&";
        std::string body;
        for (int i = 0; i < 40; ++i) body += hostile_line(rng);
        const std::string text = "#SerialTree 1\nr class=R\n{\n" + body + "\n}\n";
        const auto result = same_either_way(text);
        if (other_table) table.erase("&");
        ASSERT_TRUE(result) << text;
    }
    // The first buffer ends at every byte of a run of lines in turn: a comment line
    // before them moves them a byte at a time.
    std::string lines;
    while (lines.size() < 400) lines += hostile_line(rng);
    // (The line after the comment is read by the grammar; the plain lines begin after it.)
    lines = "\ta 1\n\tk v\\\n\t w\n\tn class=a::b\n\t{\n\t\tj x\\{\\}\n\t}\n" + lines;
    const std::string head = "#SerialTree 1\nr class=R\n{\n#";
    for (std::size_t pad = scanner_buffer_size - head.size() - lines.size() - 16;
         pad < scanner_buffer_size - head.size() + 16; ++pad) {
        const std::string text = head + std::string(pad, 'x') + "\n" + lines + "\n}\n";
        ASSERT_TRUE(same_either_way(text)) << "pad " << pad;
    }
}

} // namespace
} // namespace vyrk_test
