/*
 * Tests by shape whether a field is a plain word, an identifier, a number or a class name, and
 * reports trees that are refused. The shape tests have the signature that faithful_fields takes
 * for names, class names and keys, so first_unfaithful can call them through those pointers. The
 * two reporters only print the refusal and pass it to note_refusal; stopping the write is left to
 * callers such as writable_node. The word tests share one constant table.
 */
#include "io/tree_check.hpp"

#include <iostream>

namespace vyrk {
namespace io {
namespace detail {

std::string shown_name(const std::string& name) {
    // Names can be long or binary: show a bounded, printable excerpt.
    std::string shown;
    for (char c : name.substr(0, 64)) {
        const unsigned char u = static_cast<unsigned char>(c);
        shown += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (name.size() > 64) shown += "...";
    return shown;
}

void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what) {
    std::cerr << writer << ": refusing to write the tree: node '" << shown_name(node_name)
              << "': " << what << "." << std::endl;
    note_refusal("node '" + shown_name(node_name) + "': " + what);
}

void report_unreadable(const std::string& writer, const field_place& place,
                       const std::string& what) {
    // The path goes out as it is, because first_unfaithful and first_difference have already put
    // each name in it through shown_name.
    std::cerr << writer << ": refusing to write the tree: node '" << place.path
              << "': " << place.field << " " << what << "." << std::endl;
    note_refusal("node '" + place.path + "': " + place.field + " " + what);
}

namespace {
const struct word_table {
    bool word[256];
    word_table() : word() {
        for (int c = 0; c < 256; ++c)
            word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
    }
} words;
// The cast keeps bytes above 0x7F from becoming negative indices where char is signed.
bool word_char(char c) { return words.word[static_cast<unsigned char>(c)]; }
} // namespace

bool word_field(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!word_char(c)) return false;
    return true;
}

bool identifier_field(const std::string& s) {
    // word_field also rejects the empty string, which the digit test alone would let through.
    return word_field(s) && !(s[0] >= '0' && s[0] <= '9');
}

bool number_field(const std::string& s) {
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
        // ".5" passes here and "5." in the branch above, but "." alone has no digits and fails.
        if (digits() == 0) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}

bool word_or_number(const std::string& s) { return word_field(s) || number_field(s); }

// "12" passes only as a number, "a1" only as an identifier, and "1a" as neither.
bool identifier_or_number(const std::string& s) { return identifier_field(s) || number_field(s); }

bool class_like_field(const std::string& s) {
    // Mostly words joined by "::", without a template part: taken in one pass.
    {
        const char* p = s.data();
        const char* const end = p + s.size();
        for (;;) {
            const char* const word = p;
            while (p != end && word_char(*p)) ++p;
            if (p == word) return false; // an empty part; "<" at a part's start too
            if (p == end) return true;
            if (*p == '<') break; // a template part: the automaton below
            // Three characters must be left, "::" and one more, so "a::" fails here.
            if (end - p < 3 || p[0] != ':' || p[1] != ':') return false;
            p += 2;
        }
    }
    // The states of the pattern's automaton, as bits: 1 at a part's start, 2 in a word
    // (accepting), 4 after "<", 8 inside a template part, 16 after its ">" (accepting),
    // 32 after the first ":" of "::".
    unsigned states = 1;
    // Starts over at the first character. A ">" may end the template part or lie inside it, so
    // both states are kept: after "a<b>" bits 8 and 16 are set, "::c" then leads through 32 and 1
    // to 2 and passes, while "a<b>c" keeps only 8 and fails.
    for (char c : s) {
        const bool w = word_char(c);
        const bool inner = w || c == ' ' || c == ',' || c == ':' || c == '<' || c == '>';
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

const char* class_name_unquotable(const std::string& class_name) {
    // Only a class name holding a single quote can be unwritable.
    if (class_name.find('\'') == std::string::npos ||
        quoted_class_form(class_name) != class_form::none)
        return nullptr;
    // For example, a'b"c ends here, while it's gives null because double quotes can carry it.
    return "its class name can be written neither bare nor in quotes (it holds a single quote, and "
           "a "
           "double quote without a backslash before it or a final backslash)";
}

} // namespace detail
} // namespace io
} // namespace vyrk
