/*
 * Finds nodes by child name or by a "/"-separated path, and converts text to and from bool,
 * numbers and strings. The const and non-const lookups share one template each, which takes its
 * constness from the node passed in. The numeric overloads of parse_value and format_value all go
 * through std::from_chars and std::to_chars, so the text never depends on the locale. A lookup
 * that finds nothing gives a null pointer, and text that doesn't parse gives false.
 */
#include "vyrk/access.hpp"

#include <charconv>
#include <system_error>

#include "core/node_access.hpp"

namespace vyrk {

namespace {

// The first child whose name is the `len` characters of `text` from `pos`, compared
// in place so that a path's steps are never copied out of it.
template <class Node>
Node* first_child_named(Node& node, const std::string& text, std::string::size_type pos,
                        std::string::size_type len) {
    // Null entries are skipped, and among children of the same name the first in list order wins.
    for (vyrk_node* child : node.children())
        if (child &&
            Detail::node_access::name(*child).compare(0, std::string::npos, text, pos, len) == 0)
            return child;
    return nullptr;
}

// Goes down one level per step: "a/bc" looks up 1 character from 0, then 2 characters from 2. An
// empty path is the node itself, but an empty step is a child with an empty name, so "/a", "a/"
// and "a//b" match only where such a child exists.
template <class Node>
Node* follow_path(Node& node, const std::string& path) {
    Node* cur = &node;
    if (path.empty()) return cur;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type slash = path.find('/', start);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        cur = first_child_named(*cur, path, start, end - start);
        if (!cur || slash == std::string::npos) return cur;
        // After a final "/" this equals path.size(), which find() and compare() still accept as a
        // position.
        start = slash + 1;
    }
}

// Integers and floating-point values: the whole text or nothing.
template <class T>
bool parse_number(const std::string& text, T& out) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    T value{};
    const std::from_chars_result r = std::from_chars(first, last, value);
    // The pointer check rejects "12x", where parsing stops at the "x". Empty text, leading blanks,
    // a leading "+" and values out of range, such as "300" for an unsigned char, set ec instead.
    // `out` is assigned only after both checks, so a failure leaves the caller's value alone.
    if (r.ec != std::errc() || r.ptr != last) return false;
    out = value;
    return true;
}

// The shortest text that reads back as the same value (to_chars without a format).
template <class T>
std::string format_number(T value) {
    // Ample for each type used here: a 64-bit integer takes at most 20 characters, the shortest
    // form of a double at most 24.
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

} // namespace

vyrk_node* find_child(vyrk_node& node, const std::string& name) {
    return first_child_named(node, name, 0, name.size());
}

const vyrk_node* find_child(const vyrk_node& node, const std::string& name) {
    return first_child_named(node, name, 0, name.size());
}

vyrk_node* find_path(vyrk_node& node, const std::string& path) { return follow_path(node, path); }

const vyrk_node* find_path(const vyrk_node& node, const std::string& path) {
    return follow_path(node, path);
}

namespace Detail {

// Only these four exact spellings count; "True" or " 1" fails and leaves `out` as it was.
bool parse_value(const std::string& text, bool& out) {
    if (text == "true" || text == "1") {
        out = true;
    } else if (text == "false" || text == "0") {
        out = false;
    } else {
        return false;
    }
    return true;
}

// The char types are read as numbers, not characters: "65" gives 65, while "A" fails.
bool parse_value(const std::string& text, signed char& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, unsigned char& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, short& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, unsigned short& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, int& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, unsigned int& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, long& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, unsigned long& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, long long& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, unsigned long long& out) {
    return parse_number(text, out);
}
bool parse_value(const std::string& text, float& out) { return parse_number(text, out); }
bool parse_value(const std::string& text, double& out) { return parse_number(text, out); }

bool parse_value(const std::string& text, std::string& out) {
    out = text;
    return true;
}

// Writes the words, so a "1" that was parsed comes back as "true".
std::string format_value(bool value) { return value ? "true" : "false"; }
std::string format_value(signed char value) { return format_number(value); }
std::string format_value(unsigned char value) { return format_number(value); }
std::string format_value(short value) { return format_number(value); }
std::string format_value(unsigned short value) { return format_number(value); }
std::string format_value(int value) { return format_number(value); }
std::string format_value(unsigned int value) { return format_number(value); }
std::string format_value(long value) { return format_number(value); }
std::string format_value(unsigned long value) { return format_number(value); }
std::string format_value(long long value) { return format_number(value); }
std::string format_value(unsigned long long value) { return format_number(value); }
std::string format_value(float value) { return format_number(value); }
std::string format_value(double value) { return format_number(value); }
std::string format_value(const std::string& value) { return value; }

} // namespace Detail

} // namespace vyrk
