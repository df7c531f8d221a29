#include "vyrk/io/wesnoth_serializer.hpp"

#include <string>

#include "formats/wesnoth/wesnoth_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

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

// Appends a property value: bare when every byte is in the alphabet (the empty value
// included), otherwise in double quotes after the forward entity translation. Since
// every escaped form holds a backslash, the translated text needs quotes exactly when
// the plain text does.
void append_value(std::string& out, const std::string& value) {
    static const bare_bytes alphabet;
    static const detail::escaper esc(wesnoth_detail::translations::instance());
    const char* p = value.data();
    const char* const end = p + value.size();
    while (p != end && alphabet.bare[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) {
        out += value;
        return;
    }
    out += '"';
    esc.append(out, value);
    out += '"';
}

} // namespace

template <typename NodeType>
wesnoth_serializer<NodeType>::wesnoth_serializer()
    : parent_type("wesnoth_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("#vyrk::io::wesnoth_serializer");
}

template <typename NodeType>
wesnoth_serializer<NodeType>::~wesnoth_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& wesnoth_serializer<NodeType>::entity_translations() const {
    return wesnoth_detail::translations::instance();
}

template <typename NodeType>
bool wesnoth_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::wesnoth_serializer", detail::writer_limits()))
        return false;
    ++m_depth;
    if (d == 0) os.write("#vyrk::io::wesnoth_serializer\n", 30);

    const std::string name = traits::name(node);
    const std::size_t depth = static_cast<std::size_t>(d);
    std::string buf;
    buf.reserve(128);
    buf += '[';
    buf += name;
    buf += '=';
    buf += traits::class_name(node);
    buf += "]\n";
    for (const auto& p : traits::properties(node)) {
        buf.append(depth, '\t');
        buf += p.first;
        buf += '=';
        append_value(buf, p.second);
        buf += '\n';
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        buf.append(depth + 1, '\t');
        os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        buf.clear();
        this->serialize(*child, os);
    }
    buf.append(depth, '\t');
    buf += "[/";
    buf += name;
    buf += "]\n";
    os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (d == 0) os.flush();
    --m_depth;
    return true;
}

template class wesnoth_serializer<vyrk_node>;

namespace {
const bool wesnoth_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<wesnoth_serializer<vyrk_node>>("vyrk::io::wesnoth_serializer",
                                                             "wesnoth"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
