#include "vyrk/io/wesnoth_serializer.hpp"

#include <string>

#include "io/entity_table.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

void wesnoth_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\n"] = "\\\n";
    table["\""] = "\\\"";
    table["["] = "\\[";
    table["\\"] = "\\\\";
    table["]"] = "\\]";
}

namespace {

typedef detail::entity_table<sharing::wesnoth_sharing_context,
                             wesnoth_serializer_translations_initializer>
    wesnoth_table;

// Values made only of these characters are written without quotes.
const std::string& bare_value_alphabet() {
    static const std::string alphabet =
        "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return alphabet;
}

// Per byte: whether it may stand in a bare value. Built once from the alphabet.
struct bare_bytes {
    bool bare[256] = {};
    bare_bytes() {
        for (char c : bare_value_alphabet()) bare[static_cast<unsigned char>(c)] = true;
    }
};

// A property value: bare when every byte is in the alphabet (the empty value included),
// otherwise in double quotes after the forward entity translation. Since every escaped
// form holds a backslash, the translated text needs quotes exactly when the plain text
// does.
void put_value(detail::output_buffer& out, const std::string& value) {
    static const bare_bytes alphabet;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value.data());
    const unsigned char* const end = p + value.size();
    while (p != end && alphabet.bare[*p]) ++p;
    if (p == end) {
        out.put(value);
        return;
    }
    out.put_literal("\"");
    out.put_escaped(value, out.escapes());
    out.put_literal("\"");
}

struct wesnoth_format : detail::format_defaults {
    static constexpr const char cookie[] = "#vyrk::io::wesnoth_serializer\n";
    static constexpr const char* writer = "vyrk::io::wesnoth_serializer";
    static const std::map<std::string, std::string>& entities() { return wesnoth_table::map(); }
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t depth) {
        typedef node_traits<NodeType> traits;
        out.put_between(0, "[", traits::name(node), "=");
        out.put_between(0, "", traits::class_name(node), "]\n");
        for (const auto& p : traits::properties(node)) {
            out.put_between(depth, "", p.first, "=");
            put_value(out, p.second);
            out.put_literal("\n");
        }
        return false;
    }
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType& node, std::size_t depth, bool) {
        out.put_between(depth, "[/", node_traits<NodeType>::name(node), "]\n");
    }
};
constexpr const char wesnoth_format::cookie[];

} // namespace

template <typename NodeType>
wesnoth_serializer<NodeType>::wesnoth_serializer()
    : parent_type("wesnoth_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("#vyrk::io::wesnoth_serializer");
}

template <typename NodeType>
wesnoth_serializer<NodeType>::~wesnoth_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>&
wesnoth_serializer<NodeType>::entity_translations() const {
    return wesnoth_table::map();
}

template <typename NodeType>
bool wesnoth_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    return detail::write_tree<wesnoth_format, wesnoth_serializer>(*this, m_depth, node, os);
}

template class wesnoth_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(wesnoth)

} // namespace io
} // namespace vyrk
