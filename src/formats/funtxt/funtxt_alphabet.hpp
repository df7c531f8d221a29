#ifndef VYRK_FORMATS_FUNTXT_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_FUNTXT_ALPHABET_HPP_INCLUDED

// What the funtxt reader gives back exactly, field by field (the table in README.md).

#include <string>

#include "../alphabet.hpp"

namespace vyrk_fuzz {
namespace alphabet {

inline const fields funtxt_fields{
    word, quotable_class, [](const std::string& s) { return word(s) || number(s); },
    [](const std::string&, const std::string& v) {
        // No newline before a blank or tab, nor after blanks alone before "class=".
        const std::size_t first = v.find_first_not_of(" \t");
        if (first != std::string::npos && v[first] == '\n' &&
            v.compare(first + 1, 6, "class=") == 0)
            return false;
        for (std::size_t i = v.find('\n'); i != std::string::npos; i = v.find('\n', i + 1))
            if (i + 1 < v.size() && (v[i + 1] == ' ' || v[i + 1] == '\t')) return false;
        return true;
    }};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
