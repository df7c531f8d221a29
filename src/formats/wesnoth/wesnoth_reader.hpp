#ifndef VYRK_SRC_FORMATS_WESNOTH_WESNOTH_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_WESNOTH_WESNOTH_READER_HPP_INCLUDED

// What the wesnoth grammar's actions do with the bytes of their tokens: the grammar
// (wesnoth.ll) decides what a token is, this class builds the tree from it. The
// grammar's scanner class derives from it, so that the actions call its members as
// their own. It never names flex's internals: the scanner hands it the bytes.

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

#endif
