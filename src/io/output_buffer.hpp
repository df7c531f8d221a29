#ifndef VYRK_SRC_IO_OUTPUT_BUFFER_HPP_INCLUDED
#define VYRK_SRC_IO_OUTPUT_BUFFER_HPP_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "io/escaper.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Stores `n` bytes from `s` at `w`; the end of what was stored.
inline char* put(char* w, const char* s, std::size_t n) {
    std::memcpy(w, s, n);
    return w + n;
}
/// put() for the buffer's own appends, most of them short (names, keys, numbers, the
/// runs between escaped bytes): up to 16 bytes go as two overlapping words, the first
/// and the last of the run, in place of a call to memcpy; nothing outside the `n` bytes
/// at either end is read or written.
inline char* put_short(char* w, const char* s, std::size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + n - 8, 8);
            std::memcpy(w, &head, 8);
            std::memcpy(w + n - 8, &tail, 8);
        } else if (n >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + n - 4, 4);
            std::memcpy(w, &head, 4);
            std::memcpy(w + n - 4, &tail, 4);
        } else if (n != 0) {
            // 1 to 3 bytes: the first, the middle (for 3) and the last.
            const char first = s[0], middle = s[n / 2], last = s[n - 1];
            w[0] = first;
            w[n / 2] = middle;
            w[n - 1] = last;
        }
        return w + n;
    }
    std::memcpy(w, s, n);
    return w + n;
}
inline char* put(char* w, const std::string& s) { return put(w, s.data(), s.size()); }
template <std::size_t N>
inline char* put_literal(char* w, const char (&s)[N]) {
    return put(w, s, N - 1);
}
inline char* put_tabs(char* w, std::size_t n) {
    std::memset(w, '\t', n);
    return w + n;
}
/// The room beyond its `n` tabs that put_indent() needs.
const std::size_t indent_slack = 16;
/// `n` tabs at `w`, where there is room for indent_slack bytes more than them; the end
/// of them. Most lines are indented less than 16 tabs deep: those are copied from a
/// prepared run of a fixed length, which needs no call.
inline char* put_indent(char* w, std::size_t n) {
    static const char tabs[17] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    if (n > 16) return put_tabs(w, n);
    std::memcpy(w, tabs, 16);
    return w + n;
}

/// A writer's output on its way to the stream. The writer asks for room once per
/// field or per line, stores the bytes through the pointer it gets and says where
/// they end; the text goes to the stream in large pieces, through ostream::write so
/// that a failed write shows in the stream's state.
class output_buffer {
public:
    /// The size from which hand_over_if_full() hands the text over.
    static const std::size_t block_size = std::size_t(1) << 16;

    /// `capacity` is the room the first request makes at least.
    explicit output_buffer(std::ostream& os, std::size_t capacity = 2 * block_size)
        : m_os(os), m_first(capacity) {}
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;

    /// Room for `n` more bytes: store them from the result on, then call done().
    char* room(std::size_t n) {
        if (m_capacity - m_size < n) grow(n);
        return m_data.get() + m_size;
    }
    void done(char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }
    std::size_t size() const { return m_size; }

    /// The escaper of this write (see write_tree), for put_escaped().
    void use_escapes(const escaper& esc) { m_esc = &esc; }
    const escaper& escapes() const { return *m_esc; }

    /// Appends `n` bytes; a run of a block or more goes to the stream directly,
    /// after what the buffer holds.
    void put(const char* s, std::size_t n) {
        if (n >= block_size) {
            hand_over();
            m_os.write(s, static_cast<std::streamsize>(n));
            return;
        }
        done(detail::put_short(room(n), s, n));
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    template <std::size_t N>
    void put_literal(const char (&s)[N]) {
        done(detail::put_literal(room(N - 1), s));
    }
    void tabs(std::size_t n) { done(put_tabs(room(n), n)); }
    /// `tabs` tabs, then `text`.
    template <std::size_t N>
    void put_tabbed(std::size_t tabs, const char (&text)[N]) {
        done(detail::put_literal(put_tabs(room(tabs + (N - 1)), tabs), text));
    }
    /// `tabs` tabs, then `before`, `text` and `after`: most of a writer's fields.
    template <std::size_t B, std::size_t A>
    void put_between(std::size_t tabs, const char (&before)[B], const std::string& text,
                     const char (&after)[A]) {
        char* w = put_tabs(room(tabs + (B - 1) + text.size() + (A - 1)), tabs);
        w = detail::put_literal(w, before);
        w = detail::put_short(w, text.data(), text.size());
        done(detail::put_literal(w, after));
    }

    /// Appends `text` from byte `from` on with every byte that `esc` escapes in its
    /// escaped form; the runs between them, found by strcspn, are copied whole.
    void put_escaped(const std::string& text, const escaper& esc, std::size_t from = 0) {
        const char* p = text.c_str() + from;
        const char* const end = text.c_str() + text.size();
        for (;;) {
            // The string's terminating NUL ends the last run; a NUL inside it stops
            // strcspn whether it is escaped or not.
            const std::size_t run = std::strcspn(p, esc.stops());
            put(p, run);
            p += run;
            if (p == end) return;
            const unsigned char c = static_cast<unsigned char>(*p++);
            char* w = room(16);
            if (const std::size_t n = esc.length(c)) {
                std::memcpy(w, esc.form(c), 16);
                w += n;
            } else {
                *w++ = static_cast<char>(c);
            }
            done(w);
        }
    }

    /// Hands what the buffer holds to the stream.
    void hand_over() {
        if (m_size) m_os.write(m_data.get(), static_cast<std::streamsize>(m_size));
        m_size = 0;
    }
    /// hand_over() once the buffer holds a block.
    void hand_over_if_full() {
        if (m_size >= block_size) hand_over();
    }

private:
    void grow(std::size_t n) {
        std::size_t capacity = 2 * m_capacity;
        if (capacity < m_first) capacity = m_first;
        if (capacity < m_size + n) capacity = m_size + n;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
        m_data.swap(data);
        m_capacity = capacity;
    }

    std::ostream& m_os;
    std::size_t m_first;
    const escaper* m_esc = nullptr;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
