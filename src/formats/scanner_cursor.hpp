#ifndef VYRK_SRC_FORMATS_SCANNER_CURSOR_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SCANNER_CURSOR_HPP_INCLUDED

// The per-read side of the built-in scanners. Every built-in grammar names its scanner
// class with %option yyclass and derives it from scanner_base<its yyFlexLexer>, so that
// everything one read changes lives in the scanner object of that read: the builder it
// reports to, its working strings, and where in the document it is. run_lexer() hands
// the builder to such a scanner directly; no process-wide table is consulted.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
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
    /// The position of the byte `offset` bytes into the buffer, which holds `buffered`
    /// bytes of input: its last byte is always the last byte read. (At the end of the
    /// input flex moves the bytes it keeps to the buffer's start without reading, so the
    /// place of the buffer's first byte is worked out from there, not from the last read.)
    document_position at(std::size_t offset, std::size_t buffered) const;
    /// The position just after the last byte read.
    document_position end() const;
    /// The offset in the input of the byte `offset` bytes into the buffer.
    std::uint64_t offset_of(std::size_t offset) const { return m_origin + offset; }
    /// How many bytes were read.
    std::uint64_t bytes_read() const { return m_read; }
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
    // The last place asked for, with the newlines before it and the last of them.
    mutable std::uint64_t m_asked_at = 0;
    mutable std::uint64_t m_asked_lines = 0;
    mutable std::int64_t m_asked_last = -1;
};

/// `c` quoted for a diagnostic: 'c', or a hex escape for a byte that is not printable.
std::string printable_byte(char c);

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
    /// How many bytes of the input come before the scanner's point (where it stopped).
    virtual std::uint64_t bytes_taken() const = 0;
    /// The report of this read, or null: the readers say there what they dropped,
    /// skipped or repaired. Only the paths that drop or repair look at it.
    read_report* report = nullptr;
    /// Where a diagnostic about the token being scanned points: its first byte that is
    /// not a blank or a newline (tokens take the blanks and newlines before them along).
    virtual document_position diagnostic_position() const { return token_position(); }
    /// The position of the byte at `p`, which the scanner's buffer holds.
    virtual document_position position_of(const char* p) const = 0;
    /// The position of the last byte taken so far: where an event that a fast path
    /// delivers after reading on past its token (a property's value) ends.
    virtual document_position point_position() const { return token_position(); }
    /// Whether this read keeps places: the builder's events carry them (with a report,
    /// or for a builder that asks; set by run_lexer() before the first yylex() call).
    bool places = false;
    /// The place of the byte at `p`, which the scanner's buffer holds, for an event:
    /// unknown in a read that keeps none.
    /// (The place lasts until the next call; without places nothing is worked out or
    /// written, as on every event of a plain read.)
    const document_position& place_of(const char* p) {
        static const document_position unknown;
        if (!places) return unknown;
        m_place = position_of(p);
        return m_place;
    }
    /// The same for the first byte at `p` that is no blank or newline.
    const document_position& place_after_blanks(const char* p) {
        if (!places) return place_of(p);
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        return place_of(p);
    }
    /// With a report: the stray bytes echoed last left their line open. The read ends
    /// that line (end_echo_line()) so that no diagnostic shown after it shares it.
    bool echo_open = false;
    void end_echo_line(std::ostream& out) {
        if (!echo_open) return;
        out << '\n';
        echo_open = false;
    }
    /// Reports `text` at the token being scanned (nothing without a report).
    void diagnose(const std::string& text) {
        if (report) report->add(diagnostic_position(), text);
    }
    void diagnose(const document_position& where, const std::string& text) {
        if (report) report->add(where, text);
    }
    /// `p` as a diagnostic's text shows it: "line:column" in the document.
    std::string place_text(const document_position& p) const;
    /// With a report: a node `name` opens at the token being scanned, shown as
    /// `left` name `right` ("<b>", "[b]").
    void mark_open(const std::string& name, const char* left, const char* right) {
        if (report) m_marks.push_back(open_mark{name, diagnostic_position(), left, right});
    }
    void mark_open(const std::string& name, const document_position& at, const char* left,
                   const char* right) {
        if (report) m_marks.push_back(open_mark{name, at, left, right});
    }
    /// With a report: the end `shown` ("</c>") closes the node opened last; reports
    /// it when it names another node than `name`.
    /// With a report: the node opened last closes, whatever its name (an empty tag).
    void mark_pop() {
        if (report && !m_marks.empty()) m_marks.pop_back();
    }
    void mark_close(const std::string& name, const std::string& shown) {
        if (report) mark_close(name, shown, diagnostic_position());
    }
    void mark_close(const std::string& name, const std::string& shown,
                    const document_position& at) {
        if (!report || m_marks.empty()) return;
        const open_mark open = m_marks.back();
        m_marks.pop_back();
        if (open.name != name)
            diagnose(at, shown + " does not match " + open.left + open.name + open.right +
                             " opened at " + place_text(open.at));
    }

protected:
    /// What the scanner reads from now on is a copy of text read before, scanned again.
    void rescanning() { m_positions.rescanning(); }

    position_tracker m_positions;

private:
    document_position m_place; // the last place_of()
    struct open_mark {
        std::string name;
        document_position at;
        const char* left;
        const char* right;
    };
    std::vector<open_mark> m_marks;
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
        return m_positions.at(static_cast<std::size_t>(this->yytext - b->yy_ch_buf),
                              static_cast<std::size_t>(this->yy_n_chars));
    }

    document_position diagnostic_position() const override {
        if (m_positions.is_rescanning() || !buffer() || !this->yytext) return token_position();
        const char* p = this->yytext;
        const char* const end = this->yytext + this->yyleng;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        return p < end ? position_of(p) : token_position();
    }
    /// With a report: reads on past the root node's end, and reports `text` at the
    /// first byte that is not a blank or a newline.
    void diagnose_rest(const char* text) {
        if (!this->report) return;
        for (;;) {
            const int c = cursor_raw_byte();
            if (c < 0) return;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            diagnose(position_of(cursor_point() - 1), text);
            return;
        }
    }
    document_position position_of(const char* p) const override {
        if (m_positions.is_rescanning()) return m_positions.end();
        return m_positions.at(static_cast<std::size_t>(p - buffer()->yy_ch_buf),
                              static_cast<std::size_t>(this->yy_n_chars));
    }
    std::uint64_t bytes_taken() const override {
        if (m_positions.is_rescanning() || !buffer() || !this->yy_c_buf_p)
            return m_positions.bytes_read();
        return m_positions.offset_of(
            static_cast<std::size_t>(cursor_point() - buffer()->yy_ch_buf));
    }
    document_position point_position() const override {
        if (m_positions.is_rescanning() || !buffer() || !this->yy_c_buf_p) return token_position();
        const char* const p = cursor_point();
        return p > buffer()->yy_ch_buf ? position_of(p - 1) : token_position();
    }

protected:
    // The cursor: the scanner's point in its buffer, for the actions that take bytes
    // straight from the buffer instead of through the automaton. Between tokens flex
    // keeps the byte at its point in yy_hold_char and a NUL in its place (so that the
    // token before is a C string); the buffer holds a NUL at its limit as well.

    /// Opens the buffer at the scanner's point: the byte there is put back. Returns the
    /// point; bytes up to cursor_limit() may be read until cursor_resume() closes it.
    char* cursor_open() {
        assert(*cursor_limit() == '\0' || this->yy_c_buf_p == cursor_limit());
        *this->yy_c_buf_p = this->yy_hold_char;
        return this->yy_c_buf_p;
    }
    /// The scanner's point (closed: a NUL is there until cursor_open()).
    char* cursor_point() const { return this->yy_c_buf_p; }
    /// The byte at the scanner's point, the one after the token.
    char cursor_next_byte() const { return this->yy_hold_char; }
    /// One past the last byte of input that the buffer holds.
    char* cursor_limit() const { return &current()->yy_ch_buf[this->yy_n_chars]; }
    /// Closes the buffer, open since cursor_open(), with scanning to go on at `at` (at or after
    /// the first byte of the token, at most cursor_limit()).
    void cursor_resume(char* at) {
        assert(at >= this->yytext && at <= cursor_limit());
        this->yy_c_buf_p = at;
        this->yy_hold_char = *at;
        *at = '\0';
    }
    /// The bytes from `at` to `token_end`, which the open buffer holds, become the token
    /// being scanned (YYText() and YYLeng(), where its diagnostics point), a C string as
    /// flex makes its tokens, for the actions that take tokens past the automaton; the
    /// buffer is closed with scanning to go on at `next` (`token_end` or after it: the
    /// bytes between are taken too).
    void cursor_take(char* at, char* token_end, char* next) {
        cursor_resume(next);
        if (token_end < next) *token_end = '\0';
        this->yytext = at;
        this->yyleng = static_cast<int>(token_end - at);
    }
    /// The same for a token that ends where scanning goes on.
    void cursor_take(char* at, char* end) {
        cursor_resume(end);
        this->yytext = at;
        this->yyleng = static_cast<int>(end - at);
    }
    /// Reads more input behind the bytes the buffer holds, keeping every byte from the
    /// token's start (yytext and cursor_limit() may move). False at the end of the input.
    bool cursor_more() {
        const char* const before = cursor_limit();
        const std::ptrdiff_t had = before - this->yytext;
        this->yy_c_buf_p = &current()->yy_ch_buf[this->yy_n_chars + 1];
        this->yy_get_next_buffer();
        return cursor_limit() - this->yytext > had;
    }
    /// Scans `text` next, in place of the input, which has ended: one buffer, filled
    /// once, that flex never refills. Its positions are the end of the input.
    void rescan(const std::string& text) {
        yy_buffer_state* const spent = buffer() ? current() : nullptr;
        yy_buffer_state* const b =
            this->yy_create_buffer(this->yyin, static_cast<int>(text.size()) + 2);
        std::memcpy(b->yy_ch_buf, text.data(), text.size());
        b->yy_ch_buf[text.size()] = YY_END_OF_BUFFER_CHAR;
        b->yy_ch_buf[text.size() + 1] = YY_END_OF_BUFFER_CHAR;
        b->yy_n_chars = static_cast<int>(text.size());
        b->yy_fill_buffer = 0;
        rescanning();
        this->yy_switch_to_buffer(b);
        this->yy_delete_buffer(spent);
    }
    /// The next raw byte (0 to 255) as yyinput() reads it, or -1 at the end of the input
    /// and on every later call: yyinput() gives 0 both for a NUL byte and at the end,
    /// where it has also emptied the buffer, which a real NUL never does.
    int cursor_raw_byte() {
        const int c = this->yyinput();
        return (c == 0 && this->yy_n_chars == 0) ? -1 : c;
    }
    /// Reads exactly `n` raw bytes into `out`, copying whole runs out of the buffer: the
    /// effect on the scanner (YYText() included) is that of n yyinput() calls, which clear
    /// the bytes they consume. False, with the bytes read so far, when the input ends first.
    bool cursor_raw_read(std::string& out, std::size_t n) {
        out.clear();
        out.reserve(n < (1u << 20) ? n : (1u << 20));
        while (n > 0) {
            char* const end = cursor_limit();
            if (this->yy_c_buf_p < end) {
                char* const at = cursor_open();
                std::size_t take = static_cast<std::size_t>(end - at);
                if (take > n) take = n;
                out.append(at, take);
                std::memset(at, 0, take);
                n -= take;
                cursor_resume(at + take);
                continue;
            }
            const int c = cursor_raw_byte();
            if (c < 0) return false;
            out.push_back(static_cast<char>(c));
            --n;
        }
        return true;
    }
    /// The bytes before the scanner's point are done with: the token begins there, so a
    /// refill keeps none of them.
    void cursor_forget_token() { this->yytext = this->yy_c_buf_p; }
    /// The next token does not begin a line (for the rules anchored with "^").
    void cursor_mid_line() { current()->yy_at_bol = 0; }

    // What no rule matches is echoed (to standard error): with a report, one
    // diagnostic for each run of such bytes on a line.
    void LexerOutput(const char* buf, int size) override {
        if (this->report && size > 0) {
            const document_position at = token_position();
            if (!(at.line == m_stray_end.line && at.column == m_stray_end.column)) {
                diagnose(at, "stray character " + printable_byte(buf[0]) + " ignored");
            }
            m_stray_end = at;
            m_stray_end.column += static_cast<std::uint64_t>(size);
        }
        Lexer::LexerOutput(buf, size);
        if (this->report && size > 0) echo_open = buf[size - 1] != '\n';
    }

    int LexerInput(char* buf, int max_size) override {
        const int n = Lexer::LexerInput(buf, max_size);
        const yy_buffer_state* b = buffer();
        // Also at the end of the input: the buffer has moved its bytes to its start.
        if (n >= 0 && b && !m_positions.is_rescanning())
            m_positions.input_read(buf, static_cast<std::size_t>(n),
                                   static_cast<std::size_t>(buf - b->yy_ch_buf));
        return n;
    }

private:
    document_position m_stray_end; // just after the last echoed byte
    // The buffer being scanned (YY_CURRENT_BUFFER), or null before the first read.
    const yy_buffer_state* buffer() const {
        return this->yy_buffer_stack ? this->yy_buffer_stack[this->yy_buffer_stack_top] : nullptr;
    }
    // The same once scanning has begun (YY_CURRENT_BUFFER_LVALUE).
    yy_buffer_state* current() const { return this->yy_buffer_stack[this->yy_buffer_stack_top]; }
};

#endif // YY_CURRENT_BUFFER_LVALUE

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
