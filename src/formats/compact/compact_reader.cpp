/*
 * Converts sizes on the compact reader's general path and raises its errors. The failures all end
 * in reader_error, which throws, so control never comes back from them to the grammar's actions.
 */
#include "formats/compact/compact_reader.hpp"

#include "vyrk/exception.hpp"
#include "vyrk/io/strtool.hpp"

namespace vyrk {
namespace io {
namespace detail {

namespace {
bool is_size_digit(int c) { return compact_digits.value[c] >= 0 || c == '#'; }
} // namespace

std::size_t compact_reader::size_from_digits(const std::string& digits, int n, unsigned line,
                                             const char* token, const char* at) const {
    // Each character is checked before anything is converted. The cast matters where char is
    // signed: a byte from 0x80 up would otherwise index before the table.
    for (char d : digits) {
        if (!is_size_digit(static_cast<unsigned char>(d)))
            reader_error("READSIZE(" + std::to_string(n) +
                             ") error: error converting word hex number: " + digits +
                             ": YYText()==" + std::string(token),
                         line, m_scanner.token_position());
    }
    // A "#" is skipped as no digit: the writer never writes one.
    const std::size_t hash = m_scanner.report ? digits.find('#') : std::string::npos;
    // Only the first "#" is reported, at its own place in the input rather than the token's start.
    if (hash != std::string::npos)
        m_scanner.diagnose(m_scanner.position_of(at + hash), "size digit '#' ignored");
    return hex_to_int(digits);
}

void compact_reader::eof_in_size(int n, unsigned line) const {
    reader_error("Reached EOF during READSIZE(" + std::to_string(n) + ")!", line,
                 m_scanner.end_position());
}

void compact_reader::eof_in_string(const char* what, std::size_t size, unsigned line) const {
    reader_error("Reached EOF while reading " + std::string(what) + " of " + std::to_string(size) +
                     " bytes!",
                 line, m_scanner.end_position());
}

void compact_reader::open_failed(const std::string& cls, const std::string& name) const {
    reader_error("open_node(" + cls + "," + name + ") failed", 141, m_scanner.token_position());
}

// `line` goes to the exception's constructor, while `where` is the place in the document; it must
// be set before the throw for handlers to see it.
void compact_reader::reader_error(const std::string& message, unsigned line,
                                  const document_position& where) {
    io_exception error(message, "compact", line);
    error.position(where);
    throw error;
}

} // namespace detail
} // namespace io
} // namespace vyrk
