/*
 * Writes a node tree as XML-like text and registers that writer for the simplexml format.
 * serialize() passes the tree to detail::write_tree, which takes the format's pieces from
 * simplexml_format: open() writes the start tag, its attributes and any CDATA text, and close()
 * ends the element according to the content flag that open() returned. The entity table behind
 * simplexml_table is shared by entity_translations() and the format.
 */
#include "vyrk/io/simplexml_serializer.hpp"

#include <cstring>
#include <string>

#include "io/entity_table.hpp"
#include "io/event_writer.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

// Each entry maps a plain character to the form written in its place. The newline needs one
// because an XML parser turns a raw newline inside an attribute value into a space.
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

typedef detail::entity_table<sharing::simplexml_sharing_context,
                             simplexml_serializer_translations_initializer>
    simplexml_table;

const char cdata_key[] = "CDATA";

bool name_field(const std::string& s) {
    return detail::class_like_field(s) || detail::number_field(s);
}
bool key_field(const std::string& s) { return name_field(s) && s != "vyrk_class"; }
bool value_field(const std::string& key, const std::string& value) {
    return !value.empty() || key != cdata_key;
}

// A property named CDATA is written as the element's text, as it is.
struct simplexml_format : detail::format_defaults {
    static constexpr const char cookie[] = "<!DOCTYPE vyrk::simplexml>\n";
    static constexpr const char* writer = "vyrk::io::simplexml_serializer";
    static const std::map<std::string, std::string>& entities() { return simplexml_table::map(); }
    static bool entities_initial() { return simplexml_table::is_initial(); }
    static const std::map<std::string, std::string>*& read_back_slot() {
        return simplexml_table::read_back_slot();
    }
    // What the reader is known to give back as it was: element and attribute names that
    // are words joined by "::" or numbers, no attribute named vyrk_class (the class
    // name's), and no empty CDATA (an element without text).
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        limits.faithful.name = name_field;
        limits.faithful.key = key_field;
        limits.faithful.value = value_field;
        return limits;
    }
    // Returns whether the element has content (text or children), so an end tag.
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t depth) {
        typedef node_traits<NodeType> traits;
        const detail::escaper& esc = out.escapes();
        out.put_between(depth, "<", traits::name(node), " vyrk_class=\"");
        out.put_escaped(traits::class_name(node), esc);
        out.put_literal("\"");
        const std::string* cdata = nullptr;
        for (const auto& prop : traits::properties(node)) {
            const std::string& key = prop.first;
            // The size is compared first, so memcmp reads exactly five bytes, without the
            // terminating NUL; a key such as CDATA2 stays an ordinary attribute.
            if (key.size() == sizeof cdata_key - 1 &&
                std::memcmp(key.data(), cdata_key, sizeof cdata_key - 1) == 0) {
                // The text has to wait until the loop is over, because the attributes must all be
                // written before the start tag is closed.
                cdata = &prop.second;
                continue;
            }
            // The key goes out unescaped, unlike the value, so key_field accepts only keys that
            // can stand as they are.
            out.put_between(0, " ", key, "=\"");
            out.put_escaped(prop.second, esc);
            out.put_literal("\"");
        }
        // While this stays false the start tag has no closing bracket yet, and close() completes
        // it as an empty element.
        bool content = false;
        if (cdata) {
            // A "]]>" would end the section: the section ends after its "]]", and the
            // ">" begins another one, which the reader joins to it.
            out.put_literal("><![CDATA[");
            std::size_t from = 0;
            // For the text a]]>b, end is 1: the first put writes a]] and from becomes 3, so the
            // put after the loop writes >b. Resuming at end + 2 keeps the > and cannot find the
            // same match again.
            for (std::size_t end; (end = cdata->find("]]>", from)) != std::string::npos;
                 from = end + 2) {
                out.put(cdata->data() + from, end + 2 - from);
                out.put_literal("]]><![CDATA[");
            }
            out.put(cdata->data() + from, cdata->size() - from);
            out.put_literal("]]>");
            content = true;
        }
        // A CDATA section has already closed the start tag, so only a line break is still needed
        // before the children.
        if (!traits::children(node).empty()) {
            if (content)
                out.put_literal("\n");
            else
                out.put_literal(">\n");
            content = true;
        }
        return content;
    }
    template <typename NodeType>
    static void between(detail::output_buffer&, const NodeType&, std::size_t) {}
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType& node, std::size_t depth,
                      bool content) {
        typedef node_traits<NodeType> traits;
        // Only children leave the end tag on a line of its own. After text alone it follows the
        // section directly, as tabs there would add to the element's text.
        if (!traits::children(node).empty()) out.tabs(depth);
        if (!content) {
            out.put_literal(" />\n");
            return;
        }
        out.put_between(0, "</", traits::name(node), ">\n");
    }
};
constexpr const char simplexml_format::cookie[];

} // namespace

template <typename NodeType>
simplexml_serializer<NodeType>::simplexml_serializer()
    : parent_type("simplexml_data_nodeFlexLexer"), m_depth(0) {
    // The same text as simplexml_format::cookie without its newline; a change to one must be made
    // to the other.
    this->magic_cookie("<!DOCTYPE vyrk::simplexml>");
}

template <typename NodeType>
simplexml_serializer<NodeType>::~simplexml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>&
simplexml_serializer<NodeType>::entity_translations() const {
    return simplexml_table::map();
}

template <typename NodeType>
bool simplexml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    return detail::write_tree<simplexml_format, simplexml_serializer>(*this, m_depth, node, os);
}

// The member templates are defined here and not in the header, so another node type needs its own
// instantiation here to link.
template class simplexml_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(simplexml)

namespace {
// The registration happens as this constant is initialised.
const bool simplexml_events_registered =
    detail::register_events<simplexml_format, simplexml_serializer<vyrk_node>,
                            sharing::simplexml_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
