#ifndef VYRK_IO_STRTOOL_HPP_INCLUDED
#define VYRK_IO_STRTOOL_HPP_INCLUDED

#include <cstdint>
#include <map>
#include <string>

#include "vyrk/export.hpp"

namespace vyrk {
namespace io {

/// Escapes (reverse false) or restores (reverse true) `buffer` in place with a table
/// that maps plain text to its escaped form. Forward, only one-character keys match;
/// reverse, at each position the first entry in key order whose value occurs there is
/// replaced. Text produced by a replacement is never examined again. Returns the
/// number of replacements. Linear in the buffer's length.
VYRK_API std::size_t translate_entities(std::string& buffer,
                                        const std::map<std::string, std::string>& table,
                                        bool reverse);

/// Removes blanks, tabs, newlines and carriage returns from the start (flag 1) and/or
/// the end (flag 2) of `buffer`; returns the number removed.
VYRK_API std::size_t trim_string(std::string& buffer, int flags = 3);

/// A trimmed copy of `text`.
VYRK_API std::string trimmed(std::string text, int flags = 3);

/// Replaces $NAME and ${NAME} by their values in `vars`, walking from the end; "\$"
/// becomes a literal "$". Unknown names stay as written. Returns the number replaced.
VYRK_API std::size_t expand_vars(std::string& buffer,
                                 const std::map<std::string, std::string>& vars);

/// An expanded copy of `text`.
VYRK_API std::string expanded(std::string text, const std::map<std::string, std::string>& vars);

/// The value of a string of hexadecimal digits, modulo 2^32; "#" is skipped.
/// Any other character counts as the digit 0 (it still takes a place).
VYRK_API std::uint32_t hex_to_int(const std::string& digits);

} // namespace io
} // namespace vyrk

#endif
