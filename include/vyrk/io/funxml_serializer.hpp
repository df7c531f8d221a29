#ifndef VYRK_IO_FUNXML_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_FUNXML_SERIALIZER_HPP_INCLUDED

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// Fills the funxml entity table: double quote, "&", "'", "<" and ">" mapped to
/// "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;".
struct VYRK_API funxml_serializer_translations_initializer {
    /// Fills `table`.
    void operator()(std::map<std::string, std::string>& table) const;
};

/// The funxml format: an element per node, tagged with the node name and carrying the
/// class name in a "class" attribute; an element per property, tagged with the key
/// and holding the value as text; children nested and indented with tabs. Cookie
/// "<!DOCTYPE SerialTree>".
template <typename NodeType>
class funxml_serializer : public tree_builder_lexer<NodeType, sharing::funxml_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::funxml_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.

    funxml_serializer();
    ~funxml_serializer() override;

    /// The funxml entity table, shared with the reader.
    const std::map<std::string, std::string>& entity_translations() const override;

    using parent_type::serialize;
    /// Writes `node` and its subtree. The outermost call first refuses (false, nothing
    /// written, one line on standard error) a tree nested deeper than max_node_depth, or
    /// one that the reader would not give back exactly and without a diagnostic (README,
    /// "What each format reads back faithfully"). Otherwise true, whatever the stream's
    /// state.
    bool serialize(const NodeType& node, std::ostream& out) override;

    using parent_type::deserialize;
    /// Reads one tree with the scanner "funxml_data_nodeFlexLexer"; the caller owns it.
    NodeType* deserialize(std::istream& in) override;

private:
    int m_depth;
};

extern template class VYRK_API funxml_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
