#ifndef VYRK_FORMATS_SIMPLEXML_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_SIMPLEXML_ALPHABET_HPP_INCLUDED

// What the simplexml reader gives back exactly, field by field (the table in README.md).

#include <string>

#include "../alphabet.hpp"

namespace vyrk_fuzz {
namespace alphabet {

inline const fields simplexml_fields{
    [](const std::string& s) { return class_like(s) || number(s); },
    [](const std::string&) { return true; },
    [](const std::string& s) { return (class_like(s) || number(s)) && s != "vyrk_class"; },
    [](const std::string& k, const std::string& v) { return k != "CDATA" || !v.empty(); }};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
