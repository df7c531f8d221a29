/* The wesnoth reader: "[name=Class]" opens a section, "[/name]" closes it, and a
   "key=value" line sets a property of the open section. Anything else is skipped. */
%option c++
%option prefix="wesnoth_data_node"
%option yyclass="wesnoth_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option 8bit full

%{
#include <cstring>
#include <string>

#include "formats/scanner_cursor.hpp"
#include "io/unescaper.hpp"
#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "vyrk/io/strtool.hpp"
#include "vyrk/io/wesnoth_serializer.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex().
class wesnoth_scanner : public vyrk::io::detail::scanner_base<wesnoth_data_nodeFlexLexer> {
public:
    int yylex() override;
};

// The key of a property token: what follows the blanks and newlines that begin the
// token, up to the first blank or "=".
void take_key(std::string& key, const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    const char* end = text;
    while (*end != ' ' && *end != '\t' && *end != '=') ++end;
    key.assign(text, static_cast<std::size_t>(end - text));
}
// How many blanks and newlines begin `text`.
int space_run(const char* text) {
    int n = 0;
    while (text[n] == ' ' || text[n] == '\t' || text[n] == '\r' || text[n] == '\n') ++n;
    return n;
}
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
    byte always goes alone, since flex rescans a token from its start at every NUL. */
%x WN_VALUE WN_QUOTED WN_AFTER

%%
%{
    vyrk::io::lexer_metadata& pending = read_state;
    // The table as it is when the read begins.
    const vyrk::io::detail::unescaper unescape(vyrk::io::detail::entity_table<vyrk::io::sharing::wesnoth_sharing_context, vyrk::io::wesnoth_serializer_translations_initializer>::map());
    // The value is complete: the property goes to the builder. A quoted value loses its
    // first and its last byte, whatever that is, unless the quote is all there is.
    // A line may end in CR LF (the writer never writes a carriage return right before a
    // newline): that carriage return is dropped, at the value's end and, in a quoted
    // value, before each escaped newline.
    auto finish = [this, &pending, &unescape](bool quoted, const char* at = nullptr) {
        std::string& value = pending.value_buffer;
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (quoted && value.find("\r\n") != std::string::npos) {
            std::size_t w = 0;
            for (std::size_t r = 0; r < value.size(); ++r)
                if (value[r] != '\r' || r + 1 == value.size() || value[r + 1] != '\n') value[w++] = value[r];
            value.resize(w);
        }
        if (quoted) {
            if (value.empty()) {
                value.push_back('"');
            } else {
                if (value.back() != '"' && report)
                    diagnose(at ? position_of(at) : diagnostic_position(),
                             "value of " + pending.name_buffer + " has no closing quote");
                value.pop_back();
            }
        }
        unescape.decode(value);
        if (pending.builder) pending.builder->add_property(std::move(pending.name_buffer), std::move(value));
        pending.name_buffer.clear();
        value.clear();
    };
    // Where the value that begins at `from` ends: the first newline, or for a quoted
    // value the first one that no odd run of backslashes (before it, or before the
    // carriage return of a CR LF) escapes. Null when the buffer ends first.
    auto value_end = [](char* from, char* limit, bool quoted) -> char* {
        char* line = from;
        for (;;) {
            char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(limit - line)));
            if (!newline || !quoted) return newline;
            const char* const run_end = newline != line && newline[-1] == '\r' ? newline - 1 : newline;
            const char* run = run_end;
            while (run != line && run[-1] == '\\') --run;
            if ((run_end - run) % 2 == 0) return newline;
            line = newline + 1;
        }
    };
    // Goes on scanning at `next`, past the blanks and newlines there: a token that
    // begins with them means the same as one that begins after them (the rules that
    // take them have no action, or skip them), and a plain loop passes them sooner.
    auto resume_at = [this](char* next, char* limit) {
        while (next != limit && (*next == '\t' || *next == ' ' || *next == '\n' || *next == '\r')) ++next;
        cursor_resume(next);
    };
    // Takes the rest of a property line, after the token just matched, straight from the
    // buffer when the buffer holds the value's end. The bytes become the value and the
    // newline is consumed, as the value rules below would do it, without going through
    // the automaton byte by byte. Returns false, with nothing consumed, when the buffer
    // ends first; the value rules then read the line.
    auto take_rest = [&](bool quoted) -> bool {
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return false;
        char* const from = cursor_open();
        char* const newline = value_end(from, limit, quoted);
        if (!newline) {
            cursor_resume(from);
            return false;
        }
        pending.value_buffer.assign(from, static_cast<std::size_t>(newline - from));
        resume_at(newline + 1, limit);
        return true;
    };
    // The property lines that follow one, while each is a run of name characters, "=",
    // and a value whose end the buffer holds: the automaton would take the run and "="
    // (and a double quote after them) as a property token, so they are taken here
    // without it. Anything else is left to the automaton, with nothing consumed.
    auto more_properties = [&]() {
        for (;;) {
            char* const limit = cursor_limit();
            if (cursor_point() >= limit) return;
            char* const at = cursor_open();
            char* eq = at;
            while (eq != limit && vyrk_name_char(*eq)) ++eq;
            if (eq == at || eq == limit || *eq != '=' || eq + 1 == limit) {
                cursor_resume(at);
                return;
            }
            const bool quoted = eq[1] == '"';
            char* const from = eq + 1 + (quoted ? 1 : 0);
            char* const newline = value_end(from, limit, quoted);
            if (!newline) {
                cursor_resume(at);
                return;
            }
            pending.name_buffer.assign(at, static_cast<std::size_t>(eq - at));
            pending.value_buffer.assign(from, static_cast<std::size_t>(newline - from));
            resume_at(newline + 1, limit);
            finish(quoted, at);
        }
    };
    // After a section or closing line: the blanks and newlines, then the property lines.
    auto after_line = [&]() {
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return;
        resume_at(cursor_open(), limit);
        more_properties();
    };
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
                                !pending.builder->open_node(pending.class_buffer, pending.name_buffer))
                                return 0;
                            mark_open(pending.name_buffer, "[", "]");
                            after_line();
                        }
{SPACE}*"[/"{NC}+"]"    {
                            if (!pending.builder) return 0;
                            if (report) {
                                const char* name = static_cast<const char*>(std::memchr(yytext, '[', yyleng)) + 2;
                                const std::string closed(name, static_cast<std::size_t>(yytext + yyleng - 1 - name));
                                mark_close(closed, "[/" + closed + "]");
                            }
                            pending.builder->close_node();
                            if (pending.builder->node_depth() == 0) {
                                if (!report) return 0;
                                BEGIN(WN_AFTER); /* to say whether anything follows */
                            } else {
                                after_line();
                            }
                        }
{SPACE}*{KEY}{BLANK}*"=" {
                            take_key(pending.name_buffer, yytext);
                            if (take_rest(false)) {
                                finish(false);
                                more_properties();
                            } else
                                BEGIN(WN_VALUE);
                        }
{SPACE}*{KEY}{BLANK}*"=\"" {
                            take_key(pending.name_buffer, yytext);
                            if (take_rest(true)) {
                                finish(true);
                                more_properties();
                            } else
                                BEGIN(WN_QUOTED);
                        }
{NC}+                   {
                            /* a run of name characters that starts no property line */
                            yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                        }
{BLANK}*"#"             { /* the rest of the line is scanned as usual */ }
{SPACE}+                { }
.|\n                    { }

 /* The beginnings of section, closing and property lines that go no further are tokens
    of their own: with every prefix of a token accepted, the automaton never backs up,
    which makes each byte cheaper. Scanning goes on as it would have after backing up:
    past the blanks and newlines that begin the text, or else past the first character
    ("["), or the run of name characters a key begins with, skipped as by the rule for
    those runs. */
{SPACE}*"["({NC}+("="{CLASSPREFIX})?)? |
{SPACE}*"[/"{NC}*       { yyless(space_run(yytext) > 0 ? space_run(yytext) : 1); }
{SPACE}*({NC}+|{NUMPREFIX}){BLANK}* {
                            const int spaces = space_run(yytext);
                            if (spaces > 0) {
                                yyless(spaces);
                            } else if (vyrk_name_char(yytext[0])) {
                                int run = 1;
                                while (vyrk_name_char(yytext[run])) ++run;
                                yyless(run);
                                yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                            } else {
                                yyless(1);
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
<WN_AFTER>.             {
                            diagnose("content after the end of the root node not read");
                            return 0;
                        }
<WN_VALUE,WN_QUOTED><<EOF>> {
                            if (report) diagnose("value of " + pending.name_buffer + " cut off by the end of input");
                            pending.name_buffer.clear();
                            pending.value_buffer.clear();
                            return 0;
                        }

%%

VYRK_REGISTER_SCANNER(wesnoth_data_nodeFlexLexer, wesnoth_scanner)
