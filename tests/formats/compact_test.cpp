/*
 * Checks the compact format in both directions: the exact bytes the writer makes, and the trees,
 * messages and positions the reader gives for good and bad input. A node is f1, a two-digit hex
 * size and the name, a two-digit size and the class; a property is e1, a two-digit size and the
 * key, a four-digit size and the value; f0 closes a node. compact_case() describes the format to
 * the shared suite, while the tests below it go through the helpers read, read_error and write,
 * which turn results, exceptions and standard error into strings to compare.
 */
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/format_suite.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/compact_serializer.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk_test {
namespace {

// Built once, on the first call, and then shared by reference; the test of refused nodes also
// takes its nested document from here.
const format_case& compact_case() {
    static const format_case c = [] {
        format_case f;
        f.alias = "compact";
        f.class_name = "vyrk::io::compact_serializer";
        f.cookie = "51191011";
        std::string any_byte;
        // The counter is an int because a char could not reach 256 and the loop would not end. The
        // string gets all 256 byte values, the zero byte included.
        for (int b = 0; b < 256; ++b) any_byte += static_cast<char>(b);
        // The string is captured by copy, since the local one is gone once the building lambda
        // returns. Any byte may stand in a name because its end is given by its size and not by a
        // delimiter.
        f.faithful.name = [any_byte](std::mt19937& r) { return random_string(r, any_byte, 0, 12); };
        f.faithful.class_name = f.faithful.name;
        f.faithful.key = f.faithful.name;
        // Values go up to 300 bytes so that some sizes pass 00ff and need a third digit: 300 is
        // written 012c.
        f.faithful.value = [any_byte](std::mt19937& r) {
            return random_string(r, any_byte, 0, 300);
        };
        // The openings stand on one line and the closings on a line each. Depth 2 gives
        // f101n01Cf101n01C, then f0 twice, between the header and the end marker.
        f.nested_document = [](std::size_t depth) {
            std::string doc = "51191011\n";
            for (std::size_t i = 0; i < depth; ++i) doc += "f101n01C";
            for (std::size_t i = 0; i < depth; ++i) doc += "f0\n";
            return doc + "51190000\n";
        };
        // A name size of 00 followed at once by the class size 01 and the class C: a node without
        // a name.
        f.open_level = "f10001C";
        f.close_level = "f0\n";
        // Four hex digits give a value at most 65535 bytes.
        f.holds_50mb_value = false;
        // Two hex digits: ff is the largest size.
        f.max_name = 255;
        f.states = {"", "f10001a"};
        f.crlf = format_case::crlf_reading::not_a_document;
        f.scanner = "compact_data_nodeFlexLexer";
        f.node_lead = "f1";
        // The size stands between the marker and the name, as in f104root.
        f.name_after_lead = false;
        f.close_leads = {"f0"};
        // Gives a document in which the key kk comes twice with about `pad` bytes between, and the
        // offset of the second one. The pieces' keys have a fixed size of 02, the letter p and one
        // digit, which holds for pieces 0 to 9, so `pad` may be at most 600000.
        f.repeated_key = [](std::size_t pad) {
            // A value holds at most 65535 bytes: the pad comes in pieces.
            static const char hex[] = "0123456789abcdef";
            std::string doc = "51191011\nf104root03Fooe102kk00011";
            // The second condition makes the loop run once even for a pad of 0, which writes p0
            // with an empty value. A pad of 130000 gives p0 and p1 with 60000 bytes and p2 with
            // 10000.
            for (int piece = 0; pad > 0 || piece == 0; ++piece) {
                const std::size_t n = pad < 60000 ? pad : 60000;
                doc += "e102p" + std::to_string(piece);
                // Writes the size as four digits, highest first: 60000 comes out as ea60.
                for (int shift = 12; shift >= 0; shift -= 4) doc += hex[(n >> shift) & 15];
                doc += std::string(n, 'x');
                pad -= n;
            }
            doc += "e102kk00012f0\n51190000\n";
            // The value 2 sets the second kk apart from the first, which reads kk00011. The offset
            // is that of the key and not of its e1 marker, the same place the reader's message
            // about a repeated property points to.
            return std::make_pair(doc, doc.rfind("kk00012"));
        };
        return f;
    }();
    return c;
}

} // namespace

VYRK_FORMAT_CASE(compact, compact_case());

namespace {

// Line ends come after the header, each f0 and the end marker, but not after an opening or a
// property. So the child's f1 follows the value hello directly, and the two closings stand on
// lines of their own.
TEST(Compact, WorkedExample) {
    EXPECT_EQ(write_tree("compact", *example_tree()),
              "51191011\nf104root03Fooe101a0005hellof103kid03Barf0\nf0\n51190000\n");
}

using vyrk::vyrk_node;

// Reads `text` with the compact reader directly, capturing standard error into `err`.
node_ptr read(const std::string& text, std::string* err = nullptr) {
    return read_directly("compact", text, err);
}

// The text of the io_exception that reading `text` raises ("" when none).
std::string read_error(const std::string& text) {
    // Other exception types pass through and fail the calling test. A tree that does get read is
    // dropped at once.
    try {
        read(text);
    } catch (const vyrk::io_exception& e) {
        return e.what();
    }
    return "";
}

std::string write(const vyrk_node& tree, std::string* err = nullptr) {
    std::ostringstream os;
    vyrk::io::compact_serializer<vyrk_node> s;
    ::testing::internal::CaptureStderr();
    const bool ok = s.serialize(tree, os);
    // The capture is ended even when the caller wants no error text, because gtest allows one
    // capture of standard error at a time and the next call would abort.
    const std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    // What reached the stream is kept after the prefix, so comparing with the bare prefix proves
    // that a refused tree left no bytes behind.
    return ok ? os.str() : "refused: " + os.str();
}

TEST(Compact, WriterEdgeCases) {
    vyrk_node unnamed("", "");
    EXPECT_EQ(write(unnamed), "51191011\nf10000f0\n51190000\n");

    vyrk_node empty_value("n", "C");
    // An empty value still writes its property, with the size 0000.
    empty_value.set("k", "");
    EXPECT_EQ(write(empty_value), "51191011\nf101n01Ce101k0000f0\n51190000\n");

    vyrk_node nested("a", "A");
    nested.children().push_back(new vyrk_node("b", "B"));
    nested.children()[0]->children().push_back(new vyrk_node("c", "C"));
    // The null child leaves no trace in the text: there are three closings, for a, b and c.
    nested.children().push_back(nullptr);
    EXPECT_EQ(write(nested), "51191011\nf101a01Af101b01Bf101c01Cf0\nf0\nf0\n51190000\n");
}

// Sizes are written in lower case, each byte of them from its own digits.
TEST(Compact, SizeFieldsInLowerCaseHex) {
    // The counts are chosen for their digits: 171 is ab, 60 is 3c, 240 is f0 and 7725 is 1e2d. In
    // each the digits differ, so swapped digits show up, as do upper-case letters.
    const std::string name(0xab, 'n'), cls(0x3c, 'C'), key(0xf0, 'k'), value(0x1e2d, 'v');
    vyrk_node n(name, cls);
    n.set(key, value);
    EXPECT_EQ(write(n), "51191011\nf1ab" + name + "3c" + cls + "e1f0" + key + "1e2d" + value +
                            "f0\n51190000\n");
}

TEST(Compact, ValuesKeepEveryByte) {
    // The length is given because a plain literal would end at the zero byte; 19 is 0013 in hex.
    // The bytes include f0, e1 and 51191000, which mean something between records but must pass as
    // data inside a value.
    const std::string value("a\0b\nf0e1\r\n51191000.", 19);
    vyrk_node n("", "");
    n.set("k", value);
    const std::string text = write(n);
    EXPECT_EQ(text, "51191011\nf10000e101k0013" + value + "f0\n51190000\n");
    node_ptr back = read(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_tree(n, *back));
}

// A string longer than its length field can say is refused before anything is
// written, wherever it is in the tree; one line on standard error names the node and
// the field. The longest strings that fit are written and read back.
TEST(Compact, WriterRefusesStringsTheLengthFieldsCannotHold) {
    // The trace below prints these as numbers, 0 for name to 3 for value.
    enum field { name, class_name, key, value };
    const struct {
        field f;
        std::size_t size;
        const char* complaint; // null: written
    } cases[] = {
        {name, 255, nullptr},
        {name, 256, "its name is 256 bytes long; at most 255 can be written"},
        {class_name, 255, nullptr},
        {class_name, 300, "its class name is 300 bytes long; at most 255 can be written"},
        {key, 255, nullptr},
        {key, 256, "a property key is 256 bytes long; at most 255 can be written"},
        {value, 65535, nullptr},
        {value, 65536,
         "the value of property 'k' is 65536 bytes long; at most 65535 can be written"},
    };
    for (const auto& c : cases) {
        const std::string big(c.size, 'x');
        vyrk_node root("root", "R");
        vyrk_node* kid = new vyrk_node("kid", "K");
        // This sibling and the root come before the node at fault. A writer that checked nodes as
        // it wrote them would have put both out before noticing, and the empty output expected
        // below would fail.
        root.children().push_back(new vyrk_node("first", "F"));
        root.children().push_back(kid);
        switch (c.f) {
        case name: kid->name(big); break;
        case class_name: kid->class_name(big); break;
        case key: kid->set(big, "v"); break;
        case value: kid->set("k", big); break;
        }
        std::string err;
        const std::string text = write(root, &err);
        SCOPED_TRACE(std::to_string(c.f) + "/" + std::to_string(c.size));
        // Sizes that just fit, ff and ffff, must pass without a message and come back unchanged.
        if (!c.complaint) {
            EXPECT_EQ(err, "");
            node_ptr back = read(text);
            ASSERT_TRUE(back);
            EXPECT_TRUE(same_tree(root, *back));
            continue;
        }
        EXPECT_EQ(text, "refused: ");
        // When the name itself is too long, the message shows its first 64 bytes and three dots;
        // in the other cases the node still has its short name.
        const std::string shown = c.f == name ? std::string(64, 'x') + "..." : "kid";
        EXPECT_EQ(err, "vyrk::io::compact_serializer: refusing to write the tree: node '" + shown +
                           "': " + c.complaint + ".\n");
    }
}

// The number after "compact:" tells which read failed and is not a line of the input: 128 and 129
// are the name's size and text, 133 and 134 the class, 161 and 162 the key, 163 and 164 the value.
// Sizes are hex, so f101a10Foo asks for 16 bytes of class name and finds three.
TEST(Compact, ErrorTextsAndLines) {
    // Made with a count because adding the literal "\0" to a string adds nothing. A zero byte
    // among size digits is reported as the end of input, not as a bad digit.
    const std::string nul(1, '\0');
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"f1", "compact:128: Reached EOF during READSIZE(2)!"},
        {"f10", "compact:128: Reached EOF during READSIZE(2)!"},
        {"f1" + nul + "4root03Foo", "compact:128: Reached EOF during READSIZE(2)!"},
        {"f1zz",
         "compact:128: READSIZE(2) error: error converting word hex number: zz: YYText()==f1"},
        {"f1 04root03Foo",
         "compact:128: READSIZE(2) error: error converting word hex number:  0: YYText()==f1"},
        {"f105ab", "compact:129: Reached EOF while reading a node name of 5 bytes!"},
        {"f101a", "compact:133: Reached EOF during READSIZE(2)!"},
        {"f101a0" + nul, "compact:133: Reached EOF during READSIZE(2)!"},
        {"f101a0g",
         "compact:133: READSIZE(2) error: error converting word hex number: 0g: YYText()==f1"},
        {"f101a10Foo", "compact:134: Reached EOF while reading a class name of 16 bytes!"},
        {"f101a01Ae1", "compact:161: Reached EOF during READSIZE(2)!"},
        {"f101a01Ae1\n01k",
         "compact:161: READSIZE(2) error: error converting word hex number: \n0: YYText()==e1"},
        {"f101a01Ae1FFk", "compact:162: Reached EOF while reading a property key of 255 bytes!"},
        {"f101a01Ae101k000", "compact:163: Reached EOF during READSIZE(4)!"},
        {"f101a01Ae101k00" + nul + "5hello", "compact:163: Reached EOF during READSIZE(4)!"},
        {"f101a01Ae101k0x05hello",
         "compact:163: READSIZE(4) error: error converting word hex number: 0x05: YYText()==e1"},
        {"f101a01Ae101k0005hel", "compact:164: Reached EOF while reading a value of 5 bytes!"},
        {"f101a01A.f0", "compact:173: unexpected token: ."},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// One level more than the limit. The tree fails when its last node is opened, before any closing
// is read.
TEST(Compact, RefusedNodeIsAnOpenError) {
    EXPECT_EQ(read_error(compact_case().nested_document(vyrk::io::max_node_depth + 1)),
              "compact:141: open_node(C,n) failed");
}

// A # takes the place of a digit and counts as zero, so #3 is 3 and the name is ab: with its
// colon. 0A and 000A are 10, for the class and the value. The text has no header line, which the
// direct reader accepts.
TEST(Compact, SizeDigitsAnyCaseAndHash) {
    node_ptr got = read("f1#3ab:0A0123456789e1#1k000Av123456789f0");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name(), "ab:");
    EXPECT_EQ(got->class_name(), "0123456789");
    EXPECT_EQ(got->properties().at("k"), "v123456789");
}

// Every byte as the second digit of a name's size: the 22 digits (either case) give
// their value, "#" is skipped, any other byte is an error naming both digits.
TEST(Compact, EveryByteAsASizeDigit) {
    // Fifteen letters, enough for the largest size that 0 and one digit can say, 0f.
    const std::string letters = "abcdefghijklmno";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Stays -1 for a byte that is no digit, which means an error is expected.
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (c == '#') value = 0;
        // A bad digit is followed by all the letters, so the error cannot come from running out of
        // input. For B the size is 11 and the name runs from a to k.
        const std::string name = letters.substr(0, value < 0 ? letters.size() : std::size_t(value));
        const std::string doc = std::string("f10") + c + name + "01Cf0";
        if (value < 0) {
            // The zero byte is the exception among bad digits: it is reported as the end of input.
            EXPECT_EQ(read_error(doc),
                      b == 0
                          ? std::string("compact:128: Reached EOF during READSIZE(2)!")
                          : "compact:128: READSIZE(2) error: error converting word hex number: 0" +
                                std::string(1, c) + ": YYText()==f1")
                << b;
            continue;
        }
        node_ptr got = read(doc);
        ASSERT_TRUE(got) << b;
        EXPECT_EQ(got->name(), name) << b;
        EXPECT_EQ(got->class_name(), "C") << b;
    }
}

// Records that the scanner's buffer ends within, at every byte of them: two long
// values first move the buffer's end across the records that follow them.
TEST(Compact, RecordsAcrossTheBuffersEnd) {
    // The text stops after the key p2, whose size and value the loop fills in to shift what
    // follows. The head is 65781 bytes long.
    const std::string head = "51191011\nf104root01Re102p000c8" + std::string(0xc8, 'u') +
                             "e102p1ffff" + std::string(0xffff, 'v') + "e102p2";
    // Holds the kinds of record that must survive a split: a property, a child, a property whose
    // key and value are both empty (e1000000), and closings.
    const std::string tail = "e103key0005valuef105child01Ce1000000f0\nf0\n51190000\n";
    // `before` is the offset at which the tail starts. The tail is 51 bytes long, so over the 120
    // documents the buffer's end falls before it, at each of its bytes and after it.
    for (std::size_t before = scanner_buffer_size - 80; before < scanner_buffer_size + 40;
         ++before) {
        // The 4 is the size field itself. With `before` at 66000, n is 215 and the field reads
        // 00d7. n must stay between 0 and 65535, or the four digits cannot hold it, which limits
        // the buffer sizes this test works for.
        const std::size_t n = before - head.size() - 4;
        // Four digits and the closing zero.
        char size[5];
        std::snprintf(size, sizeof size, "%04zx", n);
        const std::string doc = head + size + std::string(n, 'w') + tail;
        std::string err;
        node_ptr got = read(doc, &err);
        ASSERT_TRUE(got) << n;
        EXPECT_TRUE(err.empty()) << n;
        EXPECT_EQ(got->name(), "root") << n;
        EXPECT_EQ(got->class_name(), "R") << n;
        EXPECT_EQ(got->properties().size(), 4u) << n;
        // Compared inside EXPECT_TRUE so that a failure prints n and not tens of thousands of
        // bytes.
        EXPECT_TRUE(got->properties().at("p0") == std::string(0xc8, 'u')) << n;
        EXPECT_TRUE(got->properties().at("p1") == std::string(0xffff, 'v')) << n;
        EXPECT_TRUE(got->properties().at("p2") == std::string(n, 'w')) << n;
        EXPECT_EQ(got->properties().at("key"), "value") << n;
        ASSERT_EQ(got->children().size(), 1u) << n;
        const vyrk_node& kid = *got->children()[0];
        EXPECT_EQ(kid.name(), "child") << n;
        EXPECT_EQ(kid.class_name(), "C") << n;
        // Checked first because at() throws when the empty key is absent.
        ASSERT_EQ(kid.properties().count(""), 1u) << n;
        EXPECT_EQ(kid.properties().at(""), "") << n;
    }
}

// Diagnostics and errors about records that follow each other without a blank point
// where they do after a blank: at the marker, or at a property's key.
TEST(Compact, PlacesWithinRecordsInARow) {
    const std::string c = "51191011\n";
    // Columns count from 1. In the first row the second e1 is at 24, its size at 26 and its key at
    // 28, where the repeated property is reported. A skipped # is reported at the digit itself,
    // 26, but a size that cannot be read at its record's marker, 24.
    const struct {
        std::string text;
        std::string where; // "line:column text" of the first diagnostic or the error
    } cases[] = {
        {c + "f104root03Fooe101a0001xe101a0001yf0\n51190000\n",
         "2:28 property a given again, the earlier value replaced"},
        {c + "f104root03Fooe101a0001x\ne101a0001yf0\n51190000\n",
         "3:5 property a given again, the earlier value replaced"},
        {c + "f104root03Fooe101a0001xe1#1b0001yf0\n51190000\n", "2:26 size digit '#' ignored"},
        {c + "f104root03Fooe101a0001xf0f104root03Foof0\n51190000\n",
         "2:26 content after the root node, where the end marker 51190000 belongs"},
        {c + "f104root03Fooe101a0001xe1zz0001yf0\n",
         "2:24 compact:161: READSIZE(2) error: error converting word hex number: zz: "
         "YYText()==e1"},
    };
    for (const auto& k : cases) {
        // Goes through load_node because the positions come from its report and from the
        // exception.
        std::istringstream in(k.text);
        vyrk::io::read_report report;
        std::string got;
        try {
            node_ptr tree(vyrk::io::load_node(in, report));
            // Without a diagnostic `got` stays empty and the comparison fails.
            if (!report.diagnostics().empty()) {
                const auto& d = report.diagnostics().front();
                got = std::to_string(d.position.line) + ":" + std::to_string(d.position.column) +
                      " " + d.text;
            }
        } catch (const vyrk::io_exception& e) {
            got = std::to_string(e.position().line) + ":" + std::to_string(e.position().column) +
                  " " + e.what();
        }
        EXPECT_EQ(got, k.where) << k.text;
    }
    std::string deep = c;
    // Runs to the limit inclusive, so one node too many is opened. Each opening is 10 bytes, so
    // the allowed ones fill columns 1 to 10 times the limit, and the refused one starts at the
    // next column.
    for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) deep += "f101n03Foo";
    std::istringstream in(deep);
    try {
        node_ptr tree(vyrk::io::load_node(in));
        // Without this a tree that was read after all would pass, since the checks stand in the
        // handler.
        ADD_FAILURE() << "a tree too deep was read";
    } catch (const vyrk::io_exception& e) {
        EXPECT_EQ(e.position().line, 2u);
        EXPECT_EQ(e.position().column, 10 * vyrk::io::max_node_depth + 1);
    }
}

// A node named `name` of class `cls` with one property k = `k` (when given) and the
// given children, which it takes over.
node_ptr node(const std::string& name, const std::string& cls, const char* k = nullptr,
              std::vector<node_ptr> kids = {}) {
    node_ptr n(new vyrk_node(name, cls));
    if (k) n->set("k", k);
    // release() gives the node up to the child list, which holds plain pointers; keeping it in
    // `kid` as well would free it twice.
    for (node_ptr& kid : kids) n->children().push_back(kid.release());
    return n;
}

// Filled by push_back because an initializer list copies its elements, and a node_ptr, as sole
// owner of its node, can be moved but not copied.
std::vector<node_ptr> one(node_ptr kid) {
    std::vector<node_ptr> v;
    v.push_back(std::move(kid));
    return v;
}

TEST(Compact, ReaderEdgeCases) {
    // Two rows need a closer look. The text with carriage returns has four of them but echoes
    // three: the last follows the f0 that closes the root, where reading has already ended. In the
    // upper-case row the whole run F1E101k0001v is echoed, so r gets no property, and the
    // lower-case f0 then closes it.
    struct {
        const char* what;
        std::string text;
        std::string stray; // what reaches standard error
        node_ptr expected;
    } cases[] = {
        {"empty names", "f10000f0", "", node("", "")},
        {"header skipped, footer never read", "51191011\nf101r01Rf0\n51190000\n.", "",
         node("r", "R")},
        {"upper-case markers are stray characters", "f101r01RF1E101k0001vf0", "F1E101k0001v",
         node("r", "R")},
        {"a carriage return between records is echoed", "f101r01R\r\nf103kid01K\r\nf0\r\nf0\r\n",
         "\r\r\r", node("r", "R", nullptr, one(node("kid", "K")))},
        {"only the first root is read", "f101a01Af0\nf101b01Bf0\n", "", node("a", "A")},
        {"a property before the first node is dropped", "e101k0001vf101r01Rf0", "", node("r", "R")},
        {"51191000 ends reading and leaves nodes open", "f101r01Rf101c01C51191000e101k0001vf0f0",
         "", node("r", "R", nullptr, one(node("c", "C")))},
        {"input ending before the root's close", "f101r01Re101k0001v", "", node("r", "R", "v")},
    };
    // By reference, because a row owns its expected tree and cannot be copied.
    for (auto& c : cases) {
        std::string err;
        node_ptr got = read(c.text, &err);
        EXPECT_EQ(err, c.stray) << c.what;
        // Stops here on a null tree, which the next line would dereference.
        ASSERT_TRUE(got) << c.what;
        EXPECT_TRUE(same_tree(*c.expected, *got)) << c.what;
    }
}

// The good node after the stray f0 does not help: the result is still null, with a message on
// standard error and no exception.
TEST(Compact, CloseBeforeAnyNodeYieldsNoTree) {
    std::string err;
    EXPECT_FALSE(read("f0f101r01Rf0", &err));
    EXPECT_NE(err.find("close_node() error: called with an empty node stack!"), std::string::npos)
        << err;
}

} // namespace
} // namespace vyrk_test
