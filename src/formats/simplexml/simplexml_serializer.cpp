#include "vyrk/io/simplexml_serializer.hpp"

#include <string>

#include "formats/simplexml/simplexml_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

void simplexml_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\n"] = "&#010;";
    table["\""] = "&quot;";
    table["&"] = "&amp;";
    table["'"] = "&apos;";
    table["<"] = "&lt;";
    table[">"] = "&gt;";
}

namespace {

// Appends `text` after the forward entity translation, in one pass.
void append_escaped(std::string& out, const std::string& text) {
    static const detail::escaper esc(simplexml_detail::translations::instance());
    esc.append(out, text);
}

const char cdata_key[] = "CDATA";

} // namespace

template <typename NodeType>
simplexml_serializer<NodeType>::simplexml_serializer()
    : parent_type("simplexml_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("<!DOCTYPE vyrk::simplexml>");
}

template <typename NodeType>
simplexml_serializer<NodeType>::~simplexml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& simplexml_serializer<NodeType>::entity_translations() const {
    return simplexml_detail::translations::instance();
}

template <typename NodeType>
bool simplexml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::simplexml_serializer", detail::writer_limits()))
        return false;
    ++m_depth;
    if (d == 0) os.write("<!DOCTYPE vyrk::simplexml>\n", 27);

    const std::string name = traits::name(node);
    const std::string indent(static_cast<std::size_t>(d), '\t');
    std::string buf;
    buf.reserve(128);
    buf += indent;
    buf += '<';
    buf += name;
    buf += " vyrk_class=\"";
    append_escaped(buf, traits::class_name(node));
    buf += '"';

    const auto& props = traits::properties(node);
    const std::string* cdata = nullptr;
    for (const auto& p : props) {
        if (p.first == cdata_key) {
            cdata = &p.second;
            continue;
        }
        buf += ' ';
        buf += p.first;
        buf += "=\"";
        append_escaped(buf, p.second);
        buf += '"';
    }
    bool content = false;
    if (cdata) {
        buf += "><![CDATA[";
        buf += *cdata;
        buf += "]]>";
        content = true;
    }
    const auto& kids = traits::children(node);
    if (!kids.empty()) {
        if (!content) buf += '>';
        content = true;
        buf += '\n';
        os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        for (const NodeType* child : kids)
            if (child) this->serialize(*child, os);
        buf = indent;
    }
    if (content) {
        buf += "</";
        buf += name;
        buf += ">\n";
    } else {
        buf += " />\n";
    }
    os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (d == 0) os.flush();
    --m_depth;
    return true;
}

template class simplexml_serializer<vyrk_node>;

namespace {
const bool simplexml_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<simplexml_serializer<vyrk_node>>("vyrk::io::simplexml_serializer",
                                                               "simplexml"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
