#include "vyrk/io/funtxt_serializer.hpp"

#include <string>

#include "formats/funtxt/funtxt_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

void funtxt_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\\"] = "\\\\";
    table["\n"] = "\\\n";
    table["{"] = "\\{";
    table["}"] = "\\}";
}

namespace {

// Appends `text` after the forward entity translation, in one pass.
void append_escaped(std::string& out, const std::string& text) {
    static const detail::escaper esc(funtxt_detail::translations::instance());
    esc.append(out, text);
}

} // namespace

template <typename NodeType>
funtxt_serializer<NodeType>::funtxt_serializer()
    : parent_type("funtxt_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("#SerialTree 1");
}

template <typename NodeType>
funtxt_serializer<NodeType>::~funtxt_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& funtxt_serializer<NodeType>::entity_translations() const {
    return funtxt_detail::translations::instance();
}

template <typename NodeType>
bool funtxt_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::funtxt_serializer", detail::writer_limits()))
        return false;
    ++m_depth;
    const std::size_t depth = static_cast<std::size_t>(d);
    std::string buf;
    if (d == 0) buf.append("#SerialTree 1\n");

    // Name line; a class name holding "<" is quoted so that the reader takes its
    // template part whole.
    buf += traits::name(node);
    buf.append(" class=");
    const std::string cls = traits::class_name(node);
    if (cls.find('<') != std::string::npos) {
        buf += '"';
        buf += cls;
        buf += '"';
    } else {
        buf += cls;
    }
    buf += '\n';
    buf.append(depth, '\t');
    buf.append("{\n");

    for (const auto& p : traits::properties(node)) {
        buf.append(depth + 1, '\t');
        buf += p.first;
        buf += ' ';
        append_escaped(buf, p.second);
        buf += '\n';
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        buf.append(depth + 1, '\t');
        detail::flush_to(os, buf);
        this->serialize(*child, os);
    }
    buf.append(depth, '\t');
    buf.append("}\n");
    detail::flush_to(os, buf);
    if (d == 0) os.flush();
    --m_depth;
    return true;
}

template class funtxt_serializer<vyrk_node>;

namespace {
const bool funtxt_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<funtxt_serializer<vyrk_node>>("vyrk::io::funtxt_serializer",
                                                            "funtxt"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
