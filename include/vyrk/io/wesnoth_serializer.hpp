#ifndef VYRK_IO_WESNOTH_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_WESNOTH_SERIALIZER_HPP_INCLUDED

#include <map>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// Fills the wesnoth entity table: newline, double quote, "[", backslash and "]",
/// each escaped by a backslash before it.
struct VYRK_API wesnoth_serializer_translations_initializer {
    /// Fills `table`.
    void operator()(std::map<std::string, std::string>& table) const;
};

/// The wesnoth format: a node is a section from "[name=Class]" to "[/name]", its
/// properties "key=value" lines, its children nested sections, every line of level n
/// indented with n tabs. Values of letters, digits and "_" only are written bare,
/// the others in double quotes with backslash escapes. Cookie
/// "#vyrk::io::wesnoth_serializer".
template <typename NodeType>
class wesnoth_serializer : public tree_builder_lexer<NodeType, sharing::wesnoth_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::wesnoth_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.

    wesnoth_serializer();
    ~wesnoth_serializer() override;

    /// The wesnoth entity table, shared with the reader.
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

extern template class VYRK_API wesnoth_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
