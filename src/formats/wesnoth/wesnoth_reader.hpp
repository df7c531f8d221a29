#ifndef VYRK_SRC_FORMATS_WESNOTH_WESNOTH_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_WESNOTH_WESNOTH_READER_HPP_INCLUDED

// What the wesnoth grammar's actions do with the bytes of their tokens: the grammar
// (wesnoth.ll) decides what a token is, this class builds the tree from it. The
// grammar's scanner class derives from it (through wesnoth_scanner_base, which holds the
// hand paths that read through the cursor), so that the actions call its members as
// their own. wesnoth_reader never names flex's internals: the scanner hands it the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "formats/scanner_cursor.hpp"
#include "formats/scanner_support.hpp"
#include "formats/wesnoth/wesnoth_chars.hpp"
#include "io/unescaper.hpp"

namespace vyrk {
namespace io {
namespace detail {

class wesnoth_reader {
public:
    explicit wesnoth_reader(reader_scanner& scanner) : m_scanner(scanner) {}

    /// A yylex() call begins: the entity table is taken as it is now.
    void begin_call();
    /// The value is complete: the property goes to the builder, which takes both strings
    /// over (they are left empty). A quoted value loses its
    /// first and its last byte, whatever that is, unless the quote is all there is.
    /// A line may end in CR LF (the writer never writes a carriage return right before a
    /// newline): that carriage return is dropped, at the value's end and, in a quoted
    /// value, before each escaped newline. `key_place` is the key's place, where a missing
    /// closing quote is reported too.
    /// `backslash`: whether the value may hold a backslash; when it holds none and every
    /// escaped form of the table begins with one, there is nothing to decode.
    void finish(std::string& key, std::string& value, bool quoted,
                const document_position& key_place, bool backslash = true);
    /// finish() with the key and value the scanner's rules gathered, the key at key_at.
    void finish(bool quoted) {
        finish(m_scanner.read_state.name_buffer, m_scanner.read_state.value_buffer, quoted, key_at);
    }
    /// The place of the key that the scanner's rules took last.
    document_position key_at;

    /// The key of a property token: what follows the blanks and newlines that begin the
    /// token, up to the first blank or "=".
    static void take_key(std::string& key, const char* text) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
        const char* end = text;
        while (*end != ' ' && *end != '\t' && *end != '=') ++end;
        key.assign(text, static_cast<std::size_t>(end - text));
    }
    /// How many blanks and newlines begin `text`.
    static int space_run(const char* text) {
        int n = 0;
        while (text[n] == ' ' || text[n] == '\t' || text[n] == '\r' || text[n] == '\n') ++n;
        return n;
    }
    /// Where the value that begins at `from` ends: the first newline, or for a quoted
    /// value the first one that no odd run of backslashes (before it, or before the
    /// carriage return of a CR LF) escapes. Null when `limit` comes first.
    static char* value_end(char* from, char* limit, bool quoted) {
        char* line = from;
        for (;;) {
            char* newline =
                static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(limit - line)));
            if (!newline || !quoted) return newline;
            const char* const run_end =
                newline != line && newline[-1] == '\r' ? newline - 1 : newline;
            const char* run = run_end;
            while (run != line && run[-1] == '\\') --run;
            if ((run_end - run) % 2 == 0) return newline;
            line = newline + 1;
        }
    }
    /// Past the blanks and newlines at `next`, before `limit`: a token that begins with
    /// them means the same as one that begins after them (the rules that take them have
    /// no action, or skip them), and a plain loop passes them sooner.
    static char* skip_space(char* next, char* limit) {
        return next + (wesnoth_chars::space_run_end(next, limit) - next);
    }
    /// The rest of a property line, the bytes from `from` to `limit` open: when they hold
    /// the value's end, takes the value and returns where scanning goes on, past the
    /// newline and the blanks after it. Null, with nothing taken, when `limit` comes first.
    char* take_value(char* from, char* limit, bool quoted) {
        char* const newline = value_end(from, limit, quoted);
        if (!newline) return nullptr;
        m_scanner.read_state.value_buffer = std::string(from, newline);
        return skip_space(newline + 1, limit);
    }
    /// Where the parts of a property line lie in the scanner's buffer.
    struct property_line {
        char* key_end;   // the "=" after the key
        char* value;     // the value's first byte (after the quote of a quoted one)
        char* value_end; // the newline that ends it
        char* next;      // where scanning goes on: past the newline and the blanks after it
        bool quoted;
        bool backslash; // whether the value holds a backslash
    };
    /// A whole property line at `at`, the bytes up to `limit` open: when it is a run of
    /// name characters, "=", and a value whose end they hold (the automaton would take
    /// the run and "=", and a double quote after them, as a property token), says where
    /// its parts are. False for anything else.
    static bool find_property(char* at, char* limit, property_line& line) {
        char* const eq = at + (wesnoth_chars::name_run_end(at, limit) - at);
        if (eq == at || eq == limit || *eq != '=' || eq + 1 == limit) return false;
        line.quoted = eq[1] == '"';
        char* const from = eq + 1 + (line.quoted ? 1 : 0);
        // Up to the first backslash the value's end is its first newline; from there on
        // (as no backslash comes before it) value_end() finds it.
        char* const hit = from + (wesnoth_chars::newline_or_backslash(from, limit) - from);
        if (hit == limit) return false;
        line.backslash = *hit == '\\';
        char* const newline = line.backslash ? value_end(hit, limit, line.quoted) : hit;
        if (!newline) return false;
        line.key_end = eq;
        line.value = from;
        line.value_end = newline;
        line.next = skip_space(newline + 1, limit);
        return true;
    }

    /// A section line of the plain form at `at` (a "["), the bytes up to `limit` open:
    /// "[", name characters, "=", a class of name characters with "::" between parts, "]".
    /// Returns the end of the line's token, past the "]", and sets `eq` to its "=". The
    /// automaton makes the same token of it, as no other token reaches past a "]". Null
    /// for any other line (a class with template arguments, a line cut by `limit`).
    static char* plain_section_end(char* at, char* limit, char*& eq) {
        eq = at + (wesnoth_chars::name_run_end(at + 1, limit) - at);
        if (eq == at + 1 || eq == limit || *eq != '=') return nullptr;
        for (char* part = eq + 1;;) {
            char* const end = part + (wesnoth_chars::name_run_end(part, limit) - part);
            if (end == part || end == limit) return nullptr;
            if (*end == ']') return end + 1;
            if (limit - end < 2 || end[0] != ':' || end[1] != ':') return nullptr;
            part = end + 2;
        }
    }
    /// A closing line at `at` (a "[" and a "/"), the bytes up to `limit` open: "[/", name
    /// characters, "]". The end of its token, past the "]"; null for any other line.
    static char* closing_end(char* at, char* limit) {
        char* const end = at + (wesnoth_chars::name_run_end(at + 2, limit) - at);
        if (end == at + 2 || end == limit || *end != ']') return nullptr;
        return end + 1;
    }

    /// With a report: a "#" at `at` begins a comment, which runs to the end of its line.
    /// What the line holds after it is read as usual, but gives no diagnostic.
    void comment_at(const char* at) { m_comment_line = m_scanner.position_of(at).line; }
    /// With a report: the text at `at`, which the scanner's buffer holds, is skipped as
    /// no section, closing or property line. Reported once a line, outside comments.
    void stray_text(const char* at);

private:
    reader_scanner& m_scanner;
    // The table as it is when the yylex() call begins, and whether each of its escaped
    // forms begins with a backslash.
    std::optional<unescaper> m_entities;
    bool m_forms_begin_with_backslash = false;
    // With a report: the line of the last comment, and of the last stray text reported
    // (0: none yet).
    std::uint64_t m_comment_line = 0;
    std::uint64_t m_stray_line = 0;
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
/// wesnoth_reader, it holds the hand paths that the rules call, which take whole lines
/// straight from the buffer through the cursor.
template <typename Lexer>
class wesnoth_scanner_base : public scanner_base<Lexer>, public wesnoth_reader {
public:
    wesnoth_scanner_base() : wesnoth_reader(static_cast<reader_scanner&>(*this)) {}

protected:
    // Takes the rest of a property line, after the token just matched, straight from the
    // buffer when the buffer holds the value's end. The bytes become the value and the
    // newline is consumed, as the value rules would do it, without going through the
    // automaton byte by byte. Returns false, with nothing consumed, when the buffer ends
    // first; the value rules then read the line.
    bool take_rest(bool quoted) {
        if (!vyrk_fast_paths()) return false;
        char* const limit = this->cursor_limit();
        if (this->cursor_point() >= limit) return false;
        char* const from = this->cursor_open();
        char* const next = take_value(from, limit, quoted);
        this->cursor_resume(next ? next : from);
        return next != nullptr;
    }
    // The lines that follow a section, closing or property line, while the buffer holds
    // each whole: the blanks and newlines before them, property lines, and section and
    // closing lines of the plain form, taken without the automaton. A section or closing
    // line taken so is made the token being scanned, as the automaton would have made it,
    // so that whatever asks where the reader is (a diagnostic, the builder) hears the
    // same. Anything else is left to the automaton, with nothing of it consumed. False
    // when the builder refused a node: the read ends there.
    // `skip`: blanks and newlines may come first (after a section or closing line; after
    // a property line its value's reader has passed them).
    bool more_lines(bool skip) {
        if (!vyrk_fast_paths()) return true;
        char* const limit = this->cursor_limit();
        if (this->cursor_point() >= limit) return true;
        char* at = this->cursor_open();
        if (skip) at = skip_space(at, limit);
        for (;;) {
            property_line line;
            if (find_property(at, limit, line)) {
                std::string key(at, line.key_end);
                std::string value(line.value, line.value_end);
                const document_position key_place = this->place_of(at);
                this->cursor_resume(line.next);
                finish(key, value, line.quoted, key_place, line.backslash);
                if (line.next == limit) return true;
                at = this->cursor_open();
                continue;
            }
            if (at == limit || *at != '[' || limit - at < 2 || !this->read_state.builder) {
                this->cursor_resume(at);
                return true;
            }
            tree_builder& builder = *this->read_state.builder;
            char* end = nullptr;
            if (at[1] == '/') {
                // Only a closing line that leaves a node open: the root's end goes
                // through the automaton.
                end = closing_end(at, limit);
                if (!end || builder.node_depth() < 2) {
                    this->cursor_resume(at);
                    return true;
                }
                this->cursor_take(at, end);
                if (this->report) {
                    const std::string closed(at + 2, end - 1);
                    this->mark_close(closed, "[/" + closed + "]");
                }
                builder.close_node(this->place_of(at));
            } else {
                char* eq = nullptr;
                end = plain_section_end(at, limit, eq);
                if (!end) {
                    this->cursor_resume(at);
                    return true;
                }
                this->cursor_take(at, end);
                const std::string name(at + 1, eq);
                if (!builder.open_node(std::string(eq + 1, end - 1), name, this->place_of(at)))
                    return false;
                this->mark_open(name, "[", "]");
            }
            if (end == limit) return true;
            at = skip_space(this->cursor_open(), limit);
        }
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif

#endif
