#include "vyrk/io/parens_serializer.hpp"

#include <string>

#include "io/entity_table.hpp"
#include "io/event_writer.hpp"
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

typedef detail::entity_table<sharing::parens_sharing_context,
                             paren_serializer_translations_initializer>
    parens_table;

// What each byte is to the checks of names and keys below.
enum : unsigned char { name_char = 1, ident_char = 2, name_stop = 4, key_stop = 8 };
const struct byte_classes {
    unsigned char of[256];
    byte_classes() : of() {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            if (letter || (c >= '0' && c <= '9')) of[c] |= name_char;
            if (letter) of[c] |= ident_char;
        }
        for (const char c : {'(', ')', '#', ';'}) of[static_cast<unsigned char>(c)] |= name_stop;
        of[static_cast<unsigned char>(')')] |= key_stop;
        of[0] |= key_stop;
    }
    unsigned char operator()(char c) const { return of[static_cast<unsigned char>(c)]; }
    // The classes of all bytes of `s` together.
    unsigned char all(const std::string& s) const {
        unsigned char acc = 0;
        for (const char c : s) acc |= (*this)(c);
        return acc;
    }
} byte_class;

// Names and keys are written as they are. The reader finds a node where a letter or
// "_" and name characters stand right before "=(", so a name must end in such a run;
// a "(" (a property or a comment begins), a ")" (a node ends), "#" or ";" (a comment
// runs to the next newline, which may stand inside a value) would make the rest of the
// document read as something else, which may end in an error.
const char* parens_name_check(const std::string& name) {
    if (byte_class.all(name) & name_stop) return "its name holds \"(\", \")\", \"#\" or \";\"";
    for (std::size_t i = name.size(); i > 0 && (byte_class(name[i - 1]) & name_char); --i)
        if (byte_class(name[i - 1]) & ident_char) return nullptr;
    return "its name does not end in a letter or \"_\" and name characters";
}

// After " (" the reader takes a key where one begins (name characters, or a number
// that begins with a sign or "."), and reads the value raw from its end up to the
// first ")" no backslash makes ordinary: the rest of the key is read as part of the
// value, so it must hold no ")", and no NUL, at which the value ends with an error.
const char* parens_key_check(const std::string& key) {
    auto digit = [&key](std::size_t i) { return i < key.size() && key[i] >= '0' && key[i] <= '9'; };
    const bool name_start = !key.empty() && (byte_class(key[0]) & name_char);
    const bool sign = !key.empty() && (key[0] == '+' || key[0] == '-');
    const bool number_start =
        (sign && (digit(1) || (key.size() > 1 && key[1] == '.' && digit(2)))) ||
        (!key.empty() && key[0] == '.' && digit(1));
    if (!name_start && !number_start)
        return "a property key does not begin with a name character or a number";
    if (byte_class.all(key) & key_stop) return "a property key holds \")\" or a NUL byte";
    return nullptr;
}

// A node is its name, "=(" and class name, its properties as "(key value)", and when it
// has children a newline, each child after tabs and the closing parenthesis on a line
// of its own.
// A value's leading blanks are taken for the space between key and value.
bool value_without_leading_blank(const std::string&, const std::string& value) {
    return value.empty() || (value[0] != ' ' && value[0] != '\t');
}

struct parens_format : detail::format_defaults {
    static constexpr const char cookie[] = "(vyrk::parens)\n";
    static constexpr const char* writer = "vyrk::io::parens_serializer";
    static const std::map<std::string, std::string>& entities() { return parens_table::map(); }
    static bool entities_initial() { return parens_table::is_initial(); }
    static const std::map<std::string, std::string>*& read_back_slot() {
        return parens_table::read_back_slot();
    }
    // What the reader gives back: a NUL in a value would end the reading with an
    // error, a class name that no form carries (see quoted_class_form) would be read
    // as another one or not at all, and names and keys as above.
    static detail::writer_limits limits() {
        detail::writer_limits limits;
        limits.nul_in_values = false;
        limits.name_check = parens_name_check;
        limits.class_check = detail::class_name_unquotable;
        limits.key_check = parens_key_check;
        limits.faithful.name = detail::identifier_field;
        limits.faithful.key = detail::identifier_or_number;
        limits.faithful.value = value_without_leading_blank;
        return limits;
    }
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t) {
        typedef node_traits<NodeType> traits;
        const detail::escaper& esc = out.escapes();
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

namespace {
const bool parens_events_registered =
    detail::register_events<parens_format, parens_serializer<vyrk_node>,
                            sharing::parens_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
