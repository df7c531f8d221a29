// A reader's error carries the line and column (1-based, in bytes) where the reader
// detected it, counted from the document's first byte, whether the loader read the
// cookie line from a stream or the reader reads the whole document itself; what()
// stays the bare message.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/tree_helpers.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/load.hpp"

namespace {

using vyrk::document_position;

struct position_case {
    const char* label;
    std::string document; // the cookie line included
    std::uint64_t line;
    std::uint64_t column;
    std::string message_end; // what what() ends with
};

// `n` property lines of a parens node: long enough to outgrow the scanner's buffer.
std::string parens_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\t(key" + std::to_string(i) + " some value)\n";
    return s;
}

std::string compact_sized(const std::string& s, int width) {
    static const char digits[] = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(width), '0');
    std::size_t v = s.size();
    for (int i = width - 1; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 15];
    return out + s;
}

// A document of `cookie` whose nodes nest one level deeper than the readers build, each
// level's opening `open` and closing `close` indented by two blanks: the reader refuses
// the last node it opens.
std::string too_deep(const std::string& cookie, const std::string& open, const std::string& close) {
    std::string s = cookie;
    for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) s += "  " + open;
    for (std::size_t i = 0; i <= vyrk::io::max_node_depth; ++i) s += "  " + close;
    return s;
}

// The format whose cookie begins `document`.
std::string format_of(const std::string& document) {
    for (const char* f : {"compact", "funtxt", "funxml", "parens", "simplexml", "wesnoth"}) {
        std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
            vyrk::io::create_serializer(f));
        const std::string cookie = s ? s->magic_cookie() : std::string();
        if (!cookie.empty() && document.compare(0, cookie.size(), cookie) == 0) return f;
    }
    return "";
}

std::vector<position_case> cases() {
    // A compact value of 200000 bytes with 5000 newlines, read raw, before the error.
    std::string big;
    for (int i = 0; i < 5000; ++i) big += std::string(39, 'x') + "\n";
    const std::string compact_head =
        "51191011\nf1" + compact_sized("root", 2) + compact_sized("Foo", 2);
    // The nesting limit: at the refused node's first byte after its blanks, on the line
    // after the limit's and the cookie's (funtxt: two lines a level).
    const std::uint64_t deep_line = vyrk::io::max_node_depth + 2;
    const std::string limit_error = "the document nests nodes deeper than " +
                                    std::to_string(vyrk::io::max_node_depth) +
                                    " levels; reading refused.";
    return {
        {"compact nesting limit", too_deep("51191011\n", "f101n03Foo\n", "f0\n"), deep_line, 3,
         "open_node(Foo,n) failed"},
        {"funtxt nesting limit", too_deep("#SerialTree 1\n", "n class=Foo\n  {\n", "}\n"),
         2 * deep_line - 2, 3, limit_error},
        {"funxml nesting limit",
         too_deep("<!DOCTYPE SerialTree>\n", "<n class=\"Foo\">\n", "</n>\n"), deep_line, 3,
         limit_error},
        {"parens nesting limit", too_deep("(vyrk::parens)\n", "n=(Foo\n", ")\n"), deep_line, 3,
         "open_node(Foo,n) failed."},
        {"simplexml nesting limit",
         too_deep("<!DOCTYPE vyrk::simplexml>\n", "<n vyrk_class=\"Foo\">\n", "</n>\n"), deep_line,
         3, limit_error},
        {"wesnoth nesting limit",
         too_deep("#vyrk::io::wesnoth_serializer\n", "[n=Foo]\n", "[/n]\n"), deep_line, 3,
         limit_error},
        {"compact unexpected token", "51191011\nf102ab03Foo\n  .", 3, 3, "unexpected token: ."},
        {"compact end inside a size", "51191011\nf104abcd03Foo\ne102ab", 3, 7,
         "Reached EOF during READSIZE(4)!"},
        {"compact token after a long raw value",
         compact_head + "e1" + compact_sized("k", 2) + "0" + compact_sized(big, 4).substr(1) +
             "\n\t .",
         5003, 3, "unexpected token: ."},
        {"parens bad class name", "(vyrk::parens)\nroot=(Foo (a 1)\n  kid=(. \n", 3, 8,
         "did not find class name after 'kid'."},
        {"parens end inside a comment", "(vyrk::parens)\nroot=(Foo (a 1)\n (* x\n\n", 5, 1,
         "hit EOF in a (*comment block*)"},
        {"parens error past several buffer refills",
         "(vyrk::parens)\nroot=(Foo\n" + parens_lines(20000) + "kid=(\n\t\t.", 20004, 3,
         "did not find class name after 'kid'."},
        {"parens end inside a value on the cookie's line end",
         "(vyrk::parens)\r\nroot=(Foo (a unterminated", 2, 26,
         "Reached EOF while reading value for property 'a'. This shouldn't happen."},
    };
}

void expect_position(const std::exception& e, const position_case& c, const char* how) {
    const std::string what = e.what();
    EXPECT_GE(what.size(), c.message_end.size()) << how;
    EXPECT_EQ(what.substr(what.size() - std::min(what.size(), c.message_end.size())), c.message_end)
        << how;
    const document_position p = vyrk::error_position(e);
    EXPECT_TRUE(p.known()) << how;
    EXPECT_EQ(p.line, c.line) << how;
    EXPECT_EQ(p.column, c.column) << how;
}

TEST(ReaderPosition, ErrorsCarryWhereTheyWereDetected) {
    for (const position_case& c : cases()) {
        SCOPED_TRACE(c.label);
        // A stream: the loader reads the cookie line, the reader the rest.
        {
            std::istringstream is(c.document);
            try {
                std::unique_ptr<vyrk::vyrk_node> n(vyrk::io::load_node(is));
                ADD_FAILURE() << "no exception";
            } catch (const vyrk::io_exception& e) {
                expect_position(e, c, "stream");
            }
        }
        // A file: the reader reads the document from its start.
        {
            const std::string file = vyrk_test::temp_dir() + "/doc";
            vyrk_test::write_file(file, c.document);
            try {
                std::unique_ptr<vyrk::vyrk_node> n(vyrk::io::load_node(file));
                ADD_FAILURE() << "no exception";
            } catch (const vyrk::io_exception& e) {
                expect_position(e, c, "file");
            }
        }
        // The reader alone over the whole document (a forced format): the parens
        // reader's standard exception carries the position too.
        {
            const std::string format = format_of(c.document);
            const bool parens = format == "parens";
            std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(
                vyrk::io::create_serializer(format));
            ASSERT_TRUE(s);
            std::istringstream is(c.document);
            try {
                std::unique_ptr<vyrk::vyrk_node> n(s->deserialize(is));
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(parens);
                EXPECT_TRUE(dynamic_cast<const vyrk::positioned_runtime_error*>(&e) != nullptr);
                EXPECT_EQ(std::string(e.what()), c.message_end);
                expect_position(e, c, "parens reader");
            } catch (const vyrk::io_exception& e) {
                EXPECT_FALSE(parens);
                expect_position(e, c, "forced reader");
            }
        }
    }
}

TEST(ReaderPosition, OtherExceptionsCarryNone) {
    EXPECT_FALSE(vyrk::error_position(std::runtime_error("x")).known());
    EXPECT_FALSE(vyrk::error_position(vyrk::io_exception("x")).known());
}

} // namespace
