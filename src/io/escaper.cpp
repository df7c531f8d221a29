#include "io/escaper.hpp"

#include <cstring>

namespace vyrk {
namespace io {
namespace detail {

escaper::escaper(const std::map<std::string, std::string>& table)
    : m_rep(), m_len(), m_stops(), m_longest(1) {
    std::size_t stops = 0;
    for (const auto& entry : table) {
        if (entry.first.size() != 1 || entry.second.empty() || entry.second.size() >= 16)
            continue;
        const unsigned char c = static_cast<unsigned char>(entry.first[0]);
        std::memcpy(m_rep[c], entry.second.data(), entry.second.size());
        m_len[c] = static_cast<unsigned char>(entry.second.size());
        if (c != 0) m_stops[stops++] = static_cast<char>(c);
        if (entry.second.size() > m_longest) m_longest = entry.second.size();
    }
}

void escaper::append(std::string& out, const std::string& text) const {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!m_len[c]) continue;
        out.append(run, static_cast<std::size_t>(p - run));
        out.append(m_rep[c], m_len[c]);
        run = p + 1;
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

} // namespace detail
} // namespace io
} // namespace vyrk
