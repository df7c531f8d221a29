#ifndef VYRK_FORMATS_PARENS_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_PARENS_ALPHABET_HPP_INCLUDED

// What the parens reader gives back exactly, field by field (the table in README.md).

#include <string>

#include "../alphabet.hpp"

namespace vyrk_fuzz {
namespace alphabet {

inline const fields parens_fields{
    identifier, quotable_class, [](const std::string& s) { return identifier(s) || number(s); },
    [](const std::string&, const std::string& v) {
        return v.find('\0') == std::string::npos && (v.empty() || (v[0] != ' ' && v[0] != '\t'));
    }};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
