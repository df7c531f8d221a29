#ifndef VYRK_SRC_IO_UNESCAPER_HPP_INCLUDED
#define VYRK_SRC_IO_UNESCAPER_HPP_INCLUDED

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vyrk {
namespace io {
namespace detail {

/// The reverse entity translation of one table, the readers' counterpart of escaper:
/// what translate_entities(text, table, true) does (at each position the first entry
/// in key order whose escaped form is there wins, and the text it puts back is never
/// looked at again), but in place, finding the next escaped form with memchr when they
/// all begin with one byte. When a form is shorter than what it stands for the text
/// would grow, and translate_entities() does the work.
///
/// When a reader reads its format's entity table: as the read begins (an unescaper
/// made then, a copy of the table); a change to the table shows in the reads that
/// begin after it (a write likewise makes its escaper as it begins, see write_tree).
/// The funxml, simplexml and wesnoth readers decode through it; the funtxt and parens
/// readers undo their writer's own escapes as they scan and take any other table
/// through translate_entities() and this, respectively.
class unescaper {
public:
    /// Makes a copy of `table`.
    explicit unescaper(const std::map<std::string, std::string>& table);
    unescaper(const unescaper&) = delete;
    unescaper& operator=(const unescaper&) = delete;

    /// Undoes the escaped forms of `text` in place.
    void decode(std::string& text) const;
    /// Sets `out` to the `size` bytes at `raw`, decoded.
    void decode(std::string& out, const char* raw, std::size_t size) const {
        // Mostly there is no escaped form at all.
        if (m_start_count == 1 && !std::memchr(raw, m_start, size)) {
            out.assign(raw, size);
            return;
        }
        decode_escaped(out, raw, size);
    }
    /// Whether the `size` bytes at `p` may hold an escaped form: whether one of them
    /// is a form's first byte (a lead byte).
    bool may_hold(const char* p, std::size_t size) const {
        if (m_start_count == 1) return std::memchr(p, m_start, size) != nullptr;
        for (std::size_t i = 0; i < size; ++i)
            if (m_starts[static_cast<unsigned char>(p[i])]) return true;
        return false;
    }
    bool may_hold(const std::string& text) const { return may_hold(text.data(), text.size()); }
    /// Whether every escaped form begins with `c` (true for a table without forms).
    bool leads_only(char c) const {
        return m_start_count == 0 || (m_start_count == 1 && m_start == c);
    }
    /// The table it was made from.
    const std::map<std::string, std::string>& table() const { return m_table; }

private:
    typedef std::pair<const std::string, std::string> entry;
    void decode_escaped(std::string& out, const char* raw, std::size_t size) const;
    const char* next_start(const char* p, const char* end) const;
    // Decodes [r, end), where `r` is at a start byte, into `w` (which may be the same
    // text, at or before `r`); the end of what it wrote.
    char* decode_from(const char* r, const char* end, char* w) const;
    // The entry whose escaped form begins at `r` (at a start byte), or null.
    const entry* match(const char* r, const char* end) const;

    const std::map<std::string, std::string> m_table;
    std::vector<const entry*> m_entries;
    // The entries, in key order, that may match where the byte after a start byte is
    // b: those whose form's second byte is b, and the one-byte forms.
    std::vector<const entry*> m_by_second[256];
    bool m_starts[256] = {};
    int m_start_count = 0;
    char m_start = 0;
    bool m_in_place = true;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
