/* The funxml reader: three kinds of tags (a node's start tag with its class
   attribute, a property's start tag, an end tag); everything else is text. */
%option c++
%option prefix="funxml_data_node"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include <string>

#include "vyrk/io/strtool.hpp"
#include "formats/funxml/funxml_table.hpp"
#include "formats/scanner_support.hpp"

namespace {
typedef vyrk::io::tree_builder_context<vyrk::io::sharing::funxml_sharing_context> funxml_context;
} // namespace
%}

WORD        [A-Za-z0-9_]+
NUMBER      [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?
TAGNAME     ({WORD}|{NUMBER})
BLANK       [ \t]
DQCLASS     \"([^\"]|\\\")+\"
SQCLASS     '[^']*'

%%
%{
    // The entry lives from bind to unbind, so the reference holds for the whole read.
    vyrk::io::lexer_metadata& md = funxml_context::lexer_data(this);
    auto depth = [&md]() -> std::size_t { return md.builder ? md.builder->node_depth() : 0; };
%}

"<"{TAGNAME}{BLANK}+"class="({DQCLASS}|{SQCLASS}){BLANK}*">" {
                    ++md.internal_depth;
                    md.token_buffer.assign(yytext, yyleng);
                    const std::string& tag = md.token_buffer;
                    const std::size_t name_end = tag.find_first_of(" \t\n", 1);
                    md.name_buffer.assign(tag, 1, name_end - 1);
                    const std::size_t open = tag.find("class=", name_end) + 6;
                    const std::size_t close = tag.find(tag[open], open + 1);
                    md.class_buffer.assign(tag, open + 1, close - open - 1);
                    if (md.class_buffer.find('&') != std::string::npos)
                        vyrk::io::translate_entities(md.class_buffer,
                                                     vyrk::io::funxml_detail::translations::instance(), true);
                    funxml_context::open_node(this, md.class_buffer, md.name_buffer);
                }

"<"{TAGNAME}">" {
                    md.value_buffer.clear();
                    ++md.internal_depth;
                }

"</"{TAGNAME}">" {
                    md.token_buffer.assign(yytext, yyleng);
                    if (md.internal_depth == depth()) {
                        funxml_context::close_node(this);
                    } else {
                        const std::string key(yytext + 2, static_cast<std::size_t>(yyleng) - 3);
                        // Every entity begins with "&".
                        if (md.value_buffer.find('&') != std::string::npos)
                            vyrk::io::translate_entities(md.value_buffer,
                                                         vyrk::io::funxml_detail::translations::instance(), true);
                        funxml_context::add_property(this, key, md.value_buffer);
                    }
                    // An end tag with no tag open leaves the counter at 0: the read ends.
                    if (md.internal_depth > 0) --md.internal_depth;
                    md.value_buffer.clear();
                    if (md.internal_depth == 0) return 0;
                }

[^<\0]+         { /* a NUL goes alone: flex rescans a token from its start at every NUL */
                  md.value_buffer.append(yytext, yyleng); }
.|\n            { md.value_buffer.push_back(yytext[0]); }

%%

VYRK_REGISTER_SCANNER(funxml_data_nodeFlexLexer)
