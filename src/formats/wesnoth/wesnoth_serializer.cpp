#include "vyrk/io/wesnoth_serializer.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include "formats/wesnoth/wesnoth_chars.hpp"
#include "io/entity_table.hpp"
#include "io/event_writer.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

void wesnoth_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    // The newline stays a real newline behind a backslash, so a value can span lines, and the
    // reader counts backslashes to find its end. A backslash followed by a newline goes out as
    // three backslashes and the newline: an odd run, so the value continues.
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

// A property line. The value goes bare when it is made only of name characters (the
// empty value included), otherwise in double quotes after the forward entity
// translation. Since every escaped form holds a backslash, the translated text needs
// quotes exactly when the plain text does.
void put_property(detail::output_buffer& out, std::size_t depth, const std::string& key,
                  const std::string& value) {
    const char* const v = value.data();
    const bool bare = detail::wesnoth_chars::name_run_end(v, v + value.size()) == v + value.size();
    // A value of a block or more goes to the stream from where it is (see put()).
    const bool inline_value = bare && value.size() < detail::output_buffer::block_size;
    // Beyond the indent and the key, the 2 covers "=" and either the final newline or the opening
    // quote. For key hp and value 10 that is 2 + 2 + 2 bytes, the length of hp=10 with its
    // newline.
    char* w = detail::put_indent(
        out.room(depth + detail::indent_slack + key.size() + 2 + (inline_value ? value.size() : 0)),
        depth);
    w = detail::put_short(w, key.data(), key.size());
    *w++ = '=';
    if (inline_value) {
        w = detail::put_short(w, value.data(), value.size());
        *w++ = '\n';
        out.done(w);
        return;
    }
    if (bare) {
        // The bytes written through w are handed over first, so that the value follows them.
        out.done(w);
        out.put(value);
        out.put_literal("\n");
        return;
    }
    *w++ = '"';
    out.done(w);
    out.put_escaped(value, out.escapes());
    out.put_literal("\"\n");
}

struct wesnoth_format : detail::format_defaults {
    static constexpr const char cookie[] = "#vyrk::io::wesnoth_serializer\n";
    static constexpr const char* writer = "vyrk::io::wesnoth_serializer";
    static const std::map<std::string, std::string>& entities() { return wesnoth_table::map(); }
    static bool entities_initial() { return wesnoth_table::is_initial(); }
    static const std::map<std::string, std::string>*& read_back_slot() {
        return wesnoth_table::read_back_slot();
    }
    // What the reader is known to give back as it was: section names that are words,
    // class names that are words joined by "::", keys that are words or numbers.
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        limits.faithful.name = detail::word_field;
        limits.faithful.class_name = detail::class_like_field;
        limits.faithful.key = detail::word_or_number;
        return limits;
    }
    // The node's name goes from its section line to its closing line.
    template <typename NodeType>
    static std::string open(detail::output_buffer& out, const NodeType& node, std::size_t depth) {
        typedef node_traits<NodeType> traits;
        std::string name = traits::name(node);
        const std::string class_name = traits::class_name(node);
        char* w = out.room(name.size() + class_name.size() + 4);
        *w++ = '[';
        w = detail::put_short(w, name.data(), name.size());
        *w++ = '=';
        w = detail::put_short(w, class_name.data(), class_name.size());
        out.done(detail::put_literal(w, "]\n"));
        for (const auto& p : traits::properties(node)) put_property(out, depth, p.first, p.second);
        return name;
    }
    template <typename NodeType>
    static void between(detail::output_buffer& out, const NodeType&, std::size_t depth) {
        out.done(detail::put_indent(out.room(depth + 1 + detail::indent_slack), depth + 1));
    }
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType&, std::size_t depth,
                      const std::string& name) {
        char* w =
            detail::put_indent(out.room(depth + detail::indent_slack + name.size() + 4), depth);
        w = detail::put_literal(w, "[/");
        w = detail::put_short(w, name.data(), name.size());
        out.done(detail::put_literal(w, "]\n"));
    }
};
constexpr const char wesnoth_format::cookie[];

} // namespace

template <typename NodeType>
wesnoth_serializer<NodeType>::wesnoth_serializer()
    : parent_type("wesnoth_data_nodeFlexLexer"), m_depth(0) {
    // The same text as wesnoth_format::cookie without its newline. The two literals are separate,
    // so they have to be changed together.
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

// The member templates are defined in this source file, so a further node type needs its own
// instantiation here to link.
template class wesnoth_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(wesnoth)

namespace {
const bool wesnoth_events_registered =
    detail::register_events<wesnoth_format, wesnoth_serializer<vyrk_node>,
                            sharing::wesnoth_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
