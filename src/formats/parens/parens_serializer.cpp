#include "vyrk/io/parens_serializer.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

void paren_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\\"] = "\\\\";
    table[")"] = "\\)";
    table["("] = "\\(";
}

namespace {

// The text is built in the handler's string used as a plain buffer: its size is the
// room written so far or reserved, `pos` the end of the text. Room is made once per
// field or per node, and the fields are copied in with raw stores.
struct text_buffer {
    std::string& room;
    std::size_t pos;

    // At least n writable bytes at the end of the text.
    char* reserve(std::size_t n) {
        if (room.size() - pos < n) room.resize(std::max(room.size() * 2, pos + n + 256));
        return &room[pos];
    }
    void advance_to(const char* w) { pos = static_cast<std::size_t>(w - room.data()); }
    void put(const char* text, std::size_t n) {
        std::memcpy(reserve(n), text, n);
        pos += n;
    }
    void tabs(std::size_t n) {
        std::memset(reserve(n), '\t', n);
        pos += n;
    }
};

// Writes `value` at w escaped as the entity table says (a backslash before each
// backslash, "(" and ")"); w has room for twice the value and 16 bytes more. Returns
// the end of what was written.
char* write_escaped(char* w, const std::string& value) {
    const char* p = value.data();
    const char* const end = p + value.size();
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('(');
    const __m128i close = _mm_set1_epi8(')');
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), b);
        const int hits = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, backslash), _mm_cmpeq_epi8(b, open)), _mm_cmpeq_epi8(b, close)));
        if (!hits) {
            p += 16;
            w += 16;
            continue;
        }
        const int k = __builtin_ctz(static_cast<unsigned>(hits));
        w[k] = '\\';
        w[k + 1] = p[k];
        w += k + 2;
        p += k + 1;
    }
#endif
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '\\' || c == '(' || c == ')') *w++ = '\\';
        *w++ = c;
    }
    return w;
}

// The buffer is shared by the nested calls of a handler: its first bytes hold the end
// of the text not yet written, which follows them.
const std::size_t text_start = sizeof(std::size_t);

std::size_t pending_end(const std::string& room) {
    std::size_t end;
    std::memcpy(&end, room.data(), sizeof end);
    return end;
}
void set_pending_end(std::string& room, std::size_t end) { std::memcpy(&room[0], &end, sizeof end); }

// Through ostream::write, so that a failed write shows in the stream's state.
void hand_over(std::ostream& os, text_buffer& out) {
    os.write(out.room.data() + text_start, static_cast<std::streamsize>(out.pos - text_start));
    out.pos = text_start;
}

// The text that is handed over in one write once it is at least this long.
const std::size_t hand_over_size = 16 << 10;

// Drops the text not handed over when an exception leaves a call, so that a later call
// of the handler does not write it.
struct drop_on_exception {
    std::string& room;
    const int pending = std::uncaught_exceptions();
    ~drop_on_exception() {
        if (std::uncaught_exceptions() > pending) set_pending_end(room, text_start);
    }
};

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
    const bool number_start = (sign && (digit(1) || (key.size() > 1 && key[1] == '.' && digit(2)))) ||
                              (!key.empty() && key[0] == '.' && digit(1));
    if (!name_start && !number_start) return "a property key does not begin with a name character or a number";
    if (byte_class.all(key) & key_stop) return "a property key holds \")\" or a NUL byte";
    return nullptr;
}

// What the reader gives back: a NUL in a value would end the reading with an error, a
// class name that no form carries (see quoted_class_form) would be read as another one
// or not at all, and names and keys as above.
detail::writer_limits parens_limits() {
    detail::writer_limits limits;
    limits.nul_in_values = false;
    limits.name_check = parens_name_check;
    limits.class_check = detail::class_name_unquotable;
    limits.key_check = parens_key_check;
    return limits;
}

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
    return parens_translations::instance();
}

template <typename NodeType>
bool parens_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::parens_serializer", parens_limits()))
        return false;
    // The text is gathered in the handler's buffer, shared by the nested calls, which
    // holds the text not yet written when a call begins and when it ends. It is handed
    // to the stream in blocks of at least hand_over_size bytes, between nodes, and
    // whole at the end of the outermost call, instead of an ostream::write per field
    // or per node.
    if (d == 0 || m_scratch.size() < text_start) {
        if (m_scratch.size() < text_start + 256) m_scratch.resize(text_start + 256);
        set_pending_end(m_scratch, text_start);
    }
    text_buffer out{m_scratch, pending_end(m_scratch)};
    // A subclass may write to the stream itself in its serialize(): for one, the text
    // goes out before each child and at the end of every call.
    const bool subclassed = typeid(*this) != typeid(parens_serializer);
    drop_on_exception guard{m_scratch};
    detail::depth_scope level(m_depth);
    if (d == 0) out.put("(vyrk::parens)\n", 15);

    const std::string name = traits::name(node);
    const std::string cls = traits::class_name(node);
    const detail::class_form form = detail::quoted_class_form(cls);
    const char quote = form == detail::class_form::double_quoted ? '"'
                       : form == detail::class_form::single_quoted ? '\''
                                                                   : '\0';
    {
        char* w = out.reserve(name.size() + cls.size() + 4);
        std::memcpy(w, name.data(), name.size());
        w += name.size();
        *w++ = '=';
        *w++ = '(';
        if (quote) *w++ = quote;
        std::memcpy(w, cls.data(), cls.size());
        w += cls.size();
        if (quote) *w++ = quote;
        out.advance_to(w);
    }
    for (const auto& p : traits::properties(node)) {
        const std::string& key = p.first;
        const std::string& value = p.second;
        char* w = out.reserve(key.size() + 2 * value.size() + 4 + 16);
        *w++ = ' ';
        *w++ = '(';
        std::memcpy(w, key.data(), key.size());
        w += key.size();
        *w++ = ' ';
        w = write_escaped(w, value);
        *w++ = ')';
        out.advance_to(w);
    }

    const auto& kids = traits::children(node);
    if (kids.empty()) {
        out.put(")\n", 2);
    } else {
        out.put("\n", 1);
        for (const NodeType* child : kids) {
            if (!child) continue;
            out.tabs(static_cast<std::size_t>(d) + 1);
            if (subclassed || out.pos >= hand_over_size) hand_over(os, out);
            set_pending_end(m_scratch, out.pos);
            this->serialize(*child, os);
            out.pos = pending_end(m_scratch);
        }
        out.tabs(static_cast<std::size_t>(d));
        out.put(")\n", 2);
    }

    if (d == 0) {
        hand_over(os, out);
        os.flush();
    } else if (subclassed) {
        hand_over(os, out);
    }
    set_pending_end(m_scratch, out.pos);
    return true;
}

template class parens_serializer<vyrk_node>;

namespace {
const bool parens_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<parens_serializer<vyrk_node>>("vyrk::io::parens_serializer",
                                                            "parens"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
