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
#include <string>
#include <vector>

#include "formats/scanner_support.hpp"
#include "formats/simplexml/simplexml_table.hpp"
#include "vyrk/io/strtool.hpp"
#include "vyrk/phoenix.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::simplexml_sharing_context>
    simplexml_context;

// One buffer per open element, innermost last: the text of its CDATA sections. Kept
// per scanner, created empty when a reading starts and dropped when it ends.
typedef std::vector<std::string> cdata_stack;
typedef std::map<const FlexLexer*, cdata_stack> cdata_stack_map;
struct cdata_stacks_tag {};

cdata_stack_map& cdata_stacks() {
    return vyrk::Detail::phoenix<cdata_stack_map, cdata_stacks_tag>::instance();
}

void syntax_error(int line, const char* message) {
    std::cerr << "simplexml:" << std::dec << line << " : " << message << std::endl;
}

const char class_attribute[] = "vyrk_class";
} // namespace

/* A reading starts with no character data from an earlier one. */
#define YY_USER_INIT cdata_stacks().erase(this)

/* Ends the reading: the character-data stack goes, the scanner returns 0. */
#define SIMPLEXML_END_READING            \
    do {                                 \
        cdata_stacks().erase(this);      \
        return 0;                        \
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
DQUOTED     \"[^\"]*\"
SQUOTED     '[^']*'
HEXCOLOR    "#"[0-9A-Fa-f]{6}
VALUE       ({DQUOTED}|{SQUOTED}|{HEXCOLOR}|{NUMBER}|{CLASSLIKE})

%x SX_TAG SX_COMMENT SX_CDATA

%%
%{
    cdata_stack& cdata = cdata_stacks()[this];
%}

"<?"[^>]+               { /* processing instruction; its ">" is ordinary text */ }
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

<SX_TAG>{NAME}"="{VALUE} {
                            const char* text = yytext;
                            const char* eq = static_cast<const char*>(std::memchr(text, '=', yyleng));
                            const std::string key(text, static_cast<std::size_t>(eq - text));
                            const char* raw = eq + 1;
                            std::size_t size = static_cast<std::size_t>(text + yyleng - raw);
                            if (*raw == '"' || *raw == '\'') {
                                ++raw;
                                size -= 2;
                            }
                            std::string value(raw, size);
                            // every escaped form begins with "&"
                            if (std::memchr(raw, '&', size))
                                vyrk::io::translate_entities(
                                    value, vyrk::io::simplexml_detail::translations::instance(), true);
                            if (key == class_attribute)
                                simplexml_context::change_node_class(this, value);
                            else
                                simplexml_context::add_property(this, std::string(key), std::move(value));
                        }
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

<*><<EOF>>              { SIMPLEXML_END_READING; }

%%

VYRK_REGISTER_SCANNER(simplexml_data_nodeFlexLexer)
