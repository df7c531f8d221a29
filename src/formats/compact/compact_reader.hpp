#ifndef VYRK_SRC_FORMATS_COMPACT_COMPACT_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_COMPACT_COMPACT_READER_HPP_INCLUDED

// What the compact grammar's actions do with the sizes and strings of their records:
// the grammar (compact.ll) decides what a marker is and reads the raw bytes through the
// scanner's cursor, this class converts them and builds the tree. The grammar's scanner
// class derives from it, so that the actions call its members as their own. It never
// names flex's internals: the scanner hands it the bytes.

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "formats/scanner_cursor.hpp"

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

#endif
