#ifndef VYRK_SRC_FORMATS_WESNOTH_WESNOTH_CHARS_HPP_INCLUDED
#define VYRK_SRC_FORMATS_WESNOTH_WESNOTH_CHARS_HPP_INCLUDED

// The runs of bytes that the wesnoth reader and writer pass over most: name characters
// ([A-Za-z0-9_], the keys and the bare values), blanks and newlines (the indentation
// before each line), and the bytes of a value up to its newline or its first backslash. Sixteen bytes at a time where the processor has the instructions for
// it, a byte at a time otherwise and for the last bytes before the end.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/scanner_support.hpp"

namespace vyrk {
namespace io {
namespace detail {
namespace wesnoth_chars {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The first byte in [p, end) that is no name character; end when there is none.
inline const char* name_run_end(const char* p, const char* const end) {
#if defined(__SSE2__)
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i before_a = _mm_set1_epi8('a' - 1);
    const __m128i after_z = _mm_set1_epi8('z' + 1);
    const __m128i before_0 = _mm_set1_epi8('0' - 1);
    const __m128i after_9 = _mm_set1_epi8('9' + 1);
    const __m128i underscore = _mm_set1_epi8('_');
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes from 0x80 on compare as negative: neither letters nor digits.
        const __m128i lower = _mm_or_si128(b, case_bit);
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(lower, before_a), _mm_cmplt_epi8(lower, after_z));
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(b, before_0), _mm_cmplt_epi8(b, after_9));
        const unsigned names = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(b, underscore))));
        if (names != 0xFFFFu) return p + __builtin_ctz(~names);
        p += 16;
    }
#endif
    while (p != end && vyrk_name_char(*p)) ++p;
    return p;
}

/// The first byte in [p, end) that is no blank or newline; end when there is none.
inline const char* space_run_end(const char* p, const char* const end) {
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, tab), _mm_cmpeq_epi8(b, blank)),
                         _mm_or_si128(_mm_cmpeq_epi8(b, newline), _mm_cmpeq_epi8(b, cr)))));
        if (spaces != 0xFFFFu) return p + __builtin_ctz(~spaces);
        p += 16;
    }
#endif
    while (p != end && is_space(*p)) ++p;
    return p;
}

/// The first newline or backslash in [p, end); end when there is none.
inline const char* newline_or_backslash(const char* p, const char* const end) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(b, newline), _mm_cmpeq_epi8(b, backslash)));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (p != end && *p != '\n' && *p != '\\') ++p;
    return p;
}

} // namespace wesnoth_chars
} // namespace detail
} // namespace io
} // namespace vyrk

#endif
