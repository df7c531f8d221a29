/* The simplexml reader: elements become nodes, the attribute "vyrk_class" their class,
   the other attributes their properties and CDATA sections the property "CDATA".
   Comments, processing instructions and text between elements are skipped. */
%option c++
%option prefix="simplexml_data_node"
%option yyclass="simplexml_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option 8bit full

%{
#include "formats/scanner_support.hpp"
#include "formats/simplexml/simplexml_reader.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// tokens is in simplexml_reader (simplexml_reader.cpp).
class simplexml_scanner : public vyrk::io::detail::scanner_base<simplexml_data_nodeFlexLexer>,
                          public vyrk::io::detail::simplexml_reader {
public:
    simplexml_scanner() : simplexml_reader(static_cast<vyrk::io::detail::reader_scanner&>(*this)) {}
    int yylex() override;

private:
    // After a key and its opening quote: takes the value straight from the buffer when
    // the buffer holds the closing quote, consuming the quote, without going through
    // the automaton byte by byte. Returns false, with nothing consumed, when the buffer
    // ends first.
    bool take_quoted(char quote) {
        if (!vyrk_fast_paths()) return false;
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return false;
        char* const from = cursor_open();
        char* const at = simplexml_reader::take_quoted(
            yytext, static_cast<std::size_t>(yyleng) - 2, from, limit, quote);
        cursor_resume(at);
        return at != from;
    }
    // Inside a tag: takes the attributes that follow straight from the buffer.
    void take_attributes() {
        if (!vyrk_fast_paths()) return;
        char* const limit = cursor_limit();
        if (cursor_point() >= limit) return;
        cursor_resume(simplexml_reader::take_attributes(cursor_open(), limit));
    }
};
} // namespace

/* A reading starts with no character data from an earlier one. */
#define YY_USER_INIT state = reader_state()

/* Ends the reading: the scanner's state goes, the scanner returns 0. */
#define SIMPLEXML_END_READING    \
    do {                         \
        state = reader_state();  \
        return 0;                \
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
    std::vector<std::string>& cdata = state.cdata;
    vyrk::io::tree_builder* const builder = read_state.builder;
    const std::string no_class_yet("NoClassYet");
    begin_call();
%}

"<?"[^>]                { /* a processing instruction runs to the next ">"; "<?>" is text */
                          BEGIN(SX_PI); }
"<![CDATA["             { cdata_begins(place_of(yytext)); BEGIN(SX_CDATA); }
"<"{NAME}               {
                            if (builder)
                                builder->open_node(no_class_yet, std::string(yytext + 1, yyleng - 1),
                                                   place_of(yytext));
                            if (report) mark_open(std::string(yytext + 1, yyleng - 1), "<", ">");
                            element_opens();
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
                            if (close_element(place_of(yytext))) {
                                if (builder) diagnose_rest("content after the end of the root node not read");
                                SIMPLEXML_END_READING;
                            }
                        }
"<!--"                  { BEGIN(SX_COMMENT); }
[^<\0]+                 { /* text between elements; a NUL goes alone, as flex
                            rescans a token from its start at every NUL */
                          skipped_text(yytext, static_cast<std::size_t>(yyleng), cdata.empty()); }
"<!DOCTYPE"[^<>\0]*">"  { /* the cookie line, which the reader sees when it is called itself */ }
\0                      |
"<"                     { skipped_text(yytext, 1, cdata.empty()); }

<SX_TAG>{NAME}"="{BARE}  {
                            const char* eq = static_cast<const char*>(std::memchr(yytext, '=', yyleng));
                            add_attribute(yytext, static_cast<std::size_t>(eq - yytext), eq + 1,
                                      static_cast<std::size_t>(yytext + yyleng - eq - 1), place_of(yytext));
                        }
<SX_TAG>{NAME}"="\"     {
                            if (take_quoted('"')) {
                                take_attributes();
                            } else {
                                state.attribute.assign(yytext, yyleng);
                                state.attribute_at = place_of(yytext);
                                BEGIN(SX_DQUOTED);
                            }
                        }
<SX_TAG>{NAME}"="'      {
                            if (take_quoted('\'')) {
                                take_attributes();
                            } else {
                                state.attribute.assign(yytext, yyleng);
                                state.attribute_at = place_of(yytext);
                                BEGIN(SX_SQUOTED);
                            }
                        }
<SX_TAG>"/"[ \t]*">"    {
                            mark_pop();
                            if (close_element(place_of(yytext))) {
                                if (builder) diagnose_rest("content after the end of the root node not read");
                                SIMPLEXML_END_READING;
                            }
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
                            add_attribute(text, static_cast<std::size_t>(eq - text), eq + 2,
                                      state.attribute.size() - static_cast<std::size_t>(eq + 2 - text),
                                      state.attribute_at);
                            BEGIN(SX_TAG);
                        }
<SX_DQUOTED,SX_SQUOTED><<EOF>> {
                            /* The input ended inside a quoted value: it was no value. The
                               attribute's text is scanned again from its name, which only
                               the rules for other tag characters take. */
                            rescan(state.attribute);
                            state.attribute.clear();
                            BEGIN(SX_RESCAN);
                        }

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
