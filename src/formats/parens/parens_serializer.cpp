#include "vyrk/io/parens_serializer.hpp"

#include <string>

#include "io/entity_table.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

void paren_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\\"] = "\\\\";
    table[")"] = "\\)";
    table["("] = "\\(";
}

namespace {

typedef detail::entity_table<sharing::parens_sharing_context, paren_serializer_translations_initializer>
    parens_table;

// A node is its name, "=(" and class name, its properties as "(key value)", and when it
// has children a newline, each child after tabs and the closing parenthesis on a line
// of its own.
struct parens_format : detail::format_defaults {
    static constexpr const char cookie[] = "(vyrk::parens)\n";
    static constexpr const char* writer = "vyrk::io::parens_serializer";
    // What the reader gives back: a NUL in a value would end the reading with an
    // error, and a class name that no form carries (see quoted_class_form) would be
    // read as another one or not at all.
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        limits.nul_in_values = false;
        limits.class_check = detail::class_name_unquotable;
        return limits;
    }
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t) {
        typedef node_traits<NodeType> traits;
        const detail::escaper& esc = parens_table::escapes();
        const std::string name = traits::name(node);
        const std::string cls = traits::class_name(node);
        const char quote = detail::class_name_quote(cls);
        char* w = out.room(name.size() + cls.size() + 4);
        w = detail::put(w, name);
        w = detail::put_literal(w, "=(");
        if (quote) *w++ = quote;
        w = detail::put(w, cls);
        if (quote) *w++ = quote;
        out.done(w);
        for (const auto& p : traits::properties(node)) {
            out.put_between(0, " (", p.first, " ");
            out.put_escaped(p.second, esc);
            out.put_literal(")");
        }
        if (traits::children(node).empty())
            out.put_literal(")\n");
        else
            out.put_literal("\n");
        return false;
    }
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType& node, std::size_t depth, bool) {
        if (node_traits<NodeType>::children(node).empty()) return;
        out.put_tabbed(depth, ")\n");
    }
};
constexpr const char parens_format::cookie[];

} // namespace

template <typename NodeType>
parens_serializer<NodeType>::parens_serializer()
    : parent_type("parens_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("(vyrk::parens)");
}

template <typename NodeType>
parens_serializer<NodeType>::~parens_serializer() {}

template <typename NodeType>
const typename parens_serializer<NodeType>::translation_map&
parens_serializer<NodeType>::entity_translations() const {
    return parens_table::map();
}

template <typename NodeType>
bool parens_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    return detail::write_tree<parens_format, parens_serializer>(*this, m_depth, node, os);
}

template class parens_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(parens)

} // namespace io
} // namespace vyrk
