/* The wesnoth reader: "[name=Class]" opens a section, "[/name]" closes it, and a
   "key=value" line sets a property of the open section. Anything else is skipped. */
%option c++
%option prefix="wesnoth_data_node"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option 8bit full

%{
#include <cstring>
#include <string>

#include "formats/scanner_support.hpp"
#include "formats/wesnoth/wesnoth_table.hpp"
#include "vyrk/io/strtool.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::wesnoth_sharing_context> wesnoth_context;
} // namespace
%}

NC          [A-Za-z0-9_]
BLANK       [ \t]
TARGS       "<"{NC}[A-Za-z0-9_ ,:<>]*">"
PART        {NC}+{TARGS}?
CLASSLIKE   {PART}("::"{PART})*
NUMBER      [+-]?([0-9]+("."[0-9]*)?|"."[0-9]+)([eE][+-]?[0-9]+)?
KEY         ({NC}+|{NUMBER})

 /* A property line's value is read piece by piece after its "=": WN_VALUE to the end of
    the line, WN_QUOTED (the value began with a double quote) across lines that end in
    a backslash which no other backslash escapes, as that is an escaped newline. A NUL
    byte always goes alone, since flex rescans a token from its start at every NUL. */
%x WN_VALUE WN_QUOTED

%%
%{
    vyrk::io::lexer_metadata& pending = wesnoth_context::lexer_data(this);
%}

{BLANK}*"["{NC}+"="{CLASSLIKE}"]" {
                            const char* open = static_cast<const char*>(std::memchr(yytext, '[', yyleng));
                            const char* inner = open + 1;
                            const char* close = yytext + yyleng - 1;
                            const char* eq = static_cast<const char*>(
                                std::memchr(inner, '=', static_cast<std::size_t>(close - inner)));
                            const std::string name =
                                vyrk::io::trimmed(std::string(inner, static_cast<std::size_t>(eq - inner)));
                            const std::string cls(eq + 1, static_cast<std::size_t>(close - eq - 1));
                            if (!wesnoth_context::open_node(this, cls, name)) return 0;
                        }
"[/"{NC}+"]"            {
                            wesnoth_context::close_node(this);
                            if (wesnoth_context::node_depth(this) == 0) return 0;
                        }
{KEY}{BLANK}*"="        {
                            pending.value_buffer.assign(yytext, static_cast<std::size_t>(yyleng));
                            BEGIN(WN_VALUE);
                        }
{KEY}{BLANK}*"=\""      {
                            pending.value_buffer.assign(yytext, static_cast<std::size_t>(yyleng));
                            BEGIN(WN_QUOTED);
                        }
{NC}+                   {
                            /* a run of name characters that starts no property line */
                            yyless(vyrk_name_run_skip(yytext, yyleng, yy_hold_char));
                        }
{BLANK}*"#"             { /* the rest of the line is scanned as usual */ }
[ \t\r\n]+              { }
.|\n                    { }

<WN_VALUE>[^\n\0]+      { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_QUOTED>[^\\\n\0]+   { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_VALUE,WN_QUOTED>\0  { pending.value_buffer.push_back('\0'); }
<WN_QUOTED>\\+          { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_QUOTED>\\+\n        {
                            /* a whole run of backslashes: an odd run escapes the newline
                               and the value goes on, an even one ends the value here */
                            if (yyleng % 2 != 0) yyless(yyleng - 1);
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng));
                        }
<WN_VALUE,WN_QUOTED>\n  {
                            const std::string& line = pending.value_buffer;
                            const std::size_t eq = line.find('=');
                            std::string key = vyrk::io::trimmed(line.substr(0, eq));
                            std::size_t from = eq + 1;
                            std::size_t size = line.size() - from;
                            if (size >= 2 && line[from] == '"') {
                                ++from;
                                size -= 2;
                            }
                            std::string value(line, from, size);
                            // every escaped form begins with a backslash
                            if (value.find('\\') != std::string::npos)
                                vyrk::io::translate_entities(
                                    value, vyrk::io::wesnoth_detail::translations::instance(), true);
                            wesnoth_context::add_property(this, std::move(key), std::move(value));
                            pending.value_buffer.clear();
                            BEGIN(INITIAL);
                        }
<WN_VALUE,WN_QUOTED><<EOF>> {
                            pending.value_buffer.clear();
                            return 0;
                        }

%%

VYRK_REGISTER_SCANNER(wesnoth_data_nodeFlexLexer)
