#ifndef VYRK_FORMATS_COMPACT_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_COMPACT_ALPHABET_HPP_INCLUDED

// What the compact reader gives back exactly, field by field (the table in README.md).

#include <string>

#include "../alphabet.hpp"

namespace vyrk_fuzz {
namespace alphabet {

inline const fields compact_fields{
    [](const std::string& s) { return s.size() <= 255; },
    [](const std::string& s) { return s.size() <= 255; },
    [](const std::string& s) { return s.size() <= 255; },
    [](const std::string&, const std::string& v) { return v.size() <= 65535; }};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
