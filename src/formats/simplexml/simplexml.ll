/* The simplexml reader: elements become nodes, the attribute "vyrk_class" their class,
   the other attributes their properties and CDATA sections the property "CDATA".
   Comments, processing instructions and text between elements are skipped. */
%option c++
%option prefix="simplexml_data_node"
%option yyclass="simplexml_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option 8bit full

%{
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/scanner_cursor.hpp"
#include "io/unescaper.hpp"
#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "vyrk/io/simplexml_serializer.hpp"

namespace {
// One buffer per open element, innermost last: the text of its CDATA sections.
typedef std::vector<std::string> cdata_stack;

// What the scanner keeps between tokens, beside its builder: created empty when a
// reading starts and dropped when it ends.
struct reader_state {
    cdata_stack cdata;
    // A quoted attribute value is read piece by piece, so that the NUL bytes it holds
    // go alone: flex rescans a token from its start at every NUL. Here is the text of
    // the attribute so far, from its name on.
    std::string attribute;
    // The attribute text scanned again when its value is not closed before the end of
    // the input, as the tag's own characters; the scanner reads from it to the end.
    std::unique_ptr<std::istringstream> replay;
};

// The scanner of one read: the grammar's rules are its yylex().
class simplexml_scanner : public vyrk::io::detail::scanner_base<simplexml_data_nodeFlexLexer> {
public:
    int yylex() override;

private:
    reader_state m_state;
};

void syntax_error(int line, const char* message) {
    std::cerr << "simplexml:" << std::dec << line << " : " << message << std::endl;
}

const char class_attribute[] = "vyrk_class";


} // namespace

/* A reading starts with no character data from an earlier one. */
#define YY_USER_INIT m_state = reader_state()

/* Ends the reading: the scanner's state goes, the scanner returns 0. The input no
   longer refers to a replayed text that goes with it. */
#define SIMPLEXML_END_READING                               \
    do {                                                    \
        if (state.replay) cursor_detach_input();            \
        m_state = reader_state();                           \
        return 0;                                           \
    } while (false)

/* The input ended inside a quoted value: it was no value. The attribute's text is
   scanned again from its name, which only the rules for other tag characters take. */
#define SIMPLEXML_REPLAY_ATTRIBUTE                                                        \
    do {                                                                                  \
        std::unique_ptr<std::istringstream> replay(new std::istringstream(state.attribute)); \
        state.attribute.clear();                                                          \
        rescanning();                                                                     \
        yyrestart(*replay);                                                               \
        state.replay = std::move(replay);                                                 \
        BEGIN(SX_RESCAN);                                                                 \
    } while (false)

/* The current element closes; the reading ends with the outermost one. Its character
   data is handed over, as the element's buffer goes in either case. */
#define SIMPLEXML_CLOSE_ELEMENT                                                   \
    do {                                                                          \
        if (!cdata.empty() && !cdata.back().empty() && builder)                   \
            builder->add_property(std::string("CDATA"), std::move(cdata.back())); \
        if (builder) builder->close_node();                                       \
        if (!builder || builder->node_depth() == 0) SIMPLEXML_END_READING;        \
        if (!cdata.empty()) cdata.pop_back();                                     \
    } while (false)
%}

NC          [A-Za-z0-9_]
TARGS       "<"{NC}[A-Za-z0-9_ ,:<>]*">"
PART        {NC}+{TARGS}?
CLASSLIKE   {PART}("::"{PART})*
NUMBER      [+-]?([0-9]+("."[0-9]*)?|"."[0-9]+)([eE][+-]?[0-9]+)?
NAME        ({CLASSLIKE}|{NUMBER})
HEXCOLOR    "#"[0-9A-Fa-f]{6}
/* A value without quotes; the quoted ones are taken after their opening quote. */
BARE        ({HEXCOLOR}|{NUMBER}|{CLASSLIKE})

/* SX_DQUOTED, SX_SQUOTED: inside a quoted attribute value. SX_RESCAN: at the name of an
   attribute whose value was not closed. SX_PI: inside a processing instruction. */
%x SX_TAG SX_COMMENT SX_CDATA SX_DQUOTED SX_SQUOTED SX_RESCAN SX_PI

%%
%{
    reader_state& state = m_state;
    cdata_stack& cdata = state.cdata;
    vyrk::io::tree_builder* const builder = read_state.builder;
    const std::string no_class_yet("NoClassYet");
    // An attribute: its key, and its value as written (without quotes).
    // The table as it is when the read begins.
    const vyrk::io::detail::unescaper entities(vyrk::io::detail::entity_table<vyrk::io::sharing::simplexml_sharing_context, vyrk::io::simplexml_serializer_translations_initializer>::map());
    auto attribute = [builder, &entities](const char* key, std::size_t key_size, const char* raw,
                                          std::size_t size) {
        std::string value;
        entities.decode(value, raw, size);
        if (!builder) return;
        if (key_size == sizeof class_attribute - 1 && std::memcmp(key, class_attribute, key_size) == 0)
            builder->change_node_class(value);
        else
            builder->add_property(std::string(key, key_size), std::move(value));
    };
    // After a key and its opening quote: takes the value straight from the buffer when
    // the buffer holds the closing quote, consuming the quote, as the rules of the
    // quoted states would read it but without going through the automaton byte by
    // byte. Returns false, with nothing consumed, when the buffer ends first.
    auto take_quoted = [this, &attribute](char quote) -> bool {
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return false;
        char* const from = cursor_open();
        char* const close = static_cast<char*>(std::memchr(from, quote, static_cast<std::size_t>(limit - from)));
        if (!close) {
            cursor_resume(from);
            return false;
        }
        attribute(yytext, static_cast<std::size_t>(yyleng) - 2, from, static_cast<std::size_t>(close - from));
        cursor_resume(close + 1);
        return true;
    };
    // Inside a tag: takes the attributes that follow straight from the buffer, as long
    // as each is blanks, a run of name characters, "=", a quote and the value up to the
    // closing quote, all within the buffer. Such a run is a whole name, so the rules
    // for blanks and then for a quoted attribute would take exactly these tokens. At
    // anything else the automaton goes on from the first attribute not taken.
    auto take_attributes = [this, &attribute]() {
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return;
        char* done = cursor_open();
        for (;;) {
            char* q = done;
            while (q < limit && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) ++q;
            char* const key = q;
            while (q < limit && vyrk_name_char(*q)) ++q;
            if (q == key || limit - q < 2 || q[0] != '=' || (q[1] != '"' && q[1] != '\'')) break;
            char* const value = q + 2;
            char* const close = static_cast<char*>(
                std::memchr(value, q[1], static_cast<std::size_t>(limit - value)));
            if (!close) break;
            attribute(key, static_cast<std::size_t>(q - key), value, static_cast<std::size_t>(close - value));
            done = close + 1;
        }
        cursor_resume(done);
    };
%}

"<?"[^>]                { /* a processing instruction runs to the next ">"; "<?>" is text */
                          BEGIN(SX_PI); }
"<![CDATA["             { BEGIN(SX_CDATA); }
"<"{NAME}               {
                            if (builder)
                                builder->open_node(no_class_yet, std::string(yytext + 1, yyleng - 1));
                            if (report) mark_open(std::string(yytext + 1, yyleng - 1), "<", ">");
                            cdata.emplace_back();
                            BEGIN(SX_TAG);
                            take_attributes();
                        }
"</"{NAME}[ \t]*">"     {
                            if (report) {
                                std::size_t n = static_cast<std::size_t>(yyleng) - 1; /* the ">" */
                                while (yytext[n - 1] == ' ' || yytext[n - 1] == '\t') --n;
                                const std::string name(yytext + 2, n - 2);
                                mark_close(name, "end tag </" + name + ">");
                            }
                            SIMPLEXML_CLOSE_ELEMENT;
                        }
"<!--"                  { BEGIN(SX_COMMENT); }
[^<\0]+                 { /* text between elements; a NUL goes alone, as flex
                            rescans a token from its start at every NUL */ }
\0                      { }
"<"                     { }

<SX_TAG>{NAME}"="{BARE}  {
                            const char* eq = static_cast<const char*>(std::memchr(yytext, '=', yyleng));
                            attribute(yytext, static_cast<std::size_t>(eq - yytext), eq + 1,
                                      static_cast<std::size_t>(yytext + yyleng - eq - 1));
                        }
<SX_TAG>{NAME}"="\"     {
                            if (take_quoted('"')) {
                                take_attributes();
                            } else {
                                state.attribute.assign(yytext, yyleng);
                                BEGIN(SX_DQUOTED);
                            }
                        }
<SX_TAG>{NAME}"="'      {
                            if (take_quoted('\'')) {
                                take_attributes();
                            } else {
                                state.attribute.assign(yytext, yyleng);
                                BEGIN(SX_SQUOTED);
                            }
                        }
<SX_TAG>"/"[ \t]*">"    {
                            mark_pop();
                            SIMPLEXML_CLOSE_ELEMENT;
                            BEGIN(INITIAL);
                        }
<SX_TAG>">"             { BEGIN(INITIAL); }
<SX_TAG>"<"             {
                            syntax_error(263, "syntax error: we found a '<' character inside an element declaration.");
                            SIMPLEXML_END_READING;
                        }
<SX_TAG>{NC}+("::"{NC}+)* {
                            /* a name that starts no attribute */
                            yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                        }
<SX_TAG>[ \t\r\n]+      { }
<SX_TAG>.|\n            { }

<SX_COMMENT>"<!--"      {
                            syntax_error(282, "syntax error: you may not have comments within comments.");
                            SIMPLEXML_END_READING;
                        }
<SX_COMMENT>"-->"       { BEGIN(INITIAL); }
<SX_COMMENT>[^<\-\0]+   { }
<SX_COMMENT>.|\n        { }

<SX_CDATA>"]]>"         { BEGIN(INITIAL); }
<SX_CDATA>[^\]\0]+|"]"|\0 { if (!cdata.empty()) cdata.back().append(yytext, yyleng); }

<SX_DQUOTED>[^\"\0]+|\0  { state.attribute.append(yytext, yyleng); }
<SX_SQUOTED>[^'\0]+|\0   { state.attribute.append(yytext, yyleng); }
<SX_DQUOTED>\"          |
<SX_SQUOTED>'           {
                            const char* text = state.attribute.data();
                            const char* eq = static_cast<const char*>(
                                std::memchr(text, '=', state.attribute.size()));
                            attribute(text, static_cast<std::size_t>(eq - text), eq + 2,
                                      state.attribute.size() - static_cast<std::size_t>(eq + 2 - text));
                            BEGIN(SX_TAG);
                        }
<SX_DQUOTED,SX_SQUOTED><<EOF>> { SIMPLEXML_REPLAY_ATTRIBUTE; }

<SX_RESCAN>{NC}+("::"{NC}+)* {
                            /* the replayed text begins with the attribute's name,
                               where no other tag rule matches */
                            BEGIN(SX_TAG);
                            yyless(vyrk_name_run_skip(yytext, yyleng, cursor_next_byte()));
                        }
<SX_RESCAN>.|\n         { BEGIN(SX_TAG); }

<SX_PI>">"              { BEGIN(INITIAL); }
<SX_PI>[^>\0]+|\0       { }

<INITIAL,SX_TAG,SX_COMMENT,SX_CDATA,SX_RESCAN,SX_PI><<EOF>> { SIMPLEXML_END_READING; }

%%

VYRK_REGISTER_SCANNER(simplexml_data_nodeFlexLexer, simplexml_scanner)
