#ifndef VYRK_IO_COMPACT_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_COMPACT_SERIALIZER_HPP_INCLUDED

#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// The compact format: length-prefixed records behind two-character hexadecimal
/// markers, every byte of every string kept as it is. Cookie "51191011".
template <typename NodeType>
class compact_serializer : public tree_builder_lexer<NodeType, sharing::compact_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::compact_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.

    compact_serializer();
    ~compact_serializer() override;

    using parent_type::serialize;
    /// Writes `node` and its subtree. The outermost call first refuses (false, nothing
    /// written, one line on standard error) a tree that cannot be read back: nested
    /// deeper than max_node_depth, a name, class name or key of 256 bytes or more, or a
    /// value of 65536 bytes or more. Otherwise true; the stream's state is not checked.
    bool serialize(const NodeType& node, std::ostream& out) override;

private:
    int m_depth;
};

extern template class VYRK_API compact_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
