/* The compact reader: length-prefixed records behind two-character markers. Size
   digits and string bytes are read raw, never as tokens. */
%option c++
%option prefix="compact_data_node"
%option yyclass="compact_scanner"
%option noyywrap batch never-interactive nounistd noyylineno nodebug
%option full 8bit

%{
#include <cstring>
#include <string>
#include <utility>

#include "vyrk/exception.hpp"
#include "vyrk/io/strtool.hpp"
#include "formats/scanner_cursor.hpp"
#include "formats/scanner_support.hpp"

namespace {
// The scanner of one read: the grammar's rules are its yylex().
class compact_scanner : public vyrk::io::detail::scanner_base<compact_data_nodeFlexLexer> {
public:
    int yylex() override;
};

bool is_size_digit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '#';
}

// The reader's error, detected at `where` in the document.
[[noreturn]] void compact_error(const std::string& message, unsigned line, const vyrk::document_position& where) {
    vyrk::io_exception error(message, "compact", line);
    error.position(where);
    throw error;
}
} // namespace

/* READSIZE(n): n raw size characters, converted as hexadecimal. */
#define COMPACT_READSIZE(N, LINE, RESULT)                                                  \
    do {                                                                                   \
        if (compact_size_in_buffer((N), (RESULT))) break;                                  \
        std::string digits_;                                                               \
        for (int i_ = 0; i_ < (N); ++i_) {                                                 \
            const int c_ = cursor_raw_byte();                                              \
            if (c_ <= 0)                                                                   \
                compact_error("Reached EOF during READSIZE(" #N ")!", (LINE), end_position()); \
            digits_.push_back(static_cast<char>(c_));                                      \
        }                                                                                  \
        for (char d_ : digits_) {                                                          \
            if (!is_size_digit(static_cast<unsigned char>(d_)))                            \
                compact_error("READSIZE(" #N ") error: error converting word hex number: " + \
                                  digits_ + ": YYText()==" + std::string(YYText()),         \
                              (LINE), token_position());                                   \
        }                                                                                  \
        (RESULT) = vyrk::io::hex_to_int(digits_);                                          \
    } while (false)

/* Reads a string of known length; the input must not end inside it. */
#define COMPACT_READSTRING(OUT, SIZE, WHAT, LINE)                                          \
    do {                                                                                   \
        if (!cursor_raw_read((OUT), (SIZE)))                                                 \
            compact_error("Reached EOF while reading " WHAT " of " + std::to_string(SIZE) + \
                              " bytes!",                                                   \
                          (LINE), end_position());                                         \
    } while (false)
%}

 /* After the root node, in a read with a report: the end marker, or a diagnostic. */
%x C_AFTER

%%
%{
    vyrk::io::tree_builder* const builder = read_state.builder;
    // The common case of COMPACT_READSIZE: all N digits are plain hexadecimal and already
    // in the scanner's buffer, so they are converted where they stand. Anything else
    // (the buffer's end, "#", a bad digit) takes the general path with its messages.
    auto compact_size_in_buffer = [this](int n, std::size_t& out) -> bool {
        char* const at = cursor_open();
        if (cursor_limit() - at <= n) {
            cursor_resume(at);
            return false;
        }
        std::size_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int c = static_cast<unsigned char>(at[i]);
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else {
                cursor_resume(at);
                return false;
            }
            v = v * 16 + static_cast<std::size_t>(d);
        }
        // Consumed bytes are cleared, as yyinput() clears them, so YYText() stays the token.
        std::memset(at, 0, static_cast<std::size_t>(n));
        cursor_resume(at + n);
        out = v;
        return true;
    };
%}

"51191011"      { /* a header line still in the stream */ }
"51191000"      { return 0; }
[ \t\n]+        { }
"f1"            {
                    std::string name, cls;
                    std::size_t size = 0;
                    COMPACT_READSIZE(2, 128, size);
                    COMPACT_READSTRING(name, size, "a node name", 129);
                    COMPACT_READSIZE(2, 133, size);
                    COMPACT_READSTRING(cls, size, "a class name", 134);
                    if (!builder || !builder->open_node(cls, name))
                        compact_error("open_node(" + cls + "," + name + ") failed", 141, token_position());
                }
"f0"            {
                    if (builder) builder->close_node();
                    if (!builder || builder->node_depth() == 0) {
                        if (!report || !builder) return 0;
                        BEGIN(C_AFTER); /* to say whether the footer follows */
                    }
                }
<C_AFTER>[ \t\r\n]+ { }
<C_AFTER>"51190000" { return 0; /* the footer line */ }
<C_AFTER>.      {
                    diagnose("content after the root node, where the end marker 51190000 belongs");
                    return 0;
                }
<C_AFTER><<EOF>> {
                    diagnose(end_position(), "end marker 51190000 missing after the root node");
                    return 0;
                }
"e1"            {
                    std::string key, value;
                    std::size_t size = 0;
                    COMPACT_READSIZE(2, 161, size);
                    COMPACT_READSTRING(key, size, "a property key", 162);
                    COMPACT_READSIZE(4, 163, size);
                    COMPACT_READSTRING(value, size, "a value", 164);
                    if (builder) builder->add_property(std::move(key), std::move(value));
                }
"."             { compact_error("unexpected token: .", 173, token_position()); }

%%

VYRK_REGISTER_SCANNER(compact_data_nodeFlexLexer, compact_scanner)
