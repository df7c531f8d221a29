#ifndef VYRK_FORMATS_ALPHABET_HPP_INCLUDED
#define VYRK_FORMATS_ALPHABET_HPP_INCLUDED

// The words in which a format folder's <fmt>_alphabet.hpp says what its reader gives
// back exactly. Those files are gathered by the build into vyrk_format_alphabets.hpp
// for the round-trip fuzz targets and the fixpoint tests; the library reads none of it.

#include <functional>
#include <string>

namespace vyrk_fuzz {
namespace alphabet {

inline bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
/// Letters, digits and "_", at least one.
inline bool word(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!word_char(c)) return false;
    return true;
}
/// A letter or "_", then letters, digits and "_".
inline bool identifier(const std::string& s) { return word(s) && !(s[0] >= '0' && s[0] <= '9'); }
/// An optional sign, digits with an optional "." and digits or "." and digits, then
/// optionally "e" or "E", an optional sign and digits.
inline bool number(const std::string& s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto digits = [&]() {
        const std::size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() > 0) {
        if (i < n && s[i] == '.') {
            ++i;
            digits();
        }
    } else {
        if (i >= n || s[i] != '.') return false;
        ++i;
        if (digits() == 0) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}
/// Words joined by "::", each optionally followed by a template part: "<", a word
/// character, any run of word characters, blanks (`tabs` says whether tabs count),
/// ",", ":", "<" and ">", and a final ">".
inline bool class_like(const std::string& s, bool tabs = false) {
    // The states of the pattern's automaton, as bits: 1 at a part's start, 2 in a
    // word (accepting), 4 after "<", 8 inside a template part, 16 after its ">"
    // (accepting), 32 after the first ":" of "::".
    unsigned states = 1;
    for (char c : s) {
        const bool w = word_char(c);
        const bool inner =
            w || c == ' ' || (tabs && c == '\t') || c == ',' || c == ':' || c == '<' || c == '>';
        unsigned next = 0;
        if ((states & 1) && w) next |= 2;
        if (states & 2) {
            if (w) next |= 2;
            if (c == '<') next |= 4;
            if (c == ':') next |= 32;
        }
        if ((states & 4) && w) next |= 8;
        if (states & 8) {
            if (inner) next |= 8;
            if (c == '>') next |= 16;
        }
        if ((states & 16) && c == ':') next |= 32;
        if ((states & 32) && c == ':') next |= 1;
        states = next;
        if (!states) return false;
    }
    return (states & (2 | 16)) != 0;
}
/// A class name that a funtxt or parens writer writes bare or between quotes so that
/// its reader takes it whole: anything but one holding a single quote and also a
/// double quote no backslash precedes, or a final backslash.
inline bool quotable_class(const std::string& s) {
    if (s.find('\'') == std::string::npos) return true;
    if (s.empty() || s.back() == '\\') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '"' && (i == 0 || s[i - 1] != '\\')) return false;
    return true;
}

/// What a format reads back exactly, field by field (the table in README.md).
struct fields {
    std::function<bool(const std::string&)> name, class_name, key;
    std::function<bool(const std::string& key, const std::string& value)> value;
};

} // namespace alphabet
} // namespace vyrk_fuzz

#endif
