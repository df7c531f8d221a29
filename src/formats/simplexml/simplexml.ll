/* The simplexml reader: elements become nodes, the attribute "vyrk_class" their class,
   the other attributes their properties and CDATA sections the property "CDATA".
   Comments, processing instructions and text between elements are skipped. */
%option c++
%option prefix="simplexml_data_node"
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

#include "formats/scanner_support.hpp"
#include "formats/simplexml/simplexml_table.hpp"
#include "vyrk/io/strtool.hpp"
#include "vyrk/phoenix.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::simplexml_sharing_context>
    simplexml_context;

// One buffer per open element, innermost last: the text of its CDATA sections.
typedef std::vector<std::string> cdata_stack;

// What a scanner keeps between tokens. Kept per scanner, created empty when a reading
// starts and dropped when it ends.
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
typedef std::map<const FlexLexer*, reader_state> reader_state_map;
struct reader_states_tag {};

reader_state_map& reader_states() {
    return vyrk::Detail::phoenix<reader_state_map, reader_states_tag>::instance();
}

void syntax_error(int line, const char* message) {
    std::cerr << "simplexml:" << std::dec << line << " : " << message << std::endl;
}

const char class_attribute[] = "vyrk_class";
} // namespace

/* A reading starts with no character data from an earlier one. */
#define YY_USER_INIT reader_states().erase(this)

/* Ends the reading: the scanner's state goes, the scanner returns 0. The input no
   longer refers to a replayed text that goes with it. */
#define SIMPLEXML_END_READING                               \
    do {                                                    \
        if (state.replay) {                                 \
            yyin.rdbuf(nullptr);                            \
            YY_CURRENT_BUFFER_LVALUE->yy_input_file = nullptr; \
        }                                                   \
        reader_states().erase(this);                        \
        return 0;                                           \
    } while (false)

/* An attribute, whole: sets the node's class or one of its properties. */
#define SIMPLEXML_ATTRIBUTE(TEXT, SIZE)                                                   \
    do {                                                                                  \
        const char* text = (TEXT);                                                        \
        const std::size_t text_size = (SIZE);                                             \
        const char* eq = static_cast<const char*>(std::memchr(text, '=', text_size));     \
        const std::string key(text, static_cast<std::size_t>(eq - text));                 \
        const char* raw = eq + 1;                                                         \
        std::size_t size = static_cast<std::size_t>(text + text_size - raw);              \
        if (*raw == '"' || *raw == '\'') {                                                \
            ++raw;                                                                        \
            size -= 2;                                                                    \
        }                                                                                 \
        std::string value(raw, size);                                                     \
        /* every escaped form begins with "&" */                                          \
        if (std::memchr(raw, '&', size))                                                  \
            vyrk::io::translate_entities(                                                 \
                value, vyrk::io::simplexml_detail::translations::instance(), true);       \
        if (key == class_attribute)                                                       \
            simplexml_context::change_node_class(this, value);                            \
        else                                                                              \
            simplexml_context::add_property(this, std::string(key), std::move(value));    \
    } while (false)

/* The input ended inside a quoted value: it was no value. The attribute's text is
   scanned again from its name, which only the rules for other tag characters take. */
#define SIMPLEXML_REPLAY_ATTRIBUTE                                                        \
    do {                                                                                  \
        std::unique_ptr<std::istringstream> replay(new std::istringstream(state.attribute)); \
        state.attribute.clear();                                                          \
        yyrestart(*replay);                                                               \
        state.replay = std::move(replay);                                                 \
        BEGIN(SX_RESCAN);                                                                 \
    } while (false)

/* The current element closes; the reading ends with the outermost one. */
#define SIMPLEXML_CLOSE_ELEMENT                                                   \
    do {                                                                          \
        if (!cdata.empty() && !cdata.back().empty())                              \
            simplexml_context::add_property(this, "CDATA", cdata.back());         \
        simplexml_context::close_node(this);                                      \
        if (simplexml_context::node_depth(this) == 0) SIMPLEXML_END_READING;      \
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
/* A quoted value holding no NUL is taken with its attribute; the others go piece by piece. */
DQUOTED     \"[^\"\0]*\"
SQUOTED     '[^'\0]*'
VALUE       ({DQUOTED}|{SQUOTED}|{HEXCOLOR}|{NUMBER}|{CLASSLIKE})

/* SX_DQUOTED, SX_SQUOTED: inside a quoted attribute value. SX_RESCAN: at the name of an
   attribute whose value was not closed. SX_PI: inside a processing instruction. */
%x SX_TAG SX_COMMENT SX_CDATA SX_DQUOTED SX_SQUOTED SX_RESCAN SX_PI

%%
%{
    reader_state& state = reader_states()[this];
    cdata_stack& cdata = state.cdata;
%}

"<?"[^>]                { /* a processing instruction runs to the next ">"; "<?>" is text */
                          BEGIN(SX_PI); }
"<![CDATA["             { BEGIN(SX_CDATA); }
"<"{NAME}               {
                            simplexml_context::open_node(this, "NoClassYet",
                                                         std::string(yytext + 1, yyleng - 1));
                            cdata.emplace_back();
                            BEGIN(SX_TAG);
                        }
"</"{NAME}[ \t]*">"     { SIMPLEXML_CLOSE_ELEMENT; }
"<!--"                  { BEGIN(SX_COMMENT); }
[^<\0]+                 { /* text between elements; a NUL goes alone, as flex
                            rescans a token from its start at every NUL */ }
\0                      { }
"<"                     { }

<SX_TAG>{NAME}"="{VALUE} { SIMPLEXML_ATTRIBUTE(yytext, static_cast<std::size_t>(yyleng)); }
<SX_TAG>{NAME}"="\"     { state.attribute.assign(yytext, yyleng); BEGIN(SX_DQUOTED); }
<SX_TAG>{NAME}"="'      { state.attribute.assign(yytext, yyleng); BEGIN(SX_SQUOTED); }
<SX_TAG>"/"[ \t]*">"    {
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
                            yyless(vyrk_name_run_skip(yytext, yyleng, yy_hold_char));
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
                            state.attribute.push_back(yytext[0]);
                            SIMPLEXML_ATTRIBUTE(state.attribute.data(), state.attribute.size());
                            BEGIN(SX_TAG);
                        }
<SX_DQUOTED,SX_SQUOTED><<EOF>> { SIMPLEXML_REPLAY_ATTRIBUTE; }

<SX_RESCAN>{NC}+("::"{NC}+)* {
                            /* the replayed text begins with the attribute's name,
                               where no other tag rule matches */
                            BEGIN(SX_TAG);
                            yyless(vyrk_name_run_skip(yytext, yyleng, yy_hold_char));
                        }
<SX_RESCAN>.|\n         { BEGIN(SX_TAG); }

<SX_PI>">"              { BEGIN(INITIAL); }
<SX_PI>[^>\0]+|\0       { }

<INITIAL,SX_TAG,SX_COMMENT,SX_CDATA,SX_RESCAN,SX_PI><<EOF>> { SIMPLEXML_END_READING; }

%%

VYRK_REGISTER_SCANNER(simplexml_data_nodeFlexLexer)
