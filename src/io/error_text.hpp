#ifndef VYRK_SRC_IO_ERROR_TEXT_HPP_INCLUDED
#define VYRK_SRC_IO_ERROR_TEXT_HPP_INCLUDED

#include <cstring>
#include <string>

namespace vyrk {
namespace io {
namespace detail {

/// errno's text as a clause inside a sentence: "permission denied", "no space left on
/// device" (a leading capital is lowered unless the word is an acronym).
inline std::string errno_clause(int number) {
    std::string text = std::strerror(number);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
