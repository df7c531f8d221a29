#include "io/escaper.hpp"

#include <cstring>

namespace vyrk {
namespace io {
namespace detail {

escaper::escaper(const std::map<std::string, std::string>& table) : m_rep(), m_len(), m_stops() {
    std::size_t stops = 0;
    for (const auto& entry : table) {
        if (entry.first.size() != 1 || entry.second.empty() || entry.second.size() >= 16) continue;
        const unsigned char c = static_cast<unsigned char>(entry.first[0]);
        std::memcpy(m_rep[c], entry.second.data(), entry.second.size());
        m_len[c] = static_cast<unsigned char>(entry.second.size());
        if (c != 0) m_stops[stops++] = static_cast<char>(c);
    }
}

} // namespace detail
} // namespace io
} // namespace vyrk
