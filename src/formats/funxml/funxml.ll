/* The funxml reader: three kinds of tags (a node's start tag with its class
   attribute, a property's start tag, an end tag); everything else is text. */
%option c++
%option prefix="funxml_data_node"
%option yyclass="funxml_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit
%option yymore

%{
#include <cstring>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/io/funxml_serializer.hpp"
#include "vyrk/io/strtool.hpp"
#include "formats/scanner_cursor.hpp"
#include "io/entity_table.hpp"
#include "io/unescaper.hpp"
#include "formats/scanner_support.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex().
class funxml_scanner : public vyrk::io::detail::scanner_base<funxml_data_nodeFlexLexer> {
public:
    int yylex() override;

private:
    // The bytes read again at the end of the input (read_held_again()).
    std::stringbuf m_held;
};


} // namespace
%}

/* DQCLASS, SQCLASS: inside a node start tag's class text, in double or single quotes.
   The text is read piece by piece, so that a NUL byte goes alone (flex rescans a token
   from its start at every NUL). The tag ends at the closing quote when a ">" follows it
   (blanks between). A double-quoted text also runs on over every "\"", and such a quote
   that a ">" follows ends the tag too when nothing later does: the longest tag wins. A
   tag that ends nowhere is text up to the next "<". The scanner reads on past the point
   where reading resumes: the bytes from there are kept in yytext (yymore()) and in
   token_buffer, to be read again. */
%x DQCLASS SQCLASS

WORD        [A-Za-z0-9_]+
NUMBER      [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?
TAGNAME     ({WORD}|{NUMBER})
BLANK       [ \t]
/* The text before a tag: a tag's token takes it along. (A property's start tag takes
   its value and end tag too, and the plain property lines after them.) */
TEXT        [^<\0]*
/* Every byte of a tag name, and every start of a tag: a tag that is cut short is text
   in one token, so that the scanner never backs up. */
TAGBYTES    [A-Za-z0-9_.+-]*
CLASSSTART  ("c"|"cl"|"cla"|"clas"|"class"|"class=")

%%
%{
    vyrk::io::lexer_metadata& md = read_state;
    // The table as it is when the read begins.
    const vyrk::io::detail::unescaper entities(vyrk::io::detail::entity_table<vyrk::io::sharing::funxml_sharing_context, vyrk::io::funxml_serializer_translations_initializer>::map());
    auto depth = [&md]() -> std::size_t { return md.builder ? md.builder->node_depth() : 0; };

    // A start tag's class text is read within one call: nothing in it returns.
    // value_buffer's size before the tag: the tag is text until it proves a tag.
    std::size_t text_mark = 0;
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

    // The first `n` bytes that this token adds to yytext belong to the class name until
    // the first quote.
    auto to_class = [&](std::size_t n) {
        if (!quoted) md.class_buffer.append(yytext + held, n);
    };
    // The bytes that this token adds: text while the tag may yet be text and nothing is
    // held, bytes to read again after that.
    auto keep = [&]() {
        const char* p = yytext + held;
        const std::size_t n = static_cast<std::size_t>(yyleng) - held;
        if (holding) {
            md.token_buffer.append(p, n);
            held = static_cast<std::size_t>(yyleng);
            yymore();
        } else if (!tag_ends) {
            md.value_buffer.append(p, n);
        }
    };
    // When the tag turns out to be text, reading resumes at its first "<": hold from there
    // (once holding, from the tag's end or an earlier "<", a "<" is a byte like any).
    auto keep_lt = [&]() {
        if (!holding) {
            holding = true;
            md.token_buffer.clear();
        }
        keep();
    };
    // The tag is a node up to the end of this token; what follows may be read again.
    auto tag_ends_here = [&]() {
        tag_ends = true;
        md.value_buffer.resize(text_mark);
        holding = true;
        held = 0;
        md.token_buffer.clear();
    };
    vyrk::document_position tag_at; // where the node's start tag begins, with a report
    auto open_tag_node = [&]() {
        md.value_buffer.resize(text_mark);
        ++md.internal_depth;
        if (md.class_buffer.find('&') != std::string::npos)
            entities.decode(md.class_buffer);
        if (report) open_at = tag_at;
        if (md.builder) md.builder->open_node(md.class_buffer, md.name_buffer);
        mark_open(md.name_buffer, tag_at, "<", ">");
    };
    // A start tag's token: the text before the tag stays text; the tag is text too until
    // it proves a tag. Its class text begins after the token's first quote.
    const char* class_start = nullptr;
    auto begin_tag = [&](int condition) {
        const char* tag = static_cast<const char*>(std::memchr(yytext, '<', static_cast<std::size_t>(yyleng)));
        if (report) tag_at = position_of(tag);
        md.value_buffer.append(yytext, static_cast<std::size_t>(tag - yytext));
        text_mark = md.value_buffer.size();
        const char* name_end = tag + 1;
        while (*name_end != ' ' && *name_end != '\t') ++name_end;
        md.name_buffer.assign(tag + 1, name_end);
        class_start = name_end;
        while (*class_start != '"' && *class_start != '\'') ++class_start;
        ++class_start;
        md.class_buffer.clear();
        md.token_buffer.clear();
        md.value_buffer.append(tag, static_cast<std::size_t>(yytext + yyleng - tag));
        tag_ends = quoted = filled = holding = false;
        held = 0;
        BEGIN(condition);
    };
    // The class text that the start tag's token holds, up to its first quote or its end;
    // whether there is any.
    auto class_run = [&]() -> bool {
        const char quote = class_start[-1];
        const char* end = class_start;
        const char* const token_end = yytext + yyleng;
        while (end != token_end && *end != quote) ++end;
        md.class_buffer.assign(class_start, end);
        return end != class_start;
    };
    // An end tag named `key`, after the text `text` (a value, when the tag ends a
    // property); whether the read ends with it.
    // (`paired`: the start tag of the same name was taken with it, in the same token.)
    auto end_tag = [&](const char* key, std::size_t key_size, const char* text, std::size_t text_size,
                       bool paired = false) -> bool {
        if (report && !paired) {
            const std::string name(key, key_size);
            mark_close(name, "end tag </" + name + ">", position_of(key - 2));
        }
        if (md.internal_depth == depth()) {
            if (md.builder) md.builder->close_node();
        } else {
            std::string value;
            if (md.value_buffer.empty()) {
                value.assign(text, text_size);
            } else {
                md.value_buffer.append(text, text_size);
                value = md.value_buffer;
            }
            // Every entity begins with "&".
            if (value.find('&') != std::string::npos) entities.decode(value);
            if (md.builder) md.builder->add_property(std::string(key, key_size), std::move(value));
        }
        // An end tag with no tag open leaves the counter at 0: the read ends.
        if (md.internal_depth > 0) --md.internal_depth;
        md.value_buffer.clear();
        return md.internal_depth == 0;
    };
    // At the end of the input the held bytes are no longer in the buffer: they are read
    // again from their copy, after which the input ends.
    auto read_held_again = [&]() {
        m_held.str(md.token_buffer);
        std::istream in(&m_held);
        rescanning();
        yyrestart(in);
    };
%}

{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]* {
                    // The class text runs on: a "\\", a "<" or a NUL follows.
                    begin_tag(DQCLASS);
                    if (class_run()) filled = true;
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]*\"{BLANK}* {
                    // A closing quote without a ">", and no "\\\"" before it to end the
                    // tag: text.
                    md.value_buffer.append(yytext, yyleng);
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]+\"{BLANK}*">" {
                    begin_tag(INITIAL);
                    class_run();
                    open_tag_node();
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]* {
                    begin_tag(SQCLASS);
                    class_run();
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]*'{BLANK}* {
                    md.value_buffer.append(yytext, yyleng);
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]*'{BLANK}*">" {
                    begin_tag(INITIAL);
                    class_run();
                    open_tag_node();
                }

<DQCLASS>[^"\\<\0]+         { filled = true; to_class(static_cast<std::size_t>(yyleng) - held); keep(); }
<DQCLASS>\0                 { /* alone */ filled = true; to_class(1); keep(); }
<DQCLASS>\\+                { /* not before a quote: the longer rules take those */
                              filled = true; to_class(static_cast<std::size_t>(yyleng) - held); keep(); }
<DQCLASS>"<"                { filled = true; to_class(1); keep_lt(); }
<DQCLASS>\\+\"{BLANK}*       {
                    filled = true;
                    const char* p = yytext + held;
                    to_class(static_cast<std::size_t>(std::strchr(p, '"') - p));
                    quoted = true;
                    keep();
                }
<DQCLASS>\\+\"{BLANK}*">"   {
                    filled = true;
                    const char* p = yytext + held;
                    to_class(static_cast<std::size_t>(std::strchr(p, '"') - p));
                    quoted = true;
                    tag_ends_here();
                }
<DQCLASS>\"{BLANK}*">"      {
                    BEGIN(INITIAL);
                    if (filled) {
                        open_tag_node();
                    } else {
                        // "": no class text, so no tag.
                        md.value_buffer.append(yytext, yyleng);
                    }
                }
<DQCLASS>\"{BLANK}*          {
                    // A quote that ends the class text without a ">": the tag ends at the
                    // last quote before it that a ">" followed, or it is text.
                    BEGIN(INITIAL);
                    if (tag_ends) open_tag_node();
                    if (holding) yyless(0);
                    else md.value_buffer.append(yytext, yyleng);
                }
<DQCLASS><<EOF>>            {
                    BEGIN(INITIAL);
                    if (tag_ends) open_tag_node();
                    if (!holding || md.token_buffer.empty()) return 0;
                    read_held_again();
                }

<SQCLASS>[^'<\0]+           { to_class(static_cast<std::size_t>(yyleng) - held); keep(); }
<SQCLASS>\0                 { /* alone */ to_class(1); keep(); }
<SQCLASS>"<"                { to_class(1); keep_lt(); }
<SQCLASS>'{BLANK}*">"       {
                    BEGIN(INITIAL);
                    open_tag_node();
                }
<SQCLASS>'{BLANK}*           {
                    BEGIN(INITIAL);
                    if (holding) yyless(0);
                    else md.value_buffer.append(yytext, yyleng);
                }
<SQCLASS><<EOF>>            {
                    BEGIN(INITIAL);
                    if (!holding) return 0;
                    read_held_again();
                }

{TEXT}"<"{TAGNAME}">" {
                    const char* name_end = yytext + yyleng - 1;
                    const char* name = name_end;
                    while (name[-1] != '<') --name;
                    // Where scanning goes on; the bytes before it are taken here.
                    char* at = cursor_open();
                    bool read_ends = false;
                    for (;;) {
                        // The text before a property's start tag never reaches a value.
                        md.value_buffer.clear();
                        ++md.internal_depth;
                        const std::size_t name_size = static_cast<std::size_t>(name_end - name);
                        // The text that follows is taken up to a "<" or a NUL (which also
                        // marks the end of the buffer) without passing it through the
                        // automaton.
                        char* const run = at;
                        char* const stop = run + std::strcspn(run, "<");
                        // Mostly it is a value that the end tag of the same name follows at
                        // once: that tag is taken too (the longest token there). Bytes are
                        // compared one by one, so none past the buffer's end mark is read.
                        bool closed = stop[0] == '<' && stop[1] == '/';
                        for (std::size_t i = 0; closed && i < name_size; ++i) closed = stop[2 + i] == name[i];
                        if (!closed || stop[2 + name_size] != '>') {
                            if (report) mark_open(std::string(name, name_size), position_of(name - 1), "<", ">");
                            md.value_buffer.append(run, static_cast<std::size_t>(stop - run));
                            at = stop;
                            break;
                        }
                        at = stop + name_size + 3;
                        if (end_tag(name, name_size, run, static_cast<std::size_t>(stop - run), true)) {
                            read_ends = true;
                            break;
                        }
                        // And mostly the next line holds a property too: blanks, then "<", a
                        // name of word bytes and ">", the longest token there as well.
                        char* tag = at;
                        while (*tag == '\n' || *tag == '\t' || *tag == ' ' || *tag == '\r') ++tag;
                        if (*tag != '<') break;
                        char* end = tag + 1;
                        while (vyrk_name_char(*end)) ++end;
                        if (end == tag + 1 || *end != '>') break;
                        name = tag + 1;
                        name_end = end;
                        at = end + 1;
                    }
                    cursor_resume(at);
                    if (read_ends) return 0;
                }

{TEXT}"</"{TAGNAME}">" {
                    const char* tag = static_cast<const char*>(std::memchr(yytext, '<', static_cast<std::size_t>(yyleng)));
                    const std::size_t text = static_cast<std::size_t>(tag - yytext);
                    if (end_tag(tag + 2, static_cast<std::size_t>(yyleng) - text - 3, yytext, text)) return 0;
                }

{TEXT}"<"{TAGBYTES}                         |
{TEXT}"</"{TAGBYTES}                        |
{TEXT}"<"{TAGNAME}{BLANK}+{CLASSSTART}?     {
                    /* No tag: everything from its "<" to the next one is text. */
                    md.value_buffer.append(yytext, yyleng); }
[^<\0]+         { /* a NUL goes alone: flex rescans a token from its start at every NUL */
                  md.value_buffer.append(yytext, yyleng); }
.|\n            { md.value_buffer.push_back(yytext[0]); }

%%

VYRK_REGISTER_SCANNER(funxml_data_nodeFlexLexer, funxml_scanner)
