#ifndef VYRK_SRC_IO_TREE_CHECK_HPP_INCLUDED
#define VYRK_SRC_IO_TREE_CHECK_HPP_INCLUDED

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/node_access.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Counts one level of a writer's nesting for the length of a serialize() call, and
/// gives it back also when the stream throws, so that the handler's next outermost
/// call writes the cookie again.
class depth_scope {
public:
    explicit depth_scope(int& depth) : m_depth(depth) { ++m_depth; }
    ~depth_scope() { --m_depth; }
    depth_scope(const depth_scope&) = delete;
    depth_scope& operator=(const depth_scope&) = delete;

private:
    int& m_depth;
};

/// What a format's reader gives back exactly, field by field: a tree whose every field
/// passes is written at once; any other tree is written into memory first and read back
/// (see write_tree), so that a tree its reader would not give back as it was is
/// refused. A null test passes every field.
struct faithful_fields {
    bool (*name)(const std::string& name) = nullptr;
    bool (*class_name)(const std::string& class_name) = nullptr;
    bool (*key)(const std::string& key) = nullptr;
    bool (*value)(const std::string& key, const std::string& value) = nullptr;
};

// The shapes of the fields that the readers take whole.
/// Letters, digits and "_", at least one.
bool word_field(const std::string& s);
/// A letter or "_", then letters, digits and "_".
bool identifier_field(const std::string& s);
/// An optional sign, digits with an optional "." and digits or "." and digits, then
/// optionally "e" or "E", an optional sign and digits.
bool number_field(const std::string& s);
bool word_or_number(const std::string& s);
bool identifier_or_number(const std::string& s);
/// Words joined by "::", each optionally followed by a template part: "<", a word
/// character, any run of word characters, blanks, ",", ":", "<" and ">", and a final ">".
bool class_like_field(const std::string& s);

/// What a writer can write back faithfully; lengths are in bytes.
struct writer_limits {
    std::size_t max_depth = max_node_depth;
    std::size_t max_name = std::string::npos;
    std::size_t max_class = std::string::npos;
    std::size_t max_key = std::string::npos;
    std::size_t max_value = std::string::npos;
    /// Whether a value may hold a NUL byte.
    bool nul_in_values = true;
    /// What makes a name, class name or key unwritable (null when nothing), as the
    /// diagnostic says it; null when every one is writable.
    const char* (*name_check)(const std::string& name) = nullptr;
    const char* (*class_check)(const std::string& class_name) = nullptr;
    const char* (*key_check)(const std::string& key) = nullptr;
    /// The fields the reader is known to give back as they are.
    faithful_fields faithful;
};

/// Writes the one diagnostic line of a refused tree to standard error.
void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what);

/// Whether `root` is within `limits`; otherwise reports the first offending node and
/// field and returns false. Walks the tree without recursion, looking at names in place,
/// and at the properties only when the writer limits them.
template <typename NodeType>
bool writable_tree(const NodeType& root, const std::string& writer, const writer_limits& limits) {
    typedef node_traits<NodeType> traits;
    const bool check_properties = limits.key_check || limits.max_key != std::string::npos ||
                                  limits.max_value != std::string::npos || !limits.nul_in_values;
    std::vector<std::pair<const NodeType*, std::size_t>> work;
    work.emplace_back(&root, 1);
    while (!work.empty()) {
        const NodeType* n = work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        const auto& name = name_of(*n);
        if (depth > limits.max_depth) {
            report_unwritable(writer, name,
                              "it is nested " + std::to_string(depth) + " levels deep; at most " +
                                  std::to_string(limits.max_depth) + " can be written");
            return false;
        }
        if (name.size() > limits.max_name) {
            report_unwritable(writer, name,
                              "its name is " + std::to_string(name.size()) +
                                  " bytes long; at most " + std::to_string(limits.max_name) +
                                  " can be written");
            return false;
        }
        const auto& cls = class_name_of(*n);
        if (cls.size() > limits.max_class) {
            report_unwritable(writer, name,
                              "its class name is " + std::to_string(cls.size()) +
                                  " bytes long; at most " + std::to_string(limits.max_class) +
                                  " can be written");
            return false;
        }
        const char* what = nullptr;
        if ((limits.name_check && (what = limits.name_check(name))) ||
            (limits.class_check && (what = limits.class_check(cls)))) {
            report_unwritable(writer, name, what);
            return false;
        }
        if (check_properties) {
            for (const auto& p : traits::properties(*n)) {
                if (limits.key_check && (what = limits.key_check(p.first))) {
                    report_unwritable(writer, name, what);
                    return false;
                }
                if (p.first.size() > limits.max_key) {
                    report_unwritable(writer, name,
                                      "a property key is " + std::to_string(p.first.size()) +
                                          " bytes long; at most " + std::to_string(limits.max_key) +
                                          " can be written");
                    return false;
                }
                if (p.second.size() > limits.max_value) {
                    report_unwritable(writer, name,
                                      "the value of property '" + p.first + "' is " +
                                          std::to_string(p.second.size()) +
                                          " bytes long; at most " +
                                          std::to_string(limits.max_value) + " can be written");
                    return false;
                }
                if (!limits.nul_in_values && std::memchr(p.second.data(), '\0', p.second.size())) {
                    report_unwritable(writer, name,
                                      "the value of property '" + p.first + "' holds a NUL byte");
                    return false;
                }
            }
        }
        const auto& kids = traits::children(*n);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.emplace_back(*it, depth + 1);
    }
    return true;
}

/// The place of a field that the reader may not give back as it is: the path of its
/// node (the names from the root, joined by "/") and what it is ("key 'k'").
struct field_place {
    std::string path;
    std::string field;
};

/// A name as a diagnostic shows it: printable ASCII, others as "?", at most 64 bytes.
std::string shown_name(const std::string& name);

/// Writes the one diagnostic line of a tree refused at `place`, because `what`.
void report_unreadable(const std::string& writer, const field_place& place,
                       const std::string& what);

/// Whether every field of the tree passes `faithful`; otherwise the place of the first
/// one (in document order) that does not. `path` is filled only then.
template <typename NodeType>
bool first_unfaithful(const NodeType& root, const faithful_fields& faithful, field_place& place) {
    typedef node_traits<NodeType> traits;
    if (!faithful.name && !faithful.class_name && !faithful.key && !faithful.value) return true;
    // Each entry: a node and its parent's entry (for the path), -1 for the root.
    struct entry {
        const NodeType* node;
        std::ptrdiff_t parent;
    };
    std::vector<entry> seen;
    std::vector<entry> work{{&root, -1}};
    while (!work.empty()) {
        const entry e = work.back();
        work.pop_back();
        const NodeType& n = *e.node;
        const auto& name = name_of(n);
        std::string field;
        if (faithful.name && !faithful.name(name)) {
            field = "its name";
        } else if (faithful.class_name && !faithful.class_name(class_name_of(n))) {
            field = "its class name";
        } else if (faithful.key || faithful.value) {
            for (const auto& p : traits::properties(n)) {
                if (faithful.key && !faithful.key(p.first)) {
                    field = "key '" + shown_name(p.first) + "'";
                    break;
                }
                if (faithful.value && !faithful.value(p.first, p.second)) {
                    field = "the value of key '" + shown_name(p.first) + "'";
                    break;
                }
            }
        }
        seen.push_back(e);
        if (!field.empty()) {
            std::vector<const NodeType*> chain;
            for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(seen.size()) - 1; i >= 0;
                 i = seen[static_cast<std::size_t>(i)].parent)
                chain.push_back(seen[static_cast<std::size_t>(i)].node);
            place.path.clear();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (!place.path.empty()) place.path += '/';
                place.path += shown_name(name_of(**it));
            }
            place.field = field;
            return false;
        }
        const std::ptrdiff_t me = static_cast<std::ptrdiff_t>(seen.size()) - 1;
        const auto& kids = traits::children(n);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.push_back(entry{*it, me});
    }
    return true;
}

/// Where `read` (what the reader gave back) first differs from `tree`, in document
/// order; false when it does not. Null children of `tree` are skipped, as the writers
/// skip them.
template <typename NodeType, typename ReadType>
bool first_difference(const NodeType& tree, const ReadType& read, field_place& place) {
    typedef node_traits<NodeType> traits;
    typedef node_traits<ReadType> read_traits;
    struct entry {
        const NodeType* node;
        const ReadType* read;
        std::string path;
    };
    std::vector<entry> work{{&tree, &read, shown_name(name_of(tree))}};
    while (!work.empty()) {
        entry e = std::move(work.back());
        work.pop_back();
        place.path = e.path;
        if (name_of(*e.node) != name_of(*e.read)) {
            place.field = "its name";
            return true;
        }
        if (class_name_of(*e.node) != class_name_of(*e.read)) {
            place.field = "its class name";
            return true;
        }
        const auto& ps = traits::properties(*e.node);
        const auto& rs = read_traits::properties(*e.read);
        auto r = rs.begin();
        for (auto p = ps.begin(); p != ps.end(); ++p, ++r) {
            if (r == rs.end() || r->first != p->first) {
                place.field = "key '" + shown_name(p->first) + "'";
                return true;
            }
            if (r->second != p->second) {
                place.field = "the value of key '" + shown_name(p->first) + "'";
                return true;
            }
        }
        if (r != rs.end()) {
            place.field = "its properties (key '" + shown_name(r->first) + "' came back)";
            return true;
        }
        std::vector<const NodeType*> kids;
        for (const NodeType* k : traits::children(*e.node))
            if (k) kids.push_back(k);
        const auto& read_kids = read_traits::children(*e.read);
        if (kids.size() != read_kids.size()) {
            place.field = "its children (" + std::to_string(kids.size()) + " became " +
                          std::to_string(read_kids.size()) + ")";
            return true;
        }
        for (std::size_t i = kids.size(); i-- > 0;) {
            if (!read_kids[i]) {
                place.field = "its children";
                return true;
            }
            work.push_back(
                entry{kids[i], read_kids[i], e.path + "/" + shown_name(name_of(*kids[i]))});
        }
    }
    return false;
}

/// How a class name goes on a funtxt node line or after a parens node's "=(" so that
/// the reader gives it back as it is: bare when it is words of letters, digits and "_"
/// joined by "::"; else between double quotes, when it is not empty, every double
/// quote in it follows a backslash and it does not end in one (the readers end the
/// name at the first double quote no backslash precedes, and undo no escapes); else
/// between single quotes, when it holds none. A name holding "<" is never bare, so
/// that its template part is read whole. `none`: no form gives it back.
enum class class_form { bare, double_quoted, single_quoted, none };

inline class_form quoted_class_form(const std::string& cls) {
    static const struct word_table {
        bool word[256];
        word_table() : word() {
            for (int c = 0; c < 256; ++c)
                word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_';
        }
    } table;
    const char* p = cls.data();
    const char* const end = p + cls.size();
    // Words joined by "::": a word, then "::" and a word, up to the end.
    for (;;) {
        const char* const word = p;
        while (p != end && table.word[static_cast<unsigned char>(*p)]) ++p;
        if (p == word) break;
        if (p == end) return class_form::bare;
        if (end - p < 2 || p[0] != ':' || p[1] != ':') break;
        p += 2;
    }
    bool doubled = !cls.empty() && cls.back() != '\\';
    for (std::size_t i = cls.find('"'); doubled && i != std::string::npos; i = cls.find('"', i + 1))
        if (i == 0 || cls[i - 1] != '\\') doubled = false;
    if (doubled) return class_form::double_quoted;
    if (cls.find('\'') == std::string::npos) return class_form::single_quoted;
    return class_form::none;
}

/// For writer_limits::class_check: a class name that no form carries is unwritable.
const char* class_name_unquotable(const std::string& class_name);

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
