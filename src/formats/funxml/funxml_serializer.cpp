/*
 * Turns a node tree into funxml markup and hands reading to the flex-based forwarder. A node
 * becomes an element with a class attribute, and each of its properties becomes an element on its
 * own line, one tab deeper than the node's closing tag. Tree writing goes through write_tree,
 * which takes funxml_format as its policy; the same policy is registered for event writing, so a
 * change to it affects both. Class names and values are escaped from the shared entity table,
 * while node names and keys are written raw.
 */
#include "vyrk/io/funxml_serializer.hpp"

#include <cstring>
#include <ostream>
#include <string>

#include "io/entity_table.hpp"
#include "io/event_writer.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

void funxml_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\""] = "&quot;";
    // The ampersand needs its own entry: a value holding the literal text "&lt;" is written
    // "&amp;lt;", and so reads back as those four characters rather than as "<".
    table["&"] = "&amp;";
    table["'"] = "&apos;";
    table["<"] = "&lt;";
    table[">"] = "&gt;";
}

namespace {

typedef detail::entity_table<sharing::funxml_sharing_context,
                             funxml_serializer_translations_initializer>
    funxml_table;

struct funxml_format : detail::format_defaults {
    static constexpr const char cookie[] = "<!DOCTYPE SerialTree>\n";
    static constexpr const char* writer = "vyrk::io::funxml_serializer";
    static const std::map<std::string, std::string>& entities() { return funxml_table::map(); }
    static bool entities_initial() { return funxml_table::is_initial(); }
    static const std::map<std::string, std::string>*& read_back_slot() {
        return funxml_table::read_back_slot();
    }
    // What the reader is known to give back as it was: element and attribute names that
    // are words or numbers.
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        // Names and keys get no escaping in open(), so their characters matter: a key "a>b" would
        // be written "<a>b>" and its tag would end after "a".
        limits.faithful.name = detail::word_or_number;
        limits.faithful.key = detail::word_or_number;
        return limits;
    }
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t depth) {
        typedef node_traits<NodeType> traits;
        const detail::escaper& esc = out.escapes();
        const std::string cls = traits::class_name(node);
        // The reader takes an empty class name in single quotes only.
        if (cls.empty()) {
            out.put_between(0, "<", traits::name(node), " class=''>\n");
        } else {
            out.put_between(0, "<", traits::name(node), " class=\"");
            out.put_escaped(cls, esc);
            out.put_literal("\">\n");
        }
        for (const auto& prop : traits::properties(node)) {
            // The line in one piece up to the value's first byte that is escaped (mostly
            // there is none), the rest of the value after it escaped.
            const std::string& key = prop.first;
            const std::string& value = prop.second;
            // strcspn stops at a NUL as well, so a value with an embedded NUL has plain below its
            // size and its tail takes the put_escaped path.
            const std::size_t plain = std::strcspn(value.c_str(), esc.stops());
            // Exact size when nothing is escaped: tabs, the key twice, the value, and six bytes
            // for "<", ">", "</" and ">\n". At depth 0, key "a" and value "1" give 1 + 2 + 1 + 6 =
            // 10 bytes.
            char* w = out.room(depth + 1 + 2 * key.size() + plain + 6);
            w = detail::put_literal(detail::put_tabs(w, depth + 1), "<");
            w = detail::put_literal(detail::put(w, key), ">");
            w = detail::put(w, value.data(), plain);
            if (plain != value.size()) {
                // The bytes stored so far must be handed over before put_escaped writes to the
                // same buffer, and w must then be fetched anew, with room for the end tag alone.
                // With the initial table, "a<b" has plain 1: "a" is stored here and "&lt;b"
                // follows.
                out.done(w);
                out.put_escaped(value, esc, plain);
                w = out.room(key.size() + 4);
            }
            w = detail::put(detail::put_literal(w, "</"), key);
            out.done(detail::put_literal(w, ">\n"));
        }
        return false;
    }
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType& node, std::size_t depth, bool) {
        out.put_between(depth, "</", node_traits<NodeType>::name(node), ">\n");
    }
};
constexpr const char funxml_format::cookie[];

} // namespace

template <typename NodeType>
funxml_serializer<NodeType>::funxml_serializer()
    : parent_type("funxml_data_nodeFlexLexer"), m_depth(0) {
    // Same text as funxml_format::cookie without the newline; the two must change together.
    this->magic_cookie("<!DOCTYPE SerialTree>");
}

template <typename NodeType>
funxml_serializer<NodeType>::~funxml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& funxml_serializer<NodeType>::entity_translations() const {
    return funxml_table::map();
}

template <typename NodeType>
bool funxml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    return detail::write_tree<funxml_format, funxml_serializer>(*this, m_depth, node, os);
}

template <typename NodeType>
NodeType* funxml_serializer<NodeType>::deserialize(std::istream& in) {
    return deserialize_lex_forwarder<NodeType, sharing::funxml_sharing_context>(this->lexer_class(),
                                                                                in, this->report());
}

// The member templates are defined in this source file, so another node type needs its own
// instantiation here, after those definitions.
template class funxml_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(funxml)

namespace {
// The constant exists for its initializer, which performs the registration during static
// initialization.
const bool funxml_events_registered =
    detail::register_events<funxml_format, funxml_serializer<vyrk_node>,
                            sharing::funxml_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
