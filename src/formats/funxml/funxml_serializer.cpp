#include "vyrk/io/funxml_serializer.hpp"

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>

#include "formats/funxml/funxml_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

void funxml_serializer_translations_initializer::operator()(
    std::map<std::string, std::string>& table) const {
    table["\""] = "&quot;";
    table["&"] = "&amp;";
    table["'"] = "&apos;";
    table["<"] = "&lt;";
    table[">"] = "&gt;";
}

namespace {

const detail::escaper& escapes() {
    static const detail::escaper table(funxml_detail::translations::instance());
    return table;
}

// The document is written into one block, handed to the stream whenever it holds
// 64 KB and at the end, instead of a write per node. Room is made before each field,
// so that the bytes themselves are stored without a check each.
class out_block {
public:
    explicit out_block(std::ostream& os) : m_os(os), m_buf(new char[initial]), m_cap(initial) {}
    out_block(const out_block&) = delete;
    out_block& operator=(const out_block&) = delete;

    // Room for `n` more bytes; write them from the result on, then call done().
    char* room(std::size_t n) {
        if (m_cap - m_len < n) grow(n);
        return m_buf.get() + m_len;
    }
    void done(char* end) {
        m_len = static_cast<std::size_t>(end - m_buf.get());
        if (m_len >= hand_over_at) flush();
    }
    // A long run goes to the stream directly, after what the block holds.
    void put(const char* s, std::size_t n) {
        if (n >= hand_over_at) {
            flush();
            m_os.write(s, static_cast<std::streamsize>(n));
            return;
        }
        char* p = room(n);
        std::memcpy(p, s, n);
        done(p + n);
    }
    void flush() {
        if (m_len) m_os.write(m_buf.get(), static_cast<std::streamsize>(m_len));
        m_len = 0;
    }

private:
    static const std::size_t initial = 1 << 17;
    static const std::size_t hand_over_at = 1 << 16;

    void grow(std::size_t n) {
        std::size_t cap = m_cap * 2;
        while (cap - m_len < n) cap *= 2;
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), m_buf.get(), m_len);
        m_buf.swap(bigger);
        m_cap = cap;
    }

    std::ostream& m_os;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_cap;
    std::size_t m_len = 0;
};

inline char* put(char* p, const char* s, std::size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}
inline char* put(char* p, const std::string& s) { return put(p, s.data(), s.size()); }
inline char* put_tabs(char* p, std::size_t n) {
    std::memset(p, '\t', n);
    return p + n;
}

// Writes `text` after the forward entity translation: the runs between the bytes to
// escape are copied whole.
void put_escaped(out_block& out, const std::string& text) {
    const detail::escaper& esc = escapes();
    const char* s = text.data();
    const char* const end = s + text.size();
    while (s != end) {
        // The string's terminating NUL ends the last run.
        const std::size_t run = std::strcspn(s, esc.stops());
        if (run) {
            out.put(s, run);
            s += run;
            if (s == end) break;
        }
        const unsigned char c = static_cast<unsigned char>(*s++);
        const std::size_t n = esc.length(c) ? esc.length(c) : 1;
        char* p = out.room(n);
        out.done(put(p, esc.length(c) ? esc.form(c) : reinterpret_cast<const char*>(&c), n));
    }
}

// Writes the children of a node as part of the same block, without a call per child.
struct inline_children {
    template <typename NodeType>
    void operator()(out_block& out, const NodeType& child, std::size_t depth) const;
};

// Writes `node` at `depth`; `write_child` writes each non-null child after its tabs.
template <typename NodeType, typename WriteChild>
void write_node(out_block& out, const NodeType& node, std::size_t depth, const WriteChild& write_child) {
    typedef node_traits<NodeType> traits;
    const std::string name = traits::name(node);
    char* p = out.room(name.size() + 10);
    *p++ = '<';
    p = put(p, name);
    p = put(p, " class=\"", 8);
    out.done(p);
    put_escaped(out, traits::class_name(node));
    p = out.room(3);
    p = put(p, "\">\n", 3);
    out.done(p);

    for (const auto& prop : traits::properties(node)) {
        const std::string& key = prop.first;
        p = out.room(depth + 2 + key.size());
        p = put_tabs(p, depth + 1);
        *p++ = '<';
        p = put(p, key);
        *p++ = '>';
        out.done(p);
        put_escaped(out, prop.second);
        p = out.room(key.size() + 4);
        p = put(p, "</", 2);
        p = put(p, key);
        p = put(p, ">\n", 2);
        out.done(p);
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        p = out.room(depth + 1);
        out.done(put_tabs(p, depth + 1));
        write_child(out, *child, depth + 1);
    }
    p = out.room(depth + name.size() + 4);
    p = put_tabs(p, depth);
    p = put(p, "</", 2);
    p = put(p, name);
    p = put(p, ">\n", 2);
    out.done(p);
}

template <typename NodeType>
void inline_children::operator()(out_block& out, const NodeType& child, std::size_t depth) const {
    write_node(out, child, depth, *this);
}

} // namespace

template <typename NodeType>
funxml_serializer<NodeType>::funxml_serializer()
    : parent_type("funxml_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("<!DOCTYPE SerialTree>");
}

template <typename NodeType>
funxml_serializer<NodeType>::~funxml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& funxml_serializer<NodeType>::entity_translations() const {
    return funxml_detail::translations::instance();
}

template <typename NodeType>
bool funxml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::funxml_serializer", detail::writer_limits()))
        return false;
    detail::depth_scope level(m_depth);
    out_block out(os);
    if (d == 0) {
        char* p = out.room(22);
        out.done(put(p, "<!DOCTYPE SerialTree>\n", 22));
    }
    // The subtree is written in one pass into the block; a nested call (a subtree
    // written on its own) indents as deep as it is. A subclass takes part in writing
    // every child through its serialize(), which may write to the stream itself: the
    // block goes out before each such call.
    if (typeid(*this) == typeid(funxml_serializer)) {
        write_node(out, node, static_cast<std::size_t>(d), inline_children());
    } else {
        write_node(out, node, static_cast<std::size_t>(d),
                   [this, &os](out_block& block, const NodeType& child, std::size_t) {
                       block.flush();
                       this->serialize(child, os);
                   });
    }
    out.flush();
    if (d == 0) os.flush();
    return true;
}

template <typename NodeType>
NodeType* funxml_serializer<NodeType>::deserialize(std::istream& in) {
    return deserialize_lex_forwarder<NodeType, sharing::funxml_sharing_context>(this->lexer_class(), in,
                                                                           this->report());
}

template class funxml_serializer<vyrk_node>;

namespace {
const bool funxml_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<funxml_serializer<vyrk_node>>("vyrk::io::funxml_serializer",
                                                            "funxml"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
