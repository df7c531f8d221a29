#ifndef VYRK_POSITIONS_HPP_INCLUDED
#define VYRK_POSITIONS_HPP_INCLUDED

// Where the nodes and properties of a tree were read, for messages that point a user
// at the place to mend: "settings.txt:12:9: window: width: \"12px\" is not an int".
//
// Keeping places is a read option: a position_table given to the read (through its
// read_report) is filled with the place of every node and property, beside the tree;
// nothing is added to the nodes, and a read without a table costs nothing more.
//
//     vyrk::position_table places;
//     vyrk::io::read_report report;
//     report.keep_positions(&places);
//     vyrk::io::load_error why;
//     std::unique_ptr<vyrk::vyrk_node> tree(vyrk::io::load_node("settings.txt", report, why));
//     const vyrk::vyrk_node* window = tree ? vyrk::find_child(*tree, "window") : nullptr;
//     vyrk::access_error error;
//     if (window && !vyrk::get_as<int>(*window, "width", error))
//         std::cerr << error.text << "\n"; // settings.txt:12:9: window: width: "12px" is not an int
//
// Places describe the tree as it was read: a node added later has none, and a node
// renamed, moved or given other properties keeps the places it was read with. A table
// knows the nodes of the trees read into it for as long as both live; delete a tree
// or clear() the table before the tree's nodes are freed and others made, or a new
// node at a freed node's address would pass for it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "vyrk/access.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {

/// Where something was read: the name of the document and the place in it.
struct source_position {
    std::string file;        ///< The name the load was given ("settings.txt", "<stdin>").
    document_position place; ///< Line and column, both from 1; unknown when not read.
    /// Whether a place is known.
    bool known() const noexcept { return place.known(); }
    /// "settings.txt:12:9", "12:9" without a file name, "" when unknown.
    VYRK_API std::string str() const;
};

class position_table;
namespace detail {
struct position_access;
} // namespace detail

/// The places of the nodes and properties of the trees read with it (see the top of
/// this header). A node's place is the first byte of its opening ("[" of a wesnoth
/// section line, "<" of a start tag, the name of a funtxt or parens node, "f1" of a
/// compact node); a property's place is the first byte of its key. Lookups may run in
/// any number of threads while no read fills the table.
class VYRK_API position_table {
public:
    /// An empty table, known to position_of() while it lives.
    position_table();
    ~position_table();
    position_table(const position_table&) = delete;
    position_table& operator=(const position_table&) = delete;

    /// Where `node` was read; unknown when it was not read into this table.
    source_position of(const vyrk_node& node) const;
    /// Where the key `key` of `node` was read; unknown when it was not.
    source_position of(const vyrk_node& node, const std::string& key) const;
    /// The path from the root of `node`'s tree, as read: each step the node's name, or
    /// its index among its parent's children (from 0) where siblings share the name:
    /// "world/squads/3". Empty when `node` was not read into this table.
    std::string path(const vyrk_node& node) const;
    /// Whether the table knows `node`.
    bool knows(const vyrk_node& node) const;
    /// The number of nodes the table knows.
    std::size_t size() const;
    /// Forgets every node.
    void clear();

private:
    friend struct detail::position_access;
    struct state;
    std::unique_ptr<state> m_state;
};

/// Where `node` was read, from whichever live position_table knows it; unknown when
/// none does.
///     std::cerr << vyrk::position_of(*window).str() << ": error: no title\n";
VYRK_API source_position position_of(const vyrk_node& node);
/// Where the key `key` of `node` was read; unknown when no live table knows it.
VYRK_API source_position position_of(const vyrk_node& node, const std::string& key);
/// The path of `node` from its root as read (see position_table::path()); empty when
/// no live table knows it.
VYRK_API std::string path_of(const vyrk_node& node);

/// What a typed read of a property found wrong, as one line for a user.
struct access_error {
    /// "settings.txt:12:9: window: width: \"12px\" is not an int" (the place when one
    /// is known, the node's name, the key, the fault).
    std::string text;
    /// Whether there is a fault to tell.
    explicit operator bool() const noexcept { return !text.empty(); }
};

namespace Detail {
/// The name of a value type with its article: "an int", "a double".
template <class T>
const char* value_type_name();
/// Sets `error` for `key` of `node`: missing (a null `value`) or not `type_name`.
VYRK_API void access_fault(const vyrk_node& node, const std::string& key, const std::string* value,
                           const char* type_name, access_error& error);
} // namespace Detail

/// The value of `key` as a T; nothing, with `error` saying where and why, when the key
/// is missing or its whole value does not read as a T.
///     vyrk::access_error error;
///     std::optional<int> width = vyrk::get_as<int>(window, "width", error);
template <class T>
std::optional<T> get_as(const vyrk_node& node, const std::string& key, access_error& error) {
    error.text.clear();
    const vyrk_node::map_type::const_iterator it = node.properties().find(key);
    if (it == node.properties().end()) {
        Detail::access_fault(node, key, nullptr, Detail::value_type_name<T>(), error);
        return std::nullopt;
    }
    std::optional<T> value = get_as<T>(node, key);
    if (!value) Detail::access_fault(node, key, &it->second, Detail::value_type_name<T>(), error);
    return value;
}

namespace Detail {
// clang-format off
template <> inline const char* value_type_name<bool>() { return "a bool"; }
template <> inline const char* value_type_name<signed char>() { return "a signed char"; }
template <> inline const char* value_type_name<unsigned char>() { return "an unsigned char"; }
template <> inline const char* value_type_name<short>() { return "a short"; }
template <> inline const char* value_type_name<unsigned short>() { return "an unsigned short"; }
template <> inline const char* value_type_name<int>() { return "an int"; }
template <> inline const char* value_type_name<unsigned int>() { return "an unsigned int"; }
template <> inline const char* value_type_name<long>() { return "a long"; }
template <> inline const char* value_type_name<unsigned long>() { return "an unsigned long"; }
template <> inline const char* value_type_name<long long>() { return "a long long"; }
template <> inline const char* value_type_name<unsigned long long>() { return "an unsigned long long"; }
template <> inline const char* value_type_name<float>() { return "a float"; }
template <> inline const char* value_type_name<double>() { return "a double"; }
template <> inline const char* value_type_name<std::string>() { return "a string"; }
// clang-format on
} // namespace Detail

} // namespace vyrk

#endif
