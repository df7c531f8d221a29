#include <sstream>

#include "formats/format_suite.hpp"
#include "formats/wesnoth/wesnoth_chars.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/io/wesnoth_serializer.hpp"

namespace vyrk_test {
namespace {

using namespace std::string_literals;
using vyrk::vyrk_node;

const std::string cookie = "#vyrk::io::wesnoth_serializer";

const std::string word_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// Parts of word characters joined by "::", a part sometimes with template arguments.
std::string random_class(std::mt19937& r) {
    auto part = [&r]() {
        std::string p = random_string(r, word_chars, 1, 6);
        if (std::uniform_int_distribution<int>(0, 4)(r) == 0)
            p += "<" + random_string(r, word_chars, 1, 3) +
                 random_string(r, word_chars + " ,:<>", 0, 6) + ">";
        return p;
    };
    std::string name = part();
    while (std::uniform_int_distribution<int>(0, 2)(r) == 0) name += "::" + part();
    return name;
}

const format_case& wesnoth_case() {
    static const format_case c = [] {
        format_case f;
        f.alias = "wesnoth";
        f.class_name = "vyrk::io::wesnoth_serializer";
        f.cookie = cookie;
        std::string any_byte;
        for (int b = 0; b < 256; ++b) any_byte += static_cast<char>(b);
        f.faithful.name = [](std::mt19937& r) { return random_string(r, word_chars, 1, 10); };
        f.faithful.class_name = random_class;
        f.faithful.key = [](std::mt19937& r) -> std::string {
            static const char* const numbers[] = {"-3", "+7.5", "2.", ".25", "6e10", "-1.5E-3"};
            if (std::uniform_int_distribution<int>(0, 7)(r) == 0)
                return numbers[std::uniform_int_distribution<int>(0, 5)(r)];
            return random_string(r, word_chars, 1, 10);
        };
        // every byte, and newlines and backslashes often enough to meet each other
        f.faithful.value = [any_byte](std::mt19937& r) {
            return random_string(
                r, any_byte + std::string(40, '\n') + std::string(40, '\\') + "\"\"\"[[]]", 0, 300);
        };
        f.nested_document = [](std::size_t depth) {
            std::string doc = cookie + "\n";
            for (std::size_t i = 0; i < depth; ++i)
                doc += std::string(i, '\t') + "[n" + std::to_string(i) + "=C]\n";
            for (std::size_t i = depth; i-- > 0;)
                doc += std::string(i, '\t') + "[/n" + std::to_string(i) + "]\n";
            return doc;
        };
        f.open_level = "[n=C]\n";
        f.close_level = "[/n]\n";
        f.states = {"", "[r=C]\n", "[r=C]\nk=", "[r=C]\nk=\"", "[r="};
        f.crlf = format_case::crlf_reading::unchanged;
        f.scanner = "wesnoth_data_nodeFlexLexer";
        f.node_lead = "[";
        f.close_leads = {"[/"};
        f.repeated_key = [](std::size_t pad) {
            const std::string doc =
                cookie + "\n[r=a::B]\nkk=1\npad=" + std::string(pad, 'x') + "\nkk=2\n[/r]\n";
            return std::make_pair(doc, doc.rfind("kk=2"));
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(wesnoth, wesnoth_case());

namespace {

// Reads `text` with the wesnoth reader directly (no detection), capturing standard
// error into `err` when given.
node_ptr read(const std::string& text, std::string* err = nullptr) {
    return read_directly("wesnoth", text, err);
}

std::string write(const vyrk_node& n) { return write_tree("wesnoth", n); }

TEST(Wesnoth, WorkedExample) {
    vyrk_node root("config", "Settings");
    root.set("size", "10");
    root.set("path", "a b");
    vyrk_node* item = new vyrk_node("item", "Entry");
    item->set("x", "1");
    root.children().push_back(item);
    const std::string text = write(root);
    EXPECT_EQ(text, cookie + "\n"
                             "[config=Settings]\n"
                             "path=\"a b\"\n"
                             "size=10\n"
                             "\t[item=Entry]\n"
                             "\tx=1\n"
                             "\t[/item]\n"
                             "[/config]\n");
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(root, *back));
}

TEST(Wesnoth, LayoutOfEmptyRootsAndDeeperLevels) {
    EXPECT_EQ(write(vyrk_node("name", "Class")), cookie + "\n[name=Class]\n[/name]\n");

    vyrk_node root("a", "A");
    vyrk_node* b = new vyrk_node("b", "B");
    vyrk_node* c = new vyrk_node("c", "ns::C<int, long>");
    c->set("k", "v");
    b->children().push_back(c);
    root.children().push_back(nullptr);
    root.children().push_back(b);
    b->set("z", "");
    EXPECT_EQ(write(root), cookie + "\n"
                                    "[a=A]\n"
                                    "\t[b=B]\n"
                                    "\tz=\n"
                                    "\t\t[c=ns::C<int, long>]\n"
                                    "\t\tk=v\n"
                                    "\t\t[/c]\n"
                                    "\t[/b]\n"
                                    "[/a]\n");
}

TEST(Wesnoth, ValuesAreBareOrQuotedWithEscapes) {
    const struct {
        std::string plain, written;
    } cases[] = {
        {"10", "10"},
        {"", ""},
        {"Snake_case_9", "Snake_case_9"},
        {"a b", "\"a b\""},
        {"a-b", "\"a-b\""},
        {"say \"x\"", "\"say \\\"x\\\"\""},
        {"[x]", "\"\\[x\\]\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        // newlines: each written as a backslash and the newline
        {"two\nlines", "\"two\\\nlines\""},
        {"end\n", "\"end\\\n\""},
        {"\n", "\"\\\n\""},
        {"\n\n", "\"\\\n\\\n\""},
        {"slash\\\nnext", "\"slash\\\\\\\nnext\""},
        {"\"\n[", "\"\\\"\\\n\\[\""},
        {"line\n  [/a]\n[b=C]", "\"line\\\n  \\[/a\\]\\\n\\[b=C\\]\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        vyrk_node n("n", "C");
        n.set("k", c.plain);
        n.set("z", "after");
        const std::string text = write(n);
        EXPECT_EQ(text, cookie + "\n[n=C]\nk=" + c.written + "\nz=after\n[/n]\n");
        node_ptr back = read(text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(same_tree(n, *back));
    }
}

// A subclass's serialize() is called for every node, and what the writer wrote before
// a child is on the stream by then; without marks, a subclass gets the bytes the writer
// gives alone (which writes a whole tree through one buffer).
TEST(Wesnoth, SubclassWritesEveryNode) {
    struct marking_writer : vyrk::io::wesnoth_serializer<vyrk_node> {
        bool mark = true;
        bool serialize(const vyrk_node& n, std::ostream& os) override {
            if (mark) os << '<' << n.name() << '>';
            return wesnoth_serializer::serialize(n, os);
        }
    } writer;
    std::ostringstream os;
    EXPECT_TRUE(writer.serialize(*example_tree(), os));
    EXPECT_EQ(os.str(),
              "<root>" + cookie + "\n[root=Foo]\na=hello\n\t<kid>[kid=Bar]\n\t[/kid]\n[/root]\n");

    std::mt19937 r(11);
    random_tree_options options = wesnoth_case().faithful;
    options.max_depth = 6;
    options.max_children = 6;
    options.max_properties = 8;
    node_ptr tree = random_tree(r, options);
    writer.mark = false;
    std::ostringstream plain;
    EXPECT_TRUE(writer.serialize(*tree, plain));
    const std::string text = write(*tree);
    EXPECT_GT(text.size(), std::size_t(64 * 1024));
    EXPECT_EQ(plain.str(), text);
}

TEST(Wesnoth, LongValuesAreReadWhole) {
    vyrk_node n("n", "C");
    n.set("v", std::string(100000, 'x') + " " + std::string(40000, 'y'));
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\\\n";
    n.set("w", lines);
    node_ptr back = read(write(n));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(n, *back));
}

// Half a megabyte of short values full of escaped bytes, so that property lines of every
// kind end the scanner's buffer at many different places within them.
TEST(Wesnoth, PropertyLinesAcrossBufferEnds) {
    std::mt19937 r(7);
    const std::string alphabet = std::string("ab \n\\\\\\\"[]=") + '\0';
    vyrk_node n("n", "C");
    for (int i = 0; i < 9000; ++i) {
        const std::string key = "p" + std::to_string(i);
        n.set(key, i % 5 == 0 ? "bare" + std::to_string(i) : random_string(r, alphabet, 0, 100));
    }
    const std::string text = write(n);
    ASSERT_GT(text.size(), std::size_t(400000));
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(n, *back));
}

// A long comment line first, of a length that puts the end of the scanner's first
// buffer at each place in turn within the lines after it: they must read as they do
// alone.
TEST(Wesnoth, BufferEndAnywhereInALine) {
    const std::string lines = "k=v\nq=\"a\\\nb\\\\\"\nkey_1 = "
                              "x\n-1.5=n\nk2=\0\\\nz=\"\\\n\\\\\\\n\"\n[m=M<a b>::c]\n\tw=1\n"
                              "[/m]\nab.5=1\n  [x=y\n  +1e=2\nlast=\"q\"\n[/n]\n"s;
    node_ptr alone = read("[n=C]\n" + lines);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->properties().size(), std::size_t(10));
    std::string crlf_lines; // the same lines with CR LF ends read the same
    for (char c : lines) crlf_lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (std::size_t pad = scanner_buffer_size - 200; pad < scanner_buffer_size + 20; ++pad) {
        SCOPED_TRACE(pad);
        node_ptr n = read("[n=C]\n#" + std::string(pad, 'x') + "\n" + lines);
        ASSERT_TRUE(n);
        EXPECT_TRUE(same_tree(*alone, *n));
        n = read("[n=C]\r\n#" + std::string(pad, 'x') + "\r\n" + crlf_lines);
        ASSERT_TRUE(n);
        EXPECT_TRUE(same_tree(*alone, *n));
    }
}

// CR LF line ends read like LF: the carriage return before a newline is dropped at the
// end of a value, before the closing quote of a quoted one and before an escaped
// newline. The writer never writes a carriage return right before a newline (a value
// holding one is quoted, and its newlines escaped), so no document it wrote changes.
TEST(Wesnoth, CrLfLineEndsReadLikeLf) {
    const struct {
        std::string lines;
        vyrk_node::map_type props;
    } cases[] = {
        {"title=\"Hello, (world)\"\r\n", {{"title", "Hello, (world)"}}},
        {"k=plain\r\nz=1\r\n", {{"k", "plain"}, {"z", "1"}}},
        {"k=\r\n", {{"k", ""}}},
        {"k=\"a\\\r\nb\\\\\\\r\nc\"\r\nz=1\r\n", {{"k", "a\nb\\\nc"}, {"z", "1"}}},
        {"k=\"ab\\\\\r\nb=2\r\n", {{"k", "ab\\"}, {"b", "2"}}},
        {"k=\"a\rb\"\r\n", {{"k", "a\rb"}}},
        {"k=a\r\r\n", {{"k", "a\r"}}},
        {"  [kid=K]\r\n  x=1\r\n  [/kid]\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        node_ptr n = read("[n=C]\r\n" + c.lines + "[/n]\r\n");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->properties(), c.props);
    }
    std::mt19937 r(13);
    for (int i = 0; i < 200; ++i) {
        vyrk_node tree("n", "C");
        tree.set("a", random_string(r, "x\r\n\\\" ", 0, 12));
        tree.children().push_back(new vyrk_node("k", "K"));
        tree.children().back()->set("b", random_string(r, "x\r\n\\\"", 0, 12));
        const std::string text = write(tree);
        EXPECT_EQ(text.find("\r\n"), std::string::npos) << text;
        std::string crlf;
        for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        // Each newline of a value is written escaped, so it reads back as a newline
        // from CR LF too: the whole tree comes back.
        node_ptr back = read(crlf);
        ASSERT_TRUE(back);
        const vyrk_node& expected = tree;
        EXPECT_TRUE(same_tree(expected, *back)) << crlf;
    }
}

// Hand-written property lines inside "[n=C]" ... "[/n]" and the properties they give.
TEST(Wesnoth, ReaderTakesPropertyLinesAsWritten) {
    const struct {
        std::string lines;
        vyrk_node::map_type props;
    } cases[] = {
        {"key = value\n", {{"key", " value"}}},
        {"key= \"x\"\n", {{"key", " \"x\""}}},
        {"\t  k=\"\"\n", {{"k", ""}}},
        {"k=\"\n", {{"k", "\""}}},
        {"-1.5=x\n+2=y\n.5e3=z\n", {{"-1.5", "x"}, {"+2", "y"}, {".5e3", "z"}}},
        {"my-key=1\n", {{"key", "1"}}},
        {"# a=b\n#\n", {{"a", "b"}}},
        {"k=1\nk=2\n", {{"k", "2"}}},
        // an unclosed quote takes only its own line
        {"k=\"abc\nb=2\n", {{"k", "ab"}, {"b", "2"}}},
        // a bare value or an escaped backslash at the end of the line ends the value
        {"k=ab\\\nb=2\n", {{"k", "ab\\"}, {"b", "2"}}},
        {"k=\"ab\\\\\"\nb=2\n", {{"k", "ab\\"}, {"b", "2"}}},
        {"k=\"ab\\\\\nb=2\n", {{"k", "ab\\"}, {"b", "2"}}},
        // a quoted value goes on while its lines end in an unescaped backslash
        {"k=\"a\\\nb\\\\\\\nc\"\nz=1\n", {{"k", "a\nb\\\nc"}, {"z", "1"}}},
        {"k=\"a\\\n[/n]\nz=1\n", {{"k", "a\n[/n"}, {"z", "1"}}},
        // a NUL byte is a character of the value like any other, beside a backslash too
        {"k=\"\0\0\\\n\0\"\nz=1\n"s, {{"k", "\0\0\n\0"s}, {"z", "1"}}},
        {"k=\"a\\\0\nz=1\n"s, {{"k", "a\\"}, {"z", "1"}}},
        {"k=\0\\\nz=1\n"s, {{"k", "\0\\"s}, {"z", "1"}}},
        // an unclosed section line with a valid key goes to the enclosing section
        {"[my-node=C]\nx=1\n[/my-node]\n", {{"node", "C]"}, {"x", "1"}}},
        {"stray text [ ] \n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        node_ptr n = read("[n=C]\n" + c.lines + "[/n]\n");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->class_name(), "C");
        EXPECT_EQ(n->properties(), c.props);
        EXPECT_TRUE(n->children().empty());
    }
}

TEST(Wesnoth, SectionLinesAndTheEndOfReading) {
    const struct {
        std::string doc, tree;
    } cases[] = {
        // the cookie line is skipped; closing names are not compared
        {cookie + "\n  [a=A]\n\t[b:B]\n[c=ns::C<x>]\n[/zz]\n[/a]\n[d=D]\n",
         "node name=[a] class=[A]\n  node name=[c] class=[ns::C<x>]\n"},
        // the outermost close ends the reading
        {"[a=A]\nx=1\n[/a]\ny=2\n[/b]\n", "node name=[a] class=[A]\n  [x] = [1]\n"},
        // a property line without a final newline is dropped
        {"[a=A]\nx=1\ny=2", "node name=[a] class=[A]\n  [x] = [1]\n"},
        {"[a=A]\n[b=B]\nx=1\n",
         "node name=[a] class=[A]\n  node name=[b] class=[B]\n    [x] = [1]\n"},
        {"[a=A]\nk=\"never closed\\\n", "node name=[a] class=[A]\n"},
        {"[a=A]\nk=\"\0\\\n\0\\\n\0"s, "node name=[a] class=[A]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        std::string err;
        node_ptr n = read(c.doc, &err);
        EXPECT_EQ(err, "");
        ASSERT_TRUE(n);
        EXPECT_EQ(describe(*n), c.tree);
    }
}

TEST(Wesnoth, DocumentsWithoutASectionGiveNoTree) {
    std::string err;
    EXPECT_EQ(read(cookie + "\nx=1\n# text\n", &err), nullptr);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read("[/a]\n[b=B]\n[/b]\n", &err), nullptr);
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
}

// The runs that the reader and the writer pass over sixteen bytes at a time end where
// the byte-by-byte classes say: every byte value in every place of a run of more than
// two blocks, from every start before it, among runs of every other member of the class.
TEST(Wesnoth, ByteRunsEndAtTheFirstByteOutsideTheirClass) {
    using vyrk::io::detail::wesnoth_chars::name_run_end;
    using vyrk::io::detail::wesnoth_chars::space_run_end;
    const std::size_t size = 40;
    const std::string blanks = " \t\n\r";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool name = word_chars.find(c) != std::string::npos;
        const bool space = blanks.find(c) != std::string::npos;
        int wrong = 0;
        for (std::size_t at = 0; at < size; ++at) {
            std::string names, spaces;
            for (std::size_t i = 0; i < size; ++i) {
                names += i == at ? c : word_chars[(i * 7 + at) % word_chars.size()];
                spaces += i == at ? c : blanks[(i + at) % blanks.size()];
            }
            const char* const n = names.data();
            const char* const s = spaces.data();
            for (std::size_t from = 0; from <= at; ++from) {
                if (name_run_end(n + from, n + size) != n + (name ? size : at)) ++wrong;
                if (space_run_end(s + from, s + size) != s + (space ? size : at)) ++wrong;
            }
            // A run cut short by the end of the bytes.
            if (name_run_end(n, n + at) != n + at || space_run_end(s, s + at) != s + at) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "byte " << b;
    }
}

// Each line is indented by its node's depth in tabs, at every depth (the writer copies
// shallow indentation from a prepared run and makes deeper one itself); a bare value of
// a block or more is written bare as well.
TEST(Wesnoth, IndentationAtEveryDepthAndLongBareValues) {
    const int depth = 40;
    vyrk_node root("n0", "C");
    std::string expected = cookie + "\n[n0=C]\nk=0\n";
    vyrk_node* last = &root;
    root.set("k", "0");
    for (int d = 1; d < depth; ++d) {
        vyrk_node* child = new vyrk_node("n" + std::to_string(d), "C");
        child->set("k", std::to_string(d));
        last->children().push_back(child);
        last = child;
        const std::string tabs(static_cast<std::size_t>(d), '\t');
        expected +=
            tabs + "[n" + std::to_string(d) + "=C]\n" + tabs + "k=" + std::to_string(d) + "\n";
    }
    const std::string big(70000, 'v');
    last->set("big", big);
    const std::size_t at = expected.rfind('\n', expected.size() - 2) + 1; // before the last k=
    expected.insert(at, std::string(depth - 1, '\t') + "big=" + big + "\n");
    for (int d = depth; d-- > 0;)
        expected +=
            std::string(static_cast<std::size_t>(d), '\t') + "[/n" + std::to_string(d) + "]\n";
    const std::string text = write(root);
    EXPECT_EQ(text, expected);
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(root, *back));
}

TEST(Wesnoth, EntityTableIsTheFormats) {
    vyrk::io::wesnoth_serializer<vyrk_node> s;
    const std::map<std::string, std::string> expected = {
        {"\n", "\\\n"}, {"\"", "\\\""}, {"[", "\\["}, {"\\", "\\\\"}, {"]", "\\]"}};
    EXPECT_EQ(s.entity_translations(), expected);
}

} // namespace
} // namespace vyrk_test
