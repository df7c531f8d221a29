#ifndef VYRK_SRC_FORMATS_SCANNER_CURSOR_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SCANNER_CURSOR_HPP_INCLUDED

// The per-read side of the built-in scanners. Every built-in grammar names its scanner
// class with %option yyclass and derives it from scanner_base<its yyFlexLexer>, so that
// everything one read changes lives in the scanner object of that read: the builder it
// reports to, its working strings, and where in the document it is. run_lexer() hands
// the builder to such a scanner directly; no process-wide table is consulted.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Where the newlines of the input are, so that the line and column (1-based, the
/// column in bytes) of any byte still in the scanner's buffer can be worked out when
/// they are asked for. Each block of input is looked at once, as it arrives, and one
/// bit per byte is kept for the bytes of the buffer only.
class position_tracker {
public:
    /// `size` bytes of input were read to `data`, behind `kept` bytes that the buffer
    /// already held (so the buffer begins `kept` bytes before `data`).
    void input_read(const char* data, std::size_t size, std::size_t kept);
    /// The position of the byte `offset` bytes into the buffer.
    document_position at(std::size_t offset) const;
    /// The position just after the last byte read.
    document_position end() const;
    /// What follows is scanned again from a copy, not read from the input: the
    /// positions of its bytes are the end of the input.
    void rescanning() { m_rescanning = true; }
    bool is_rescanning() const { return m_rescanning; }

private:
    document_position at_absolute(std::uint64_t offset) const;

    std::uint64_t m_read = 0;          // bytes read so far
    std::uint64_t m_origin = 0;        // the offset in the input of the buffer's first byte
    std::uint64_t m_first_word = 0;    // m_bits[0] holds bytes 64 * m_first_word and on
    std::vector<std::uint64_t> m_bits; // one bit per byte: a newline
    std::uint64_t m_lines_before = 0;  // newlines before the first byte of m_bits
    std::int64_t m_last_newline = -1;  // the offset of the last of them, or -1
    bool m_rescanning = false;
};

/// What every built-in scanner keeps for one read, beside the bytes flex keeps.
class reader_scanner {
public:
    virtual ~reader_scanner();
    /// The builder of this read (set by run_lexer() before the first yylex() call) and
    /// the working strings of the grammar.
    lexer_metadata read_state;
    /// The position of the token being scanned (its first byte).
    virtual document_position token_position() const = 0;
    /// The position just after the last byte read.
    document_position end_position() const { return m_positions.end(); }

protected:
    /// What the scanner reads from now on is a copy of text read before, scanned again.
    void rescanning() { m_positions.rescanning(); }

    position_tracker m_positions;
};

// The rest names flex's buffer internals: it is compiled within a grammar's scanner only.
#if defined(YY_CURRENT_BUFFER_LVALUE)

/// The base of a built-in scanner class: `Lexer` is its grammar's yyFlexLexer. It
/// watches every block of input as it is read, for the positions.
template <typename Lexer>
class scanner_base : public Lexer, public reader_scanner {
public:
    document_position token_position() const override {
        if (m_positions.is_rescanning()) return m_positions.end();
        const yy_buffer_state* b = buffer();
        if (!b || !this->yytext) return m_positions.end();
        return m_positions.at(static_cast<std::size_t>(this->yytext - b->yy_ch_buf));
    }

protected:
    int LexerInput(char* buf, int max_size) override {
        const int n = Lexer::LexerInput(buf, max_size);
        const yy_buffer_state* b = buffer();
        // Also at the end of the input: the buffer has moved its bytes to its start.
        if (n >= 0 && b && !m_positions.is_rescanning())
            m_positions.input_read(buf, static_cast<std::size_t>(n), static_cast<std::size_t>(buf - b->yy_ch_buf));
        return n;
    }

private:
    const yy_buffer_state* buffer() const {
        return this->yy_buffer_stack ? this->yy_buffer_stack[this->yy_buffer_stack_top] : nullptr;
    }
};

#endif // YY_CURRENT_BUFFER_LVALUE

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
