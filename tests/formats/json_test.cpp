// The json format plug-in: its mapping, the exact text it writes, what it reads, what
// it refuses and where, and round trips with every other format. The plug-in is opened
// before the tests run, so that the cross-format matrix takes it in as well.
#ifdef VYRK_JSON_PLUGIN_FILE

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <tuple>

#include "formats/format_suite.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/plugin.hpp"

namespace vyrk_test {
namespace {

using vyrk::vyrk_node;

// Any valid UTF-8: ASCII with every character JSON escapes, and two-, three- and
// four-byte sequences.
std::string utf8_text(std::mt19937& r, std::size_t max_chars) {
    // An entry is a complete character, so whatever order the pieces are joined in, the result
    // stays valid UTF-8. Adding half a sequence here would make the json writer refuse the random
    // trees built from this text.
    static const char* const pieces[] = {"a",
                                         "Z",
                                         "0",
                                         " ",
                                         "\"",
                                         "\\",
                                         "/",
                                         "\n",
                                         "\t",
                                         "\r",
                                         "\b",
                                         "\f",
                                         "\x01",
                                         "\x1f",
                                         "\x7f",
                                         "{",
                                         "}",
                                         "[",
                                         "]",
                                         ":",
                                         ",",
                                         "\xc3\xa9",
                                         "\xe2\x82\xac",
                                         "\xef\xbf\xbf",
                                         "\xf0\x9f\x98\x80",
                                         "\xf4\x8f\xbf\xbf"};
    std::string s;
    // max_chars counts drawn pieces, not bytes. With max_chars 6 the text can reach 30 bytes: six
    // four-byte pieces, and a NUL after each of them.
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_chars)(r);
    for (std::size_t i = 0; i < n; ++i) {
        s += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(r)];
        // The NUL cannot be one of the pieces: they are C strings, and appending "\0" as a const
        // char* appends nothing. A std::string of length 1 carries it, after about one piece in
        // sixteen.
        if (r() % 16 == 0) s += std::string(1, '\0');
    }
    return s;
}

// Names, class names and keys share one generator of short texts, while values get a longer one,
// so that a value is likely to mix several escapes with multi-byte characters.
random_tree_options utf8_tree_options() {
    random_tree_options o;
    o.name = [](std::mt19937& r) { return utf8_text(r, 6); };
    o.class_name = o.name;
    o.key = o.name;
    o.value = [](std::mt19937& r) { return utf8_text(r, 40); };
    return o;
}

// A compact-form document of deep_chain(depth).
std::string nested_json(std::size_t depth) {
    // For depth 2 this yields {"name":"n0","class":"C","children":[{"name":"n1","class":"C"}]} and
    // a newline. The depth must be at least 1, because the final brace is added without a check.
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) {
        s += "{\"name\":\"n" + std::to_string(i) + "\",\"class\":\"C\"";
        if (i + 1 < depth) s += ",\"children\":[";
    }
    // The loop starts at 1 since the root is closed by the return statement. The other depth - 1
    // nodes need "}]", which closes the node and then the children array that holds it.
    for (std::size_t i = 1; i < depth; ++i) s += "}]";
    return s + "}\n";
}

const format_case& json_case() {
    // The case is a function-local static, built on the first call. That call comes from the
    // initialiser of json_registered, before main(), and the object then lives until the program
    // ends, so a pointer to it held by the list of cases stays good.
    static const format_case c = [] {
        format_case f;
        f.alias = "json";
        f.class_name = "vyrk::io::json_serializer";
        f.cookie = "{";
        f.faithful = utf8_tree_options();
        f.nested_document = nested_json;
        f.built_in = false;
        return f;
    }();
    return c;
}

// The plug-in is opened before main(), and only then joins the format matrix.
const bool json_registered =
    !vyrk::plugin::open(VYRK_JSON_PLUGIN_FILE).empty() && register_format_case(json_case());

// Goes through the general loader, which has to find the format from the text itself.
// read_directly("json", ...) in the tests below names the format instead, so the two together
// cover both ways in.
node_ptr load_text(const std::string& text) {
    std::istringstream is(text);
    return node_ptr(vyrk::io::load_node(is));
}

// The message of the io_exception the reader throws for `text`, read directly.
std::string refusal(const std::string& text) {
    // The outcomes other than an io_exception come back as texts in parentheses. A failed
    // comparison then shows what happened instead, be it a tree, no tree or an exception of
    // another type. The io_exception handler has to stand before the general one, or it might not
    // be reached.
    try {
        node_ptr n = read_directly("json", text);
        return n ? "(a tree)" : "(no tree)";
    } catch (const vyrk::io_exception& ex) {
        return ex.what();
    } catch (const std::exception& ex) {
        return std::string("(not an io_exception) ") + ex.what();
    }
}

// The gamer tree of the README.
node_ptr gamer() {
    // The root has a property called "name" beside its own node name. In JSON the first lies
    // inside "properties" and the second is a member of the node, so the two must not be mixed up.
    // The window is handed to the root as a raw pointer and belongs to the tree from then on.
    node_ptr root(new vyrk_node("gamer", "app::User"));
    root->set("name", "Ana");
    root->set("score", "42");
    vyrk_node* window = new vyrk_node("window", "ui::Window");
    window->set("title", "Hello, (world)");
    root->children().push_back(window);
    return root;
}

const char* const gamer_pretty = R"j({
  "name": "gamer",
  "class": "app::User",
  "properties": {
    "name": "Ana",
    "score": 42
  },
  "children": [
    {
      "name": "window",
      "class": "ui::Window",
      "properties": {
        "title": "Hello, (world)"
      }
    }
  ]
}
)j";

TEST(JsonFormat, PluginRegistersClassAliasCookieAndCompactForm) {
    // If opening the plug-in failed, the lookups below would say nothing about the registration,
    // so the test stops here.
    ASSERT_TRUE(json_registered);
    // The registry is keyed by the serializer's base type for vyrk_node. The plug-in must have
    // registered with this same instantiation for its aliases to show up here.
    typedef vyrk::fac::factory_mgr<vyrk::io::data_node_serializer<vyrk_node>> registry;
    const auto& aliases = registry::instance().aliases();
    EXPECT_EQ(aliases.expand("json"), "vyrk::io::json_serializer");
    EXPECT_EQ(aliases.expand("{"), "vyrk::io::json_serializer");
    EXPECT_EQ(aliases.expand("json_compact"), "vyrk::io::json_compact_serializer");
    EXPECT_EQ(make_serializer("json")->magic_cookie(), "{");
}

TEST(JsonFormat, WritesTheMappingPrettyAndCompact) {
    EXPECT_EQ(write_tree("json", *gamer()), gamer_pretty);
    EXPECT_EQ(write_tree("json_compact", *gamer()),
              R"j({"name":"gamer","class":"app::User","properties":{"name":"Ana","score":42},)j"
              R"j("children":[{"name":"window","class":"ui::Window","properties":)j"
              R"j({"title":"Hello, (world)"}}]})j"
              "\n");
    // Empty properties and children are left out; the name and class never are.
    EXPECT_EQ(write_tree("json_compact", vyrk_node("", "")), "{\"name\":\"\",\"class\":\"\"}\n");
}

// A value whose text is exactly a JSON number, true or false is written bare; every
// other text stays a string, so that reading takes each back as it was.
TEST(JsonFormat, NumbersAndLiteralsAreWrittenBareAndReadBackAsTheirText) {
    const std::vector<std::pair<std::string, bool>> table = {
        {"0", true},         {"-0", true},    {"42", true},
        {"-17", true},       {"1.50", true},  {"0.0", true},
        {"1e5", true},       {"1E+05", true}, {"-2.5e-3", true},
        {"true", true},      {"false", true}, {"123456789012345678901234567890", true},
        {"007", false},      {"+1", false},   {"1.", false},
        {".5", false},       {"0x10", false}, {"1e", false},
        {"1e+", false},      {"-", false},    {"", false},
        {"1 ", false},       {" 1", false},   {"NaN", false},
        {"Infinity", false}, {"True", false}, {"null", false},
        {"1_000", false},    {"--1", false},  {"1.5.2.3", false},
        {"0.e1", false},     {"1e5x", false},
    };
    for (const auto& row : table) {
        vyrk_node n("n", "c");
        n.set("v", row.first);
        const std::string text = write_tree("json_compact", n);
        const std::string written = row.second ? row.first : "\"" + row.first + "\"";
        EXPECT_EQ(text, "{\"name\":\"n\",\"class\":\"c\",\"properties\":{\"v\":" + written + "}}\n")
            << row.first;
        node_ptr back = read_directly("json", text);
        ASSERT_TRUE(back) << row.first;
        EXPECT_EQ(back->get("v", "<unset>"), row.first);
    }
    // Read as they stand, with any white space around them.
    node_ptr n =
        read_directly("json", "{\"properties\": {\"a\": 1.0e+2 , \"b\":true\n,\"c\":\t-0}}");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->get("a", ""), "1.0e+2");
    EXPECT_EQ(n->get("b", ""), "true");
    EXPECT_EQ(n->get("c", ""), "-0");
}

TEST(JsonFormat, EscapesWhatRfc8259AsksAndNothingElse) {
    vyrk_node n(std::string("q\"b\\s/", 6), std::string("\b\f\n\r\t\x01\x1f\x7f", 8));
    n.set(std::string("nul\0", 4), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 <&>'");
    EXPECT_EQ(write_tree("json_compact", n),
              R"({"name":"q\"b\\s/","class":"\b\f\n\r\t\u0001\u001f\u007f",)"
              R"("properties":{"nul\u0000":"é€😀 <&>'"}})"
              "\n");
}

TEST(JsonFormat, ReadsAnyMemberOrderWhiteSpaceAndEscapes) {
    const std::string text =
        " \t\r\n{ \"children\" :[ {\"class\":\"K\"} ,{} ] ,\r\n"
        "\"properties\":{\"b\":\"2\",\"a\":\"\\u0041\\/\\ud83d\\ude00\\u00e9\"},"
        "\"class\":\"\",\"name\":\"\\\"r\\\\\\b\\f\\n\\r\\t\" } \n\t ";
    node_ptr n = read_directly("json", text);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name(), "\"r\\\b\f\n\r\t");
    EXPECT_EQ(n->class_name(), "");
    EXPECT_EQ(n->get("a", "?"), "A/\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(n->get("b", "?"), "2");
    ASSERT_EQ(n->children().size(), 2u);
    EXPECT_EQ(n->children()[0]->name(), ""); // missing members are empty
    EXPECT_EQ(n->children()[0]->class_name(), "K");
    // An object without members is a valid node, with empty name, class, properties and children.
    // It must still be counted as a child, hence the size of 2 above.
    EXPECT_TRUE(n->children()[1]->empty());
}

TEST(JsonFormat, WhiteSpaceAloneIsNoTree) {
    // The reader returns null here and throws nothing, so callers can tell an input without a tree
    // from a broken one. A byte other than white space makes it a document that must hold a node.
    EXPECT_EQ(refusal(""), "(no tree)");
    EXPECT_EQ(refusal(" \n\t\r\n"), "(no tree)");
}

TEST(JsonFormat, PrettyDocumentIsRecognisedByItsFirstLineOnEveryRoad) {
    // No format is named in this test, so a tree comes back just when the line holding the opening
    // brace is taken as the json cookie.
    node_ptr from_stream = load_text(gamer_pretty);
    ASSERT_TRUE(from_stream);
    EXPECT_TRUE(same_tree(*gamer(), *from_stream));

    // With each newline turned into "\r\n" the first line is a brace followed by a carriage
    // return. The detection must still match it, and the leftover carriage returns must count as
    // white space.
    std::string crlf;
    for (char c : std::string(gamer_pretty))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    node_ptr from_crlf = load_text(crlf);
    ASSERT_TRUE(from_crlf);
    EXPECT_TRUE(same_tree(*gamer(), *from_crlf));

    const std::string file = temp_dir() + "/gamer.json";
    write_file(file, gamer_pretty);
    // load_node is given a file name here and not a stream, which is a separate way in for the
    // same bytes.
    node_ptr from_file(vyrk::io::load_node(file));
    ASSERT_TRUE(from_file);
    EXPECT_TRUE(same_tree(*gamer(), *from_file));
}

// A file is read through a mapping of it, with zero bytes behind its last page for the
// parser: every size against the page gives the same tree and errors.
TEST(JsonFormat, FilesOfEverySizeAgainstThePageAreRead) {
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    // One serializer reads all the files in turn, and half of these reads end in an exception. A
    // failed read must therefore leave nothing behind that spoils the next one.
    auto s = make_serializer("json");
    const std::string dir = temp_dir();
    // A file that does not exist gives null and no exception, unlike a file with bad content.
    EXPECT_EQ(s->deserialize(dir + "/missing.json"), nullptr);
    // The head has 13 bytes and the tail 4, and the name fills the rest so that the file has
    // exactly the size asked for. With a page of 4096 bytes and size 4096 the name has 4079
    // characters.
    const std::string head = "{\n  \"name\": \"";
    const std::string tail = "\"\n}\n";
    for (long size : {page - 200, page - 64, page - 63, page - 1, page, 2 * page + 5}) {
        const std::string name(static_cast<std::size_t>(size) - head.size() - tail.size(), 'x');
        const std::string file = dir + "/doc" + std::to_string(size) + ".json";
        write_file(file, head + name + tail);
        node_ptr n(s->deserialize(file));
        ASSERT_TRUE(n) << size;
        EXPECT_EQ(n->name(), name);
        write_file(file, head + name + tail + "x");
        try {
            s->deserialize(file);
            ADD_FAILURE() << "no exception for " << size;
        } catch (const vyrk::io_exception& ex) {
            EXPECT_EQ(std::string(ex.what()), "json: line 4, column 1: text follows the root node");
        }
    }
}

// A file stream (the converter's road: the loader takes the cookie line, the reader the
// rest) is read with one read of the file from where the stream stands, whatever its size against the
// page; a cookie line ended by "\r\n" and a stream that starts inside a file are read
// as streams. Trees and error positions are those of a string stream.
TEST(JsonFormat, FileStreamsReadLikeStringStreams) {
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::string dir = temp_dir();
    const std::string head = "{\n  \"name\": \"";
    // The value 7 has the wrong type on purpose. On that line two blanks, the seven characters of
    // "class" in its quotes, the colon and a blank come before it, so it stands at column 12.
    const std::string tail = "\",\n  \"class\": 7\n}\n";
    const std::string expected = "json: line 3, column 12: the value of \"class\" must be a string";
    for (long size : {page - 64, page - 1, page, page + 1, 2 * page + 5}) {
        // The name is sized for the faulty document, which gets exactly size bytes. The valid one
        // is two bytes longer, since "C" with its quotes replaces 7, and the "\r\n" variants gain
        // four more bytes for their four line ends.
        const std::string name(static_cast<std::size_t>(size) - head.size() - tail.size(), 'x');
        for (const std::string& text :
             {head + name + "\",\n  \"class\": \"C\"\n}\n", head + name + tail}) {
            std::string crlf;
            for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            for (const std::string& doc : {text, crlf}) {
                const std::string file = dir + "/stream" + std::to_string(size) + ".json";
                write_file(file, doc);
                std::unique_ptr<std::istream> in(vyrk::io::get_istream(file, true));
                ASSERT_TRUE(in);
                // Messages and trees start out empty and are compared after both reads. An
                // exception on one side alone then shows up as two different strings instead of
                // passing unnoticed in a handler.
                std::string from_file, from_string;
                node_ptr a, b;
                try {
                    a.reset(vyrk::io::load_node(*in));
                } catch (const vyrk::vyrk_exception& ex) {
                    from_file = ex.what();
                }
                try {
                    b = load_text(doc);
                } catch (const vyrk::vyrk_exception& ex) {
                    from_string = ex.what();
                }
                EXPECT_EQ(from_file, from_string) << size;
                // The name consists of x characters, so a quoted C can only be the class value,
                // and it tells the valid documents from the faulty ones.
                if (doc.find("\"C\"") != std::string::npos) {
                    ASSERT_TRUE(a && b) << size;
                    EXPECT_EQ(a->name(), name);
                    EXPECT_TRUE(same_tree(*a, *b));
                } else {
                    // The expected position is the same for both kinds of line end: a carriage
                    // return sits at the end of its line and so shifts no column of the next one.
                    EXPECT_EQ(from_file, expected);
                }
            }
        }
    }
    // A stream placed inside a file reads from there on; positions count from there.
    const std::string file = dir + "/inside.json";
    write_file(file, "junk\n{\"name\": \"a\", \"class\": 5}");
    std::ifstream in(file, std::ios::binary);
    in.seekg(5);
    auto s = make_serializer("json");
    try {
        s->deserialize(in);
        ADD_FAILURE() << "no exception";
    } catch (const vyrk::io_exception& ex) {
        EXPECT_EQ(std::string(ex.what()),
                  "json: line 1, column 24: the value of \"class\" must be a string");
    }
    write_file(file, "junk\n{\"name\": \"a\"}");
    // The first stream has been used up by the failed read, so a fresh one is opened on the
    // rewritten file and placed again.
    std::ifstream again(file, std::ios::binary);
    again.seekg(5);
    node_ptr n(s->deserialize(again));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name(), "a");
    // The stream must look used up afterwards, however the reader got at the bytes, because a
    // caller may test its state to see whether input is left.
    EXPECT_TRUE(again.eof());
}

// A file read by name loses a UTF-8 byte-order mark, as the other formats' files do,
// whatever its size (the mapped road and the stream road alike).
TEST(JsonFormat, FileReadByNameSkipsAByteOrderMark) {
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    auto s = make_serializer("json");
    // Size 40 leaves a name of 10 characters: the head takes 13 bytes, mark included, and the tail
    // 17. The other sizes lie just below, at and just above a page.
    for (long size : {long(40), page - 1, page, page + 7}) {
        const std::string head = "\xEF\xBB\xBF{\"name\": \"";
        const std::string tail = "\", \"class\": \"C\"}\n";
        const std::string name(static_cast<std::size_t>(size) - head.size() - tail.size(), 'n');
        const std::string file = temp_dir() + "/bom" + std::to_string(size) + ".json";
        write_file(file, head + name + tail);
        node_ptr n(s->deserialize(file));
        ASSERT_TRUE(n) << size;
        EXPECT_EQ(n->name(), name);
        EXPECT_EQ(n->class_name(), "C");
    }
}

// A stream that cannot tell its size (a pipe) gives its bytes a few at a time.
class trickle_buffer : public std::streambuf {
public:
    explicit trickle_buffer(std::string text) : m_text(std::move(text)) {}

protected:
    // Called when the current window is used up, it exposes the next 7 bytes of m_text or the
    // shorter rest. A text of 16 bytes comes as 7, 7 and 2, then end of file. Since the class
    // overrides no seeking function, the base class answers a request for the position with
    // failure.
    int_type underflow() override {
        if (m_pos >= m_text.size()) return traits_type::eof();
        const std::size_t n = std::min<std::size_t>(7, m_text.size() - m_pos);
        char* p = &m_text[m_pos];
        // The window points straight into m_text, which is not changed after construction, so the
        // pointers stay valid for as long as the buffer lives.
        setg(p, p, p + n);
        m_pos += n;
        // to_int_type keeps a byte such as 0xff from being taken for the end-of-file value, which
        // a plain conversion of a signed char could do.
        return traits_type::to_int_type(*p);
    }

private:
    std::string m_text;
    // The end of the part handed out so far, not the position of the next character to be read.
    std::size_t m_pos = 0;
};

TEST(JsonFormat, StreamOfUnknownSizeIsReadWhole) {
    node_ptr tree(new vyrk_node("big", "C"));
    // A property takes over 100 bytes in the pretty form, so 3000 of them pass the 300000 bytes
    // asserted below. Arriving 7 bytes at a time, the text forces the reader to let its storage
    // grow many times.
    for (int i = 0; i < 3000; ++i) tree->set("key" + std::to_string(i), std::string(97, 'v'));
    const std::string text = write_tree("json", *tree);
    ASSERT_GT(text.size(), 300000u);
    auto s = make_serializer("json");
    trickle_buffer whole(text);
    std::istream in(&whole);
    node_ptr back(s->deserialize(in));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*tree, *back));
    // Behind a cookie line that the stream loader took, the brace is put back.
    trickle_buffer rest(text.substr(2));
    std::istream after_cookie(&rest);
    // substr(2) dropped the brace and its newline, so the input begins with the indented "name"
    // member. The result must still equal the tree read from the whole text.
    node_ptr back2(s->deserialize(after_cookie));
    ASSERT_TRUE(back2);
    EXPECT_TRUE(same_tree(*tree, *back2));
}

// Positions count the document's first line also when the stream loader has taken it.
// The same place in the message and in the exception, whether the loader took the
// cookie line (string stream, file stream) or the reader read the whole document (by
// name, forced): a lone CR does not end a line, as in every other format.
TEST(JsonFormat, ErrorPositionsAreTheSameWhenTheCookieLineWasTaken) {
    const std::string file = temp_dir() + "/positions.json";
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const std::string text =
            "{" + eol + "  \"name\": \"a\"," + eol + "  \"class\": 7" + eol + "}";
        const bool lf = eol != "\r";
        const std::string expected =
            lf ? "json: line 3, column 12: the value of \"class\" must be a string"
               : "json: line 1, column 29: the value of \"class\" must be a string";
        const std::uint64_t line = lf ? 3 : 1, column = lf ? 12 : 29;
        SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CRLF");
        EXPECT_EQ(refusal(text), expected);
        write_file(file, text);
        const std::function<vyrk_node*()> roads[] = {
            [&] { return load_text(text).release(); },
            [&] { return vyrk::io::load_node(file); },
            [&] {
                std::ifstream in(file, std::ios::binary);
                return vyrk::io::load_node(in);
            },
            [&] { return make_serializer("json")->deserialize(file); },
        };
        for (const auto& road : roads) {
            try {
                node_ptr n(road());
                ADD_FAILURE() << "no exception";
            } catch (const vyrk::vyrk_exception& ex) {
                EXPECT_EQ(std::string(ex.what()), expected);
                EXPECT_EQ(ex.position().line, line);
                EXPECT_EQ(ex.position().column, column);
            }
        }
        // A strict report gets the error as its diagnostic, placed the same way.
        vyrk::io::read_report report(true);
        std::ifstream in(file, std::ios::binary);
        try {
            node_ptr n(vyrk::io::load_node(in, report));
            ADD_FAILURE() << "no exception";
        } catch (const vyrk::io::strict_read_error& ex) {
            EXPECT_EQ(std::string(ex.what()), "the value of \"class\" must be a string");
            EXPECT_EQ(ex.position().line, line);
            EXPECT_EQ(ex.position().column, column);
        }
    }
}

// A document on one line, as jq -c writes it, is recognised by its opening brace on
// every road, and its errors are placed on that line.
TEST(JsonFormat, OneLineDocumentIsRecognisedOnEveryRoad) {
    const std::string file = temp_dir() + "/one_line.json";
    const std::string good = "{\"name\":\"a\",\"class\":\"C\",\"properties\":{\"n\":1}}\n";
    const std::string bad = "{\"name\":\"a\",\"class\":7}\n";
    for (const bool damaged : {false, true}) {
        const std::string& text = damaged ? bad : good;
        write_file(file, text);
        const std::function<vyrk_node*()> roads[] = {
            [&] { return load_text(text).release(); },
            [&] { return vyrk::io::load_node(file); },
            [&] {
                std::ifstream in(file, std::ios::binary);
                return vyrk::io::load_node(in);
            },
        };
        for (const auto& road : roads) {
            try {
                node_ptr n(road());
                EXPECT_FALSE(damaged);
                ASSERT_TRUE(n);
                EXPECT_EQ(n->name(), "a");
                EXPECT_EQ(n->get("n", ""), "1");
            } catch (const vyrk::vyrk_exception& ex) {
                EXPECT_TRUE(damaged) << ex.what();
                EXPECT_EQ(std::string(ex.what()),
                          "json: line 1, column 21: the value of \"class\" must be a string");
                EXPECT_EQ(ex.position().line, 1u);
                EXPECT_EQ(ex.position().column, 21u);
            }
        }
    }
}

// The reader works on a copy of its own: a file rewritten, damaged and cut by another
// process while it is read gives either a tree of the file's bytes or an io_exception,
// never a crash or bytes from outside the file.
TEST(JsonFormat, FileChangedAndCutDuringReadsNeverReadsOutsideIt) {
    const std::string file = temp_dir() + "/changing.json";
    const std::string value(200000, 'v');
    std::string doc = "{\n  \"name\": \"n\",\n  \"class\": \"c\",\n  \"properties\": {\n";
    for (int i = 0; i < 20; ++i)
        doc += "    \"k" + std::to_string(i) + "\": \"" + value + "\"" + (i < 19 ? "," : "") + "\n";
    doc += "  }\n}\n";
    write_file(file, doc);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Rewrites the whole text, overwrites each closing quote, cuts the file short.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(file.c_str(), O_WRONLY);
        std::mt19937 r(7);
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < stop) {
            if (::pwrite(fd, doc.data(), doc.size(), 0) < 0) ::_exit(1);
            for (std::size_t at = doc.find("v\""); at != std::string::npos;
                 at = doc.find("v\"", at + 1))
                if (::pwrite(fd, "x", 1, static_cast<off_t>(at + 1)) < 0) ::_exit(1);
            if (::ftruncate(fd, static_cast<off_t>(r() % doc.size())) != 0) ::_exit(1);
            if (::ftruncate(fd, 0) != 0) ::_exit(1);
        }
        ::_exit(0);
    }
    auto s = make_serializer("json");
    int trees = 0, errors = 0;
    // At least 1.5 s and a dozen reads: under valgrind a read takes a good part of a second.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(1500);
    const auto at_most = start + std::chrono::seconds(50);
    for (int i = 0;; ++i) {
        const auto now = std::chrono::steady_clock::now();
        if ((now >= until && i >= 12) || now >= at_most) break;
        try {
            node_ptr n;
            if (i % 2) {
                n.reset(s->deserialize(file));
            } else {
                std::ifstream in(file, std::ios::binary);
                n.reset(vyrk::io::load_node(in));
            }
            if (!n) continue;
            ++trees;
            for (const auto& kv : n->properties()) {
                ASSERT_LE(kv.second.size(), value.size() + 1);
                ASSERT_EQ(kv.second.find_first_not_of("vx\"\n ,k0123456789:"), std::string::npos);
            }
        } catch (const vyrk::io_exception&) {
            ++errors;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_GT(trees + errors, 10);
    EXPECT_GT(errors, 0);
}

// A document too large for the parser is refused before a byte of it is read: a
// sparse file of 4 GiB costs nothing to make. The stream road sees what the loader left.
TEST(JsonFormat, DocumentOver4GiBIsRefusedBeforeItIsRead) {
    const std::string file = temp_dir() + "/huge.json";
    write_file(file, "{\n");
    ASSERT_EQ(::truncate(file.c_str(), (off_t(1) << 32) + 2), 0);
    const std::string expected =
        "json: the document has 4294967298 bytes; the json reader reads at most 4294967295 (4 GiB)";
    try {
        node_ptr n(make_serializer("json")->deserialize(file));
        ADD_FAILURE() << "no exception";
    } catch (const vyrk::io_exception& ex) {
        EXPECT_EQ(std::string(ex.what()), expected);
    }
    try {
        std::ifstream in(file, std::ios::binary);
        node_ptr n(vyrk::io::load_node(in));
        ADD_FAILURE() << "no exception";
    } catch (const vyrk::io_exception& ex) {
        EXPECT_EQ(std::string(ex.what()), "json: the document has 4294967296 bytes; the json "
                                          "reader reads at most 4294967295 (4 GiB)");
    }
    ::unlink(file.c_str());
}

TEST(JsonFormat, InvalidDocumentsAreRefusedWithTheirPositions) {
    const std::string not_json = "not valid JSON: ";
    const std::string structure = not_json + "The JSON document has an improper structure: missing "
                                             "or superfluous commas, braces, missing keys, etc.";
    const std::string bad_string = not_json + "Problem while parsing a string";
    const std::string bad_utf8 = not_json + "The input is not valid UTF-8";
    const std::string unknown = "unknown member of a node (a node has \"name\", \"class\", "
                                "\"properties\" and \"children\")";
    const std::vector<std::tuple<std::string, std::string, std::string>> table = {
        // wrong member types
        {"{\n  \"name\": 5\n}", "2, column 11", "the value of \"name\" must be a string"},
        {"{\"class\": [\"a\"]}", "1, column 11", "the value of \"class\" must be a string"},
        {"{\"name\": 'a'}", "1, column 10", "the value of \"name\" must be a string"},
        {"{\"properties\": [\"a\"]}", "1, column 16", "\"properties\" must be an object"},
        {"{\"properties\": {\"k\": null}}", "1, column 22",
         "the value of a property must be a string, a number, true or false"},
        {"{\"properties\": {\"k\": {}}}", "1, column 22",
         "the value of a property must be a string, a number, true or false"},
        {"{\"properties\": {\"k\": 01}}", "1, column 22",
         "not valid JSON: the value is no number, true or false"},
        {"{\"properties\": {\"k\": -}}", "1, column 22",
         "not valid JSON: the value is no number, true or false"},
        {"{\"properties\": {\"k\": 1.}}", "1, column 22",
         "not valid JSON: the value is no number, true or false"},
        {"{\"properties\": {\"k\": truex}}", "1, column 22",
         "not valid JSON: the value is no number, true or false"},
        {"{\"children\": \"x\"}", "1, column 14", "\"children\" must be an array"},
        {"{\"children\": [{\"name\": \"a\"}, true]}", "1, column 30",
         "a child must be a node (an object)"},
        {"\"just a string\"", "1, column 1", "the document must be a node (an object)"},
        {"  []", "1, column 3", "the document must be a node (an object)"},
        // unknown and repeated members
        {"{\"name\": \"a\", \"Name\": \"b\"}", "1, column 15", unknown},
        {"{\"children\": [{\"children\": [{\"x\": 1}]}]}", "1, column 30", unknown},
        {"{\"name\": \"a\", \"name\": \"a\"}", "1, column 15",
         "a member appears twice in one node"},
        {"{\n\"properties\": {\"b\": \"1\",\n  \"a\": \"2\", \"b\": \"3\"}}", "3, column 13",
         "a property key appears twice in one node"},
        // trailing text, unclosed root
        {"{\"name\": \"a\"}\n\n  ]", "3, column 3", "text follows the root node"},
        {"{\"name\": \"a\"}{}", "1, column 14", "text follows the root node"},
        {"{\"name\": \"a\"", "1, column 13", "the document ends before its root node is closed"},
        // invalid UTF-8: truncated, an encoded surrogate, overlong, a stray byte
        {"{\"name\": \"a\xc3\"}", "1, column 12", bad_utf8},
        {"{\"name\": \"\xed\xa0\x80\"}", "1, column 11", bad_utf8},
        {"{\"name\": \"a\xc0\xaf\"}", "1, column 12", bad_utf8},
        {"{\"n\xff"
         "ame\": \"a\"}",
         "1, column 4", bad_utf8},
        // strings: unterminated, raw control characters, bad escapes, lone surrogates
        {"{\"name\": \"abc", "1, column 10", not_json + "A string is opened, but never closed."},
        {"{\"properties\": {\"k\": \"v\n\"}}", "1, column 24",
         not_json +
             "Within strings, some characters must be escaped, we found unescaped characters"},
        {"{\"name\": \"\t\"}", "1, column 11",
         not_json +
             "Within strings, some characters must be escaped, we found unescaped characters"},
        {"{\"name\": \"\\a\"}", "1, column 10", bad_string},
        {"{\"name\": \"\\u12\"}", "1, column 10", bad_string},
        {"{\"name\": \"\\udc00\"}", "1, column 10", bad_string},
        {"{\"name\": \"\\ud800x\"}", "1, column 10", bad_string},
        // what RFC 8259 leaves out: trailing commas, bare names, comments
        {"{\"name\": \"a\",}", "1, column 14", structure},
        {"{name: \"a\"}", "1, column 2", structure},
        {"{\"name\" \"a\"}", "1, column 2", structure}, // the member without its colon
        {"{\"name\": \"a\" /* c */}", "1, column 17", structure},
        {"{\"children\": [{}, ]}", "1, column 19", "a child must be a node (an object)"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(refusal(std::get<0>(row)),
                  "json: line " + std::get<1>(row) + ": " + std::get<2>(row))
            << std::get<0>(row);
    }
}

TEST(JsonFormat, NestingIsRefusedPastTheReaderLimit) {
    const std::string at_limit = nested_json(vyrk::io::max_node_depth);
    // The depth is tested from both sides: the writer must produce this very text from a chain of
    // max_node_depth nodes, and the reader must accept it.
    EXPECT_EQ(write_tree("json_compact", *deep_chain(vyrk::io::max_node_depth)), at_limit);
    node_ptr read = read_directly("json", at_limit);
    ASSERT_TRUE(read);
    EXPECT_TRUE(same_tree(*read, *deep_chain(vyrk::io::max_node_depth)));
    // The refusal points at the opening brace of the 4097th node, the last one.
    const std::string too_deep = nested_json(vyrk::io::max_node_depth + 1);
    // The document is a single line, so the zero-based index of the last brace plus one is its
    // column.
    EXPECT_EQ(refusal(too_deep), "json: line 1, column " + std::to_string(too_deep.rfind('{') + 1) +
                                     ": nodes nested deeper than 4096 levels are refused");
    // Arrays nested past any limit are not nodes, and never exhaust the stack.
    EXPECT_EQ(
        refusal("{\"children\": " + std::string(100000, '[') + std::string(100000, ']') + "}"),
        "json: line 1, column 15: a child must be a node (an object)");
}

// The reader keeps its open nodes on a stack of its own: a document at the nesting
// limit is read on a thread with a small stack.
TEST(JsonFormat, DeepDocumentIsReadOnASmallStack) {
    // Carries the document into the thread and the tree out of it. It lives in the test's frame,
    // which is sound because the thread is joined before the test goes on.
    struct job {
        std::string text;
        node_ptr tree;
    } j{nested_json(vyrk::io::max_node_depth), nullptr};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // pthread is used directly because std::thread has no way to set a stack size. With 64 KiB for
    // 4096 levels there are 16 bytes of stack per level, too few for a reader that calls itself
    // for each node.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      job* jp = static_cast<job*>(p);
                      std::unique_ptr<vyrk::io::data_node_serializer<vyrk_node>> s(
                          vyrk::io::create_serializer("json"));
                      std::istringstream in(jp->text);
                      // Nothing but the read runs on the small stack. The text was built before
                      // the thread started, and the comparison with deep_chain follows on the main
                      // thread.
                      jp->tree.reset(s->deserialize(in));
                      return nullptr;
                  },
                  &j),
              0);
    // The join must come before j.tree is looked at: it makes the thread's write to it visible
    // here and ends the thread's use of j.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(j.tree);
    EXPECT_TRUE(same_tree(*j.tree, *deep_chain(vyrk::io::max_node_depth)));
}

TEST(JsonFormat, WriterRefusesInvalidUtf8AndDeepTreesBeforeWritingAnything) {
    auto s = make_serializer("json");
    ASSERT_TRUE(s);
    // The byte \xc3 announces a two-byte character, but "(" cannot continue one. The expected
    // message shows the broken byte as a question mark and keeps the rest.
    const std::string bad = "ok\xc3(";
    std::vector<std::pair<node_ptr, std::string>> cases;
    cases.emplace_back(new vyrk_node(bad, "C"), "node 'ok?(': its name is not valid UTF-8");
    cases.emplace_back(new vyrk_node("n", "\xed\xa0\x80"),
                       "node 'n': its class name is not valid UTF-8");
    node_ptr keyed(new vyrk_node("n", "C"));
    keyed->set("\xff", "v");
    cases.emplace_back(std::move(keyed), "node 'n': a property key is not valid UTF-8");
    node_ptr deep(new vyrk_node("top", "C"));
    // The root is valid and the fault lies in its child. A writer that checked nodes while
    // printing them would already have sent the root to the stream, which the comparison with an
    // empty output below would catch.
    deep->children().push_back(new vyrk_node("a", "C"));
    deep->children()[0]->set("k", "\xf4\x90\x80\x80"); // past U+10FFFF
    cases.emplace_back(std::move(deep), "node 'a': the value of property 'k' is not valid UTF-8");
    // The chain numbers its nodes from n0, so the one at level 4097 is n4096.
    cases.emplace_back(deep_chain(vyrk::io::max_node_depth + 1),
                       "node 'n4096': it is nested 4097 levels deep; at most 4096 can be written");
    for (const auto& c : cases) {
        std::ostringstream os;
        ::testing::internal::CaptureStderr();
        // A refusal is reported by the return value and a line on standard error, not by an
        // exception.
        EXPECT_FALSE(s->serialize(*c.first, os));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(os.str(), "");
        EXPECT_EQ(err,
                  "vyrk::io::json_serializer: refusing to write the tree: " + c.second + ".\n");
    }
}

TEST(JsonFormat, RandomUtf8TreesRoundTripPrettyAndCompact) {
    // The fixed seed makes a failing tree come up again in the next run.
    std::mt19937 rng(20261225);
    random_tree_options o = utf8_tree_options();
    o.max_depth = 5;
    for (int i = 0; i < 60; ++i) {
        node_ptr tree = random_tree(rng, o);
        for (const char* form : {"json", "json_compact"}) {
            const std::string text = write_tree(form, *tree);
            // Both written forms are read back under the name "json", as the compact form differs
            // only in its layout.
            node_ptr back = read_directly("json", text);
            ASSERT_TRUE(back) << text;
            EXPECT_TRUE(same_tree(*tree, *back)) << form << "\n" << text;
        }
    }
}

// Only ASCII is left in the strings a format's own tree options draw, so that a tree is
// faithful to that format and valid UTF-8 both.
std::function<std::string(std::mt19937&)> ascii(std::function<std::string(std::mt19937&)> f) {
    return [f](std::mt19937& r) {
        std::string s = f(r);
        // Bytes are replaced one for one, so the length stays: the two bytes of an accented letter
        // become "uu". Control characters and NUL bytes pass through. The cast matters where char
        // is signed, since there no char would compare as 0x80 or more.
        for (char& c : s)
            if (static_cast<unsigned char>(c) >= 0x80) c = 'u';
        return s;
    };
}

// The writer of `form` (the keyed view by default) on `tree`: whether it wrote, what,
// and its standard error.
struct form_result {
    bool written;
    std::string text;
    std::string err;
};
form_result write_form(const vyrk_node& tree, const char* form = "json_keyed") {
    auto s = make_serializer(form);
    std::ostringstream out, err;
    std::streambuf* const was = std::cerr.rdbuf(err.rdbuf());
    const bool ok = s->serialize(tree, out);
    std::cerr.rdbuf(was);
    return {ok, out.str(), err.str()};
}

// What keeps the keyed view from carrying `tree`, as its documentation lists it; empty
// when nothing does.
std::string keyed_obstacle(const vyrk_node& n) {
    for (const auto& kv : n.properties())
        if (kv.first == "@name" || kv.first == "@class") return "reserved key";
    std::vector<std::string> runs;
    for (const vyrk_node* kid : n.children()) {
        if (!kid) continue;
        const std::string name = kid->name();
        if (name == "@name" || name == "@class") return "reserved child name";
        if (n.properties().count(name)) return "property and child";
        if (!runs.empty() && runs.back() == name) continue;
        if (std::find(runs.begin(), runs.end(), name) != runs.end()) return "children apart";
        runs.push_back(name);
    }
    for (const vyrk_node* kid : n.children()) {
        if (!kid) continue;
        const std::string below = keyed_obstacle(*kid);
        if (!below.empty()) return below;
    }
    return "";
}

TEST(JsonKeyed, WritesTheKeyedLayout) {
    node_ptr tree = gamer();
    tree->children().push_back(new vyrk_node("file", ""));
    tree->children().back()->set("path", "a.txt");
    tree->children().push_back(new vyrk_node("file", "F"));
    const form_result r = write_form(*tree);
    ASSERT_TRUE(r.written) << r.err;
    EXPECT_EQ(r.text, R"j({
  "@name": "gamer",
  "@class": "app::User",
  "name": "Ana",
  "score": 42,
  "window": {
    "@class": "ui::Window",
    "title": "Hello, (world)"
  },
  "file": [
    {
      "path": "a.txt"
    },
    {
      "@class": "F"
    }
  ]
}
)j");
    node_ptr back = load_text(r.text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(*tree, *back));
    // A root alone: its name only.
    EXPECT_EQ(write_form(vyrk_node("", "")).text, "{\n  \"@name\": \"\"\n}\n");
}

// Every tree the keyed writer accepts reads back the same, through every road that
// detects the view; it refuses exactly the trees its documentation lists, writing
// nothing. The trees are every format's faithful ones and arbitrary UTF-8.
TEST(JsonKeyed, RoundTripsEveryTreeItAcceptsAndRefusesTheOthers) {
    std::mt19937 rng(3401);
    std::vector<random_tree_options> kinds;
    for (const format_case* f : registered_format_cases()) {
        random_tree_options o = f->faithful;
        o.name = ascii(o.name);
        o.class_name = ascii(o.class_name);
        o.key = ascii(o.key);
        o.value = ascii(o.value);
        kinds.push_back(o);
    }
    int accepted = 0, refused = 0;
    for (const random_tree_options& o : kinds) {
        for (int i = 0; i < 40; ++i) {
            node_ptr tree = random_tree(rng, o);
            const form_result r = write_form(*tree);
            const std::string obstacle = keyed_obstacle(*tree);
            EXPECT_EQ(r.written, obstacle.empty()) << obstacle << "\n" << r.err;
            if (!r.written) {
                ++refused;
                EXPECT_EQ(r.text, "");
                EXPECT_NE(r.err.find("vyrk::io::json_serializer: refusing to write the tree"),
                          std::string::npos)
                    << r.err;
                continue;
            }
            ++accepted;
            node_ptr back = load_text(r.text);
            ASSERT_TRUE(back) << r.text;
            EXPECT_TRUE(same_tree(*tree, *back)) << r.text;
            node_ptr forced = read_directly("json_keyed", r.text);
            ASSERT_TRUE(forced);
            EXPECT_TRUE(same_tree(*tree, *forced));
        }
    }
    EXPECT_GT(accepted, 40);
    EXPECT_GT(refused, 0);
}

TEST(JsonKeyed, RefusesTreesItCannotCarryBeforeWriting) {
    struct row {
        const char* what;
        std::function<void(vyrk_node&)> build;
        const char* message;
    };
    auto kid = [](vyrk_node& n, const char* name) {
        n.children().push_back(new vyrk_node(name, ""));
        return n.children().back();
    };
    const row rows[] = {
        {"reserved key", [](vyrk_node& n) { n.set("@class", "x"); },
         "node 'r': its property key '@class' is a reserved member of the keyed view."},
        {"reserved child", [&](vyrk_node& n) { kid(n, "@name"); },
         "node 'r': a child is named '@name', a reserved member of the keyed view."},
        {"property and child", [&](vyrk_node& n) { n.set("w", "1"), kid(n, "w"); },
         "node 'r': 'w' names both a property and a child."},
        {"apart", [&](vyrk_node& n) { kid(n, "a"), kid(n, "b"), kid(n, "a"); },
         "node 'r': its children named 'a' do not follow each other, which the keyed view "
         "cannot keep."},
        {"deeper", [&](vyrk_node& n) { kid(*kid(n, "a"), "x")->set("@name", "y"); },
         "node 'x': its property key '@name' is a reserved member of the keyed view."},
    };
    for (const row& r : rows) {
        vyrk_node root("r", "");
        r.build(root);
        const form_result out = write_form(root);
        EXPECT_FALSE(out.written) << r.what;
        EXPECT_EQ(out.text, "") << r.what;
        EXPECT_EQ(out.err, std::string("vyrk::io::json_serializer: refusing to write the tree: ") +
                               r.message + "\n")
            << r.what;
    }
}

TEST(JsonKeyed, InvalidKeyedDocumentsAreRefusedWithTheirPositions) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"{\"@name\": \"r\", \"a\": null}", "1, column 21: the value of a property must be a "
                                            "string, a number, true or false"},
        {"{\"@name\": \"r\", \"a\": 1, \"a\": {}}",
         "1, column 24: a member appears twice in one node"},
        {"{\"@name\": \"r\", \"a\": {}, \"a\": 2}",
         "1, column 25: a member appears twice in one node"},
        {"{\"@name\": \"r\", \"a\": [], \"a\": []}",
         "1, column 25: a member appears twice in one node"},
        {"{\"@name\": \"r\", \"a\": [1]}", "1, column 22: the elements of an array of children "
                                           "must be nodes (objects)"},
        {"{\"@name\": \"r\", \"a\": {\"@name\": \"x\"}}", "1, column 22: only the root node has "
                                                          "\"@name\""},
        {"{\"@name\": 5}", "1, column 11: the value of \"@name\" must be a string"},
        {"{\"@class\": \"c\", \"@class\": \"d\"}",
         "1, column 17: a member appears twice in one node"},
    };
    for (const auto& row : table)
        EXPECT_EQ(refusal(row.first), "json: line " + row.second) << row.first;
    // Members in any order once the view is told (jq -S sorts "@class" first).
    node_ptr n =
        read_directly("json", "{\"@class\": \"C\", \"k\": \"v\", \"@name\": \"r\", \"e\": []}");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name(), "r");
    EXPECT_EQ(n->class_name(), "C");
    EXPECT_EQ(n->get("k", ""), "v");
    EXPECT_TRUE(n->children().empty());
}

// The bytes forms carry bytes that are not UTF-8 as \udcXX, one escape per byte that
// begins no valid sequence, and give them back; valid text is written as json writes it.
TEST(JsonBytes, BytesThatAreNotUtf8AreCarriedAsLoneSurrogates) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"Jos\xe9", "Jos\\udce9"},
        {"a\xc3", "a\\udcc3"},                                     // cut short
        {"\xed\xa0\x80", "\\udced\\udca0\\udc80"},                 // an encoded surrogate
        {"\xc0\xaf", "\\udcc0\\udcaf"},                            // overlong
        {"\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},      // past U+10FFFF
        {"\xe9\xc3\xa9\"\n\xff", "\\udce9\xc3\xa9\\\"\\n\\udcff"}, // valid and escaped between
    };
    for (const auto& row : table) {
        vyrk_node n("n\xe9", "C");
        n.set("k\x80", row.first);
        const std::string text = write_tree("json_compact_bytes", n);
        EXPECT_EQ(text, "{\"name\":\"n\\udce9\",\"class\":\"C\",\"properties\":{\"k\\udc80\":\"" +
                            row.second + "\"}}\n");
        for (const char* reader : {"json_bytes", "json_keyed_bytes"}) {
            node_ptr back = read_directly(reader, text);
            ASSERT_TRUE(back);
            EXPECT_TRUE(same_tree(n, *back)) << reader;
        }
        // Without the option the escape is refused, naming the forms that read it.
        EXPECT_EQ(refusal(text), "json: line 1, column 9: a \\udcXX escape carries a byte "
                                 "that is not UTF-8; the json_bytes forms read it (-S json_bytes)");
    }
    // A lone surrogate that is no byte's escape stays an error.
    EXPECT_EQ(refusal("{\"name\": \"\\udc7f\"}"),
              "json: line 1, column 10: not valid JSON: Problem "
              "while parsing a string");
    node_ptr n;
    EXPECT_THROW(n = read_directly("json_bytes", "{\"name\": \"\\udc7f\"}"), vyrk::io_exception);
    EXPECT_THROW(n = read_directly("json_bytes", "{\"name\": \"\\ud800x\"}"), vyrk::io_exception);
}

// Any bytes at all in every field, through the three bytes forms and back; a tree of
// valid UTF-8 is written byte for byte as the plain forms write it.
TEST(JsonBytes, RandomTreesOfAnyBytesRoundTrip) {
    std::mt19937 rng(3404);
    random_tree_options o;
    auto any = [](std::mt19937& r) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, 12)(r), '\0');
        for (char& c : s) c = static_cast<char>(r() & 0xFF);
        return s;
    };
    o.name = any;
    o.class_name = any;
    o.key = any;
    o.value = any;
    int keyed = 0;
    for (int i = 0; i < 80; ++i) {
        node_ptr tree = random_tree(rng, o);
        for (const char* form : {"json_bytes", "json_compact_bytes", "json_keyed_bytes"}) {
            const form_result r = write_form(*tree, form);
            const std::string& text = r.text;
            if (std::string(form) == "json_keyed_bytes" && !keyed_obstacle(*tree).empty()) {
                EXPECT_FALSE(r.written);
                EXPECT_EQ(text, "");
                continue;
            }
            EXPECT_TRUE(r.written) << r.err;
            if (std::string(form) == "json_keyed_bytes") ++keyed;
            ASSERT_NE(text, "") << form;
            node_ptr back = read_directly("json_bytes", text);
            ASSERT_TRUE(back) << form << "\n" << text;
            EXPECT_TRUE(same_tree(*tree, *back)) << form << "\n" << text;
        }
    }
    EXPECT_GT(keyed, 10);
    std::mt19937 rng2(3405);
    random_tree_options u = utf8_tree_options();
    for (int i = 0; i < 20; ++i) {
        node_ptr tree = random_tree(rng2, u);
        EXPECT_EQ(write_tree("json_bytes", *tree), write_tree("json", *tree));
        EXPECT_EQ(write_tree("json_compact_bytes", *tree), write_tree("json_compact", *tree));
    }
}

TEST(JsonFormat, EveryFormatsFaithfulTreesGoThroughJsonAndBack) {
    std::mt19937 rng(1225);
    for (const format_case* f : registered_format_cases()) {
        // The list holds json as well, because its case was registered before main(). Sending json
        // through itself is what the round-trip test above does.
        if (f->alias == "json") continue;
        // The options are copied before their generators are wrapped, so the registered case keeps
        // its own for the other tests. Without the wrapping, the json writer would refuse trees
        // whose strings are not valid UTF-8.
        random_tree_options o = f->faithful;
        o.name = ascii(o.name);
        o.class_name = ascii(o.class_name);
        o.key = ascii(o.key);
        o.value = ascii(o.value);
        for (int i = 0; i < 15; ++i) {
            SCOPED_TRACE(f->alias);
            node_ptr tree = random_tree(rng, o);
            // format -> json -> format
            node_ptr read_f = load_text(write_tree(f->alias, *tree));
            ASSERT_TRUE(read_f);
            node_ptr via_json = load_text(write_tree("json", *read_f));
            ASSERT_TRUE(via_json);
            node_ptr back_f = load_text(write_tree(f->alias, *via_json));
            ASSERT_TRUE(back_f);
            // After three writes and three reads the tree is compared with the first one, so a
            // loss in either format on the way shows up here.
            EXPECT_TRUE(same_tree(*tree, *back_f));
            // json -> format -> json
            node_ptr read_json = load_text(write_tree("json", *tree));
            ASSERT_TRUE(read_json);
            node_ptr via_f = load_text(write_tree(f->alias, *read_json));
            ASSERT_TRUE(via_f);
            // This direction compares JSON texts instead of trees: what the other format gives
            // back must be written exactly as the original tree is.
            EXPECT_EQ(write_tree("json", *via_f), write_tree("json", *tree));
        }
    }
}

} // namespace
} // namespace vyrk_test

#endif
