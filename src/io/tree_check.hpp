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
    /// Whether any limit concerns the properties.
    bool limits_properties() const {
        return key_check || max_key != std::string::npos || max_value != std::string::npos ||
               !nul_in_values;
    }
};

/// Writes the one diagnostic line of a refused tree to standard error.
void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what);

/// Whether the node `name` of class `cls` with `props`, nested `depth` levels deep
/// (1 for a root), is within `limits`; otherwise reports the first offending field and
/// returns false. The properties are looked at only when the writer limits them. The
/// tree writers check every node of a tree with it before writing the first; the event
/// writers check each node with it as its head is complete.
// Made part of each caller: it runs for every node of every tree written.
#if defined(__GNUC__)
#define VYRK_TREE_CHECK_INLINE __attribute__((always_inline)) inline
#else
#define VYRK_TREE_CHECK_INLINE inline
#endif
template <typename PropertyMap>
VYRK_TREE_CHECK_INLINE bool writable_node(const std::string& name, const std::string& cls,
                                          const PropertyMap& props, std::size_t depth,
                                          const std::string& writer, const writer_limits& limits) {
    if (depth > limits.max_depth) {
        report_unwritable(writer, name,
                          "it is nested " + std::to_string(depth) + " levels deep; at most " +
                              std::to_string(limits.max_depth) + " can be written");
        return false;
    }
    if (name.size() > limits.max_name) {
        report_unwritable(writer, name,
                          "its name is " + std::to_string(name.size()) + " bytes long; at most " +
                              std::to_string(limits.max_name) + " can be written");
        return false;
    }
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
    if (!limits.limits_properties()) return true;
    for (const auto& p : props) {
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
                                  std::to_string(p.second.size()) + " bytes long; at most " +
                                  std::to_string(limits.max_value) + " can be written");
            return false;
        }
        if (!limits.nul_in_values && std::memchr(p.second.data(), '\0', p.second.size())) {
            report_unwritable(writer, name,
                              "the value of property '" + p.first + "' holds a NUL byte");
            return false;
        }
    }
    return true;
}

/// Whether `root` is within `limits`; otherwise reports the first offending node and
/// field and returns false. Walks the tree without recursion, looking at names in place.
template <typename NodeType>
bool writable_tree(const NodeType& root, const std::string& writer, const writer_limits& limits) {
    typedef node_traits<NodeType> traits;
    std::vector<std::pair<const NodeType*, std::size_t>> work;
    work.emplace_back(&root, 1);
    while (!work.empty()) {
        const NodeType* n = work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        if (!writable_node(name_of(*n), class_name_of(*n), traits::properties(*n), depth, writer,
                           limits))
            return false;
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

namespace faithful_walk {
// The first field of `n` that `faithful` does not pass ("" when none), as the
// diagnostic names it.
template <typename NodeType>
const char* odd_field(const NodeType& n, const faithful_fields& faithful, const std::string*& key) {
    typedef node_traits<NodeType> traits;
    key = nullptr;
    if (faithful.name && !faithful.name(name_of(n))) return "its name";
    if (faithful.class_name && !faithful.class_name(class_name_of(n))) return "its class name";
    if (faithful.key || faithful.value) {
        for (const auto& p : traits::properties(n)) {
            if (faithful.key && !faithful.key(p.first)) {
                key = &p.first;
                return "key";
            }
            if (faithful.value && !faithful.value(p.first, p.second)) {
                key = &p.first;
                return "the value of key";
            }
        }
    }
    return nullptr;
}
} // namespace faithful_walk

/// Whether every field of the tree passes `faithful`; otherwise the place of the first
/// one (in document order) that does not. `path` is filled only then. The walk keeps
/// the path only once it has found such a field, by walking again.
template <typename NodeType>
bool first_unfaithful(const NodeType& root, const faithful_fields& faithful, field_place& place) {
    typedef node_traits<NodeType> traits;
    if (!faithful.name && !faithful.class_name && !faithful.key && !faithful.value) return true;
    const std::string* key = nullptr;
    const NodeType* odd = nullptr;
    {
        std::vector<const NodeType*> work{&root};
        while (!work.empty() && !odd) {
            const NodeType* n = work.back();
            work.pop_back();
            if (faithful_walk::odd_field(*n, faithful, key)) {
                odd = n;
                break;
            }
            const auto& kids = traits::children(*n);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (*it) work.push_back(*it);
        }
    }
    if (!odd) return true;
    // The path to it: a walk that keeps each node's place in its parent's children.
    std::vector<std::pair<const NodeType*, std::size_t>> path{{&root, 0}};
    while (path.back().first != odd) {
        std::pair<const NodeType*, std::size_t>& top = path.back();
        const auto& kids = traits::children(*top.first);
        if (top.second == kids.size()) {
            path.pop_back();
            continue;
        }
        const NodeType* kid = kids[top.second++];
        if (kid) path.emplace_back(kid, 0);
    }
    place.path.clear();
    for (const auto& step : path) {
        if (!place.path.empty()) place.path += '/';
        place.path += shown_name(name_of(*step.first));
    }
    const char* what = faithful_walk::odd_field(*odd, faithful, key);
    place.field = key ? std::string(what) + " '" + shown_name(*key) + "'" : std::string(what);
    return false;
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
