#include "formats/scanner_cursor.hpp"

#include <atomic>
#include <cstring>

#include "formats/scanner_support.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyrk {
namespace io {
namespace detail {

std::string reader_scanner::place_text(const document_position& p) const {
    const document_position q = report ? report->place(p) : p;
    return std::to_string(q.line) + ":" + std::to_string(q.column);
}

std::string printable_byte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    static const char hex[] = "0123456789abcdef";
    return std::string("'\\x") + hex[u >> 4] + hex[u & 15] + "'";
}

namespace {
// The newline bits of the 64 bytes at `p`, byte i as bit i.
inline std::uint64_t newline_bits(const char* p) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, nl))))
                << (16 * i);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        if (p[i] == '\n') bits |= std::uint64_t(1) << i;
    return bits;
#endif
}

inline int highest_bit(std::uint64_t bits) { return 63 - __builtin_clzll(bits); }

// The number of bits set, in a few operations on the word: the build targets processors
// without a popcount instruction, where the compiler's builtin is a call.
inline std::uint64_t bit_count(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return (bits * 0x0101010101010101u) >> 56;
}

// The bits set in the `n` words at `words`: the newlines of the bytes that leave the
// buffer. Where the processor has a popcount instruction (nearly all x86-64 ones do), a
// version built for it does the counting.
std::uint64_t bits_in(const std::uint64_t* words, std::size_t n) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += bit_count(words[i]);
    return count;
}
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
__attribute__((target("popcnt"))) std::uint64_t bits_in_popcnt(const std::uint64_t* words,
                                                               std::size_t n) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += static_cast<std::uint64_t>(__builtin_popcountll(words[i]));
    return count;
}
#endif
std::uint64_t lines_in(const std::uint64_t* words, std::size_t n) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    if (has_popcnt) return bits_in_popcnt(words, n);
#endif
    return bits_in(words, n);
}
} // namespace

void position_tracker::input_read(const char* data, std::size_t size, std::size_t kept) {
    m_origin = m_read - kept;
    // Words wholly before the buffer are no longer asked for: their newlines are counted.
    const std::uint64_t keep_from = m_origin / 64;
    if (keep_from > m_first_word) {
        const std::uint64_t drop =
            keep_from - m_first_word < m_bits.size() ? keep_from - m_first_word : m_bits.size();
        m_lines_before += lines_in(m_bits.data(), static_cast<std::size_t>(drop));
        // The last of the dropped newlines, if any.
        for (std::uint64_t w = drop; w-- > 0;) {
            if (const std::uint64_t bits = m_bits[w]) {
                m_last_newline = static_cast<std::int64_t>(
                    (m_first_word + w) * 64 + static_cast<std::uint64_t>(highest_bit(bits)));
                break;
            }
        }
        m_bits.erase(m_bits.begin(), m_bits.begin() + static_cast<std::ptrdiff_t>(drop));
        m_first_word = keep_from;
    }
    const char* p = data;
    const char* const end = data + size;
    std::uint64_t at = m_read;
    m_bits.resize(static_cast<std::size_t>((m_read + size + 63) / 64 - m_first_word), 0);
    std::uint64_t* word = m_bits.data() + (at / 64 - m_first_word);
    // Byte by byte up to a whole word, then a word at a time.
    while (p != end && at % 64 != 0) {
        if (*p == '\n') *word |= std::uint64_t(1) << (at % 64);
        ++p;
        if (++at % 64 == 0) ++word;
    }
    const std::size_t words = static_cast<std::size_t>(end - p) / 64;
    for (std::size_t i = 0; i < words; ++i) word[i] = newline_bits(p + 64 * i);
    p += 64 * words;
    at += 64 * words;
    word += words;
    while (p != end) {
        if (*p == '\n') *word |= std::uint64_t(1) << (at % 64);
        ++p;
        ++at;
    }
    m_read = at;
}

document_position position_tracker::at_absolute(std::uint64_t offset) const {
    if (offset > m_read) offset = m_read;
    const std::uint64_t first = m_first_word * 64;
    // Diagnostics ask for places further and further on: the walk starts where the
    // last one ended when that is still in the buffer and not past `offset`, so that
    // many positions asked in one buffer cost one walk over it, not one walk each.
    std::uint64_t from = first;
    std::uint64_t lines = m_lines_before;
    std::int64_t last = m_last_newline;
    if (m_asked_at > first && m_asked_at <= offset) {
        from = m_asked_at;
        lines = m_asked_lines;
        last = m_asked_last;
    }
    if (offset > first) {
        while (from < offset) {
            const std::uint64_t w = from / 64;
            const std::uint64_t word_end = (w + 1) * 64;
            const std::uint64_t stop = offset < word_end ? offset : word_end;
            const unsigned lo = static_cast<unsigned>(from - w * 64);
            const unsigned count = static_cast<unsigned>(stop - from);
            std::uint64_t bits = m_bits[static_cast<std::size_t>(w - m_first_word)] >> lo;
            if (count < 64) bits &= (std::uint64_t(1) << count) - 1;
            if (bits) {
                lines += bit_count(bits);
                last =
                    static_cast<std::int64_t>(from + static_cast<std::uint64_t>(highest_bit(bits)));
            }
            from = stop;
        }
        m_asked_at = offset;
        m_asked_lines = lines;
        m_asked_last = last;
    }
    document_position p;
    p.line = lines + 1;
    p.column = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) - last);
    return p;
}

document_position position_tracker::at(std::size_t offset, std::size_t buffered) const {
    return at_absolute(m_read - buffered + offset);
}

document_position position_tracker::end() const { return at_absolute(m_read); }

reader_scanner::~reader_scanner() {}

#if defined(VYRK_FAST_PATHS_SWITCH) && VYRK_FAST_PATHS_SWITCH
namespace {
std::atomic<bool> fast_paths{true};
} // namespace
void use_fast_paths(bool on) { fast_paths.store(on, std::memory_order_relaxed); }
bool fast_paths_used() { return fast_paths.load(std::memory_order_relaxed); }
#endif

} // namespace detail
} // namespace io
} // namespace vyrk
