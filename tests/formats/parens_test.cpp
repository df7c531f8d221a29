/*
 * Checks the parens text format in both directions: trees are built in memory, written, compared
 * with literal documents, read back and compared again. The first half fills one description of
 * the format, with random generators, document fragments and expected errors, and passes it to the
 * shared format suite through VYRK_FORMAT_CASE. The second half holds tests peculiar to this
 * format, resting on a few helpers: node and kids build trees, write and try_write serialize them,
 * read and read_error parse text. Many tests are tables whose loop reads or writes one row at a
 * time. Reader rules and writer rules are tested against each other, so a change to quoting,
 * escaping or refusal on one side normally needs a matching change in the tables of the other.
 */
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "exit_codes.hpp"
#include "formats/format_suite.hpp"
#include "vyrk/io/parens_serializer.hpp"
#include "vyrk/io/strtool.hpp"

namespace vyrk_test {
namespace {

using vyrk::vyrk_node;

// The line that heads the written documents. It is kept without its newline, so each use adds one.
const std::string cookie = "(vyrk::parens)";
const std::string lower = "abcdefghijklmnopqrstuvwxyz";
const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Must stay below lower and upper: objects in one source file are initialized from top to bottom,
// and this one is computed from both.
const std::string name_chars = lower + upper + "0123456789_";

// Both bounds are inclusive, so pick(r, 0, 2) == 0 is true one time in three and pick(r, 0, 1) is
// a coin toss.
int pick(std::mt19937& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }

// The first character is drawn without digits because the reader takes the longest valid tail as a
// name: "1ab" would come back as "ab".
std::string identifier(std::mt19937& r) {
    return random_string(r, lower + upper + "_", 1, 1) + random_string(r, name_chars, 0, 8);
}

// Every byte but NUL.
std::string non_nul_bytes() {
    std::string s;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Bytes from 128 up become negative where char is signed, but keep their bit pattern.
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// The description is built on the first call and the same object is returned afterwards.
// RefusedNodeRaisesTheOpenNodeError also takes its nested_document from here.
const format_case& parens_case() {
    static const format_case c = [] {
        format_case f;
        f.alias = "parens";
        f.class_name = "vyrk::io::parens_serializer";
        f.cookie = cookie;
        f.faithful.name = identifier;
        // Bare class names of name characters and "::", or anything holding a "<" (the
        // writer quotes those) without a double quote and not ending in a backslash.
        f.faithful.class_name = [](std::mt19937& r) {
            // One name in three takes the form that needs quotes; the others are bare.
            if (pick(r, 0, 2) == 0) {
                // The "<" in the middle forces quoting and also keeps the string from being empty.
                // Since the filter below drops nothing but double quotes, clean.back() has a
                // character to look at even when both random parts are empty.
                std::string quoted = random_string(r, non_nul_bytes(), 0, 6) + "<" +
                                     random_string(r, non_nul_bytes(), 0, 10);
                std::string clean;
                for (char ch : quoted)
                    if (ch != '"') clean += ch;
                // Between double quotes a final backslash would escape the closing quote. The
                // writer could turn to single quotes, but not when the name holds a single quote
                // too, and such a name would be refused.
                if (clean.back() == '\\') clean += 'x';
                return clean;
            }
            // Unlike an identifier, a part of a class name may begin with a digit. The loop goes
            // on with a chance of one in three, so long chains of "::" are rare but possible.
            std::string cls = random_string(r, name_chars, 1, 6);
            while (pick(r, 0, 2) == 0) cls += "::" + random_string(r, name_chars, 1, 6);
            return cls;
        };
        f.faithful.key = [](std::mt19937& r) {
            static const char* const numbers[] = {"0",  "42",  "-3",   "+7.5",
                                                  "2.", ".25", "6e10", "-1.5E-3"};
            // One key in five is a number. The upper bound 7 is the last index of the eight
            // entries above and has to change along with the array.
            return pick(r, 0, 4) == 0 ? std::string(numbers[pick(r, 0, 7)]) : identifier(r);
        };
        // Any bytes but NUL, not beginning with a blank; heavy on what gets escaped.
        f.faithful.value = [](std::mt19937& r) {
            // Half of the values come from a small alphabet in which the backslash and both
            // parentheses stand twice, so escapes often sit side by side. The other half spreads
            // over all bytes except NUL.
            std::string v = pick(r, 0, 1) ? random_string(r, "\\()\\()x\n#;*", 0, 40)
                                          : random_string(r, non_nul_bytes(), 0, 200);
            // The reader drops blanks between a key and its value, so a leading blank would not
            // come back. Replacing the first character is enough: blanks after it are no longer
            // leading.
            if (!v.empty() && (v[0] == ' ' || v[0] == '\t')) v[0] = '_';
            return v;
        };
        // Depth counts the nodes, the innermost one included. A depth of 3 gives two opening
        // lines, "n=(C)" behind two tabs, then closing lines behind one tab and none. Depth must
        // be at least 1, because depth - 1 is unsigned and would wrap around.
        f.nested_document = [](std::size_t depth) {
            std::string doc = cookie + "\n";
            for (std::size_t i = 0; i + 1 < depth; ++i) doc += std::string(i, '\t') + "n=(C\n";
            doc += std::string(depth - 1, '\t') + "n=(C)\n";
            // The test compares before it decrements, so the body sees depth - 2 down to 0 and the
            // unsigned index never wraps inside it. This closes the deepest open node first.
            for (std::size_t i = depth - 1; i-- > 0;) doc += std::string(i, '\t') + ")\n";
            return doc;
        };
        f.open_level = "n=(C\n";
        f.close_level = ")\n";
        f.nul_value_exit = vyrkconvert::exit_exception;
        // The property is called "v" here and the expected message below quotes that name, so the
        // two change together.
        f.nul_value_document = [](const std::string& value) {
            return cookie + "\nr=(C (v " + value + "))\n";
        };
        // This is the beginning of the message, without its last sentence; ErrorMessages compares
        // the whole text.
        f.nul_value_error = "Reached EOF while reading value for property 'v'";
        // Beginnings of documents that stop the reader in different places: before anything, in a
        // class name, before a value, in a double-quoted class name, in a block comment and in a
        // line comment.
        f.states = {"", "r=(C", "r=(C (k ", "r=(\"", "(*", "#"};
        f.scanner = "parens_data_nodeFlexLexer";
        f.node_lead = "";
        f.close_leads = {")"};
        // The key kk occurs twice in one node, with pad bytes of filler between the two. The
        // returned offset is that of the second "kk" itself, not of the parenthesis before it, and
        // it grows by one for each byte of pad.
        f.repeated_key = [](std::size_t pad) {
            const std::string doc = cookie + "\nr=(a::B\n\t(kk 1)\n\t(pad " +
                                    std::string(pad, 'x') + ")\n\t(kk 2)\n)\n";
            return std::make_pair(doc, doc.rfind("kk 2"));
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(parens, parens_case());

namespace {

// A sequence rather than a map, so a test can list keys out of order and show that the output does
// not follow the listing: WorkedExample gives size before path and expects path first.
typedef std::vector<std::pair<std::string, std::string>> props;

// A node with the given properties and children (which it takes over).
node_ptr node(const std::string& name, const std::string& cls, const props& p = {},
              std::vector<node_ptr> kids = {}) {
    node_ptr n(new vyrk_node(name, cls));
    for (const auto& kv : p) n->set(kv.first, kv.second);
    // The child list stores raw pointers. Without release() the node_ptr objects in kids would
    // delete the children on return and leave the parent pointing at freed nodes.
    for (node_ptr& k : kids) n->children().push_back(k.release());
    return n;
}

// Gathers move-only pointers into a vector. A braced list of node_ptr cannot do this, because the
// elements of an initializer_list are const and cannot be moved from.
template <typename... Nodes>
std::vector<node_ptr> kids(Nodes... n) {
    std::vector<node_ptr> v;
    // Elements of a braced list are evaluated from left to right, so the children keep the order
    // of the arguments. Each comma expression pushes one node and yields the 0 stored in the
    // array. At least one argument is needed, as an array of size zero is not standard C++.
    int expand[] = {(v.push_back(std::move(n)), 0)...};
    (void)expand;
    return v;
}

// For trees the writer is expected to accept: a refusal fails the test here, though the text is
// still returned. Trees that may be refused go through try_write.
std::string write(const vyrk_node& tree) {
    std::ostringstream os;
    vyrk::io::parens_serializer<vyrk_node> s;
    EXPECT_TRUE(s.serialize(tree, os));
    return os.str();
}

// Reads `text` with the parens reader directly (as a forced serializer does),
// capturing standard error into `err`.
node_ptr read(const std::string& text, std::string* err = nullptr) {
    return read_directly("parens", text, err);
}

// The message of the std::runtime_error that reading `text` raises ("" when none).
std::string read_error(const std::string& text) {
    // An exception of any type not derived from std::runtime_error leaves this function and fails
    // the calling test.
    try {
        read(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(Parens, WorkedExample) {
    node_ptr item = node("item", "std::vector<int>", {{"x", "1"}});
    node_ptr empty = node("empty", "Settings");
    node_ptr config = node("config", "Settings", {{"size", "10"}, {"path", "a(b)"}},
                           kids(std::move(item), std::move(empty)));
    EXPECT_EQ(write(*config), "(vyrk::parens)\n"
                              "config=(Settings (path a\\(b\\)) (size 10)\n"
                              "\titem=(\"std::vector<int>\" (x 1))\n"
                              "\tempty=(Settings)\n"
                              ")\n");
    node_ptr back = read(write(*config));
    // The assertion stops the test on a null result, which the next line would otherwise
    // dereference.
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*config, *back));
}

TEST(Parens, WriterLayout) {
    // In the escape row the C++ literal stands for six characters: two backslashes, "(x)" and one
    // more backslash. The writer puts a backslash before each of them except the x, which makes
    // eleven.
    struct {
        const char* what;
        node_ptr tree;
        std::string text;
    } cases[] = {
        {"a leaf root", node("name", "Class"), "name=(Class)\n"},
        {"an empty value", node("n", "C", {{"key", ""}}), "n=(C (key ))\n"},
        {"keys in byte order", node("n", "C", {{"b", "2"}, {"_", "3"}, {"B", "1"}}),
         "n=(C (B 1) (_ 3) (b 2))\n"},
        {"escapes in values only", node("a_b", "C::D", {{"k1", "\\\\(x)\\"}}),
         "a_b=(C::D (k1 \\\\\\\\\\(x\\)\\\\))\n"},
        {"a class that is not bare goes in double quotes, unescaped", node("n", "C\\D (old)"),
         "n=(\"C\\D (old)\")\n"},
        {"a class with a double quote, in single quotes", node("n", "a<\"b\">"),
         "n=('a<\"b\">')\n"},
        {"an escaped double quote stays in double quotes", node("n", "a<\\\"b>"),
         "n=(\"a<\\\"b>\")\n"},
        {"an empty class, in single quotes", node("n", ""), "n=('')\n"},
        {"tabs per level, closing lines included",
         node("r", "R", {},
              kids(node("a", "A", {}, kids(node("b", "B", {{"k", "v"}}))), node("c", "C"))),
         "r=(R\n\ta=(A\n\t\tb=(B (k v))\n\t)\n\tc=(C)\n)\n"},
    };
    for (auto& c : cases) EXPECT_EQ(write(*c.tree), cookie + "\n" + c.text) << c.what;
}

TEST(Parens, WriterSkipsNullChildren) {
    node_ptr r = node("r", "R");
    // A null entry prints nothing itself, yet it makes the child list non-empty, so the closing
    // parenthesis moves to a line of its own, unlike the "r=(R)" of a leaf.
    r->children().push_back(nullptr);
    EXPECT_EQ(write(*r), cookie + "\nr=(R\n)\n");
    r->children().push_back(new vyrk_node("k", "K"));
    EXPECT_EQ(write(*r), cookie + "\nr=(R\n\tk=(K)\n)\n");
}

TEST(Parens, EntityTableEscapesBackslashAndParentheses) {
    vyrk::io::parens_serializer<vyrk_node> s;
    const std::map<std::string, std::string> expected = {
        {"\\", "\\\\"}, {")", "\\)"}, {"(", "\\("}};
    EXPECT_EQ(s.entity_translations(), expected);
    // Comparing addresses shows that the serializer hands out the one shared table and not an
    // equal copy.
    EXPECT_EQ(&s.entity_translations(), &vyrk::io::parens_translations::instance());
}

// Values are escaped as the table's forward translation does and read back whole,
// also when they are far longer than the scanner's buffer and escapes straddle the
// points where it is refilled.
TEST(Parens, ValuesRoundTripWhateverTheirEscapes) {
    // "x  " ends in blanks, which the reader keeps. No value here begins with a blank, since
    // leading ones are lost.
    std::vector<std::string> values = {"(",
                                       ")",
                                       "\\",
                                       "\\\\\\",
                                       "\\(",
                                       "\\)",
                                       "a\\",
                                       "((()))",
                                       ")\\(",
                                       "\\n\\t",
                                       "line one\nline two\n",
                                       "#not a comment;",
                                       "(* no comment *)",
                                       "\"q\" 'q'",
                                       "x  "};
    // Each character of the repeated unit is written as a two-byte escape, while an x takes one
    // byte. Adding an x therefore moves all pairs by one position, and a refill that falls between
    // two pairs for one shift splits a pair for the next.
    for (int shift = 0; shift < 4; ++shift)
        values.push_back(std::string(static_cast<std::size_t>(shift), 'x') + [] {
            std::string big;
            while (big.size() < 300000) big += "\\()\\\\)(";
            return big;
        }());
    for (const std::string& v : values) {
        // The second property shows that the reader found the true end of the first value: an
        // escape read wrongly would swallow z or cut the value short.
        node_ptr tree = node("r", "R", {{"k", v}, {"z", "after"}});
        const std::string text = write(*tree);
        // translate_entities works in place, so it gets a copy and v stays intact for the failure
        // messages.
        std::string escaped = v;
        vyrk::io::translate_entities(escaped, vyrk::io::parens_translations::instance(), false);
        EXPECT_NE(text.find("(k " + escaped + ") (z after)"), std::string::npos) << v.substr(0, 40);
        node_ptr back = read(text);
        ASSERT_TRUE(back) << v.substr(0, 40);
        EXPECT_TRUE(same_tree(*tree, *back)) << v.substr(0, 40);
    }
}

// Pins down how lenient the reader is. Names and keys are cut to what fits: "1ab=(C)" gives the
// name ab, and "(a-b c)" gives the key a with the value "-b c". Nodes still open at the end of the
// input are kept, whereas an unfinished value or block comment raises an error, as ErrorMessages
// shows.
TEST(Parens, ReaderCases) {
    // Rows may leave out the cookie line, because read() goes straight to the parens reader and
    // does not need it to recognize the format.
    struct {
        const char* what;
        std::string text;
        node_ptr expected; // null: no tree
    } cases[] = {
        {"no node at all", cookie + "\n# nothing here\n", nullptr},
        {"a close before any node ends reading", ")\nr=(R)\n", nullptr},
        {"cookie line skipped", cookie + "\nr=(R)\n", node("r", "R")},
        {"no space before the close of an empty value", "r=(R (k) (e ))",
         node("r", "R", {{"k", ""}, {"e", ""}})},
        {"leading blanks of a value are lost", "r=(R (k \t  v w ))",
         node("r", "R", {{"k", "v w "}})},
        {"a value may begin with a newline", "r=(R (k\n v))", node("r", "R", {{"k", "\n v"}})},
        {"a backslash before another character stays", "r=(R (k \\n\\x\\\\y))",
         node("r", "R", {{"k", "\\n\\x\\y"}})},
        {"text after the root is not read", "a=(A)\nb=(B)\n", node("a", "A")},
        {"unclosed nodes are kept", "r=(R\n\tc=(C (k v)\n",
         node("r", "R", {}, kids(node("c", "C", {{"k", "v"}})))},
        {"name=() opens nothing; properties go to the open node", "r=(R\n\tx=() (k v)\n)",
         node("r", "R", {{"k", "v"}})},
        {"quoted class names lose their quotes",
         "r=(\"std::vector<int>\"\n\ta=('a b')\n\tb=('')\n\tc=(\"x\\\"y\")\n)",
         node("r", "std::vector<int>", {},
              kids(node("a", "a b"), node("b", ""), node("c", "x\\\"y")))},
        {"a class name at the end of the input", "r=(R\n\tc=(C::D",
         node("r", "R", {}, kids(node("c", "C::D")))},
        {"a class name before a \"::\" or \"<\" that ends the input", "r=(R\n\tc=(C::\n\td=(D<",
         node("r", "R", {}, kids(node("c", "C", {}, kids(node("d", "D")))))},
        {"an unquoted template class takes spaces and commas", "r=(std::map<int, int> (k v))",
         node("r", "std::map<int, int>", {{"k", "v"}})},
        {"a class name may follow blanks and newlines", "r=( \n\t R)", node("r", "R")},
        {"a class name stops at a character it cannot hold", "r=(Foo-bar.baz (k v))",
         node("r", "Foo", {{"k", "v"}})},
        {"a node name is its longest valid tail", "r=(R\n\ta.b=(B)\n\t1ab=(C)\n)",
         node("r", "R", {}, kids(node("b", "B"), node("ab", "C")))},
        {"no name before \"=\": the \"(\" opens a property", "r=(R\n\ta-=(C)\n)",
         node("r", "R", {{"C", ""}})},
        {"keys: identifiers and numbers, else split", "r=(R (-1.5e3 n) (.5 h) (a-b c))",
         node("r", "R", {{"-1.5e3", "n"}, {".5", "h"}, {"a", "-b c"}})},
        {"the cookie text inside a line is no cookie", "r=(R (vyrk::parens))",
         node("r", "R", {{"vyrk", "::parens"}})},
        {"line comments in the normal state only", "r=(R\n\t# x=(X)\n ; y=(Y)\n\t(k a#b;c)\n)",
         node("r", "R", {{"k", "a#b;c"}})},
        {"a \"#\" line without a final newline is scanned", "r=(R\n\t; d=(D (p 1)))",
         node("r", "R", {}, kids(node("d", "D", {{"p", "1"}})))},
        {"and so is everything after it", "r=(R\n#a=(A) # b=(B ;(k v)) ;)",
         node("r", "R", {}, kids(node("a", "A"), node("b", "B", {{"k", "v"}})))},
        {"block comments span lines and end at the first \"*)\"",
         "r=(R\n\tk=(K\n(* a (* b\nEOF *) c *)\n\tz=(Z)\n)",
         node("r", "R", {}, kids(node("k", "K"), node("z", "Z")))},
        {"the \"*\" of the opening does not close", "r=(R (*) x=(X) *)\n(a 1))",
         node("r", "R", {{"a", "1"}})},
    };
    for (auto& c : cases) {
        std::string err;
        node_ptr got = read(c.text, &err);
        if (!c.expected) {
            // The streamed part is evaluated only when the expectation fails, that is when got is
            // not null, so describe(*got) does not touch a null pointer.
            EXPECT_FALSE(got) << c.what << ": " << describe(*got);
            // Standard error is not compared for these rows: a close without an open node also
            // reports the empty stack, which CloseWithoutNodeReportsTheEmptyStack covers.
            continue;
        }
        ASSERT_TRUE(got) << c.what;
        EXPECT_TRUE(same_tree(*c.expected, *got)) << c.what;
        // An empty err shows that no character of the row fell through as one that no rule takes.
        EXPECT_EQ(err, "") << c.what;
    }
}

TEST(Parens, StrayCharactersInClassAndPropertyStatesGoToStandardError) {
    std::string err;
    node_ptr got = read("r=(<R ( +k v))", &err);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_tree(*node("r", "R", {{"k", "v"}}), *got));
    // The "<" before the class name and the "+" before the key are echoed in input order and then
    // skipped. A "+" is part of a key only where it begins a number, as in "+7.5".
    EXPECT_EQ(err, "<+");
}

TEST(Parens, CloseWithoutNodeReportsTheEmptyStack) {
    std::string err;
    EXPECT_FALSE(read(")", &err));
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
}

TEST(Parens, ErrorMessages) {
    // Rows with a NUL give the length explicitly, since construction from a plain literal would
    // stop at the NUL. The reader treats a NUL in a value, even one after a backslash, as the end
    // of the input, hence the same message as for text that breaks off.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"node=(.x)", "did not find class name after 'node'."},
        {"r=(R\n\tkid=(\n .", "did not find class name after 'kid'."},
        {"r=(R (key abc",
         "Reached EOF while reading value for property 'key'. This shouldn't happen."},
        {"r=(R (key", "Reached EOF while reading value for property 'key'. This shouldn't happen."},
        {"r=(R (key \t",
         "Reached EOF while reading value for property 'key'. This shouldn't happen."},
        {"r=(R (k a\\)",
         "Reached EOF while reading value for property 'k'. This shouldn't happen."},
        {"r=(R (k a\\", "Reached EOF while reading value for property 'k'. This shouldn't happen."},
        {std::string("r=(R (k a\0b))", 13),
         "Reached EOF while reading value for property 'k'. This shouldn't happen."},
        {std::string("r=(R (k a\\\0))", 13),
         "Reached EOF while reading value for property 'k'. This shouldn't happen."},
        {"r=(R (* never closed *", "hit EOF in a (*comment block*)"},
        {"(*", "hit EOF in a (*comment block*)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(Parens, RefusedNodeRaisesTheOpenNodeError) {
    // One level more than the limit, so the innermost node is the one refused. The message names
    // the class before the node: C, then n.
    const std::string text = parens_case().nested_document(vyrk::io::max_node_depth + 1);
    EXPECT_EQ(read_error(text), "open_node(C,n) failed.");
}

TEST(Parens, NulBytesOutsideValuesAreOrdinary) {
    // The length 14 counts both NULs. One stands directly after the class name and one before the
    // property, and neither ends the reading nor becomes part of a name.
    node_ptr got = read(std::string("r=(R\0\n\0(k v)\n)", 14));
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_tree(*node("r", "R", {{"k", "v"}}), *got));
}

// A quoted class name and a line comment end where the longest match ends, NUL bytes
// and all; a quote that begins no quoted name is a character no rule takes, which
// goes to standard error. The long ones outgrow the scanner's buffer.
TEST(Parens, QuotedClassNamesAndLineCommentsAtTheirEdges) {
    // Built by count because the literal "\0" would convert to an empty string.
    const std::string nul(1, '\0');
    std::string x_nul, nul_y;
    // Makes two strings of 200000 bytes that alternate a letter and a NUL, one beginning with the
    // letter and the other with the NUL.
    for (int i = 0; i < 100000; ++i) {
        x_nul += "x" + nul;
        nul_y += nul + "y";
    }
    const std::string nuls(150000, '\0');
    const props kv = {{"k", "v"}};
    // In the long unclosed row no closing quote is ever found, so the opening quote goes to
    // standard error, and so does the NUL after it. The first y is then the class name, and the
    // remaining bytes up to "(k v)" are passed over in the normal state.
    struct {
        const char* what;
        std::string text;
        node_ptr expected;
        std::string err;
    } cases[] = {
        {"NUL bytes inside double quotes", "r=(\"a" + nul + "b\")", node("r", "a" + nul + "b"), ""},
        {"a NUL inside single quotes", "r=('" + nul + "')", node("r", nul), ""},
        {"empty single quotes", "r=('' (k v)", node("r", "", kv), ""},
        {"an unclosed double quote", "r=(\"R (k v)", node("r", "R", kv), "\""},
        {"an unclosed single quote", "r=('R (k v)", node("r", "R", kv), "'"},
        {"two double quotes enclose nothing", "r=(\"\"R)", node("r", "R"), "\"\""},
        {"at the end of the input the last escaped quote closes", "r=(\"a\\\"b\\\" (k v)",
         node("r", "a\\\"b\\", kv), ""},
        {"and what follows it is read in the normal state", "r=(\"\\\"" + nul + nul + " (k v)",
         node("r", "\\", kv), ""},
        {"a long name of NULs", "r=(\"" + x_nul + "\" (k v))", node("r", x_nul, kv), ""},
        {"a long unclosed name", "r=(\"" + nul_y + " R (k v)", node("r", "y", kv), "\"" + nul},
        {"a NUL in a line comment", "r=(R\n#" + nul + "x=(X)\n(k v))", node("r", "R", kv), ""},
        {"a long line comment of NULs", "r=(R\n#" + nuls + "x=(X)\n(k v))", node("r", "R", kv), ""},
        {"a NUL in a last line without newline", "r=(R (k v)\n#" + nul + "c=(C)",
         node("r", "R", kv, kids(node("c", "C"))), ""},
        {"a long last line without newline", "r=(R (k v)\n#" + nuls + "c=(C)",
         node("r", "R", kv, kids(node("c", "C"))), ""},
    };
    for (auto& c : cases) {
        std::string err;
        node_ptr got = read(cookie + "\n" + c.text, &err);
        ASSERT_TRUE(got) << c.what;
        EXPECT_TRUE(same_tree(*c.expected, *got))
            << c.what << ": " << describe(*got).substr(0, 200);
        EXPECT_EQ(err, c.err) << c.what;
    }
}

// Keys and class names, with the blanks the reader allows between them, are read
// whole wherever the scanner's buffer is refilled inside them or right after them.
TEST(Parens, KeysAndClassNamesAcrossARefill) {
    const std::string last = "\tn=(bench::cls::x (key_1 \t v) (k2 w) (_ x) (3 y))\n)\n";
    // The last node begins 40 + shift bytes before offset scanner_buffer_size, so over the runs
    // its start moves byte by byte from 40 to 95 bytes before that offset.
    for (std::size_t shift = 0; shift < 56; ++shift) {
        std::string text = cookie + "\nr=(R\n";
        std::vector<node_ptr> children;
        // The filler lines are 7 bytes long and the loop stops within 100 bytes of the target.
        // That leaves 54 to 60 blanks to add below, so the unsigned subtraction there cannot wrap.
        while (text.size() + 100 < scanner_buffer_size - shift) {
            text += "\tp=(P)\n";
            // Each filler line needs its own expected child, or the trees would differ in length.
            children.push_back(node("p", "P"));
        }
        text += std::string(scanner_buffer_size - 40 - shift - text.size(), ' ') + last;
        children.push_back(
            node("n", "bench::cls::x", {{"key_1", "v"}, {"k2", "w"}, {"_", "x"}, {"3", "y"}}));
        node_ptr expected = node("r", "R", {}, std::move(children));
        std::string err;
        node_ptr got = read(text, &err);
        ASSERT_TRUE(got) << shift;
        EXPECT_TRUE(same_tree(*expected, *got)) << shift;
        EXPECT_EQ(err, "") << shift;
    }
}

// A last line that looks like a comment but has no newline behind it is scanned in
// the normal state (its speed is measured in bench/format_bench.cpp).
TEST(Parens, LastLineOfHashesWithoutNewlineIsScannedInTheNormalState) {
    // With a newline at the end, the whole line would be a comment and c would vanish. Without
    // one, each "#" is skipped and c=(C) becomes a child of r, which is still open.
    const std::string text = "r=(R (k v)\n" + std::string(50000, '#') + "c=(C)";
    node_ptr got = read(text);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_tree(*node("r", "R", {{"k", "v"}}, kids(node("c", "C"))), *got));
}

// What the writer does with `tree`: whether it wrote it, its text and its standard error.
struct written {
    bool ok;
    std::string text, err;
};
// Unlike write(), expects nothing about the outcome. Google Test allows one capture of standard
// error at a time, so each CaptureStderr must be followed by GetCapturedStderr before the next one
// starts.
written try_write(const vyrk_node& tree) {
    std::ostringstream os;
    vyrk::io::parens_serializer<vyrk_node> s;
    ::testing::internal::CaptureStderr();
    const bool ok = s.serialize(tree, os);
    return {ok, os.str(), ::testing::internal::GetCapturedStderr()};
}

// A class name the bare form cannot carry goes between quotes the reader takes whole,
// so that it comes back exactly; only one that neither quote form carries is refused.
TEST(Parens, EveryClassNameComesBackOrIsRefused) {
    // Double quotes come first. Single quotes are used when the name holds a double quote with no
    // backslash before it or ends in a backslash, as "dir\" does. A name that needs single quotes
    // and also contains one has no form left and is refused.
    const struct {
        std::string cls, head; // the node's line up to its properties; "" when the writer refuses
    } cases[] = {
        {"Widget (legacy)", "n=(\"Widget (legacy)\""},
        {"m=(*", "n=(\"m=(*\""},
        {"a)", "n=(\"a)\""},
        {"dir\\", "n=('dir\\'"},
        {"a:b", "n=(\"a:b\""},
        {"::a", "n=(\"::a\""},
        {"a::", "n=(\"a::\""},
        {"x\"y", "n=('x\"y'"},
        {"it's", "n=(\"it's\""},
        {"it's \\\"quoted\\\"", "n=(\"it's \\\"quoted\\\"\""},
        {std::string("nul\0inside", 10), std::string("n=(\"nul\0inside\"", 15)},
        {"two\nlines", "n=(\"two\nlines\""},
        {"it's \"", ""},
        {"it's\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        node_ptr tree = node("n", c.cls, {{"k", "v"}});
        const written w = try_write(*tree);
        if (c.head.empty()) {
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.text, "");
            EXPECT_EQ(
                w.err,
                "vyrk::io::parens_serializer: refusing to write the tree: node 'n': its class name "
                "can be written neither bare nor in quotes (it holds a single quote, and a double "
                "quote without a backslash before it or a final backslash).\n");
            continue;
        }
        ASSERT_TRUE(w.ok) << w.err;
        EXPECT_EQ(w.text, cookie + "\n" + c.head + " (k v))\n");
        node_ptr back = read(w.text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(same_tree(*tree, *back));
    }
    // Random class names of the bytes that matter: each comes back, or holds a single
    // quote and a double quote no backslash precedes or a final backslash.
    std::mt19937 rng(2121);
    // The generator has a fixed seed, so a run can be repeated, and the trace shows the name that
    // failed.
    for (int i = 0; i < 500; ++i) {
        const std::string cls = random_string(rng, "ab:<>() \"'\\*#;\n\t.", 0, 8);
        SCOPED_TRACE(cls);
        // The sibling m after the random class name shows that the reader is back in step once the
        // quoted name has ended.
        node_ptr tree = node("r", "R", {}, kids(node("n", cls, {{"k", "v"}}), node("m", "M")));
        const written w = try_write(*tree);
        if (!w.ok) {
            EXPECT_EQ(w.text, "");
            // Works out independently whether double quotes are ruled out. A double quote at
            // position 0 counts as unescaped, and testing j == 0 first avoids reading before the
            // string. A refusal is justified only if a single quote is present as well.
            bool unquotable = !cls.empty() && cls.back() == '\\';
            for (std::size_t j = 0; j < cls.size(); ++j)
                if (cls[j] == '"' && (j == 0 || cls[j - 1] != '\\')) unquotable = true;
            EXPECT_TRUE(unquotable && cls.find('\'') != std::string::npos);
            continue;
        }
        node_ptr back = read(w.text);
        ASSERT_TRUE(back) << w.text;
        EXPECT_TRUE(same_tree(*tree, *back)) << w.text;
    }
}

// The reader ends at a NUL in a value with an error, so the writer refuses such a
// value before writing anything; NUL bytes elsewhere are written.
TEST(Parens, ValueHoldingANulIsRefused) {
    node_ptr tree =
        node("r", "R", {},
             kids(node("a", "A", {{"k", "ok"}}), node("b", "B", {{"z", std::string("x\0y", 3)}})));
    const written w = try_write(*tree);
    EXPECT_FALSE(w.ok);
    // Node a is valid and comes before b, so empty output shows that the whole tree is checked
    // before the first byte is written.
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.err, "vyrk::io::parens_serializer: refusing to write the tree: node 'b': the value "
                     "of property 'z' "
                     "holds a NUL byte.\n");
    // The same byte in a class name is accepted, because a quoted class name may hold NULs.
    node_ptr nul_class = node("n", std::string("C\0D", 3), {{"k", "v"}});
    const written c = try_write(*nul_class);
    ASSERT_TRUE(c.ok) << c.err;
    node_ptr back = read(c.text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*nul_class, *back));
}

// Names and keys are written unescaped; one that would make the reader take the rest
// of the document for something else, possibly ending in an error, is refused. Those
// that stay in step are read back by the rules for names and keys outside the
// alphabet (the name's last identifier, the key's leading part).
TEST(Parens, NamesAndKeysThatWouldDerailTheReaderAreRefused) {
    // These are fragments of the refusal messages. The characters listed here would open or close
    // something in the reader: "a(*b", for instance, would start a block comment.
    const std::string bad_name = "its name holds \"(\", \")\", \"#\" or \";\"";
    const std::string no_end = "its name does not end in a letter or \"_\" and name characters";
    const std::string bad_start = "a property key does not begin with a name character or a number";
    const std::string bad_key = "a property key holds \")\" or a NUL byte";
    const std::string unread = "would not be read back as it is";
    // The rows marked unread would not derail the reader but would change the data: a.b would come
    // back as b, and the key a-b as a with "-b" at the head of its value.
    const struct {
        std::string name, key, refusal; // refusal: "" when written
        // What the reader should return; used only for rows that are written, and left empty for
        // refused ones.
        std::string name_back, key_back, value_back;
    } cases[] = {
        {"a(*b", "k", bad_name, "", "", ""},
        {"x)", "k", bad_name, "", "", ""},
        {"n#", "k", bad_name, "", "", ""},
        {"a;b", "k", bad_name, "", "", ""},
        {"", "k", no_end, "", "", ""},
        {"42", "k", no_end, "", "", ""},
        {"a.", "k", no_end, "", "", ""},
        {"n-", "k", no_end, "", "", ""},
        {"n", "", bad_start, "", "", ""},
        {"n", "-", bad_start, "", "", ""},
        {"n", ".x", bad_start, "", "", ""},
        {"n", "(k", bad_start, "", "", ""},
        {"n", "k)", bad_key, "", "", ""},
        {"n", std::string("k\0", 2), bad_key, "", "", ""},
        // the reader would take a name's tail, or a key's head with the rest of it in
        // the value
        {"a.b", "k", unread, "", "", ""},
        {"9_a", "k", unread, "", "", ""},
        {"n", "a-b", unread, "", "", ""},
        {"n", "5x", unread, "", "", ""},
        {"n", "-.5e", unread, "", "", ""},
        {"n", "k(*", unread, "", "", ""},
        {"a_b", "k_1", "", "a_b", "k_1", "v w"},
        {"n", "-.5e3", "", "n", "-.5e3", "v w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name [" + c.name + "] key [" + c.key + "]");
        // The inner node has the value "(*)", whose parentheses are escaped on writing. It comes
        // back intact only if the reader is still in step after the name and key under test.
        node_ptr tree =
            node("r", "R", {},
                 kids(node(c.name, "C", {{c.key, "v w"}}, kids(node("in", "I", {{"z", "(*)"}})))));
        const written w = try_write(*tree);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.text, "");
            EXPECT_NE(w.err.find(c.refusal), std::string::npos) << w.err;
            continue;
        }
        ASSERT_TRUE(w.ok) << w.err;
        node_ptr back = read(w.text);
        ASSERT_TRUE(back);
        node_ptr expected = node("r", "R", {},
                                 kids(node(c.name_back, "C", {{c.key_back, c.value_back}},
                                           kids(node("in", "I", {{"z", "(*)"}})))));
        EXPECT_TRUE(same_tree(*expected, *back)) << w.text;
    }
}

} // namespace
} // namespace vyrk_test
