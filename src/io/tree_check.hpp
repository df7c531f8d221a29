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
};

/// Writes the one diagnostic line of a refused tree to standard error.
void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what);

/// Whether the node `name` of class `cls` with `props`, nested `depth` levels deep
/// (1 for a root), is within `limits`; otherwise reports the first offending field and
/// returns false. The properties are looked at only when the writer limits them. The
/// tree writers check every node of a tree with it before writing the first; the event
/// writers check each node with it as its head is complete.
template <typename PropertyMap>
bool writable_node(const std::string& name, const std::string& cls, const PropertyMap& props,
                   std::size_t depth, const std::string& writer, const writer_limits& limits) {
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
    const bool check_properties = limits.key_check || limits.max_key != std::string::npos ||
                                  limits.max_value != std::string::npos || !limits.nul_in_values;
    if (!check_properties) return true;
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
