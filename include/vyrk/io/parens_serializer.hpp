#ifndef VYRK_IO_PARENS_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_PARENS_SERIALIZER_HPP_INCLUDED

#include <map>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// Fills the parens entity table: a backslash, "(" and ")" each get a backslash in
/// front of them.
struct VYRK_API paren_serializer_translations_initializer {
    /// Fills `table`.
    void operator()(std::map<std::string, std::string>& table) const;
};

/// The process-wide parens entity table, shared by the writer and the reader.
typedef Detail::phoenix<std::map<std::string, std::string>, sharing::parens_sharing_context,
                        paren_serializer_translations_initializer>
    parens_translations;

/// The parens format: one node per line as name=(Class (key value) ...), its children
/// on the following lines indented with tabs, and a closing ")" on a line of its own.
/// Cookie "(vyrk::parens)".
template <typename NodeType>
class parens_serializer : public tree_builder_lexer<NodeType, sharing::parens_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::parens_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.
    typedef typename parent_type::translation_map translation_map; ///< Entity to replacement text.

    parens_serializer();
    ~parens_serializer() override;

    /// The parens entity table.
    const translation_map& entity_translations() const override;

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

extern template class VYRK_API parens_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
