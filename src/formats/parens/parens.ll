/* The parens reader: name=(Class (key value) ...) opens a node, its children follow,
   and a ")" in the normal state closes it. Property values are read raw, never as
   tokens, up to the first ")" that no backslash makes ordinary. */
%option c++
%option prefix="parens_data_node"
%option yyclass="parens_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug 8bit
%option full

%{
#include <cstring>
#include <memory>
#include <stdexcept>

#include "vyrk/exception.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include "vyrk/io/parens_serializer.hpp"
#include "formats/scanner_cursor.hpp"
#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "io/unescaper.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex().
class parens_scanner : public vyrk::io::detail::scanner_base<parens_data_nodeFlexLexer> {
public:
    int yylex() override;
};


/* The first byte in [p, end) that stops a run of a property value: ")", a backslash or
   NUL; end when there is none. */
inline char* parens_value_stop(char* p, char* const end) {
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8(')');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, close), _mm_cmpeq_epi8(b, backslash)), _mm_cmpeq_epi8(b, nul)));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (p < end && *p != ')' && *p != '\\' && *p != '\0') ++p;
    return p;
}
} // namespace

/* Back to the normal state. Once the input is known to hold no further newline
   (lexer_metadata::internal_depth set), that is TAIL: the normal rules without the
   line-comment rule, which could never match again but would scan to the end of the
   input at every "#" or ";" to find that out. */
#define PARENS_BEGIN_NORMAL() BEGIN(md.internal_depth ? TAIL : INITIAL)
%}

NAMECHAR    [A-Za-z0-9_]
IDENT       [A-Za-z_]{NAMECHAR}*
NUMBER      [+-]?([0-9]+("."[0-9]*)?|"."[0-9]+)([eE][+-]?[0-9]+)?
TEMPLATE    "<"{NAMECHAR}[A-Za-z0-9_ ,:<>]*">"
PART        {NAMECHAR}+{TEMPLATE}?
CLASS       {PART}("::"{PART})*

%x CLASSNAME PROPERTY COMMENT TAIL

%%
%{
    /* The pending node name and class name. */
    vyrk::io::lexer_metadata& md = read_state;
    vyrk::io::tree_builder* const builder = md.builder;
    /* The entity table as it is when the read begins: the writer's own escapes are
       undone as the value is read, any other table decodes the whole value. */
    const vyrk::io::entity_translation_map& entities =
        vyrk::io::detail::entity_table<vyrk::io::sharing::parens_sharing_context, vyrk::io::paren_serializer_translations_initializer>::map();
    static const vyrk::io::entity_translation_map own_table = [] {
        vyrk::io::entity_translation_map t;
        vyrk::io::paren_serializer_translations_initializer()(t);
        return t;
    }();
    const bool own_escapes = entities == own_table;
    std::unique_ptr<const vyrk::io::detail::unescaper> unescape;
    if (!own_escapes) unescape.reset(new vyrk::io::detail::unescaper(entities));

    /* Reads a property value up to the first ")" that no backslash makes ordinary; that
       ")" is consumed. With the writer's own table a backslash before a backslash, "("
       or ")" is dropped as it is read, any other backslash is kept; with any other table
       the value keeps its backslashes and the table's reverse translation is applied to
       it afterwards. Copies whole runs out
       of the scanner's buffer, and refills the buffer without keeping the value read so
       far in it. False, with the value read so far, at the end of the input or at a NUL
       byte. */
    auto read_value = [this, own_escapes](std::string& out) -> bool {
        out.clear();
        bool after_backslash = false; /* a backslash read and not yet written */
        for (;;) {
            char* const end = cursor_limit();
            char* p = cursor_open();
            int found = -1; /* -1: buffer used up, 0: NUL byte, 1: the closing ")" */
            for (;;) {
                if (after_backslash) {
                    if (p == end) break;
                    const char c = *p;
                    if (c == '\0') {
                        found = 0;
                        break;
                    }
                    if (!own_escapes || (c != '(' && c != ')' && c != '\\')) out.push_back('\\');
                    out.push_back(c);
                    ++p;
                    after_backslash = false;
                }
                char* const run = p;
                p = parens_value_stop(p, end);
                out.append(run, static_cast<std::size_t>(p - run));
                if (p == end) break;
                if (*p == '\\') {
                    after_backslash = true;
                    ++p;
                    continue;
                }
                found = *p == ')' ? 1 : 0;
                break;
            }
            if (found == 1) ++p;
            cursor_resume(p);
            if (found == 1) {
                cursor_mid_line();
                return true;
            }
            if (found == 0) return false;
            cursor_forget_token();
            const int c = cursor_raw_byte();
            if (c <= 0) return false;
            if (after_backslash) {
                after_backslash = false;
                if (!own_escapes || (c != '(' && c != ')' && c != '\\')) out.push_back('\\');
            } else if (c == '\\') {
                after_backslash = true;
                continue;
            } else if (c == ')') {
                cursor_mid_line();
                return true;
            }
            out.push_back(static_cast<char>(c));
        }
    };

    /* Some tokens' ends depend on what follows them, possibly up to the end of the input,
       and they may hold NUL bytes, at each of which flex would scan them again from their
       start. Their actions look ahead instead: the bytes from the token's start stay in
       the buffer (the refills grow it as they do for a long token) until the action knows
       the token's length, and flex goes on after it. */
    auto ahead_begin = [this]() { cursor_open(); };
    /* The bytes from the token's start that the buffer holds now. */
    auto ahead_size = [this]() -> std::size_t { return static_cast<std::size_t>(cursor_limit() - yytext); };
    /* More bytes after all of ahead_size(); yytext may move. False at the end of the input. */
    auto ahead_more = [this]() -> bool { return cursor_more(); };
    /* The token is the first `length` bytes; scanning goes on after them. */
    auto ahead_take = [this](std::size_t length) {
        cursor_resume(yytext + length);
        yyleng = static_cast<int>(length);
    };
    /* The length of the token from an opening quote to the first `quote` after it, which a
       backslash makes ordinary when `escapable`: at the end of the input the token ends at
       its last ordinary quote. 0 when there is no such token, or when it would hold
       fewer than `least` bytes between its quotes. */
    auto quoted_length = [&](char quote, bool escapable, std::size_t least) -> std::size_t {
        ahead_begin();
        std::size_t length = 0;
        std::size_t i = 1;
        for (;;) {
            const std::size_t size = ahead_size();
            while (i < size) {
                const char* const s = yytext;
                const void* const q = std::memchr(s + i, quote, size - i);
                if (!q) {
                    i = size;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(q) - s);
                if (i - 1 >= least) length = i + 1;
                if (!escapable || s[i - 1] != '\\') return length;
                ++i;
            }
            if (!ahead_more()) return length;
        }
    };
    /* Opens the node named in md.name_buffer, of the given class. */
    auto open_class = [&](const char* cls, std::size_t size) {
        md.class_buffer.assign(cls, size);
        if (!builder || !builder->open_node(md.class_buffer, md.name_buffer))
            throw vyrk::positioned_runtime_error("open_node(" + md.class_buffer + "," + md.name_buffer + ") failed.",
                                                 token_position());
        PARENS_BEGIN_NORMAL();
    };
    /* Reads the value of the property `key` and hands both to the builder. */
    auto add_property = [&](const char* key_text, std::size_t key_size) {
        std::string key(key_text, key_size);
        std::string value;
        if (!read_value(value))
            throw vyrk::positioned_runtime_error("Reached EOF while reading value for property '" + key +
                                                     "'. This shouldn't happen.",
                                                 end_position());
        if (unescape) unescape->decode(value);
        if (builder) builder->add_property(std::move(key), std::move(value));
        PARENS_BEGIN_NORMAL();
    };
    /* The common tokens after "(" and after "name=(" -- a key of name characters, a
       class name of name characters and "::" -- are taken here from the buffer when it
       holds them whole and what follows them decides where they end; anything else is
       left to the CLASSNAME and PROPERTY rules. The end of the current token: */
    auto token_end = [this]() -> const char* { return cursor_open(); };
    auto buffer_end = [this]() -> const char* { return cursor_limit(); };
%}

<INITIAL,TAIL>[ \t]*"(*"        { BEGIN(COMMENT); }
[ \t]*[#;]                      {
                                    /* A line comment runs up to the next newline. When none
                                       follows before the end of the input there is no
                                       comment: the blanks and the "#" or ";" are skipped and
                                       the rest is scanned as usual. */
                                    const std::size_t opening = static_cast<std::size_t>(yyleng);
                                    ahead_begin();
                                    std::size_t i = opening;
                                    for (;;) {
                                        const std::size_t size = ahead_size();
                                        const void* const nl = std::memchr(yytext + i, '\n', size - i);
                                        if (nl) {
                                            i = static_cast<std::size_t>(static_cast<const char*>(nl) - yytext);
                                            break;
                                        }
                                        i = size;
                                        if (!ahead_more()) {
                                            i = 0;
                                            break;
                                        }
                                    }
                                    if (i) {
                                        ahead_take(i);
                                    } else {
                                        ahead_take(opening);
                                        md.internal_depth = 1;
                                        BEGIN(TAIL);
                                    }
                                }
<INITIAL,TAIL>[ \t]*"("[ \t]*   {
                                    /* A key that begins with a letter or "_" is all the name
                                       characters that follow, and the blanks after them. */
                                    const char* const key = token_end();
                                    const char* const end = buffer_end();
                                    if (key < end && vyrk_name_start(*key)) {
                                        const char* k = key + 1;
                                        while (k < end && vyrk_name_char(*k)) ++k;
                                        const char* b = k;
                                        while (b < end && (*b == ' ' || *b == '\t')) ++b;
                                        if (b < end) {
                                            ahead_take(static_cast<std::size_t>(b - yytext));
                                            add_property(key, static_cast<std::size_t>(k - key));
                                            break;
                                        }
                                    }
                                    ahead_take(static_cast<std::size_t>(yyleng));
                                    BEGIN(PROPERTY);
                                }
<INITIAL,TAIL>[ \t\n]*{IDENT}"=(" {
                                    std::size_t blanks = 0;
                                    while (yytext[blanks] == ' ' || yytext[blanks] == '\t' || yytext[blanks] == '\n') ++blanks;
                                    md.name_buffer.assign(yytext + blanks, static_cast<std::size_t>(yyleng) - blanks - 2);
                                    /* A class name of name characters and "::" that no "<"
                                       follows: the next bytes show where it ends. */
                                    const char* const cls = token_end();
                                    const char* const end = buffer_end();
                                    const char* c = cls;
                                    while (c < end && vyrk_name_char(*c)) {
                                        while (++c < end && vyrk_name_char(*c)) {
                                        }
                                        if (end - c < 3 || c[0] != ':' || c[1] != ':' || !vyrk_name_char(c[2])) break;
                                        c += 2;
                                    }
                                    if (c != cls && end - c >= 3 && *c != '<') {
                                        ahead_take(static_cast<std::size_t>(c - yytext));
                                        open_class(cls, static_cast<std::size_t>(c - cls));
                                        break;
                                    }
                                    ahead_take(static_cast<std::size_t>(yyleng));
                                    BEGIN(CLASSNAME);
                                }
<INITIAL,TAIL>[ \t\n]*")"       {
                                    if (builder) builder->close_node();
                                    if (!builder || builder->node_depth() == 0) {
                                        if (builder) diagnose_rest("content after the end of the root node not read");
                                        return 0;
                                    }
                                }
<INITIAL,TAIL>^"(vyrk::parens)" { /* the cookie line, when the reader sees it */ }
<INITIAL,TAIL>[ \t\n]+          { }
<INITIAL,TAIL>{IDENT}           { /* a word that names no node */
                                  if (report) diagnose(std::string("text ") + yytext + " that names no node ignored"); }
<INITIAL,TAIL>[^A-Za-z_()#; \t\n\0]+ { /* a NUL goes alone: flex rescans a token at every NUL */
                                  if (report) diagnose("stray character " + vyrk::io::detail::printable_byte(yytext[0]) + " ignored"); }
<INITIAL,TAIL>.                 { if (report) diagnose("stray character " + vyrk::io::detail::printable_byte(yytext[0]) + " ignored"); }

<CLASSNAME>[ \t]+               { }
<CLASSNAME>")"                  {
                                    /* name=() opens nothing */
                                    md.name_buffer.clear();
                                    PARENS_BEGIN_NORMAL();
                                }
<CLASSNAME>[ \t\n]*\n[ \t\n]*   { }
<CLASSNAME>{CLASS}               { open_class(yytext, static_cast<std::size_t>(yyleng)); }
<CLASSNAME>\"                   {
                                    /* "..." holds at least one byte, a double quote only
                                       after a backslash. Unclosed, the quote is an
                                       unmatched character, which flex's default rule echoes. */
                                    const std::size_t length = quoted_length('"', true, 1);
                                    ahead_take(length ? length : 1);
                                    if (length)
                                        open_class(yytext + 1, length - 2);
                                    else
                                        ECHO;
                                }
<CLASSNAME>'                    {
                                    /* '...' holds no single quote, and may be empty. */
                                    const std::size_t length = quoted_length('\'', false, 0);
                                    ahead_take(length ? length : 1);
                                    if (length)
                                        open_class(yytext + 1, length - 2);
                                    else
                                        ECHO;
                                }
<CLASSNAME>"."                  {
                                    throw vyrk::positioned_runtime_error("did not find class name after '" +
                                                                             md.name_buffer + "'.",
                                                                         token_position());
                                }

<PROPERTY>({IDENT}|{NUMBER})[ \t]* {
                                    std::size_t key_size = static_cast<std::size_t>(yyleng);
                                    while (yytext[key_size - 1] == ' ' || yytext[key_size - 1] == '\t') --key_size;
                                    add_property(yytext, key_size);
                                }

<COMMENT>"*)"                   { PARENS_BEGIN_NORMAL(); }
<COMMENT>[^*\0]+                { }
<COMMENT>\0                     { }
<COMMENT>"*"                    { }
<COMMENT><<EOF>>                { throw vyrk::positioned_runtime_error("hit EOF in a (*comment block*)", end_position()); }

%%

VYRK_REGISTER_SCANNER(parens_data_nodeFlexLexer, parens_scanner)
