#ifndef VYRK_SRC_IO_ESCAPER_HPP_INCLUDED
#define VYRK_SRC_IO_ESCAPER_HPP_INCLUDED

#include <cstddef>
#include <map>
#include <string>

namespace vyrk {
namespace io {
namespace detail {

/// The forward entity translation of one table as a byte lookup, so that a writer
/// escapes a text in one pass, copying runs of plain bytes in one step
/// (output_buffer::put_escaped). It keeps copies of the escaped forms and nothing that
/// needs destroying; each serialize() call makes one from the table as it stands then
/// (write_tree).
class escaper {
public:
    /// Takes the table's one-byte keys; their escaped forms must be shorter than 16 bytes.
    explicit escaper(const std::map<std::string, std::string>& table);
    /// The length of the escaped form of `c`; 0 when `c` is written as it is.
    std::size_t length(unsigned char c) const { return m_len[c]; }
    /// The escaped form of `c`, in a slot of 16 bytes.
    const char* form(unsigned char c) const { return m_rep[c]; }
    /// Every escaped byte but NUL, as a string for strcspn(), which stops at a NUL
    /// anyway.
    const char* stops() const { return m_stops; }

private:
    char m_rep[256][16];
    unsigned char m_len[256];
    char m_stops[257];
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
