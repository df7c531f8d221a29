#include "vyrk/io/wesnoth_serializer.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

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

char* put(char* w, const std::string& text) {
    std::memcpy(w, text.data(), text.size());
    return w + text.size();
}

char* put_tabs(char* w, std::size_t n) {
    std::memset(w, '\t', n);
    return w + n;
}

// A property value: bare when every byte is in the alphabet (the empty value included),
// otherwise in double quotes after the forward entity translation. Since every escaped
// form holds a backslash, the translated text needs quotes exactly when the plain text
// does. Needs room for 2 + longest * value.size() bytes.
char* put_value(char* w, const std::string& value, const detail::escaper& esc) {
    static const bare_bytes alphabet;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(value.data());
    const unsigned char* const end = begin + value.size();
    const unsigned char* p = begin;
    while (p != end && alphabet.bare[*p]) ++p;
    if (p == end) return put(w, value);
    *w++ = '"';
    std::memcpy(w, begin, static_cast<std::size_t>(p - begin));
    w += p - begin;
    for (; p != end; ++p) {
        const unsigned char c = *p;
        const std::size_t n = esc.length(c);
        if (n == 0) {
            *w++ = static_cast<char>(c);
        } else {
            std::memcpy(w, esc.form(c), n);
            w += n;
        }
    }
    *w++ = '"';
    return w;
}

const detail::escaper& escapes() {
    static const detail::escaper esc(wesnoth_detail::translations::instance());
    return esc;
}

// Output is handed to the stream in blocks of about this size.
const std::size_t block_size = 64 * 1024;

// The output of a whole tree: lines are stored through a pointer into room asked for
// once per line, room for the longest form of the line.
class out_block {
public:
    char* room(std::size_t n) {
        if (m_capacity - m_size < n) grow(n);
        return m_data.get() + m_size;
    }
    void done(char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }
    std::size_t size() const { return m_size; }
    // Through ostream::write, so that a failed write shows in the stream's state.
    void hand_to(std::ostream& os) {
        os.write(m_data.get(), static_cast<std::streamsize>(m_size));
        m_size = 0;
    }

private:
    void grow(std::size_t n) {
        std::size_t capacity = 2 * m_capacity;
        if (capacity < m_size + n) capacity = m_size + n;
        if (capacity < 2 * block_size) capacity = 2 * block_size;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
        m_data.swap(data);
        m_capacity = capacity;
    }
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Writes `node` and its subtree into `out`, handing full blocks to `os`: the same bytes
// as serialize() node by node.
template <typename NodeType>
void write_subtree(const NodeType& node, std::size_t depth, std::ostream& os, out_block& out) {
    typedef node_traits<NodeType> traits;
    const detail::escaper& esc = escapes();
    const std::string name = traits::name(node);
    const std::string cls = traits::class_name(node);
    char* w = out.room(name.size() + cls.size() + 4);
    *w++ = '[';
    w = put(w, name);
    *w++ = '=';
    w = put(w, cls);
    *w++ = ']';
    *w++ = '\n';
    out.done(w);
    for (const auto& p : traits::properties(node)) {
        w = out.room(depth + p.first.size() + 4 + esc.longest() * p.second.size());
        w = put_tabs(w, depth);
        w = put(w, p.first);
        *w++ = '=';
        w = put_value(w, p.second, esc);
        *w++ = '\n';
        out.done(w);
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        out.done(put_tabs(out.room(depth + 1), depth + 1));
        if (out.size() >= block_size) out.hand_to(os);
        write_subtree(*child, depth + 1, os, out);
    }
    w = out.room(depth + name.size() + 4);
    w = put_tabs(w, depth);
    *w++ = '[';
    *w++ = '/';
    w = put(w, name);
    *w++ = ']';
    *w++ = '\n';
    out.done(w);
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
    detail::depth_scope level(m_depth);
    if (d == 0 && typeid(*this) == typeid(wesnoth_serializer)) {
        // No subclass can take part in writing the children: the whole tree goes
        // through one buffer.
        out_block out;
        char* w = out.room(30);
        std::memcpy(w, "#vyrk::io::wesnoth_serializer\n", 30);
        out.done(w + 30);
        write_subtree(node, 0, os, out);
        out.hand_to(os);
        os.flush();
        return true;
    }
    // A subclass's serialize() is called for every child, after what comes before the
    // child has reached the stream.
    if (d == 0) os.write("#vyrk::io::wesnoth_serializer\n", 30);

    const detail::escaper& esc = escapes();
    const std::string name = traits::name(node);
    const std::string cls = traits::class_name(node);
    const std::size_t depth = static_cast<std::size_t>(d);
    const auto& props = traits::properties(node);
    const auto& children = traits::children(node);

    // The section line and the property lines, stored through a pointer into one block
    // made large enough for their longest forms; the tabs before each child and the
    // closing line reuse it. The stream gets the same pieces as from a line-by-line
    // writer: everything up to the first child, the tabs before each further child, and
    // the closing line.
    std::size_t room = name.size() + cls.size() + 4;
    for (const auto& p : props) room += depth + p.first.size() + 4 + esc.longest() * p.second.size();
    room += depth + name.size() + 4;
    std::unique_ptr<char[]> block(new char[room]);
    char* const start = block.get();
    char* w = start;
    *w++ = '[';
    w = put(w, name);
    *w++ = '=';
    w = put(w, cls);
    *w++ = ']';
    *w++ = '\n';
    for (const auto& p : props) {
        w = put_tabs(w, depth);
        w = put(w, p.first);
        *w++ = '=';
        w = put_value(w, p.second, esc);
        *w++ = '\n';
    }
    for (const NodeType* child : children) {
        if (!child) continue;
        w = put_tabs(w, depth + 1);
        os.write(start, static_cast<std::streamsize>(w - start));
        w = start;
        this->serialize(*child, os);
    }
    w = put_tabs(w, depth);
    *w++ = '[';
    *w++ = '/';
    w = put(w, name);
    *w++ = ']';
    *w++ = '\n';
    os.write(start, static_cast<std::streamsize>(w - start));
    if (d == 0) os.flush();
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
