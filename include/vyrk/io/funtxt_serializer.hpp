#ifndef VYRK_IO_FUNTXT_SERIALIZER_HPP_INCLUDED
#define VYRK_IO_FUNTXT_SERIALIZER_HPP_INCLUDED

#include <map>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

/// Fills the funtxt entity table: backslash, newline, "{" and "}" mapped to a
/// backslash followed by that character.
struct VYRK_API funtxt_serializer_translations_initializer {
    /// Fills `table`.
    void operator()(std::map<std::string, std::string>& table) const;
};

/// The funtxt format: a "name class=Class" line per node, then a brace block holding
/// one "key value" line per property and the children, indented with tabs. The
/// reader skips comments ("#", ";" and "/" lines, "/*" blocks) and whatever it cannot
/// place. Cookie "#SerialTree 1".
template <typename NodeType>
class funtxt_serializer : public tree_builder_lexer<NodeType, sharing::funtxt_sharing_context> {
public:
    typedef tree_builder_lexer<NodeType, sharing::funtxt_sharing_context>
        parent_type; ///< The scanner-based handler it builds on.

    funtxt_serializer();
    ~funtxt_serializer() override;

    /// The funtxt entity table, shared with the reader.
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

extern template class VYRK_API funtxt_serializer<vyrk_node>;

} // namespace io
} // namespace vyrk

#endif
