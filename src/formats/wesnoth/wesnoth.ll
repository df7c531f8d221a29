/* The wesnoth reader: "[name=Class]" opens a section, "[/name]" closes it, and a
   "key=value" line sets a property of the open section. Anything else is skipped. */
%option c++
%option prefix="wesnoth_data_node"
%option yyclass="wesnoth_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option 8bit full

%{
#include "formats/scanner_support.hpp"
#include "formats/wesnoth/wesnoth_reader.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// tokens is in wesnoth_reader (wesnoth_reader.hpp, wesnoth_reader.cpp).
class wesnoth_scanner : public vyrk::io::detail::wesnoth_scanner_base<wesnoth_data_nodeFlexLexer> {
public:
    int yylex() override;
};
} // namespace
%}

NC          [A-Za-z0-9_]
BLANK       [ \t]
SPACE       [ \t\r\n]
TARGS       "<"{NC}[A-Za-z0-9_ ,:<>]*">"
PART        {NC}+{TARGS}?
CLASSLIKE   {PART}("::"{PART})*
NUMBER      [+-]?([0-9]+("."[0-9]*)?|"."[0-9]+)([eE][+-]?[0-9]+)?
KEY         ({NC}+|{NUMBER})
 /* What the automaton may have read of a section line's class, or of a key, when the
    line turns out to be none: the prefixes of CLASSLIKE and of NUMBER. */
PARTPREFIX  {NC}+("<"({NC}[A-Za-z0-9_ ,:<>]*)?)?
CLASSPREFIX ({PART}"::")*({PARTPREFIX}|{PART}":")?
MANTISSA    ([0-9]+("."[0-9]*)?|"."[0-9]+)
NUMPREFIX   ([+-]|[+-]?("."|{MANTISSA}([eE][+-]?[0-9]*)?))
 /* Inside a quoted value: a byte that is neither a backslash nor a newline, or a
    backslash with the byte after it, which therefore escapes no newline (nor the
    carriage return of a CR LF line end). */
QUNIT       ([^\\\n\0]|\\[^\n\r\0])

 /* A property line's value is read piece by piece after its "=": WN_VALUE to the end of
    the line, WN_QUOTED (the value began with a double quote) across lines that end in
    a backslash which no other backslash escapes, as that is an escaped newline. A NUL
    byte always goes alone, since flex rescans a token from its start at every NUL.
    WN_AFTER, with a report only, reads on after the root's closing line to say whether
    anything but blanks and comments (WN_AFTER_COMMENT, to the end of the line) follows. */
%x WN_VALUE WN_QUOTED WN_AFTER WN_AFTER_COMMENT

%%
%{
    vyrk::io::lexer_metadata& pending = read_state;
    begin_call();
%}

 /* Blanks and newlines before a section, property or closing line are taken with it:
    the rule for them alone has no action. */
{SPACE}*"["{NC}+"="{CLASSLIKE}"]" {
                            const char* open = static_cast<const char*>(std::memchr(yytext, '[', yyleng));
                            const char* inner = open + 1;
                            const char* close = yytext + yyleng - 1;
                            const char* eq = static_cast<const char*>(
                                std::memchr(inner, '=', static_cast<std::size_t>(close - inner)));
                            pending.name_buffer.assign(inner, static_cast<std::size_t>(eq - inner));
                            pending.class_buffer.assign(eq + 1, static_cast<std::size_t>(close - eq - 1));
                            if (!pending.builder ||
                                !pending.builder->open_node(pending.class_buffer, pending.name_buffer,
                                                            place_of(open)))
                                return 0;
                            mark_open(pending.name_buffer, "[", "]");
                            if (!more_lines(true)) return 0;
                        }
{SPACE}*"[/"{NC}+"]"    {
                            if (!pending.builder) return 0;
                            const char* const open = static_cast<const char*>(std::memchr(yytext, '[', yyleng));
                            if (report) {
                                const char* name = open + 2;
                                const std::string closed(name, static_cast<std::size_t>(yytext + yyleng - 1 - name));
                                mark_close(closed, "[/" + closed + "]");
                            }
                            pending.builder->close_node(place_of(open));
                            if (pending.builder->node_depth() == 0) {
                                if (!report) return 0;
                                BEGIN(WN_AFTER); /* to say whether anything follows */
                            } else if (!more_lines(true)) {
                                return 0;
                            }
                        }
{SPACE}*{KEY}{BLANK}*"=" {
                            take_key(pending.name_buffer, yytext);
                            key_at = place_after_blanks(yytext);
                            if (take_rest(false)) {
                                finish(false);
                                if (!more_lines(false)) return 0;
                            } else
                                BEGIN(WN_VALUE);
                        }
{SPACE}*{KEY}{BLANK}*"=\"" {
                            take_key(pending.name_buffer, yytext);
                            key_at = place_after_blanks(yytext);
                            if (take_rest(true)) {
                                finish(true);
                                if (!more_lines(false)) return 0;
                            } else
                                BEGIN(WN_QUOTED);
                        }
{NC}+                   {
                            /* a run of name characters that starts no property line */
                            yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                            if (report) stray_text(yytext);
                        }
{BLANK}*"#"             {
                            /* a comment: the rest of the line is scanned as usual */
                            if (report) comment_at(yytext + yyleng - 1);
                        }
{SPACE}+                { }
.|\n                    { if (report) stray_text(yytext); }

 /* The beginnings of section, closing and property lines that go no further are tokens
    of their own: with every prefix of a token accepted, the automaton never backs up,
    which makes each byte cheaper. Scanning goes on as it would have after backing up:
    past the blanks and newlines that begin the text, or else past the first character
    ("["), or the run of name characters a key begins with, skipped as by the rule for
    those runs. */
{SPACE}*"["({NC}+("="{CLASSPREFIX})?)? |
{SPACE}*"[/"{NC}*       {
                            const int spaces = space_run(yytext);
                            yyless(spaces > 0 ? spaces : 1);
                            if (spaces == 0 && report) stray_text(yytext);
                        }
{SPACE}*({NC}+|{NUMPREFIX}){BLANK}* {
                            const int spaces = space_run(yytext);
                            if (spaces > 0) {
                                yyless(spaces);
                            } else if (vyrk_name_char(yytext[0])) {
                                int run = 1;
                                while (vyrk_name_char(yytext[run])) ++run;
                                yyless(run);
                                yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                                if (report) stray_text(yytext);
                            } else {
                                yyless(1);
                                if (report) stray_text(yytext);
                            }
                        }

<WN_VALUE>[^\n\0]*\n    {
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng - 1));
                            finish(false);
                            BEGIN(INITIAL);
                        }
<WN_VALUE>[^\n\0]+      { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_QUOTED>{QUNIT}*\n   {
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng - 1));
                            finish(true);
                            BEGIN(INITIAL);
                        }
<WN_QUOTED>{QUNIT}+     { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_QUOTED>{QUNIT}+\\   {
                            /* a backslash before a newline, a NUL or the end of the buffer:
                               the units before it, as the rule above (no backing up) */
                            yyless(yyleng - 1);
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng));
                        }
<WN_QUOTED>\\+          { pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng)); }
<WN_QUOTED>\\+\n        {
                            /* a whole run of backslashes: an odd run escapes the newline
                               and the value goes on, an even one ends the value here */
                            if (yyleng % 2 != 0) yyless(yyleng - 1);
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng));
                        }
<WN_QUOTED>\\+\r\n      {
                            /* the same before a CR LF; finish() drops the carriage return */
                            if (yyleng % 2 == 0) yyless(yyleng - 2);
                            pending.value_buffer.append(yytext, static_cast<std::size_t>(yyleng));
                        }
<WN_VALUE,WN_QUOTED>\0  { pending.value_buffer.push_back('\0'); }
<WN_AFTER>{SPACE}+       { }
<WN_AFTER>"#"           { BEGIN(WN_AFTER_COMMENT); }
<WN_AFTER_COMMENT>[^\n\0]+ { }
<WN_AFTER_COMMENT>\0    { }
<WN_AFTER_COMMENT>\n    { BEGIN(WN_AFTER); }
<WN_AFTER>.             {
                            diagnose("content after the end of the root node not read");
                            return 0;
                        }
<WN_VALUE,WN_QUOTED><<EOF>> {
                            if (report) diagnose(key_at, "value of " + pending.name_buffer + " cut off by the end of input");
                            pending.name_buffer.clear();
                            pending.value_buffer.clear();
                            return 0;
                        }

%%

VYRK_REGISTER_SCANNER(wesnoth_data_nodeFlexLexer, wesnoth_scanner)
