#ifndef VYRK_SRC_FORMATS_FUNXML_FUNXML_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_FUNXML_FUNXML_READER_HPP_INCLUDED

// What the funxml grammar's actions do with the bytes of their tokens: the grammar
// (funxml.ll) decides what a token is, this class builds the tree from it. The
// grammar's scanner class derives from it, so that the actions call its members as
// their own. It never names flex's internals: it reads the token through YYText().

#include <cstddef>
#include <optional>

#include "formats/scanner_cursor.hpp"
#include "formats/skipped_text.hpp"
#include "io/unescaper.hpp"

class FlexLexer;

namespace vyrk {
namespace io {
namespace detail {

class funxml_reader {
public:
    /// `scanner` and `lexer` are the scanner of the read, which derives from this class.
    funxml_reader(reader_scanner& scanner, const FlexLexer& lexer)
        : m_scanner(scanner), m_lexer(lexer), m_md(scanner.read_state) {}

    /// A yylex() call begins: the entity table is taken as it is now.
    void begin_call();

    // A node's start tag. Its class text is read within one yylex() call: nothing in
    // it returns.

    /// A start tag's token: the text before the tag stays text;
    /// the tag is text too until it proves a tag. Its class text begins after the
    /// token's first quote.
    void begin_tag();
    /// The class text that the start tag's token holds, up to its first quote or its
    /// end; whether there is any.
    bool class_run();
    /// The first `n` bytes that the token adds to the ones held belong to the class
    /// name until the first quote.
    void to_class(std::size_t n);
    /// The bytes that the token adds: text while the tag may yet be text and nothing is
    /// held, bytes to read again after that. True when the scanner is to keep the token
    /// in yytext (yymore()).
    bool keep();
    /// A "<" in the class text: when the tag turns out to be text, reading resumes at
    /// its first "<", so bytes are held from there (once holding, from the tag's end or
    /// an earlier "<", a "<" is a byte like any). As keep().
    bool keep_lt();
    /// The tag is a node up to the end of this token; what follows may be read again.
    void tag_ends_here();
    /// The start tag opens its node.
    void open_tag_node();
    /// The start tag turns out to be text: with a report, reported when no node is open.
    void tag_is_text();
    /// With a report: `size` bytes of text at `text`, which the scanner's buffer holds;
    /// reported when no property's start tag is open (the text is no value, so it is
    /// dropped) and they are not all blanks.
    void outside_text(const char* text, std::size_t size) {
        if (m_scanner.report && !in_property()) report_outside_text(text, size);
    }
    /// Whether a property's start tag is open: the tags open are more than the nodes.
    bool in_property() const {
        return m_md.internal_depth > (m_md.builder ? m_md.builder->node_depth() : 0);
    }

    /// An end tag named `key`, after the text `text` (a value, when the tag ends a
    /// property); whether the read ends with it. (`paired`: the start tag of the same
    /// name was taken with it, in the same token.)
    bool end_tag(const char* key, std::size_t key_size, const char* text, std::size_t text_size,
                 bool paired = false);
    /// A property's start tag, its name from `name` to `name_end`, with the buffer open
    /// at `at`, just after the tag: takes its value and end tag, and the plain
    /// property lines after them, straight from the buffer, which ends at `limit`.
    /// Returns where scanning goes on; sets `read_ends` when an end tag ends the read.
    char* properties(const char* name, const char* name_end, char* at, const char* limit,
                     bool& read_ends);

    // The state of a start tag's class text.
    // A double-quoted text has a quote followed by ">": the tag is a node, at least up
    // to there.
    bool tag_ends = false;
    // A quote was read: the class name is what came before the first one.
    bool quoted = false;
    // The double-quoted text holds a byte (an empty one makes no tag).
    bool filled = false;
    // The bytes from a point on may have to be read again: the last end of the tag, or
    // the first "<" while the tag may be text. `held` of them are in yytext already.
    bool holding = false;
    std::size_t held = 0;

private:
    void report_outside_text(const char* text, std::size_t size);
    // The token being scanned, YYText() and YYLeng().
    const char* text() const;
    std::size_t size() const;

    reader_scanner& m_scanner;
    const FlexLexer& m_lexer;
    lexer_metadata& m_md;
    // The table as it is when the yylex() call begins.
    std::optional<unescaper> m_entities;
    // value_buffer's size before the tag: the tag is text until it proves a tag.
    std::size_t m_text_mark = 0;
    // Where the node's start tag begins, and the name of the last property's start tag
    // whose end tag was not read with it (in a read that keeps places).
    document_position m_tag_at;
    document_position m_key_at;
    // With a report: the document began with "<", which may begin the cookie line.
    skipped_runs m_skipped;
    bool m_cookie = false;
    document_position m_cookie_at;
    // Where the class text begins in the start tag's token.
    const char* m_class_start = nullptr;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
