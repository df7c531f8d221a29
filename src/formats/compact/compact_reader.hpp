#ifndef VYRK_SRC_FORMATS_COMPACT_COMPACT_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_COMPACT_COMPACT_READER_HPP_INCLUDED

// What the compact grammar's actions do with the sizes and strings of their records:
// the grammar (compact.ll) decides what a marker is and reads the raw bytes through the
// scanner's cursor, this class converts them and builds the tree. The grammar's scanner
// class derives from it (through compact_scanner_base, which holds the record readers
// that take the raw bytes through the cursor), so that the actions call its members as
// their own. compact_reader never names flex's internals: the scanner hands it the bytes.

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "formats/scanner_cursor.hpp"

// The record readers below stay within yylex(), as the rules' own code would: called
// four times a record, they cost some 4 % of a read when the compiler calls them.
#if defined(__GNUC__)
#define VYRK_COMPACT_IN_RULES __attribute__((always_inline)) inline
#else
#define VYRK_COMPACT_IN_RULES inline
#endif

namespace vyrk {
namespace io {
namespace detail {

/// The value of each byte as a plain hexadecimal size digit (either case), -1 for any
/// other byte.
struct compact_digit_table {
    signed char value[256];
    constexpr compact_digit_table() : value{} {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d)
            value['a' + d] = value['A' + d] = static_cast<signed char>(10 + d);
    }
};
inline constexpr compact_digit_table compact_digits{};

class compact_reader {
public:
    explicit compact_reader(reader_scanner& scanner) : m_scanner(scanner) {}

    /// A yylex() call begins: the builder is taken as it is now.
    void begin_call() { m_builder = m_scanner.read_state.builder; }
    /// The `n` characters at `at` as a size when all of them are plain hexadecimal digits
    /// ("#" and anything else are left to the general path, which gives the messages).
    static bool plain_size(const char* at, int n, std::size_t& out) {
        std::size_t v = 0;
        int bad = 0;
        for (int i = 0; i < n; ++i) {
            const int d = compact_digits.value[static_cast<unsigned char>(at[i])];
            bad |= d;
            v = v * 16 + static_cast<std::size_t>(d);
        }
        if (bad < 0) return false;
        out = v;
        return true;
    }
    /// The common case of a size: all `n` digits at `at` are plain hexadecimal and lie
    /// before `limit`, so they are converted where they stand into `out`, and cleared as
    /// yyinput() clears the bytes it consumes (YYText() stays the token). False, with
    /// nothing changed, otherwise (the buffer's end, "#", a bad digit): the general path
    /// reads the digits one by one and gives the messages.
    static bool size_in_buffer(char* at, const char* limit, int n, std::size_t& out) {
        if (limit - at <= n || !plain_size(at, n, out)) return false;
        std::memset(at, 0, static_cast<std::size_t>(n));
        return true;
    }
    /// Where the two strings of a record lie in the scanner's buffer.
    struct record_view {
        const char* first;
        std::size_t first_size;
        const char* second;
        std::size_t second_size;
        /// The byte after the record.
        const char* end() const { return second + second_size; }
    };
    /// A whole record at `at`, before `limit`: a size of `w1` plain digits and its
    /// string, then a size of `w2` plain digits and its string. False, with the buffer
    /// untouched, when part of it lies beyond the buffer or a digit is not plain.
    static bool record_in_buffer(const char* at, const char* limit, int w1, int w2,
                                 record_view& r) {
        const std::size_t room = static_cast<std::size_t>(limit - at);
        const std::size_t n1 = static_cast<std::size_t>(w1), n2 = static_cast<std::size_t>(w2);
        if (room < n1 || !plain_size(at, w1, r.first_size)) return false;
        r.first = at + n1;
        const std::size_t second_digits = n1 + r.first_size;
        if (room - n1 < r.first_size + n2 || !plain_size(at + second_digits, w2, r.second_size))
            return false;
        r.second = at + second_digits + n2;
        return room - second_digits - n2 >= r.second_size;
    }
    /// The general path of a size: the `n` raw size characters `digits`, read to `at`
    /// (which the scanner's buffer holds) while `token` is the token being scanned,
    /// converted as hexadecimal; an error (at `line`) when one is not a size digit.
    std::size_t size_from_digits(const std::string& digits, int n, unsigned line, const char* token,
                                 const char* at) const;
    /// The input ended within the `n` characters of a size.
    [[noreturn]] void eof_in_size(int n, unsigned line) const;
    /// The input ended within a string of `size` bytes, `what` ("a node name").
    [[noreturn]] void eof_in_string(const char* what, std::size_t size, unsigned line) const;
    /// A node record at `at`: the node `name` of class `cls` opens.
    void open_node(const std::string& cls, const std::string& name,
                   const document_position& at) const {
        if (!m_builder || !m_builder->open_node(cls, name, at)) open_failed(cls, name);
    }
    /// The builder refused (or lacks) the node `name` of class `cls`.
    [[noreturn]] void open_failed(const std::string& cls, const std::string& name) const;
    /// A property record, its key at `key_at`.
    void add_property(std::string&& key, std::string&& value,
                      const document_position& key_at) const {
        if (m_builder) m_builder->add_property(std::move(key), std::move(value), key_at);
    }
    /// What a close marker does.
    enum class after_close { go_on, end_reading, root_closed };
    /// A close marker at `at`: the current node closes. With a report, the root's close leads to
    /// looking at what follows it.
    after_close close_node(const document_position& at) const {
        if (m_builder) m_builder->close_node(at);
        if (!m_builder || m_builder->node_depth() == 0)
            return !m_scanner.report || !m_builder ? after_close::end_reading
                                                   : after_close::root_closed;
        return after_close::go_on;
    }
    // With a report: what the reader skips or takes differently from what its writer
    // writes.
    /// A header line "51191011": skipped; reported inside a node.
    void header_line() const {
        if (m_builder && m_builder->node_depth() > 0)
            m_scanner.diagnose("header 51191011 inside a node ignored");
    }
    /// The old end marker "51191000": the read ends here, with the nodes open left open.
    void old_end_marker() const {
        m_scanner.diagnose(m_builder && m_builder->node_depth() > 0
                               ? "end marker 51191000 ends the read before the root node's end"
                               : "end marker 51191000 ends the read before any node");
    }
    /// The reader's error, detected at `where` in the document.
    [[noreturn]] static void reader_error(const std::string& message, unsigned line,
                                          const document_position& where);

private:
    reader_scanner& m_scanner;
    // The builder as it is when the yylex() call begins.
    tree_builder* m_builder = nullptr;
};

} // namespace detail
} // namespace io
} // namespace vyrk

// The rest names the cursor of flex's buffer: it is compiled within the grammar's
// scanner only.
#if defined(YY_CURRENT_BUFFER_LVALUE)
#include "formats/scanner_support.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// The base of the grammar's scanner class: `Lexer` is its yyFlexLexer. Beside
/// compact_reader, it holds the record readers that the rules call, which take the raw
/// size digits and string bytes through the cursor.
template <typename Lexer>
class compact_scanner_base : public scanner_base<Lexer>, public compact_reader {
public:
    compact_scanner_base() : compact_reader(static_cast<reader_scanner&>(*this)) {}

protected:
    // READSIZE(n): n raw size characters, converted as hexadecimal. Straight from the
    // buffer when all of them are there and plain; one by one otherwise.
    VYRK_COMPACT_IN_RULES std::size_t read_size(int n, unsigned line) {
        std::size_t size = 0;
        char* const at = this->cursor_open();
        if (vyrk_fast_paths() && size_in_buffer(at, this->cursor_limit(), n, size)) {
            this->cursor_resume(at + n);
            return size;
        }
        this->cursor_resume(at);
        return read_size_bytes(n, line);
    }
    // The records from the token's on, while each lies whole in the buffer with plain
    // size digits (see record_in_buffer): what the rules for "f1", "e1", "f0" and the
    // newlines after a close marker do, without a token for each. Each record's marker
    // becomes the token (YYText(), the place of its diagnostics and errors), its first
    // size digit is cleared as yyinput() would, and the scanner's point is after the
    // record when the builder hears of it. Stops before anything else, with `how` as a
    // close marker left it; false, with nothing done, when the token's own record is not
    // whole: the rule then reads it piece by piece, with the messages.
    VYRK_COMPACT_IN_RULES bool records_in_a_row(after_close& how) {
        if (!vyrk_fast_paths()) {
            // The rules alone: a close marker is its own record, any other record is
            // read piece by piece.
            how = after_close::go_on;
            if (this->yytext[0] != 'f' || this->yytext[1] != '0') return false;
            how = close_node(this->place_of(this->yytext));
            return true;
        }
        char* p = this->cursor_open();
        char* const after_token = p;
        const char* const limit = this->cursor_limit();
        p = this->yytext;
        how = after_close::go_on;
        for (bool first = true;; first = false) {
            record_view r;
            if (p[0] == 'f' && p[1] == '0') {
                this->cursor_take(p, p + 2); // the marker is the token
                how = close_node(this->place_of(p));
                if (how != after_close::go_on) return true;
            } else if (p[0] == 'e' && p[1] == '1' && record_in_buffer(p + 2, limit, 2, 4, r)) {
                this->cursor_take(p, p + 2, p + (r.end() - p)); // the marker is the token
                add_property(std::string(r.first, r.first_size),
                             std::string(r.second, r.second_size), this->place_of(r.first));
            } else if (p[0] == 'f' && p[1] == '1' && record_in_buffer(p + 2, limit, 2, 2, r)) {
                this->cursor_take(p, p + 2, p + (r.end() - p)); // the marker is the token
                open_node(std::string(r.second, r.second_size), std::string(r.first, r.first_size),
                          this->place_of(p));
            } else {
                this->cursor_resume(first ? after_token : p);
                return !first;
            }
            p = this->cursor_open();
            while (*p == '\n') ++p;
        }
    }
    // Reads a string of known length; the input must not end inside it.
    VYRK_COMPACT_IN_RULES void read_string(std::string& out, std::size_t size, const char* what,
                                           unsigned line) {
        if (!this->cursor_raw_read(out, size)) eof_in_string(what, size, line);
    }

private:
    // read_size() one by one, through yyinput(), with the messages: out of the rules' code.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    std::size_t
    read_size_bytes(int n, unsigned line) {
        std::string digits;
        for (int i = 0; i < n; ++i) {
            const int c = this->cursor_raw_byte();
            if (c <= 0) eof_in_size(n, line);
            digits.push_back(static_cast<char>(c));
        }
        return size_from_digits(digits, n, line, this->YYText(), this->cursor_point() - n);
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif

#endif
