/* The funtxt reader: "name class=Class" lines open nodes, braces count nesting,
   "key value" lines inside the innermost node's braces are properties. Comments and
   anything else that fits no rule are skipped. */
%option c++
%option prefix="funtxt_data_node"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include <string>

#include "vyrk/io/strtool.hpp"
#include "formats/funtxt/funtxt_table.hpp"
#include "formats/scanner_support.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::funtxt_sharing_context> funtxt_context;
} // namespace
%}

/* VALUE: the rest of a property line. COMMENT: inside a block comment. */
%x VALUE COMMENT

WORD        [A-Za-z0-9_]+
BLANK       [ \t]
NUMBER      [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?
KEY         ({WORD}|{NUMBER})
TEMPLATE    "<"[A-Za-z0-9_][A-Za-z0-9_ \t,:<>]*">"("::"{WORD})*
BARECLASS   {WORD}("::"{WORD})*{TEMPLATE}?
DQCLASS     \"([^\"]|\\\")+\"
SQCLASS     '[^']*'

%%
%{
    // The entry lives from bind to unbind, so the reference holds for the whole read.
    vyrk::io::lexer_metadata& md = funtxt_context::lexer_data(this);
    auto depth = [&md]() -> std::size_t { return md.builder ? md.builder->node_depth() : 0; };
%}

"/""*"+         { BEGIN(COMMENT); }

<COMMENT>(.|\n)?"*/"        { BEGIN(INITIAL); }
<COMMENT>[\n{}SPACE]+       { }
<COMMENT>[^\n{}SPACE*\0]+   { /* runs of other characters; an "E" always begins a token,
                              a NUL goes alone (flex rescans a token at every NUL) */ }
<COMMENT>.                  { }
<COMMENT>"EOF"              { return 0; }

{BLANK}*[#;/].*  { /* a comment line, the cookie line among them */ }

{BLANK}*{WORD}{BLANK}+"class="({BARECLASS}|{DQCLASS}|{SQCLASS}) {
                    std::string text(yytext, yyleng);
                    vyrk::io::trim_string(text, 3);
                    const std::string name = text.substr(0, text.find_first_of(" \t"));
                    std::string cls = text.substr(text.find('=') + 1);
                    if (cls[0] == '"' || cls[0] == '\'') cls = cls.substr(1, cls.size() - 2);
                    if (!md.builder || !md.builder->open_node(cls, name)) return 0;
                }

"{"             { ++md.internal_depth; }
"}"             {
                    if (md.internal_depth == depth()) funtxt_context::close_node(this);
                    // A "}" without its "{" leaves the counter at 0 instead of wrapping it
                    // round, which would drop every property after it.
                    if (md.internal_depth > 0) --md.internal_depth;
                    if (depth() == 0) return 0;
                }

<VALUE>\\\n{BLANK}*     { /* a line continuation */ }
<VALUE>[^\\\n\0]+       { md.value_buffer.append(yytext, yyleng); }
<VALUE>\0               { /* alone: flex rescans a token from its start at every NUL */
                          md.value_buffer.push_back('\0'); }
<VALUE>\\\\             { /* an escaped backslash never begins a continuation */
                          md.value_buffer.append(yytext, 2); }
<VALUE>\\               { md.value_buffer.push_back('\\'); }
<VALUE>\n               {
                    BEGIN(INITIAL);
                    std::string& line = md.value_buffer;
                    const std::size_t blank = line.find_first_of(" \t");
                    std::string key = line.substr(0, blank);
                    vyrk::io::trim_string(key, 3);
                    // The value is what follows the first blank; the buffer becomes it.
                    line.erase(0, blank == std::string::npos ? line.size() : blank + 1);
                    // Every escape begins with a backslash.
                    if (line.find('\\') != std::string::npos)
                        vyrk::io::translate_entities(line, vyrk::io::funtxt_detail::translations::instance(), true);
                    funtxt_context::add_property(this, key, line);
                    line.clear();
                }

{KEY}{BLANK}+   {
                    if (md.internal_depth != depth()) return 1;
                    md.value_buffer.assign(yytext, yyleng);
                    BEGIN(VALUE);
                }

{WORD}          {
                    /* A word that begins neither a node line nor a property line is
                       skipped whole. A later start inside it can only be a number key
                       that runs on past the word ("a1.5 v", "a1e-3 v"), so the word's
                       trailing digits (and a final "e") are scanned again on their own;
                       everything before them is skipped as it would be one by one. */
                    int start = yyleng;
                    if (start > 0 && (yytext[start - 1] == 'e' || yytext[start - 1] == 'E')) --start;
                    int digits = start;
                    while (digits > 0 && yytext[digits - 1] >= '0' && yytext[digits - 1] <= '9') --digits;
                    if (digits < start && digits > 0) yyless(digits);
                }

{BLANK}+        { /* blanks; a comment or node line that they begin is the longer match */ }
\n+             { /* kept apart from the blanks that begin the next line */ }
.|\n            { }

%%

VYRK_REGISTER_SCANNER(funtxt_data_nodeFlexLexer)
