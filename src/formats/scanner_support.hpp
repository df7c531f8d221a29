#ifndef VYRK_SRC_FORMATS_SCANNER_SUPPORT_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SCANNER_SUPPORT_HPP_INCLUDED

// Shared by the flex grammars of the formats. Included from a grammar's prologue.

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "vyrk/classload.hpp"
#include "vyrk/io/data_node_format.hpp"

// Large input blocks: the readers read whole documents, never interactively. flex
// fixes YY_BUF_SIZE before any code of a grammar, so the build sets it for the
// generated scanners (src/CMakeLists.txt).
// Every refill reads as much as the buffer has room for. A token that outgrows the
// buffer (a long value) is moved to the buffer's start and rescanned from there on
// each refill; with fixed-size refills that makes reading it quadratic in its length,
// while filling the buffer, which doubles whenever the token fills it, keeps it linear.
#undef YY_READ_BUF_SIZE
#define YY_READ_BUF_SIZE INT_MAX

// flex's yyinput() gives 0 both for a NUL byte and at the end of the input; at the
// end it has also emptied the buffer, which a real NUL never does. This reads the next
// raw byte (0 to 255) or -1 at the end, and -1 again on every later call. Use inside
// scanner actions only.
#define VYRK_RAW_INPUT(c)                                   \
    do {                                                    \
        (c) = yyinput();                                    \
        if ((c) == 0 && yy_n_chars == 0) (c) = -1;          \
    } while (false)

// Defines, inside yylex(), `vyrk_raw_read(out, n)`: reads exactly n raw bytes into
// `out`, copying whole runs out of the scanner's buffer instead of one yyinput() call
// per byte (the effect on the scanner, YYText() included, is that of n yyinput()
// calls: consumed bytes are cleared, as yyinput() clears them). Returns false, with the bytes read so far in `out`, when the input ends first.
#define VYRK_DEFINE_RAW_READ                                                               \
    auto vyrk_raw_read = [this](std::string& out, std::size_t n) -> bool {                 \
        out.clear();                                                                       \
        out.reserve(n < (1u << 20) ? n : (1u << 20));                                      \
        while (n > 0) {                                                                    \
            char* end = &YY_CURRENT_BUFFER_LVALUE->yy_ch_buf[yy_n_chars];                  \
            if (yy_c_buf_p < end) {                                                        \
                *yy_c_buf_p = yy_hold_char;                                                \
                std::size_t take = static_cast<std::size_t>(end - yy_c_buf_p);             \
                if (take > n) take = n;                                                    \
                out.append(yy_c_buf_p, take);                                              \
                std::memset(yy_c_buf_p, 0, take);                                          \
                yy_c_buf_p += take;                                                        \
                n -= take;                                                                 \
                yy_hold_char = *yy_c_buf_p;                                                \
                *yy_c_buf_p = '\0';                                                        \
                continue;                                                                  \
            }                                                                              \
            int c;                                                                         \
            VYRK_RAW_INPUT(c);                                                             \
            if (c < 0) return false;                                                       \
            out.push_back(static_cast<char>(c));                                           \
            --n;                                                                           \
        }                                                                                  \
        return true;                                                                       \
    };                                                                                     \
    (void)vyrk_raw_read

// How much of a run of name characters ([A-Za-z0-9_]) to skip when a grammar's rule
// for such runs matched it, that is when no longer token begins at the run's start.
// Skipping the run one character at a time, as a catch-all rule would, rescans the
// rest of it at every character: time quadratic in its length. Skipping it whole
// gives the same tokens, since a token that begins inside the run would have begun
// at its start as well -- except a number that runs on through a "." or an
// exponent's sign after the run. For those, scanning resumes at the digits that end
// the run (before its "e" when a sign follows). `next` is the byte after the run.
inline int vyrk_name_run_skip(const char* run, int length, char next) {
    if (next != '.' && next != '+' && next != '-') return length;
    int end = length;
    if (next != '.') {
        if (end == 0 || (run[end - 1] != 'e' && run[end - 1] != 'E')) return length;
        --end;
    }
    int start = end;
    while (start > 0 && run[start - 1] >= '0' && run[start - 1] <= '9') --start;
    return (start > 0 && start < end) ? start : length;
}

// Registers a scanner class under its own name (no trace line, first one wins), and
// defines vyrk_link_CLASS(), which a static link asks for to keep the scanner
// (src/formats/builtin_formats.cpp.in).
#define VYRK_REGISTER_SCANNER(CLASS)                                                       \
    namespace {                                                                            \
    FlexLexer* vyrk_create_scanner_() { return new CLASS; }                                \
    const bool vyrk_scanner_registered_ = (::vyrk::fac::factory_mgr<FlexLexer>::instance() \
                                               .register_factory(#CLASS, &vyrk_create_scanner_), \
                                           true);                                          \
    }                                                                                      \
    extern "C" void vyrk_link_##CLASS();                                                   \
    extern "C" void vyrk_link_##CLASS() {}

#endif
