/* The compact reader: length-prefixed records behind two-character markers. Size
   digits and string bytes are read raw, never as tokens. */
%option c++
%option prefix="compact_data_node"
%option yyclass="compact_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include "formats/compact/compact_reader.hpp"
#include "formats/scanner_support.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// records is in compact_reader (compact_reader.hpp, compact_reader.cpp).
class compact_scanner : public vyrk::io::detail::compact_scanner_base<compact_data_nodeFlexLexer> {
public:
    int yylex() override;
};
} // namespace
%}

 /* After the root node, in a read with a report: the end marker, or a diagnostic; after
    the end marker, nothing but blanks. */
%x C_AFTER

%%
%{
    begin_call();
%}

"51191011"      { /* a header line still in the stream */ if (report) header_line(); }
"51191000"      { if (report) old_end_marker(); return 0; }
[ \t\n]+        { }
"f1"            {
                    after_close how;
                    if (!records_in_a_row(how)) {
                        const vyrk::document_position at = place_of(yytext);
                        std::string name, cls;
                        read_string(name, read_size(2, 128), "a node name", 129);
                        read_string(cls, read_size(2, 133), "a class name", 134);
                        open_node(cls, name, at);
                    } else if (how == after_close::end_reading) {
                        return 0;
                    } else if (how == after_close::root_closed) {
                        BEGIN(C_AFTER); /* to say whether the footer follows */
                    }
                }
"f0"            {
                    after_close how;
                    records_in_a_row(how); /* a close marker is always whole */
                    if (how == after_close::end_reading) return 0;
                    if (how == after_close::root_closed) BEGIN(C_AFTER);
                }
<C_AFTER>[ \t\r\n]+ { }
<C_AFTER>"51190000" {
                    /* the footer line, and nothing is read after it */
                    diagnose_rest("content after the end marker 51190000 not read");
                    return 0;
                }
<C_AFTER>.      {
                    diagnose("content after the root node, where the end marker 51190000 belongs");
                    return 0;
                }
<C_AFTER><<EOF>> {
                    diagnose(end_position(), "end marker 51190000 missing after the root node");
                    return 0;
                }
"e1"            {
                    after_close how;
                    if (!records_in_a_row(how)) {
                        std::string key, value;
                        const std::size_t key_size = read_size(2, 161);
                        const vyrk::document_position at = place_of(cursor_point());
                        read_string(key, key_size, "a property key", 162);
                        read_string(value, read_size(4, 163), "a value", 164);
                        add_property(std::move(key), std::move(value), at);
                    } else if (how == after_close::end_reading) {
                        return 0;
                    } else if (how == after_close::root_closed) {
                        BEGIN(C_AFTER);
                    }
                }
"."             { reader_error("unexpected token: .", 173, token_position()); }

%%

VYRK_REGISTER_SCANNER(compact_data_nodeFlexLexer, compact_scanner)
