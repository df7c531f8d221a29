/* The compact reader: length-prefixed records behind two-character markers. Size
   digits and string bytes are read raw, never as tokens. */
%option c++
%option prefix="compact_data_node"
%option yyclass="compact_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include <string>

#include "formats/compact/compact_reader.hpp"
#include "formats/scanner_support.hpp"

/* The record readers below stay within yylex(), as the rules' own code would: called
   four times a record, they cost some 4 % of a read when the compiler calls them. */
#if defined(__GNUC__)
#define COMPACT_IN_RULES __attribute__((always_inline)) inline
#else
#define COMPACT_IN_RULES inline
#endif

namespace {
// The scanner of one read: the grammar's rules are its yylex(); what they do with their
// records is in compact_reader (compact_reader.cpp).
class compact_scanner : public vyrk::io::detail::scanner_base<compact_data_nodeFlexLexer>,
                        public vyrk::io::detail::compact_reader {
public:
    compact_scanner() : compact_reader(static_cast<vyrk::io::detail::reader_scanner&>(*this)) {}
    int yylex() override;

private:
    // READSIZE(n): n raw size characters, converted as hexadecimal. Straight from the
    // buffer when all of them are there and plain; one by one otherwise.
    COMPACT_IN_RULES std::size_t read_size(int n, unsigned line) {
        std::size_t size = 0;
        char* const at = cursor_open();
        if (vyrk_fast_paths() && size_in_buffer(at, cursor_limit(), n, size)) {
            cursor_resume(at + n);
            return size;
        }
        cursor_resume(at);
        return read_size_bytes(n, line);
    }
    // The same one by one, through yyinput(), with the messages: out of the rules' code.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    std::size_t read_size_bytes(int n, unsigned line) {
        std::string digits;
        for (int i = 0; i < n; ++i) {
            const int c = cursor_raw_byte();
            if (c <= 0) eof_in_size(n, line);
            digits.push_back(static_cast<char>(c));
        }
        return size_from_digits(digits, n, line, YYText(), cursor_point() - n);
    }
    // The records from the token's on, while each lies whole in the buffer with plain
    // size digits (see record_in_buffer): what the rules for "f1", "e1", "f0" and the
    // newlines after a close marker do, without a token for each. Each record's marker
    // becomes the token (YYText(), the place of its diagnostics and errors), its first
    // size digit is cleared as yyinput() would, and the scanner's point is after the
    // record when the builder hears of it. Stops before anything else, with `how` as a
    // close marker left it; false, with nothing done, when the token's own record is not
    // whole: the rule then reads it piece by piece, with the messages.
    COMPACT_IN_RULES bool records_in_a_row(after_close& how) {
        if (!vyrk_fast_paths()) {
            // The rules alone: a close marker is its own record, any other record is
            // read piece by piece.
            how = after_close::go_on;
            if (this->yytext[0] != 'f' || this->yytext[1] != '0') return false;
            how = close_node(place_of(this->yytext));
            return true;
        }
        char* p = cursor_open();
        char* const after_token = p;
        const char* const limit = cursor_limit();
        p = this->yytext;
        how = after_close::go_on;
        for (bool first = true;; first = false) {
            record_view r;
            if (p[0] == 'f' && p[1] == '0') {
                cursor_take(p, p + 2); // the marker is the token
                how = close_node(place_of(p));
                if (how != after_close::go_on) return true;
            } else if (p[0] == 'e' && p[1] == '1' && record_in_buffer(p + 2, limit, 2, 4, r)) {
                cursor_take(p, p + 2, p + (r.end() - p)); // the marker is the token
                add_property(std::string(r.first, r.first_size),
                             std::string(r.second, r.second_size), place_of(r.first));
            } else if (p[0] == 'f' && p[1] == '1' && record_in_buffer(p + 2, limit, 2, 2, r)) {
                cursor_take(p, p + 2, p + (r.end() - p)); // the marker is the token
                open_node(std::string(r.second, r.second_size), std::string(r.first, r.first_size),
                          place_of(p));
            } else {
                cursor_resume(first ? after_token : p);
                return !first;
            }
            p = cursor_open();
            while (*p == '\n') ++p;
        }
    }
    // Reads a string of known length; the input must not end inside it.
    COMPACT_IN_RULES void read_string(std::string& out, std::size_t size, const char* what, unsigned line) {
        if (!cursor_raw_read(out, size)) eof_in_string(what, size, line);
    }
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
