#ifndef VYRK_SRC_FORMATS_FUNTXT_FUNTXT_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_FUNTXT_FUNTXT_READER_HPP_INCLUDED

// What the funtxt grammar's actions do with the bytes of their tokens: the grammar
// (funtxt.ll) decides what a token is, this class builds the tree from it. The grammar's
// scanner class derives from it, so that the actions call its members as their own. It
// never names flex's internals: the scanner hands it the bytes.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "formats/scanner_cursor.hpp"
#include "io/unescaper.hpp"

namespace vyrk {
namespace io {
namespace detail {

class funtxt_reader {
public:
    explicit funtxt_reader(reader_scanner& scanner) : m_scanner(scanner) {}

    /// Whether the entity table is the writer's own, whose escapes the scanner can undo
    /// as it reads them: a backslash before a backslash, a brace or a newline (a line
    /// continuation) stands for that character. Any other table is applied to the whole
    /// value at its end, as the escapes were read, when the value holds one of its lead
    /// bytes. Set when a yylex() call begins.
    bool own_escapes = false;

    /// A yylex() call begins: the entity table is looked at as it is now.
    void begin_call();
    /// How deep the builder's open nodes go (0 without a builder).
    std::size_t depth() const {
        const lexer_metadata& md = m_scanner.read_state;
        return md.builder ? md.builder->node_depth() : 0;
    }
    /// A whole node line, from its first blank to the end of its class name or to the
    /// newlines after it. The name ends at the first blank, the class name begins after
    /// "=" and loses its quotes. False when the read must stop.
    /// `at` is the place of the name.
    bool node_line(const char* text, std::size_t length, const document_position& at);
    /// Opens the node `name` of class `cls`, whose name stands at `at`. False when the
    /// read must stop.
    bool open_named(const char* name, std::size_t name_length, const char* cls,
                    std::size_t class_length, const document_position& at);
    /// The place of the first byte after the blanks that begin `text` (which the
    /// scanner's buffer holds), for an event.
    const document_position& head_place(const char* text) const {
        return m_scanner.place_after_blanks(text);
    }
    /// The place of the key of the property being read, and of the name of the node
    /// line whose quoted class is being read.
    document_position key_at;
    document_position node_at;
    /// The property whose key and value are complete goes to the builder.
    void end_property();
    /// Where the next token may begin when the blanks at `at` would begin it: after them,
    /// unless a "/" follows them (no blanks may begin the "/" "*" rule, so "  /*" is a
    /// comment line and "/*" may not be) or a NUL (a real one, or the end of the buffer,
    /// behind which the next byte is not known yet). Every other rule that blanks may
    /// begin takes them whole, and blanks alone are skipped, so the tokens after them and
    /// what they do stay the same.
    static char* past_blanks(char* at) {
        char* p = at;
        while (*p == ' ' || *p == '\t') ++p;
        return (*p == '/' || *p == '\0') ? at : p;
    }
    /// Whether `text` is blanks alone (or empty).
    static bool only_blanks(const std::string& text) {
        return text.find_first_not_of(" \t") == std::string::npos;
    }
    /// The plain bytes of a value at `run`, the buffer open: up to a backslash, a NUL
    /// (which also marks the end of the buffer) or the line's end. They go to the value;
    /// `line_end` says whether the line's end stopped them, and then the value is
    /// complete and the newline is taken too. Returns where scanning goes on.
    char* value_run(char* run, bool& line_end) {
        char* stop = run + std::strcspn(run, "\\\n");
        m_scanner.read_state.value_buffer.append(run, static_cast<std::size_t>(stop - run));
        line_end = *stop == '\n';
        return line_end ? past_blanks(stop + 1) : stop;
    }
    /// Where the plain lines leave the scanner: in INITIAL or in VALUE, or with the read
    /// to stop (a node the builder refused).
    enum class line_state { initial, value, stop };
    /// Reads on from `at`, where the next token would begin in INITIAL (the buffer open
    /// up to `limit`),
    /// through the lines that take no diagnostic: property lines whose key is a word,
    /// node lines with a bare class of words joined by "::", brace lines and empty lines,
    /// with the tokens and the effects that the rules give them. It stops at the first
    /// token that is anything else, or that a NUL (a real one, or the end of the buffer)
    /// cuts, and returns where that token begins; in VALUE, where the value goes on
    /// (its key and the value so far kept). Used only without a report, whose
    /// diagnostics need each token's own place.
    char* plain_lines(char* at, const char* limit, line_state& state);
    /// A node line whose quoted class never closes (its head in token_buffer, the text
    /// after its last escaped quote in class_buffer) reads as: its leading blanks
    /// skipped, "name " a property line, scanning going on at "class=". The text to be
    /// scanned again from there.
    std::string unclosed_rest() const;
    /// The property that the line's "name " begins: key and value so far.
    void unclosed_property();

private:
    reader_scanner& m_scanner;
    // Any table but the writer's own, as it is when the yylex() call begins.
    std::optional<unescaper> m_entities;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
