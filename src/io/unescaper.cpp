/*
 * Turns escaped forms back into the text they stand for by moving a read and a write pointer over
 * the bytes. The constructor indexes the table by the first and second byte of each form.
 * next_start() then skips to a byte that may begin a form, match() picks the entry there, and
 * decode_from() alternates the two up to the end. Where a replacement is longer than its form,
 * translate_entities() does the work instead.
 */
#include "io/unescaper.hpp"

#include <cstring>

#include "vyrk/io/strtool.hpp"

namespace vyrk {
namespace io {
namespace detail {

unescaper::unescaper(const std::map<std::string, std::string>& table) : m_table(table) {
    for (const auto& e : m_table) {
        if (e.second.empty()) continue;
        if (e.first.size() > e.second.size()) m_in_place = false;
        // The pointers refer to the object's own copy of the table, and keep its key order, on
        // which the choice in match() rests.
        m_entries.push_back(&e);
        const unsigned char c = static_cast<unsigned char>(e.second[0]);
        if (!m_starts[c]) ++m_start_count;
        m_starts[c] = true;
        m_start = static_cast<char>(c);
    }
    for (int b = 0; b < 256; ++b)
        for (const entry* e : m_entries)
            if (e->second.size() < 2 || static_cast<unsigned char>(e->second[1]) == b)
                m_by_second[b].push_back(e);
}

const char* unescaper::next_start(const char* p, const char* end) const {
    if (m_start_count == 1) {
        const void* hit = std::memchr(p, m_start, static_cast<std::size_t>(end - p));
        return hit ? static_cast<const char*>(hit) : end;
    }
    while (p != end && !m_starts[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

const unescaper::entry* unescaper::match(const char* r, const char* end) const {
    const std::size_t room = static_cast<std::size_t>(end - r);
    // With one byte left there is no r[1] to look up, so all entries are tried and the size test
    // drops the longer forms.
    const std::vector<const entry*>& candidates =
        room >= 2 ? m_by_second[static_cast<unsigned char>(r[1])] : m_entries;
    for (const entry* e : candidates) {
        const std::string& f = e->second;
        if (f.size() > room) continue;
        std::size_t i = 0;
        while (i < f.size() && f[i] == r[i]) ++i;
        if (i == f.size()) return e;
    }
    return nullptr;
}

void unescaper::decode_escaped(std::string& out, const char* raw, std::size_t size) const {
    const char* const end = raw + size;
    const char* r = m_entries.empty() ? end : next_start(raw, end);
    if (r == end || !m_in_place) {
        out.assign(raw, size);
        if (r != end) translate_entities(out, m_table, true);
        return;
    }
    // The text only shrinks: it is written through a pointer into room for all of it.
    out.resize(size);
    char* const data = &out[0];
    char* w = data;
    std::memcpy(w, raw, static_cast<std::size_t>(r - raw));
    w += r - raw;
    w = decode_from(r, end, w);
    out.resize(static_cast<std::size_t>(w - data));
}

void unescaper::decode(std::string& text) const {
    if (!m_in_place) {
        translate_entities(text, m_table, true);
        return;
    }
    if (text.empty() || m_entries.empty()) return;
    char* const data = &text[0];
    const char* const end = data + text.size();
    const char* r = next_start(data, end);
    if (r == end) return;
    // With "&" written as "&amp;", "a&amp;b" has its start at 1: "&" goes to 1, "b" moves from 6
    // to 2, and the size becomes 3.
    char* const w = decode_from(r, end, data + (r - data));
    text.resize(static_cast<std::size_t>(w - data));
}

char* unescaper::decode_from(const char* r, const char* end, char* w) const {
    for (;;) {
        // A replacement is no longer than its form here, so writing it never overwrites unread
        // text. Without a match the start byte is copied as it is, which keeps the loop advancing.
        if (const entry* hit = match(r, end)) {
            std::memcpy(w, hit->first.data(), hit->first.size());
            w += hit->first.size();
            r += hit->second.size();
        } else {
            *w++ = *r++;
        }
        // In place the run moves down (w never passes r); into another text it is
        // copied.
        const char* form = next_start(r, end);
        if (w != r) std::memmove(w, r, static_cast<std::size_t>(form - r));
        w += form - r;
        r = form;
        if (r == end) return w;
    }
}

} // namespace detail
} // namespace io
} // namespace vyrk
