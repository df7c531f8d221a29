#include "vyrk/io/funtxt_serializer.hpp"

#include <cstring>
#include <string>

#include "io/entity_table.hpp"
#include "io/event_writer.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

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

typedef detail::entity_table<sharing::funtxt_sharing_context,
                             funtxt_serializer_translations_initializer>
    funtxt_table;

// Where a line continuation goes into `value` so that its line is not read as a node
// line: a value that begins, after its blanks, with "class=" would make "key class=..."
// of the property line. The reader drops the backslash and the newline there: the
// value so far is blanks and "class=" follows. npos: nowhere.
std::size_t continuation_at(const std::string& value) {
    std::size_t text = 0;
    while (text < value.size() && (value[text] == ' ' || value[text] == '\t')) ++text;
    return value.size() - text >= 6 && std::memcmp(value.data() + text, "class=", 6) == 0
               ? text
               : std::string::npos;
}

// Whether the reader gives `value` back as it is, with the table as it stands: a value
// without a newline, or one whose newlines the table writes as line continuations (a
// backslash and the newline) none of which comes before a blank or tab (the reader
// takes a continuation before an indented line for a join and drops the blanks) or,
// after blanks alone, before "class=" (where the writer's own continuation stands, see
// continuation_at). Any other value is written into memory and read back first (see
// write_tree), and refused when it does not come back.
bool value_carried(const std::string&, const std::string& value) {
    std::size_t nl = value.find('\n');
    if (nl == std::string::npos) return true;
    const auto form = funtxt_table::map().find("\n");
    if (form == funtxt_table::map().end() || form->second != "\\\n") return false;
    if (value.find_first_not_of(" \t") == nl && value.compare(nl + 1, 6, "class=") == 0)
        return false;
    for (; nl != std::string::npos; nl = value.find('\n', nl + 1))
        if (nl + 1 < value.size() && (value[nl + 1] == ' ' || value[nl + 1] == '\t')) return false;
    return true;
}

// A node is its name line (indented as deep as its parent's lines), its opening brace
// and property lines, its children and its closing brace.
struct funtxt_format : detail::format_defaults {
    static constexpr const char cookie[] = "#SerialTree 1\n";
    static constexpr const char* writer = "vyrk::io::funtxt_serializer";
    static const std::map<std::string, std::string>& entities() { return funtxt_table::map(); }
    static bool entities_initial() { return funtxt_table::is_initial(); }
    static const std::map<std::string, std::string>*& read_back_slot() {
        return funtxt_table::read_back_slot();
    }
    // What the reader gives back: a class name that no form carries (see
    // quoted_class_form) would be read as another one.
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        limits.class_check = detail::class_name_unquotable;
        limits.faithful.name = detail::word_field;
        limits.faithful.key = detail::word_or_number;
        limits.faithful.value = value_carried;
        return limits;
    }
    // A class name that is not words joined by "::" is quoted (see quoted_class_form),
    // so that the reader takes it whole. A property is its key, a blank and its value
    // after the forward entity translation.
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t depth) {
        typedef node_traits<NodeType> traits;
        const detail::escaper& esc = out.escapes();
        const std::string name = traits::name(node);
        const std::string cls = traits::class_name(node);
        const char quote = detail::class_name_quote(cls);
        char* w = out.room(name.size() + cls.size() + depth + detail::indent_slack + 12);
        w = detail::put(w, name);
        w = detail::put_literal(w, " class=");
        if (quote) *w++ = quote;
        w = detail::put(w, cls);
        if (quote) *w++ = quote;
        *w++ = '\n';
        w = detail::put_indent(w, depth);
        out.done(detail::put_literal(w, "{\n"));
        for (const auto& p : traits::properties(node)) {
            const std::string& key = p.first;
            const std::string& value = p.second;
            const std::size_t cut = continuation_at(value);
            const std::size_t lead = cut == std::string::npos ? 0 : cut;
            // The bytes after the blanks up to the first that the table escapes (or a
            // NUL) go with the key; most values are that run whole, and their line is
            // stored at once.
            const std::size_t plain = std::strcspn(value.c_str() + lead, esc.stops());
            w = out.room((depth + 1) + detail::indent_slack + key.size() + lead + plain + 4);
            w = detail::put_indent(w, depth + 1);
            w = detail::put(w, key);
            *w++ = ' ';
            // Blanks only: nothing in them is escaped.
            if (cut != std::string::npos)
                w = detail::put_literal(detail::put(w, value.data(), lead), "\\\n");
            w = detail::put(w, value.data() + lead, plain);
            if (lead + plain == value.size()) {
                *w++ = '\n';
                out.done(w);
                continue;
            }
            out.done(w);
            out.put_escaped(value, esc, lead + plain);
            out.put_literal("\n");
        }
        return false;
    }
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType&, std::size_t depth, bool) {
        char* const w = detail::put_indent(out.room(depth + detail::indent_slack + 2), depth);
        out.done(detail::put_literal(w, "}\n"));
    }
};
constexpr const char funtxt_format::cookie[];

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
    return funtxt_table::map();
}

template <typename NodeType>
bool funtxt_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    return detail::write_tree<funtxt_format, funtxt_serializer>(*this, m_depth, node, os);
}

template class funtxt_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(funtxt)

namespace {
const bool funtxt_events_registered =
    detail::register_events<funtxt_format, funtxt_serializer<vyrk_node>,
                            sharing::funtxt_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
