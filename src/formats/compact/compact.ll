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
        if (size_in_buffer(at, cursor_limit(), n, size)) {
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
    // A whole record in the buffer (see record_in_buffer), taken where it stands: the
    // scanner goes on after it, and its first size digit is cleared as yyinput() would
    // (YYText() stays the token). False, with nothing changed, otherwise: the rule then
    // reads the record piece by piece, with the messages.
    COMPACT_IN_RULES bool whole_record(int w1, int w2, record_view& r) {
        char* const at = cursor_open();
        if (!record_in_buffer(at, cursor_limit(), w1, w2, r)) {
            cursor_resume(at);
            return false;
        }
        *at = '\0';
        cursor_resume(at + (r.end() - at));
        return true;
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
                    record_view r;
                    if (whole_record(2, 2, r)) {
                        open_node(std::string(r.second, r.second_size),
                                  std::string(r.first, r.first_size));
                    } else {
                        std::string name, cls;
                        read_string(name, read_size(2, 128), "a node name", 129);
                        read_string(cls, read_size(2, 133), "a class name", 134);
                        open_node(cls, name);
                    }
                }
"f0"            {
                    switch (close_node()) {
                    case after_close::go_on: break;
                    case after_close::end_reading: return 0;
                    case after_close::root_closed: BEGIN(C_AFTER); /* to say whether the footer follows */
                    }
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
                    record_view r;
                    if (whole_record(2, 4, r)) {
                        add_property(std::string(r.first, r.first_size),
                                     std::string(r.second, r.second_size));
                    } else {
                        std::string key, value;
                        read_string(key, read_size(2, 161), "a property key", 162);
                        read_string(value, read_size(4, 163), "a value", 164);
                        add_property(std::move(key), std::move(value));
                    }
                }
"."             { reader_error("unexpected token: .", 173, token_position()); }

%%

VYRK_REGISTER_SCANNER(compact_data_nodeFlexLexer, compact_scanner)
