#ifndef VYRK_IO_SIMPLEXML_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_SIMPLEXML_SERIALIZER_HPP_INCLUDED

#include <map>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// Fills the simplexml entity table: newline, double quote, "&", "'", "<" and ">"
/// mapped to "&#010;", "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;".
struct VYRK_API simplexml_serializer_translations_initializer {
    /// Fills `table`.
    void operator()(std::map<std::string, std::string>& table) const;
};

/// The simplexml format: one element per node, the class name in the attribute
/// "vyrk_class", properties as attributes, the property "CDATA" as a CDATA section,
/// children nested and indented with tabs. Cookie "<!DOCTYPE vyrk::simplexml>".
template <typename NodeType>
class simplexml_serializer
    : public tree_builder_lexer<NodeType, sharing::simplexml_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::simplexml_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.

    simplexml_serializer();
    ~simplexml_serializer() override;

    /// The simplexml entity table, shared with the reader.
    const std::map<std::string, std::string>& entity_translations() const override;

    using parent_type::serialize;
    /// Writes `node` and its subtree. The outermost call first refuses (false, nothing
    /// written, one line on standard error) a tree nested deeper than max_node_depth, or
    /// one that the reader would not give back exactly and without a diagnostic (README,
    /// "What each format reads back faithfully"). Otherwise true, whatever the stream's
    /// state.
    bool serialize(const NodeType& node, std::ostream& out) override;

private:
    int m_depth;
};

extern template class VYRK_API simplexml_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
