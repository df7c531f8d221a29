#include "vyrk/io/funxml_serializer.hpp"

#include <string>

#include "formats/funxml/funxml_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

void funxml_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\""] = "&quot;";
    table["&"] = "&amp;";
    table["'"] = "&apos;";
    table["<"] = "&lt;";
    table[">"] = "&gt;";
}

namespace {

// Appends `text` after the forward entity translation, in one pass.
void append_escaped(std::string& out, const std::string& text) {
    static const detail::escaper esc(funxml_detail::translations::instance());
    esc.append(out, text);
}

} // namespace

template <typename NodeType>
funxml_serializer<NodeType>::funxml_serializer()
    : parent_type("funxml_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("<!DOCTYPE SerialTree>");
}

template <typename NodeType>
funxml_serializer<NodeType>::~funxml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& funxml_serializer<NodeType>::entity_translations() const {
    return funxml_detail::translations::instance();
}

template <typename NodeType>
bool funxml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::funxml_serializer", detail::writer_limits()))
        return false;
    ++m_depth;
    const std::size_t depth = static_cast<std::size_t>(d);
    std::string buf;
    if (d == 0) buf.append("<!DOCTYPE SerialTree>\n");

    const std::string name = traits::name(node);
    buf += '<';
    buf += name;
    buf.append(" class=\"");
    append_escaped(buf, traits::class_name(node));
    buf.append("\">\n");

    for (const auto& p : traits::properties(node)) {
        buf.append(depth + 1, '\t');
        buf += '<';
        buf += p.first;
        buf += '>';
        append_escaped(buf, p.second);
        buf.append("</");
        buf += p.first;
        buf.append(">\n");
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        buf.append(depth + 1, '\t');
        detail::flush_to(os, buf);
        this->serialize(*child, os);
    }
    buf.append(depth, '\t');
    buf.append("</");
    buf += name;
    buf.append(">\n");
    detail::flush_to(os, buf);
    if (d == 0) os.flush();
    --m_depth;
    return true;
}

template <typename NodeType>
NodeType* funxml_serializer<NodeType>::deserialize(std::istream& in) {
    return deserialize_lex_forwarder<NodeType, sharing::funxml_sharing_context>(this->lexer_class(), in);
}

template class funxml_serializer<vyrk_node>;

namespace {
const bool funxml_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<funxml_serializer<vyrk_node>>("vyrk::io::funxml_serializer",
                                                            "funxml"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
