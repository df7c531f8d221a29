#ifndef VYRK_SRC_IO_WRITER_CORE_HPP_INCLUDED
#define VYRK_SRC_IO_WRITER_CORE_HPP_INCLUDED

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <typeinfo>

#include "io/output_buffer.hpp"
#include "io/tree_check.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace detail {

// How every writer walks a tree. A format describes its text with a class `Format` of
// static members:
//   cookie            the first line, newline included (a string literal)
//   writer            the name in the diagnostic of a refused tree
//   limits()          the writer_limits of what the reader gives back as it was
//   open(out, node, depth) -> state    the node's text before its first child
//   between(out, node, depth)          the text before each (non-null) child
//   close(out, node, depth, state)     the node's text after its last child
//   trailer(out)      the text after the whole tree
//   entities()        the format's entity table, from which each serialize() call
//                     makes the escaper of out.escapes() as the table stands then
// `depth` is the node's nesting level, 0 for the tree's root. A format derives from
// format_defaults and hides what it does otherwise.

/// No limits beyond the nesting depth, a child on its parent's lines indented one
/// tab deeper than the parent, nothing after the tree.
struct format_defaults {
    static writer_limits limits() { return writer_limits(); }
    template <typename NodeType>
    static void between(output_buffer& out, const NodeType&, std::size_t depth) {
        out.tabs(depth + 1);
    }
    static void trailer(output_buffer&) {}
    static const std::map<std::string, std::string>& entities() {
        static const std::map<std::string, std::string> none;
        return none;
    }
};

/// The quote a class name goes between on a funtxt node line or after a parens node's
/// "=(" (see quoted_class_form); NUL when it goes bare.
inline char class_name_quote(const std::string& cls) {
    switch (quoted_class_form(cls)) {
    case class_form::double_quoted: return '"';
    case class_form::single_quoted: return '\'';
    default: return '\0';
    }
}

// Writes `node` and its subtree, handing full blocks to the stream between nodes.
template <typename Format, typename NodeType>
void write_subtree(output_buffer& out, const NodeType& node, std::size_t depth) {
    const auto state = Format::open(out, node, depth);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        Format::between(out, node, depth);
        out.hand_over_if_full();
        write_subtree<Format>(out, *child, depth + 1);
    }
    Format::close(out, node, depth, state);
}

/// The serialize() of the handler `Handler` of `Format`; `depth` is the handler's
/// nesting counter. The outermost call refuses a tree beyond the format's limits.
///
/// A handler of exactly `Handler`'s type writes the whole tree through one buffer. A
/// subclass that overrides serialize() takes part in writing every node: its
/// serialize() is called for every child, in stream order, and finds the text that
/// comes before the child (the base's, its own) already in the stream.
template <typename Format, typename Handler, typename NodeType>
bool write_tree(Handler& self, int& depth, const NodeType& node, std::ostream& os) {
    const int d = depth;
    if (d == 0 && !writable_tree(node, Format::writer, Format::limits())) return false;
    depth_scope level(depth);
    const std::size_t at = static_cast<std::size_t>(d);
    const escaper esc(Format::entities());
    if (typeid(self) == typeid(Handler)) {
        output_buffer out(os);
        out.use_escapes(esc);
        if (d == 0) out.put(Format::cookie, sizeof Format::cookie - 1);
        write_subtree<Format>(out, node, at);
        if (d == 0) Format::trailer(out);
        out.hand_over();
    } else {
        output_buffer out(os, 256);
        out.use_escapes(esc);
        if (d == 0) out.put(Format::cookie, sizeof Format::cookie - 1);
        const auto state = Format::open(out, node, at);
        for (const NodeType* child : node_traits<NodeType>::children(node)) {
            if (!child) continue;
            Format::between(out, node, at);
            out.hand_over();
            self.serialize(*child, os);
        }
        Format::close(out, node, at, state);
        if (d == 0) Format::trailer(out);
        out.hand_over();
    }
    if (d == 0) os.flush();
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
