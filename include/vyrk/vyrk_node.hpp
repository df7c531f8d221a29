#ifndef VYRK_VYRK_NODE_HPP_INCLUDED
#define VYRK_VYRK_NODE_HPP_INCLUDED

#include <map>
#include <string>
#include <vector>

#include "vyrk/export.hpp"

namespace vyrk {

namespace Detail {
struct node_access;
}

/// A data node: a name, a class name, string properties and owned, ordered children.
/// Destroying, copying, assigning and clearing walk the tree with an explicit
/// work list, so a tree of any depth never overflows the call stack. Deleting a
/// tree never fails: when there is no memory for the work list, the tree is taken
/// apart in place instead (children then go before their parents).
class VYRK_API vyrk_node {
public:
    typedef std::map<std::string, std::string>
        map_type; ///< Key to value, in ascending byte order of the keys.
    typedef std::vector<vyrk_node*> child_list_type; ///< The children, owned by the node.

    /// Name "vyrk_node", class name "vyrk::vyrk_node".
    vyrk_node();
    /// The given name, class name "vyrk::vyrk_node".
    explicit vyrk_node(const std::string& name);
    /// The given name and class name.
    vyrk_node(const std::string& name, std::string class_name);
    /// Deep copy of `other` and its whole subtree (null children are dropped).
    vyrk_node(const vyrk_node& other);
    /// Deep copy; assigning a node to itself changes nothing.
    vyrk_node& operator=(const vyrk_node& other);
    /// Takes over `other`'s name, class name, properties and children (the same child
    /// pointers: nothing is copied, whatever the size of the tree). `other` is left valid,
    /// with an empty name and class name and neither properties nor children. Like the
    /// copy constructor, it writes no trace line.
    ///     std::vector<vyrk_node> trees; trees.push_back(std::move(loaded_tree));
    vyrk_node(vyrk_node&& other) noexcept;
    /// Deletes this node's children, then takes over `other` as the move constructor does.
    /// Moving a node into itself changes nothing; `other` may be a descendant of this node
    /// (it is then deleted with the old children, after being emptied). Moving a node
    /// into one of its own descendants (this node in `other`'s subtree) changes nothing
    /// either, since the result would contain itself. The check walks `other`'s subtree.
    ///     root = std::move(*replacement);
    vyrk_node& operator=(vyrk_node&& other) noexcept;
    /// Deletes every child, depth first.
    ~vyrk_node();

    /// Exchanges name, class name, properties and children; nothing is copied or deleted.
    void swap(vyrk_node& other);

    /// A copy of the name.
    std::string name() const;
    /// Sets the name.
    void name(const std::string& n);
    /// A copy of the class name.
    std::string class_name() const;
    /// Sets the class name.
    void class_name(const std::string& n);

    /// The property map itself, in ascending byte order of the keys.
    map_type& properties() { return m_props; }
    /// The property map, read-only.
    const map_type& properties() const { return m_props; }

    /// The child sequence. Append pointers from `new`; the node then owns them.
    child_list_type& children() { return m_children; }
    /// The child sequence, read-only.
    const child_list_type& children() const { return m_children; }

    /// True when the node has neither children nor properties.
    bool empty() const;

    /// Whether `key` is present, whatever its value.
    bool is_set(const std::string& key) const;
    /// Removes `key`; an absent key is no error.
    void unset(const std::string& key);
    /// Stores `value` under `key`, replacing an earlier value (safe with a value of this node).
    void set(const std::string& key, const std::string& value);
    /// The stored value (even an empty one) or a copy of `default_value`.
    std::string get(const std::string& key, const std::string& default_value) const;

    /// Removes children and properties; name and class name stay.
    void clear();

private:
    friend struct Detail::node_access; // lookups compare names without copying them

    struct untraced_tag {};
    explicit vyrk_node(untraced_tag);
    void copy(const vyrk_node& other);
    void clear_children() noexcept;
    void clear_properties();

    std::string m_name;
    std::string m_class;
    map_type m_props;
    child_list_type m_children;
};

template <typename NodeT>
struct node_traits;

/// The adapter through which readers, writers and the tree builder reach nodes.
template <>
struct node_traits<vyrk_node> {
    typedef vyrk_node node_type;                        ///< The node type.
    typedef vyrk_node::map_type property_map_type;      ///< Its property map.
    typedef vyrk_node::child_list_type child_list_type; ///< Its child sequence.

    /// A new default node; the caller owns it.
    static node_type* create() { return new node_type; }
    /// A new node with the given name; the caller owns it.
    static node_type* create(const std::string& name) {
        node_type* n = create();
        n->name(name);
        return n;
    }
    /// The node's name.
    static std::string name(const node_type& n) { return n.name(); }
    /// Sets the node's name.
    static void name(node_type& n, const std::string& v) { n.name(v); }
    /// The node's class name.
    static std::string class_name(const node_type& n) { return n.class_name(); }
    /// Sets the node's class name.
    static void class_name(node_type& n, const std::string& v) { n.class_name(v); }
    /// The node's properties.
    static property_map_type& properties(node_type& n) { return n.properties(); }
    /// The node's properties, read-only.
    static const property_map_type& properties(const node_type& n) { return n.properties(); }
    /// The node's children.
    static child_list_type& children(node_type& n) { return n.children(); }
    /// The node's children, read-only.
    static const child_list_type& children(const node_type& n) { return n.children(); }
    /// Whether the node has the property `key`.
    static bool is_set(const node_type& n, const std::string& key) { return n.is_set(key); }
};

} // namespace vyrk

#endif
