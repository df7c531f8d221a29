#ifndef VYRK_SRC_CORE_NODE_ACCESS_HPP_INCLUDED
#define VYRK_SRC_CORE_NODE_ACCESS_HPP_INCLUDED

#include <string>

#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace Detail {

/// The library's own look at a node's name and class name, without the copies that
/// vyrk_node::name() and class_name() hand out.
struct node_access {
    static const std::string& name(const vyrk_node& n) { return n.m_name; }
    static const std::string& class_name(const vyrk_node& n) { return n.m_class; }
};

} // namespace Detail

namespace io {
namespace detail {

/// A node's name and class name for a walk that only looks at them: a reference for a
/// vyrk_node, what node_traits gives for any other node type.
inline const std::string& name_of(const vyrk_node& n) { return Detail::node_access::name(n); }
inline const std::string& class_name_of(const vyrk_node& n) {
    return Detail::node_access::class_name(n);
}
template <typename NodeType>
std::string name_of(const NodeType& n) {
    return node_traits<NodeType>::name(n);
}
template <typename NodeType>
std::string class_name_of(const NodeType& n) {
    return node_traits<NodeType>::class_name(n);
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
