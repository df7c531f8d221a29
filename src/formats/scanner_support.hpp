#ifndef VYRK_SRC_FORMATS_SCANNER_SUPPORT_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SCANNER_SUPPORT_HPP_INCLUDED

// Shared by the flex grammars of the formats. Included from a grammar's prologue.

#include <climits>
#include <cstddef>
#include <cstdint>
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

// Whether the readers take the common tokens by hand, straight from the buffer, beside
// their grammars' rules (the hand paths): off (VYRK_FAST_PATHS=OFF in the build), the
// rules alone read, which must give the same trees and diagnostics.
// A build for the fuzz targets (VYRK_FAST_PATHS_SWITCH) may also turn them off at run
// time, so that one process reads a document on both roads and compares.
#ifndef VYRK_FAST_PATHS
#define VYRK_FAST_PATHS 1
#endif
#if defined(VYRK_FAST_PATHS_SWITCH) && VYRK_FAST_PATHS_SWITCH
namespace vyrk {
namespace io {
namespace detail {
VYRK_API void use_fast_paths(bool on);
VYRK_API bool fast_paths_used();
} // namespace detail
} // namespace io
} // namespace vyrk
inline bool vyrk_fast_paths() {
    return VYRK_FAST_PATHS != 0 && vyrk::io::detail::fast_paths_used();
}
#else
constexpr bool vyrk_fast_paths() { return VYRK_FAST_PATHS != 0; }
#endif

// The character classes of the grammars' names, in one table: a name character
// ([A-Za-z0-9_], NC in the grammars) and a character that may begin an identifier
// ([A-Za-z_]).
namespace vyrk_chars {
const unsigned char name = 1;
const unsigned char name_start = 2;
struct class_table {
    unsigned char of[256];
    constexpr class_table() : of() {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            of[c] = static_cast<unsigned char>((letter || (c >= '0' && c <= '9') ? name : 0) |
                                               (letter ? name_start : 0));
        }
    }
};
inline constexpr class_table classes{};
} // namespace vyrk_chars

inline bool vyrk_name_char(char c) {
    return (vyrk_chars::classes.of[static_cast<unsigned char>(c)] & vyrk_chars::name) != 0;
}
inline bool vyrk_name_start(char c) {
    return (vyrk_chars::classes.of[static_cast<unsigned char>(c)] & vyrk_chars::name_start) != 0;
}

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

// Past the tabs at `p` (a line's indentation): eight at a time while the buffer, which
// ends at `limit`, holds eight more bytes, where the byte order lets the first other
// byte be found from the lowest bits of a word; then a byte at a time, up to the first
// byte that is no tab (the buffer's end-of-buffer NUL stops it at the latest).
inline char* vyrk_past_tabs(char* p, const char* limit) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (limit - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (const std::uint64_t other = word ^ 0x0909090909090909ull)
            return p + __builtin_ctzll(other) / 8;
        p += 8;
    }
#else
    (void)limit;
#endif
    while (*p == '\t') ++p;
    return p;
}

// Registers the scanner class CLASS under the name of its grammar's yyFlexLexer,
// NAME (no trace line, first one wins), and defines vyrk_link_NAME(), which a static
// link asks for to keep the scanner (src/formats/builtin_formats.cpp.in).
#define VYRK_REGISTER_SCANNER(NAME, CLASS)                                                        \
    namespace {                                                                                   \
    FlexLexer* vyrk_create_scanner_() { return new CLASS; }                                       \
    const bool vyrk_scanner_registered_ =                                                         \
        (::vyrk::fac::factory_mgr<FlexLexer>::instance().register_factory(#NAME,                  \
                                                                          &vyrk_create_scanner_), \
         true);                                                                                   \
    }                                                                                             \
    extern "C" void vyrk_link_##NAME();                                                           \
    extern "C" void vyrk_link_##NAME() {}

#endif
