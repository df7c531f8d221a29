/* The parens reader: name=(Class (key value) ...) opens a node, its children follow,
   and a ")" in the normal state closes it. Property values are read raw, never as
   tokens, up to the first ")" that no backslash makes ordinary. */
%option c++
%option prefix="parens_data_node"
%option noyywrap batch never-interactive nounistd noyylineno nodebug 8bit
%option full

%{
#include <stdexcept>
#include <string>

#include "vyrk/io/parens_serializer.hpp"
#include "vyrk/io/strtool.hpp"
#include "formats/scanner_support.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::parens_sharing_context> parens_context;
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
DQUOTED     \"([^"]|\\\")+\"
SQUOTED     '[^']*'

%x CLASSNAME PROPERTY COMMENT TAIL

%%
%{
    /* The pending node name and class name live in this scanner's context entry. */
    vyrk::io::lexer_metadata& md = parens_context::lexer_data(this);
    std::string key, value;

    /* Reads a property value raw up to the first ")" that no backslash makes ordinary;
       that ")" is consumed, every backslash is kept. Copies whole runs out of the
       scanner's buffer, and refills the buffer without keeping the value read so far
       in it. `escaped` tells whether the value holds a backslash. False, with the
       value read so far, at the end of the input or at a NUL byte. */
    auto read_value = [this](std::string& out, bool& escaped) -> bool {
        out.clear();
        escaped = false;
        bool after_backslash = false;
        for (;;) {
            char* const end = &YY_CURRENT_BUFFER_LVALUE->yy_ch_buf[yy_n_chars];
            char* const start = yy_c_buf_p;
            *start = yy_hold_char;
            char* p = start;
            int found = -1; /* -1: buffer used up, 0: NUL byte, 1: the closing ")" */
            for (; p < end; ++p) {
                const char c = *p;
                if (c == '\0') {
                    found = 0;
                    break;
                }
                if (after_backslash) {
                    after_backslash = false;
                } else if (c == '\\') {
                    after_backslash = true;
                    escaped = true;
                } else if (c == ')') {
                    found = 1;
                    break;
                }
            }
            out.append(start, static_cast<std::size_t>(p - start));
            if (found == 1) ++p;
            yy_c_buf_p = p;
            yy_hold_char = *p;
            *p = '\0';
            if (found == 1) {
                YY_CURRENT_BUFFER_LVALUE->yy_at_bol = 0;
                return true;
            }
            if (found == 0) return false;
            yytext_ptr = yy_c_buf_p;
            int c;
            VYRK_RAW_INPUT(c);
            if (c <= 0) return false;
            if (after_backslash) {
                after_backslash = false;
            } else if (c == '\\') {
                after_backslash = true;
                escaped = true;
            } else if (c == ')') {
                YY_CURRENT_BUFFER_LVALUE->yy_at_bol = 0;
                return true;
            }
            out.push_back(static_cast<char>(c));
        }
    };
%}

<INITIAL,TAIL>"(*"              { BEGIN(COMMENT); }
[ \t]*[#;][^\n]*/\n             { /* a line comment */ }
[ \t]*[#;][^\n]*                {
                                    /* No newline follows before the end of the input:
                                       no comment. Skip the blanks and the "#" or ";"
                                       and scan the rest as usual. */
                                    int k = 0;
                                    while (yytext[k] == ' ' || yytext[k] == '\t') ++k;
                                    md.internal_depth = 1;
                                    yyless(k + 1);
                                    BEGIN(TAIL);
                                }
<INITIAL,TAIL>"("[ \t]*         { BEGIN(PROPERTY); }
<INITIAL,TAIL>{IDENT}"=("       {
                                    md.name_buffer.assign(yytext, static_cast<std::size_t>(yyleng) - 2);
                                    BEGIN(CLASSNAME);
                                }
<INITIAL,TAIL>")"               {
                                    parens_context::close_node(this);
                                    if (parens_context::node_depth(this) == 0) return 0;
                                }
<INITIAL,TAIL>^"(vyrk::parens)" { /* the cookie line, when the reader sees it */ }
<INITIAL,TAIL>[ \t\n]+          { }
<INITIAL,TAIL>{IDENT}           { /* a word that names no node */ }
<INITIAL,TAIL>[^A-Za-z_()#; \t\n\0]+ { /* a NUL goes alone: flex rescans a token at every NUL */ }
<INITIAL,TAIL>.                 { }

<CLASSNAME>[ \t]+               { }
<CLASSNAME>")"                  {
                                    /* name=() opens nothing */
                                    md.name_buffer.clear();
                                    PARENS_BEGIN_NORMAL();
                                }
<CLASSNAME>[ \t\n]*\n[ \t\n]*   { }
<CLASSNAME>{CLASS}|{DQUOTED}|{SQUOTED} {
                                    if (yytext[0] == '"' || yytext[0] == '\'')
                                        md.class_buffer.assign(yytext + 1, static_cast<std::size_t>(yyleng) - 2);
                                    else
                                        md.class_buffer.assign(yytext, static_cast<std::size_t>(yyleng));
                                    if (!parens_context::open_node(this, md.class_buffer, md.name_buffer))
                                        throw std::runtime_error("open_node(" + md.class_buffer + "," +
                                                                 md.name_buffer + ") failed.");
                                    PARENS_BEGIN_NORMAL();
                                }
<CLASSNAME>"."                  {
                                    throw std::runtime_error("did not find class name after '" +
                                                             md.name_buffer + "'.");
                                }

<PROPERTY>({IDENT}|{NUMBER})[ \t]* {
                                    key.assign(yytext, static_cast<std::size_t>(yyleng));
                                    vyrk::io::trim_string(key, 3);
                                    bool escaped = false;
                                    if (!read_value(value, escaped))
                                        throw std::runtime_error("Reached EOF while reading value for property '" +
                                                                 key + "'. This shouldn't happen.");
                                    if (escaped)
                                        vyrk::io::translate_entities(value, vyrk::io::parens_translations::instance(),
                                                                     true);
                                    parens_context::add_property(this, std::move(key), std::move(value));
                                    PARENS_BEGIN_NORMAL();
                                }

<COMMENT>"*)"                   { PARENS_BEGIN_NORMAL(); }
<COMMENT>[^*\0]+                { }
<COMMENT>\0                     { }
<COMMENT>"*"                    { }
<COMMENT><<EOF>>                { throw std::runtime_error("hit EOF in a (*comment block*)"); }

%%

VYRK_REGISTER_SCANNER(parens_data_nodeFlexLexer)
