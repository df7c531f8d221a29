#ifndef VYRK_SRC_FORMATS_PARENS_PARENS_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_PARENS_PARENS_READER_HPP_INCLUDED

// What the parens grammar's actions do with the bytes of their tokens: the grammar
// (parens.ll) decides what a token is and moves the scanner's cursor, this class reads
// values, keys and class names out of the bytes it is handed and builds the tree. The
// grammar's scanner class derives from it (through parens_scanner_base, which holds what
// reads through the cursor), so that the actions call its members as their own.
// parens_reader never names flex's internals.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/scanner_cursor.hpp"
#include "formats/scanner_support.hpp"
#include "io/unescaper.hpp"

namespace vyrk {
namespace io {
namespace detail {

class parens_reader {
public:
    explicit parens_reader(reader_scanner& scanner) : m_scanner(scanner) {}

    /// A yylex() call begins: the builder and the entity table are taken as they are
    /// now. With the writer's own table its escapes are undone as a value is read; any
    /// other table decodes the whole value afterwards.
    void begin_call();

    // A property value runs up to the first ")" that no backslash makes ordinary; that
    // ")" is consumed. With the writer's own table a backslash before a backslash, "("
    // or ")" is dropped as it is read, any other backslash is kept; with any other table
    // the value keeps its backslashes for the table's reverse translation.

    /// Where a run of a value read from the buffer stopped.
    enum class value_end { buffer_end, nul, close };
    /// Appends to `out` the value's bytes from `p` on, up to `end`, the value's closing
    /// ")" or a NUL byte, whichever comes first, and leaves `p` there (on the ")", not
    /// past it). `after_backslash`: a backslash was read and not yet written, before `p`
    /// and after it.
    value_end value_run(char*& p, char* const end, std::string& out, bool& after_backslash) const {
        for (;;) {
            if (after_backslash) {
                if (p == end) return value_end::buffer_end;
                const char c = *p;
                if (c == '\0') return value_end::nul;
                if (keeps_backslash_before(c)) out.push_back('\\');
                out.push_back(c);
                ++p;
                after_backslash = false;
            }
            char* const run = p;
            p = value_stop(p, end);
            out.append(run, static_cast<std::size_t>(p - run));
            if (p == end) return value_end::buffer_end;
            if (*p == '\\') {
                after_backslash = true;
                ++p;
                continue;
            }
            return *p == ')' ? value_end::close : value_end::nul;
        }
    }
    /// The value's next byte `c` (not NUL), read past the buffer's end: appended to
    /// `out` as value_run() would. True when it is the value's closing ")".
    bool value_byte(int c, std::string& out, bool& after_backslash) const {
        if (after_backslash) {
            after_backslash = false;
            if (keeps_backslash_before(static_cast<char>(c))) out.push_back('\\');
        } else if (c == '\\') {
            after_backslash = true;
            return false;
        } else if (c == ')') {
            return true;
        }
        out.push_back(static_cast<char>(c));
        return false;
    }
    /// The value of `key`, which stands at `key_at`, is complete: it goes to the
    /// builder, decoded by the table.
    void take_property(std::string&& key, std::string&& value, const document_position& key_at);
    /// The input ended, or held a NUL, within the value of `key`.
    [[noreturn]] void value_cut_off(const std::string& key) const;

    /// Where the name of the node that opens next stands (unknown in a read that keeps
    /// no places, when the class name follows in the same token).
    document_position node_at;
    /// The node named in the scanner's name_buffer opens, of the class `size` bytes at
    /// `cls`. A refusal (the nesting limit) is an error at the node's name.
    void open_class(const char* cls, std::size_t size);
    /// A ")" at `at` in the normal state: the current node closes. True when the read
    /// ends with it: the root has closed, or there is no builder.
    bool close_node(const document_position& at) {
        if (m_builder) m_builder->close_node(at);
        return !m_builder || m_builder->node_depth() == 0;
    }
    /// The builder of the yylex() call, or null.
    tree_builder* builder() const { return m_builder; }
    /// "name=(" followed by no class name.
    [[noreturn]] void no_class_name() const;
    /// The input ended within a "(*" comment.
    [[noreturn]] void comment_cut_off() const;

    /// A token from an opening quote to the first `quote` after it, which a backslash
    /// makes ordinary when `escapable`, in the `size` bytes at `s`; the search goes on at
    /// `i`. True when it is decided: `length` is then the token's length, or 0 when there
    /// is no such token or it would hold fewer than `least` bytes between its quotes.
    /// False when the bytes run out first (`length` is then the token's length should
    /// the input end here, `i` where to go on).
    static bool quoted_token(const char* s, std::size_t size, std::size_t& i, std::size_t& length,
                             char quote, bool escapable, std::size_t least) {
        while (i < size) {
            const void* const q = std::memchr(s + i, quote, size - i);
            if (!q) {
                i = size;
                return false;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(q) - s);
            if (i - 1 >= least) length = i + 1;
            if (!escapable || s[i - 1] != '\\') return true;
            ++i;
        }
        return false;
    }

    /// The key after "(" and blanks, at `key`, the buffer's bytes open up to `end`: a
    /// key that begins with a letter or "_" is all the name characters that follow.
    /// Returns where scanning goes on, past the blanks after the key, and sets
    /// `key_end`; null when the key is of another kind or the bytes show no end of it.
    static const char* plain_key(const char* key, const char* end, const char*& key_end) {
        if (key >= end || !vyrk_name_start(*key)) return nullptr;
        const char* k = key + 1;
        while (k < end && vyrk_name_char(*k)) ++k;
        const char* b = k;
        while (b < end && (*b == ' ' || *b == '\t')) ++b;
        if (b >= end) return nullptr;
        key_end = k;
        return b;
    }
    /// The class name after "name=(", at `cls`, the buffer's bytes open up to `end`: a
    /// class name of name characters and "::" that no "<" follows, whose end the next
    /// bytes show. Returns its end; null for any other.
    static const char* plain_class(const char* cls, const char* end) {
        const char* c = cls;
        while (c < end && vyrk_name_char(*c)) {
            while (++c < end && vyrk_name_char(*c)) {}
            if (end - c < 3 || c[0] != ':' || c[1] != ':' || !vyrk_name_char(c[2])) break;
            c += 2;
        }
        if (c != cls && end - c >= 3 && *c != '<') return c;
        return nullptr;
    }
    /// How many blanks and newlines begin `text`.
    static std::size_t space_run(const char* text) {
        std::size_t n = 0;
        while (text[n] == ' ' || text[n] == '\t' || text[n] == '\n') ++n;
        return n;
    }

private:
    // Whether a backslash read before `c` stays in the value.
    bool keeps_backslash_before(char c) const {
        return !m_own_escapes || (c != '(' && c != ')' && c != '\\');
    }
    // The first byte in [p, end) that stops a run of a value: ")", a backslash or NUL;
    // end when there is none.
    static char* value_stop(char* p, char* const end) {
#if defined(__SSE2__)
        const __m128i close = _mm_set1_epi8(')');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i nul = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int hits = _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, close), _mm_cmpeq_epi8(b, backslash)),
                             _mm_cmpeq_epi8(b, nul)));
            if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
            p += 16;
        }
#endif
        while (p < end && *p != ')' && *p != '\\' && *p != '\0') ++p;
        return p;
    }

    reader_scanner& m_scanner;
    // The builder as it is when the yylex() call begins.
    tree_builder* m_builder = nullptr;
    // The table as it is when the yylex() call begins: the writer's own, or another one
    // to decode values with.
    bool m_own_escapes = true;
    std::optional<unescaper> m_entities;
};

} // namespace detail
} // namespace io
} // namespace vyrk

// The rest names the cursor of flex's buffer: it is compiled within the grammar's
// scanner only.
#if defined(YY_CURRENT_BUFFER_LVALUE)

namespace vyrk {
namespace io {
namespace detail {

/// The base of the grammar's scanner class: `Lexer` is its yyFlexLexer. Beside
/// parens_reader, it holds what the rules call to read values and to look ahead
/// through the cursor.
template <typename Lexer>
class parens_scanner_base : public scanner_base<Lexer>, public parens_reader {
public:
    parens_scanner_base() : parens_reader(static_cast<reader_scanner&>(*this)) {}

protected:
    // Reads a property value (see parens_reader) into `out`, copying whole runs out of
    // the buffer, and refilling the buffer without keeping the value read so far in it.
    // False, with the value read so far, at the end of the input or at a NUL byte.
    bool read_value(std::string& out) {
        out.clear();
        bool after_backslash = false; // a backslash read and not yet written
        for (;;) {
            char* const end = this->cursor_limit();
            char* p = this->cursor_open();
            const value_end found = value_run(p, end, out, after_backslash);
            if (found == value_end::close) ++p;
            this->cursor_resume(p);
            if (found == value_end::close) {
                this->cursor_mid_line();
                return true;
            }
            if (found == value_end::nul) return false;
            this->cursor_forget_token();
            const int c = this->cursor_raw_byte();
            if (c <= 0) return false;
            if (value_byte(c, out, after_backslash)) {
                this->cursor_mid_line();
                return true;
            }
        }
    }
    // Reads the value of the property `size` bytes at `key` and hands both on.
    void add_property(const char* key_text, std::size_t key_size) {
        std::string key(key_text, key_size);
        const document_position& key_at = this->place_of(key_text); // read_value() asks for none
        std::string value;
        if (!read_value(value)) value_cut_off(key);
        take_property(std::move(key), std::move(value), key_at);
    }

    // Some tokens' ends depend on what follows them, possibly up to the end of the
    // input, and they may hold NUL bytes, at each of which flex would scan them again
    // from their start. Their actions look ahead instead: the bytes from the token's
    // start stay in the buffer (the refills grow it as they do for a long token) until
    // the action knows the token's length, and flex goes on after it.

    // The bytes from the token's start that the buffer holds now.
    std::size_t ahead_size() const {
        return static_cast<std::size_t>(this->cursor_limit() - this->yytext);
    }
    // The token is its first `length` bytes; scanning goes on after them. (It keeps its
    // start: unlike cursor_take(), yytext is not stored, which keeps the automaton's
    // loop lighter, 0.6 % of a read.)
    void ahead_take(std::size_t length) {
        this->cursor_resume(this->yytext + length);
        this->yyleng = static_cast<int>(length);
    }
    // The length of the token from an opening quote (see parens_reader::quoted_token):
    // at the end of the input it ends at its last ordinary quote.
    std::size_t quoted_length(char quote, bool escapable, std::size_t least) {
        this->cursor_open();
        std::size_t length = 0;
        std::size_t i = 1;
        while (!quoted_token(this->yytext, ahead_size(), i, length, quote, escapable, least))
            if (!this->cursor_more()) break;
        return length;
    }
    // The length of a line comment's token whose opening ("#" or ";" and the blanks
    // before it) is `opening` bytes: up to the next newline. 0 when no newline follows
    // before the end of the input.
    std::size_t comment_length(std::size_t opening) {
        this->cursor_open();
        std::size_t i = opening;
        for (;;) {
            const std::size_t size = ahead_size();
            const void* const nl = std::memchr(this->yytext + i, '\n', size - i);
            if (nl) return static_cast<std::size_t>(static_cast<const char*>(nl) - this->yytext);
            i = size;
            if (!this->cursor_more()) return 0;
        }
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif

#endif
