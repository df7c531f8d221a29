/* The parens reader: name=(Class (key value) ...) opens a node, its children follow,
   and a ")" in the normal state closes it. Property values are read raw, never as
   tokens, up to the first ")" that no backslash makes ordinary. */
%option c++
%option prefix="parens_data_node"
%option yyclass="parens_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug 8bit
%option full

%{
#include "formats/parens/parens_reader.hpp"
#include "formats/scanner_support.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// tokens is in parens_reader (parens_reader.hpp, parens_reader.cpp).
class parens_scanner : public vyrk::io::detail::parens_scanner_base<parens_data_nodeFlexLexer> {
public:
    int yylex() override;
};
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
    vyrk::io::lexer_metadata& md = read_state;
    begin_call();
%}

<INITIAL,TAIL>[ \t]*"(*"        { BEGIN(COMMENT); }
[ \t]*[#;]                      {
                                    /* A line comment runs up to the next newline. When none
                                       follows before the end of the input there is no
                                       comment: the blanks and the "#" or ";" are skipped and
                                       the rest is scanned as usual. */
                                    const std::size_t opening = static_cast<std::size_t>(yyleng);
                                    const std::size_t length = comment_length(opening);
                                    if (length) {
                                        ahead_take(length);
                                    } else {
                                        ahead_take(opening);
                                        md.internal_depth = 1;
                                        BEGIN(TAIL);
                                    }
                                }
<INITIAL,TAIL>[ \t]*"("[ \t]*   {
                                    /* The common key, taken here from the buffer when it
                                       holds it whole; any other is left to the PROPERTY rule. */
                                    const char* const key = cursor_open();
                                    const char* key_end = nullptr;
                                    if (const char* const next = vyrk_fast_paths() ? plain_key(key, cursor_limit(), key_end) : nullptr) {
                                        ahead_take(static_cast<std::size_t>(next - yytext));
                                        add_property(key, static_cast<std::size_t>(key_end - key));
                                        PARENS_BEGIN_NORMAL();
                                        break;
                                    }
                                    ahead_take(static_cast<std::size_t>(yyleng));
                                    BEGIN(PROPERTY);
                                }
<INITIAL,TAIL>[ \t\n]*{IDENT}"=(" {
                                    const std::size_t blanks = space_run(yytext);
                                    md.name_buffer.assign(yytext + blanks, static_cast<std::size_t>(yyleng) - blanks - 2);
                                    node_at = place_of(yytext + blanks);
                                    /* The common class name, taken here from the buffer when
                                       it holds it whole; any other is left to the CLASSNAME
                                       rules. */
                                    const char* const cls = cursor_open();
                                    if (const char* const c = vyrk_fast_paths() ? plain_class(cls, cursor_limit()) : nullptr) {
                                        ahead_take(static_cast<std::size_t>(c - yytext));
                                        open_class(cls, static_cast<std::size_t>(c - cls));
                                        PARENS_BEGIN_NORMAL();
                                        break;
                                    }
                                    /* The class name is a token of its own: the node's
                                       place is kept for the error of a refused node too. */
                                    node_at = position_of(yytext + blanks);
                                    ahead_take(static_cast<std::size_t>(yyleng));
                                    BEGIN(CLASSNAME);
                                }
<INITIAL,TAIL>[ \t\n]*")"       {
                                    if (close_node(place_after_blanks(yytext))) {
                                        if (builder()) diagnose_rest("content after the end of the root node not read");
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
<CLASSNAME>{CLASS}               {
                                    open_class(yytext, static_cast<std::size_t>(yyleng));
                                    PARENS_BEGIN_NORMAL();
                                }
<CLASSNAME>\"                   {
                                    /* "..." holds at least one byte, a double quote only
                                       after a backslash. Unclosed, the quote is an
                                       unmatched character, which flex's default rule echoes. */
                                    const std::size_t length = quoted_length('"', true, 1);
                                    ahead_take(length ? length : 1);
                                    if (length) {
                                        open_class(yytext + 1, length - 2);
                                        PARENS_BEGIN_NORMAL();
                                    } else {
                                        ECHO;
                                    }
                                }
<CLASSNAME>'                    {
                                    /* '...' holds no single quote, and may be empty. */
                                    const std::size_t length = quoted_length('\'', false, 0);
                                    ahead_take(length ? length : 1);
                                    if (length) {
                                        open_class(yytext + 1, length - 2);
                                        PARENS_BEGIN_NORMAL();
                                    } else {
                                        ECHO;
                                    }
                                }
<CLASSNAME>"."                  {
                                    no_class_name();
                                }

<PROPERTY>({IDENT}|{NUMBER})[ \t]* {
                                    std::size_t key_size = static_cast<std::size_t>(yyleng);
                                    while (yytext[key_size - 1] == ' ' || yytext[key_size - 1] == '\t') --key_size;
                                    add_property(yytext, key_size);
                                    PARENS_BEGIN_NORMAL();
                                }

<COMMENT>"*)"                   { PARENS_BEGIN_NORMAL(); }
<COMMENT>[^*\0]+                { }
<COMMENT>\0                     { }
<COMMENT>"*"                    { }
<COMMENT><<EOF>>                { comment_cut_off(); }

%%

VYRK_REGISTER_SCANNER(parens_data_nodeFlexLexer, parens_scanner)
