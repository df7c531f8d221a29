/*
 * Checks the loader from the first line of a document up to the finished tree. get_magic_cookie
 * takes that line off a stream, guess_serializer and create_serializer turn it into a reader, and
 * load_node lets the reader build the node. Tables of parameters carry the edge cases, with small
 * probe and thrower serializers as readers, and the last test runs the compact format end to end.
 * Two tests touch state that outlives them, the trace stream and the armed flag, and set it again
 * before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <typeinfo>

#include "io_test_serializers.hpp"
#include "support/tree_helpers.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/trace.hpp"

using iotest::serializer;
using vyrk::vyrk_node;

namespace {

struct cookie_case {
    std::string input;
    std::string cookie;
    std::string rest; // what is left in the stream after the cookie was read
};
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay beside the
// struct. The brackets make an empty input or a trailing blank visible in a failure message.
void PrintTo(const cookie_case& c, std::ostream* os) { *os << "[" << c.input << "]"; }
// GoogleTest refuses TEST and TEST_P under one suite name, so the plain cookie tests further down
// use MagicCookieState instead.
class MagicCookie : public ::testing::TestWithParam<cookie_case> {};

// Reads straight from the stream buffer, so blanks and newlines are kept, where formatted
// extraction would skip them. Clearing the flags leaves the stream good even if a test had set
// failbit. The content is consumed, so a second call would give an empty string.
std::string rest_of(std::istream& in) {
    in.clear();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_P(MagicCookie, ReadsPrintableBytesAndDropsTheTerminator) {
    std::istringstream in(GetParam().input);
    // The cookie has to be read before the rest, since both calls move the same stream position.
    EXPECT_EQ(vyrk::io::get_magic_cookie(in), GetParam().cookie);
    EXPECT_EQ(rest_of(in), GetParam().rest);
}

// One terminator byte is dropped and no more: in "51191011\r\nabc" the \r ends the cookie, so the
// \n stays in front of "abc". A tab, 0x7f and bytes from 0x80 up end it in the same way, which is
// why a second byte-order mark loses its \xef and leaves "\xbb\xbf". A leading mark does not count
// towards the 4096 bytes. Literals such as "\xef\xbb\xbf" "abc" are split because a, b and c are
// hex digits and would otherwise join the last escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, MagicCookie,
    ::testing::Values(cookie_case{"51191011\nabc", "51191011", "abc"},
                      cookie_case{"51191011\r\nabc", "51191011", "\nabc"},
                      cookie_case{"a b \nx", "a b ", "x"}, cookie_case{"tab\tx", "tab", "x"},
                      cookie_case{"hi\x7fyo", "hi", "yo"}, cookie_case{"hi\xc3\xa9", "hi", "\xa9"},
                      cookie_case{"no newline", "no newline", ""}, cookie_case{"", "", ""},
                      cookie_case{"\nabc", "", "abc"}, cookie_case{"~ !\n", "~ !", ""},
                      // a UTF-8 byte-order mark is skipped, anything
                      // that only begins like one is not
                      cookie_case{"\xef\xbb\xbf"
                                  "abc\r\nx",
                                  "abc", "\nx"},
                      cookie_case{"\xef\xbb\xbf\xef\xbb\xbf"
                                  "abc\n",
                                  "",
                                  "\xbb\xbf"
                                  "abc\n"},
                      cookie_case{"\xef\xbb"
                                  "abc\n",
                                  "",
                                  "\xbb"
                                  "abc\n"},
                      cookie_case{"\xef"
                                  "abc\n",
                                  "", "abc\n"},
                      cookie_case{"a\xef\xbb\xbf\n", "a", "\xbb\xbf\n"},
                      // at most 4096 bytes: the byte after them must end the line
                      cookie_case{std::string(4096, 'c') + "\nx", std::string(4096, 'c'), "x"},
                      cookie_case{std::string(4096, 'c'), std::string(4096, 'c'), ""},
                      cookie_case{std::string(4097, 'c') + "\nx", "", "\nx"},
                      cookie_case{"\xef\xbb\xbf" + std::string(4096, 'c') + "\n",
                                  std::string(4096, 'c'), ""}));

// A first line far longer than any cookie is not collected: reading stops right after
// the first 4097 bytes.
TEST(MagicCookieState, LongFirstLineIsNotCollected) {
    std::istringstream in(std::string(1 << 20, 'x') + "\nrest");
    EXPECT_EQ(vyrk::io::get_magic_cookie(in), "");
    // tellg gives -1 on a failed stream, which the cast would turn into a huge number, so this
    // also checks that an overlong line does not set failbit. Of the 1048576 bytes in the line,
    // 4097 are consumed.
    EXPECT_EQ(static_cast<std::size_t>(in.tellg()), vyrk::io::max_cookie_length + 1);
}

TEST(MagicCookieState, StreamNotGoodReadsNothing) {
    std::istringstream in("cookie\n");
    // The flag is set before any read, so the whole input must still be there once rest_of has
    // cleared it.
    in.setstate(std::ios::failbit);
    EXPECT_EQ(vyrk::io::get_magic_cookie(in), "");
    EXPECT_EQ(rest_of(in), "cookie\n");
}

namespace {

// What load_node gives for a stream: null, or what the probe reader was handed.
struct load_case {
    const char* what;
    std::string input;
    // When false, load_node must return null and `seen` is not looked at.
    bool loads;
    // The bytes the probe reader found in the stream, which it stores in the node under the key
    // "seen".
    std::string seen;
};
void PrintTo(const load_case& c, std::ostream* os) { *os << c.what; }
class LoadStream : public ::testing::TestWithParam<load_case> {};

} // namespace

TEST_P(LoadStream, Table) {
    const load_case& c = GetParam();
    std::istringstream in(c.input);
    // load_node hands over a raw pointer that the caller owns, hence the unique_ptr around the
    // calls that are expected to succeed.
    std::unique_ptr<vyrk_node> n(vyrk::io::load_node(in));
    if (!c.loads) {
        EXPECT_EQ(n, nullptr);
        return;
    }
    ASSERT_TRUE(n);
    EXPECT_EQ(n->name(), "probe");
    // The fallback differs from the empty string, so the case "cookie at end of input", which
    // expects "", passes only if the reader really stored an empty value.
    EXPECT_EQ(n->get("seen", "<none>"), c.seen);
}

// The first line is looked up as a whole, so one trailing blank makes it a different key. After a
// generic prefix and one blank, what remains is the key: "#vyrk::io::serializer probe" looks up
// "probe", and a class name or a cookie works there too. A first byte that ends the cookie at
// once, such as a newline or a tab, leaves an empty key and thus null, as does a line of 4097
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStream,
    ::testing::Values(
        load_case{"cookie line", "#probe-cookie 1\nbody\n", true, "body\n"},
        load_case{"crlf cookie", "#probe-cookie 1\r\nbody", true, "\nbody"},
        load_case{"cookie at end of input", "#probe-cookie 1", true, ""},
        load_case{"cookie ended by a tab", "#probe-cookie 1\tmore\n", true, "more\n"},
        load_case{"alias as the first line", "probe\nbody", true, "body"},
        load_case{"class name as the first line", "vyrk::io::probe_serializer\nb", true, "b"},
        load_case{"generic prefix with alias", "#vyrk::io::serializer probe\nbody", true, "body"},
        load_case{"other generic prefix", "#!/vyrk/io/serializer probe\nbody", true, "body"},
        load_case{"generic prefix with class name",
                  "#vyrk::io::serializer vyrk::io::probe_serializer\nb", true, "b"},
        load_case{"generic prefix with cookie", "#!/vyrk/io/serializer #probe-cookie 1\nb", true,
                  "b"},
        load_case{"trailing blank", "#probe-cookie 1 \nbody", false, ""},
        load_case{"prefix not at the start", "xx#!/vyrk/io/serializer probe\nb", false, ""},
        load_case{"prefix without blank", "#vyrk::io::serializerprobe\nb", false, ""},
        // The first prefix occurs later in the line, so the line is the key.
        load_case{"both prefixes", "#!/vyrk/io/serializer probe #vyrk::io::serializer probe\n",
                  false, ""},
        load_case{"generic prefix, empty name", "#vyrk::io::serializer \nb", false, ""},
        load_case{"generic prefix, unknown name", "#vyrk::io::serializer nobody_here\nb", false,
                  ""},
        load_case{"unknown cookie", "#no such cookie\nb", false, ""},
        load_case{"empty input", "", false, ""},
        load_case{"first byte newline", "\n#probe-cookie 1\nb", false, ""},
        load_case{"first byte tab", "\t#probe-cookie 1\nb", false, ""},
        load_case{"first byte high", "\xc3\xa9#probe-cookie 1\nb", false, ""},
        load_case{"byte-order mark before the cookie", "\xef\xbb\xbf#probe-cookie 1\nb", true, "b"},
        load_case{"byte-order mark cut short", "\xef\xbb#probe-cookie 1\nb", false, ""},
        load_case{"cookie line of 4097 bytes", std::string(4097, 'p') + "\nb", false, ""}));

// A stream that is already bad counts as nothing to load: the result is null and no exception,
// although the content itself would be readable.
TEST(LoadNode, FailedStreamGivesNull) {
    std::istringstream in("#probe-cookie 1\nbody");
    in.setstate(std::ios::badbit);
    EXPECT_EQ(vyrk::io::load_node(in), nullptr);
}

// The two forms differ in where the reader begins. For a stream the first line is already
// consumed, while for a file the reader sees it again, so a file reader has to cope with its own
// cookie line.
TEST(LoadNode, FileFormReaderStartsAtTheFirstByte) {
    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/doc", "#vyrk::io::serializer probe\nbody\n");
    std::unique_ptr<vyrk_node> n(vyrk::io::load_node(dir + "/doc"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->get("seen", ""), "#vyrk::io::serializer probe\nbody\n");
    // ... or after a byte-order mark there, which the reader does not see.
    vyrk_test::write_file(dir + "/bom", "\xef\xbb\xbf#vyrk::io::serializer probe\nbody\n");
    n.reset(vyrk::io::load_node(dir + "/bom"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->get("seen", ""), "#vyrk::io::serializer probe\nbody\n");

    // A file that is missing, has an unknown first line or is empty gives null like an unknown
    // stream, not an exception.
    EXPECT_EQ(vyrk::io::load_node(dir + "/missing"), nullptr);
    vyrk_test::write_file(dir + "/unknown", "#nobody\n");
    EXPECT_EQ(vyrk::io::load_node(dir + "/unknown"), nullptr);
    vyrk_test::write_file(dir + "/empty", "");
    EXPECT_EQ(vyrk::io::load_node(dir + "/empty"), nullptr);
}

TEST(GuessSerializer, ConsumesTheCookieLine) {
    std::istringstream in("#probe-cookie 1\nnext");
    std::unique_ptr<serializer> s(vyrk::io::guess_serializer(in));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "#probe-cookie 1");
    // The stream is left at the start of the second line, so the caller can pass it on to the
    // reader as it is.
    EXPECT_EQ(rest_of(in), "next");

    const std::string dir = vyrk_test::temp_dir();
    vyrk_test::write_file(dir + "/doc", "probe\n");
    std::unique_ptr<serializer> f(vyrk::io::guess_serializer(dir + "/doc"));
    ASSERT_TRUE(f);
    // The file names the serializer by its alias, yet the object reports its own cookie, not the
    // line that led to it.
    EXPECT_EQ(f->magic_cookie(), "#probe-cookie 1");
    EXPECT_EQ(vyrk::io::guess_serializer(dir + "/missing"), nullptr);
}

namespace {
// The keys that classload was asked for while `body` ran.
template <typename F>
std::vector<std::string> classload_keys(F body) {
    // Collects the trace text in memory while the body runs, then picks the lookup keys out of it
    // in the order they were asked for.
    std::ostringstream trace;
    vyrk::trace_stream(trace);
    {
        // The inner block ends the life of the mask changer before the stream is switched back.
        vyrk::trace_mask_changer on(0x200);
        body();
    }
    // The trace stream must not go on pointing at `trace`, which is destroyed on return.
    vyrk::trace_stream(std::cerr);
    std::vector<std::string> keys;
    static const std::regex line("\\tclassload<Base>\\(([^\\n]*)\\)\\n");
    // The iterator keeps positions inside this string, so it needs a named copy that lives through
    // the loop; trace.str() alone would be a temporary.
    const std::string t = trace.str();
    for (std::sregex_iterator it(t.begin(), t.end(), line), end; it != end; ++it)
        keys.push_back((*it)[1]);
    return keys;
}
} // namespace

// The recorded keys show how many lookups a name costs. "probe" is found at once,
// "vyrk::io::probe" is found on the second try with "_serializer" added, and "nothing" fails after
// both.
TEST(CreateSerializer, RetriesOnceWithTheSuffix) {
    std::unique_ptr<serializer> s;
    EXPECT_EQ(classload_keys([&] { s.reset(vyrk::io::create_serializer("probe")); }),
              std::vector<std::string>{"probe"});
    ASSERT_TRUE(s);

    // The vector with two keys stands in parentheses because the preprocessor would otherwise
    // split the macro arguments at the comma between the braces.
    EXPECT_EQ(classload_keys([&] { s.reset(vyrk::io::create_serializer("vyrk::io::probe")); }),
              (std::vector<std::string>{"vyrk::io::probe", "vyrk::io::probe_serializer"}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->magic_cookie(), "#probe-cookie 1");

    EXPECT_EQ(classload_keys([&] { s.reset(vyrk::io::create_serializer("nothing_serializer")); }),
              std::vector<std::string>{"nothing_serializer"});
    EXPECT_FALSE(s);
    EXPECT_EQ(classload_keys([&] { s.reset(vyrk::io::create_serializer("nothing")); }),
              (std::vector<std::string>{"nothing", "nothing_serializer"}));
    EXPECT_FALSE(s);
    EXPECT_EQ(classload_keys([&] { s.reset(vyrk::io::create_serializer("a_serializer_b")); }),
              std::vector<std::string>{"a_serializer_b"})
        << "the suffix anywhere in the name stops the retry";
}

namespace {
// `kind` picks the cookie "#throw-N" and with it the thrower, `type` is the exact class that must
// arrive, and `text_regex` has to match the whole message.
struct throw_case {
    int kind;
    const std::type_info* type;
    std::string text_regex;
};
void PrintTo(const throw_case& c, std::ostream* os) { *os << "thrower " << c.kind; }
class LoadExceptions : public ::testing::TestWithParam<throw_case> {};

// Each instantiation of the template has its own counter, so a new kind has to be added to this
// sum or its leaks go unnoticed.
int live_throwers() {
    return iotest::thrower_serializer<0>::live + iotest::thrower_serializer<1>::live +
           iotest::thrower_serializer<2>::live + iotest::thrower_serializer<3>::live +
           iotest::thrower_serializer<4>::live;
}

// Catches by base reference and compares typeid, which gives the dynamic type, so a more derived
// or more general class than the expected one fails. The live count is taken after the handler,
// when unwinding must already have destroyed the serializer.
void expect_translated(const throw_case& c, const std::function<void()>& load) {
    try {
        load();
        ADD_FAILURE() << "no exception";
    } catch (const vyrk::vyrk_exception& e) {
        EXPECT_EQ(typeid(e), *c.type) << typeid(e).name();
        EXPECT_TRUE(std::regex_match(std::string(e.what()), std::regex(c.text_regex))) << e.what();
    } catch (...) {
        ADD_FAILURE() << "not a library exception";
    }
    EXPECT_EQ(live_throwers(), 0) << "the serializer is released";
}
} // namespace

TEST_P(LoadExceptions, StreamAndFileForms) {
    const throw_case& c = GetParam();
    const std::string doc = "#throw-" + std::to_string(c.kind) + "\nbody\n";
    expect_translated(c, [&] {
        std::istringstream in(doc);
        vyrk::io::load_node(in);
    });
    const std::string file = vyrk_test::temp_dir() + "/doc";
    vyrk_test::write_file(file, doc);
    expect_translated(c, [&] { vyrk::io::load_node(file); });
}

// Library exceptions pass through with their type and text, as kind 1 does with its own
// "fmt.ll:3". Kinds 3 and 4 arrive as io_exception with a place in load.cpp, whose line number is
// matched by [0-9]+ so that edits there do not break the test.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadExceptions,
    ::testing::Values(
        throw_case{0, &typeid(vyrk::vyrk_exception), "plain library error"},
        throw_case{1, &typeid(vyrk::io_exception), "fmt\\.ll:3: bad document"},
        throw_case{2, &typeid(vyrk::factory_exception), "no scanner"},
        throw_case{3, &typeid(vyrk::io_exception), "src/io/load\\.cpp:[0-9]+: runtime trouble"},
        throw_case{4, &typeid(vyrk::io_exception),
                   "src/io/load\\.cpp:[0-9]+: Stream-level deserialization failed for "
                   "unknown reason\\."}));

// Here the serializer's constructor throws, so the failure comes while a reader is being looked
// for and none exists yet.
TEST(LoadExceptionsWhileGuessing, ConstructorFailureArrivesAsFactoryException) {
    iotest::ctor_thrower_serializer::armed = true;
    std::istringstream in("#ctor-throws\nbody");
    try {
        vyrk::io::load_node(in);
        ADD_FAILURE() << "no exception";
    } catch (const vyrk::vyrk_exception& e) {
        EXPECT_EQ(typeid(e), typeid(vyrk::factory_exception));
        EXPECT_STREQ(e.what(), "constructor trouble");
    }
    // Must be cleared before the next creation, which then shows that the earlier failure does not
    // stop the same class from being made later.
    iotest::ctor_thrower_serializer::armed = false;
    std::unique_ptr<serializer> s(vyrk::io::create_serializer("ctor_thrower"));
    EXPECT_TRUE(s);
}

// The loader end to end with the built-in compact format.
TEST(LoadCompact, StreamFileAndStringForms) {
    std::unique_ptr<serializer> compact(vyrk::io::create_serializer("compact"));
    ASSERT_TRUE(compact);
    vyrk_test::node_ptr tree = vyrk_test::example_tree();
    std::ostringstream out;
    ASSERT_TRUE(compact->serialize(*tree, out));
    const std::string doc = out.str();
    // rfind from position 0 tests for a prefix. The cookie line is 9 bytes, 8 digits and the
    // newline, and the substr(9) calls below rely on that.
    ASSERT_EQ(doc.rfind("51191011\n", 0), 0u);

    std::istringstream in(doc);
    std::unique_ptr<vyrk_node> a(vyrk::io::load_node(in));
    ASSERT_TRUE(a);
    EXPECT_TRUE(vyrk_test::same_tree(*a, *tree));

    const std::string file = vyrk_test::temp_dir() + "/tree.cpt";
    vyrk_test::write_file(file, doc);
    std::unique_ptr<vyrk_node> b(vyrk::io::load_node(file));
    ASSERT_TRUE(b);
    EXPECT_TRUE(vyrk_test::same_tree(*b, *tree));

    std::unique_ptr<std::istream> s(vyrk::io::get_istream(doc, false));
    std::unique_ptr<vyrk_node> c(vyrk::io::load_node(*s));
    ASSERT_TRUE(c);
    EXPECT_TRUE(vyrk_test::same_tree(*c, *tree));

    // Named through the generic prefix, the reader starts on the second line.
    std::istringstream generic("#!/vyrk/io/serializer compact\n" + doc.substr(9));
    // The reader is handed the same bytes as in the first stream read, since substr(9) took away
    // the cookie line that the generic line replaces.
    std::unique_ptr<vyrk_node> d(vyrk::io::load_node(generic));
    ASSERT_TRUE(d);
    EXPECT_TRUE(vyrk_test::same_tree(*d, *tree));

    // One blank after the cookie makes another key, which nothing provides.
    std::istringstream blank("51191011 \n" + doc.substr(9));
    EXPECT_EQ(vyrk::io::load_node(blank), nullptr);
}
