#ifndef VYRK_FORMATS_FUNXML_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_FUNXML_ALPHABET_HPP_INCLUDED

// What the funxml reader gives back exactly, field by field (the table in README.md).

#include <string>

#include "../alphabet.hpp"

namespace vyrk_fuzz {
namespace alphabet {

inline const fields funxml_fields{[](const std::string& s) { return word(s) || number(s); },
                                  [](const std::string&) { return true; },
                                  [](const std::string& s) { return word(s) || number(s); },
                                  [](const std::string&, const std::string&) { return true; }};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
