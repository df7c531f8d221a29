/* The funxml reader: three kinds of tags (a node's start tag with its class
   attribute, a property's start tag, an end tag); everything else is text. */
%option c++
%option prefix="funxml_data_node"
%option yyclass="funxml_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit
%option yymore

%{
#include "formats/funxml/funxml_reader.hpp"
#include "formats/scanner_support.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// tokens is in funxml_reader (funxml_reader.cpp).
class funxml_scanner : public vyrk::io::detail::scanner_base<funxml_data_nodeFlexLexer>,
                       public vyrk::io::detail::funxml_reader {
public:
    funxml_scanner() : funxml_reader(*this, *this) {}
    int yylex() override;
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
    begin_call();
%}

{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]* {
                    // The class text runs on: a "\\", a "<" or a NUL follows.
                    begin_tag();
                    BEGIN(DQCLASS);
                    if (class_run()) filled = true;
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]*\"{BLANK}* {
                    // A closing quote without a ">", and no "\\\"" before it to end the
                    // tag: text.
                    outside_text(yytext, static_cast<std::size_t>(yyleng));
                    md.value_buffer.append(yytext, yyleng);
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class=\""[^"\\<\0]+\"{BLANK}*">" {
                    begin_tag();
                    class_run();
                    open_tag_node();
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]* {
                    begin_tag();
                    BEGIN(SQCLASS);
                    class_run();
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]*'{BLANK}* {
                    outside_text(yytext, static_cast<std::size_t>(yyleng));
                    md.value_buffer.append(yytext, yyleng);
                }
{TEXT}"<"{TAGNAME}{BLANK}+"class='"[^'<\0]*'{BLANK}*">" {
                    begin_tag();
                    class_run();
                    open_tag_node();
                }

<DQCLASS>[^"\\<\0]+         { filled = true; to_class(static_cast<std::size_t>(yyleng) - held);
                              if (keep()) yymore(); }
<DQCLASS>\0                 { /* alone */ filled = true; to_class(1); if (keep()) yymore(); }
<DQCLASS>\\+                { /* not before a quote: the longer rules take those */
                              filled = true; to_class(static_cast<std::size_t>(yyleng) - held);
                              if (keep()) yymore(); }
<DQCLASS>"<"                { filled = true; to_class(1); if (keep_lt()) yymore(); }
<DQCLASS>\\+\"{BLANK}*       {
                    filled = true;
                    const char* p = yytext + held;
                    to_class(static_cast<std::size_t>(std::strchr(p, '"') - p));
                    quoted = true;
                    if (keep()) yymore();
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
                        tag_is_text();
                        md.value_buffer.append(yytext, yyleng);
                    }
                }
<DQCLASS>\"{BLANK}*          {
                    // A quote that ends the class text without a ">": the tag ends at the
                    // last quote before it that a ">" followed, or it is text.
                    BEGIN(INITIAL);
                    if (tag_ends) open_tag_node();
                    else tag_is_text();
                    if (holding) yyless(0);
                    else md.value_buffer.append(yytext, yyleng);
                }
<DQCLASS><<EOF>>            {
                    BEGIN(INITIAL);
                    if (tag_ends) open_tag_node();
                    else tag_is_text();
                    if (!holding || md.token_buffer.empty()) return 0;
                    // The held bytes are no longer in the buffer: they are read again
                    // from their copy, after which the input ends.
                    rescan(md.token_buffer);
                }

<SQCLASS>[^'<\0]+           { to_class(static_cast<std::size_t>(yyleng) - held);
                              if (keep()) yymore(); }
<SQCLASS>\0                 { /* alone */ to_class(1); if (keep()) yymore(); }
<SQCLASS>"<"                { to_class(1); if (keep_lt()) yymore(); }
<SQCLASS>'{BLANK}*">"       {
                    BEGIN(INITIAL);
                    open_tag_node();
                }
<SQCLASS>'{BLANK}*           {
                    BEGIN(INITIAL);
                    tag_is_text();
                    if (holding) yyless(0);
                    else md.value_buffer.append(yytext, yyleng);
                }
<SQCLASS><<EOF>>            {
                    BEGIN(INITIAL);
                    tag_is_text();
                    if (!holding) return 0;
                    rescan(md.token_buffer);
                }

{TEXT}"<"{TAGNAME}">" {
                    const char* name_end = yytext + yyleng - 1;
                    const char* name = name_end;
                    while (name[-1] != '<') --name;
                    outside_text(yytext, static_cast<std::size_t>(name - 1 - yytext));
                    // Where scanning goes on; the bytes before it are taken here.
                    char* at = cursor_open();
                    bool read_ends = false;
                    cursor_resume(properties(name, name_end, at, cursor_limit(), read_ends));
                    if (read_ends) {
                        diagnose_rest("content after the end of the root node not read");
                        return 0;
                    }
                }

{TEXT}"</"{TAGNAME}">" {
                    const char* tag = static_cast<const char*>(std::memchr(yytext, '<', static_cast<std::size_t>(yyleng)));
                    const std::size_t text = static_cast<std::size_t>(tag - yytext);
                    outside_text(yytext, text);
                    if (end_tag(tag + 2, static_cast<std::size_t>(yyleng) - text - 3, yytext, text)) {
                        diagnose_rest("content after the end of the root node not read");
                        return 0;
                    }
                }

{TEXT}"<"{TAGBYTES}                         |
{TEXT}"</"{TAGBYTES}                        |
{TEXT}"<"{TAGNAME}{BLANK}+{CLASSSTART}?     {
                    /* No tag: everything from its "<" to the next one is text. */
                    outside_text(yytext, static_cast<std::size_t>(yyleng));
                    md.value_buffer.append(yytext, yyleng); }
[^<\0]+         { /* a NUL goes alone: flex rescans a token from its start at every NUL */
                  outside_text(yytext, static_cast<std::size_t>(yyleng));
                  md.value_buffer.append(yytext, yyleng); }
.|\n            { outside_text(yytext, 1); md.value_buffer.push_back(yytext[0]); }

%%

VYRK_REGISTER_SCANNER(funxml_data_nodeFlexLexer, funxml_scanner)
