#ifndef VYRK_ACCESS_HPP_INCLUDED
#define VYRK_ACCESS_HPP_INCLUDED

// Everyday access to a tree: children by name, nodes by path, and property values as
// typed values instead of strings.
//
// Value types: bool, the signed and unsigned integer types from signed char to
// unsigned long long, float, double and std::string. Plain char is not among them
// (a character or a small number? use std::string, signed char or unsigned char);
// asking for another type does not compile.
//
// Text forms, which never depend on the locale:
//   - bool: written "true" or "false"; read from "true", "false", "1" or "0" (exactly
//     these, in lower case);
//   - integers: decimal, with a '-' only for signed types; a value that the type
//     cannot hold (300 as an unsigned char) does not read;
//   - float and double: written in the shortest form that reads back as the same
//     value, bit for bit ("0.1", "1e+300", "-0", "inf", "nan"); read as decimal
//     with an optional fraction and exponent, or "inf", "infinity" and "nan" in any
//     case; a magnitude beyond the type's range, and a non-zero value too small for
//     it, does not read ("1e999", "1e-999"). A NaN reads back as a NaN of the same
//     sign, not with its payload;
//   - std::string: the value itself.
// A number reads only when the whole value is that number: no blanks before or
// after it, no leading '+', no "0x", nothing after the digits ("12px", "1e5" for an
// integer). An empty value reads only as std::string.

#include <optional>
#include <string>
#include <type_traits>

#include "vyrk/export.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {

/// The first direct child named `name`, or null when there is none.
///     vyrk_node* window = find_child(settings, "window");
VYRK_API vyrk_node* find_child(vyrk_node& node, const std::string& name);
/// The first direct child named `name`, or null when there is none.
///     const vyrk_node* window = find_child(std::as_const(settings), "window");
VYRK_API const vyrk_node* find_child(const vyrk_node& node, const std::string& name);

/// Follows child names separated by "/", taking the first child of each name: the
/// node itself for the empty path, null when a step is missing. Every "/" separates
/// two names, so "a//b" asks for a child with the empty name and "a/" ends in one;
/// a name that holds "/" is reached with find_child.
///     vyrk_node* title = find_path(settings, "window/title");
VYRK_API vyrk_node* find_path(vyrk_node& node, const std::string& path);
/// As above, on a read-only tree.
///     const vyrk_node* title = find_path(std::as_const(settings), "window/title");
VYRK_API const vyrk_node* find_path(const vyrk_node& node, const std::string& path);

namespace Detail {

template <class T>
struct is_value_type
    : std::integral_constant<
          bool, std::is_same<T, bool>::value || std::is_same<T, signed char>::value ||
                    std::is_same<T, unsigned char>::value || std::is_same<T, short>::value ||
                    std::is_same<T, unsigned short>::value || std::is_same<T, int>::value ||
                    std::is_same<T, unsigned int>::value || std::is_same<T, long>::value ||
                    std::is_same<T, unsigned long>::value || std::is_same<T, long long>::value ||
                    std::is_same<T, unsigned long long>::value || std::is_same<T, float>::value ||
                    std::is_same<T, double>::value || std::is_same<T, std::string>::value> {};

// Each reads the whole of `text` into `out` and tells whether it could; `out` is
// untouched when it could not.
VYRK_API bool parse_value(const std::string& text, bool& out);
VYRK_API bool parse_value(const std::string& text, signed char& out);
VYRK_API bool parse_value(const std::string& text, unsigned char& out);
VYRK_API bool parse_value(const std::string& text, short& out);
VYRK_API bool parse_value(const std::string& text, unsigned short& out);
VYRK_API bool parse_value(const std::string& text, int& out);
VYRK_API bool parse_value(const std::string& text, unsigned int& out);
VYRK_API bool parse_value(const std::string& text, long& out);
VYRK_API bool parse_value(const std::string& text, unsigned long& out);
VYRK_API bool parse_value(const std::string& text, long long& out);
VYRK_API bool parse_value(const std::string& text, unsigned long long& out);
VYRK_API bool parse_value(const std::string& text, float& out);
VYRK_API bool parse_value(const std::string& text, double& out);
VYRK_API bool parse_value(const std::string& text, std::string& out);

VYRK_API std::string format_value(bool value);
VYRK_API std::string format_value(signed char value);
VYRK_API std::string format_value(unsigned char value);
VYRK_API std::string format_value(short value);
VYRK_API std::string format_value(unsigned short value);
VYRK_API std::string format_value(int value);
VYRK_API std::string format_value(unsigned int value);
VYRK_API std::string format_value(long value);
VYRK_API std::string format_value(unsigned long value);
VYRK_API std::string format_value(long long value);
VYRK_API std::string format_value(unsigned long long value);
VYRK_API std::string format_value(float value);
VYRK_API std::string format_value(double value);
VYRK_API std::string format_value(const std::string& value);

} // namespace Detail

/// The value of `key` as a T, or nothing when the key is missing or its whole value
/// does not read as a T.
///     std::optional<int> width = get_as<int>(window, "width");
template <class T>
std::optional<T> get_as(const vyrk_node& node, const std::string& key) {
    static_assert(Detail::is_value_type<T>::value,
                  "get_as: T must be bool, an integer type other than char, float, double "
                  "or std::string");
    const vyrk_node::map_type::const_iterator it = node.properties().find(key);
    if (it == node.properties().end()) return std::nullopt;
    T value{};
    if (!Detail::parse_value(it->second, value)) return std::nullopt;
    return value;
}

/// The value of `key` as a T, or `fallback` when the key is missing or its whole
/// value does not read as a T.
///     int width = get_as(window, "width", 800);
template <class T>
T get_as(const vyrk_node& node, const std::string& key, const T& fallback) {
    std::optional<T> value = get_as<T>(node, key);
    return value ? *value : fallback;
}

/// The value of `key`, or `fallback` when the key is missing (so that a string literal
/// can be the fallback; a null `fallback` is the empty string).
///     std::string title = get_as(window, "title", "untitled");
inline std::string get_as(const vyrk_node& node, const std::string& key, const char* fallback) {
    return node.get(key, fallback ? fallback : "");
}

/// Stores `value` under `key` in its text form, replacing an earlier value.
///     set_as(window, "width", 1024);  // the property "width" is now "1024"
template <class T>
void set_as(vyrk_node& node, const std::string& key, const T& value) {
    static_assert(Detail::is_value_type<T>::value,
                  "set_as: T must be bool, an integer type other than char, float, double "
                  "or std::string");
    node.set(key, Detail::format_value(value));
}

/// Stores the text `value` under `key`, replacing an earlier value (a null `value` is
/// the empty string).
///     set_as(window, "title", "Hello");
inline void set_as(vyrk_node& node, const std::string& key, const char* value) {
    node.set(key, value ? value : "");
}

} // namespace vyrk

#endif
