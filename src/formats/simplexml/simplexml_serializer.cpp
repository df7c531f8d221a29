#include "vyrk/io/simplexml_serializer.hpp"

#include <cstring>
#include <string>

#include "formats/simplexml/simplexml_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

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

const detail::escaper& escapes() {
    static const detail::escaper esc(simplexml_detail::translations::instance());
    return esc;
}

// The text of one write, built through a pointer into a string that grows as needed.
class block {
public:
    explicit block(std::size_t size) : m_text(size, '\0'), m_p(&m_text[0]), m_end(m_p + size) {}

    void room(std::size_t n) {
        if (static_cast<std::size_t>(m_end - m_p) < n) grow(n);
    }
    void put(const char* data, std::size_t n) {
        room(n);
        std::memcpy(m_p, data, n);
        m_p += n;
    }
    void put(const std::string& text) { put(text.data(), text.size()); }
    template <std::size_t N>
    void put_literal(const char (&text)[N]) {
        put(text, N - 1);
    }
    void put(char c) {
        room(1);
        *m_p++ = c;
    }
    void tabs(std::size_t n) {
        room(n);
        std::memset(m_p, '\t', n);
        m_p += n;
    }
    // `text` after the forward entity translation, in runs between escaped bytes.
    void put_escaped(const std::string& text) {
        const detail::escaper& esc = escapes();
        const char* p = text.c_str();
        const char* const end = p + text.size();
        room(text.size());
        while (p != end) {
            const char* stop = p + std::strcspn(p, esc.stops());
            if (stop > end) stop = end;
            const std::size_t run = static_cast<std::size_t>(stop - p);
            std::memcpy(m_p, p, run);
            m_p += run;
            p = stop;
            if (p == end) break;
            const unsigned char c = static_cast<unsigned char>(*p++);
            // a NUL byte stops strcspn whether it is escaped or not
            const std::size_t n = esc.length(c);
            room(static_cast<std::size_t>(end - p) + 16);
            if (n) {
                std::memcpy(m_p, esc.form(c), 16);
                m_p += n;
            } else {
                *m_p++ = static_cast<char>(c);
            }
        }
    }
    void write_to(std::ostream& os) {
        os.write(m_text.data(), static_cast<std::streamsize>(m_p - m_text.data()));
        m_p = &m_text[0];
    }

private:
    void grow(std::size_t n) {
        const std::size_t used = static_cast<std::size_t>(m_p - m_text.data());
        std::size_t size = m_text.size() * 2;
        if (size < used + n) size = used + n;
        m_text.resize(size);
        m_p = &m_text[0] + used;
        m_end = &m_text[0] + size;
    }

    std::string m_text;
    char* m_p;
    char* m_end;
};

const char cdata_key[] = "CDATA";

} // namespace

template <typename NodeType>
simplexml_serializer<NodeType>::simplexml_serializer()
    : parent_type("simplexml_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("<!DOCTYPE vyrk::simplexml>");
}

template <typename NodeType>
simplexml_serializer<NodeType>::~simplexml_serializer() {}

template <typename NodeType>
const std::map<std::string, std::string>& simplexml_serializer<NodeType>::entity_translations() const {
    return simplexml_detail::translations::instance();
}

template <typename NodeType>
bool simplexml_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::simplexml_serializer", detail::writer_limits()))
        return false;
    detail::depth_scope level(m_depth);
    if (d == 0) os.write("<!DOCTYPE vyrk::simplexml>\n", 27);

    const std::string name = traits::name(node);
    const std::string class_name = traits::class_name(node);
    const auto& props = traits::properties(node);
    // room for the opening tag when nothing needs escaping
    std::size_t size = static_cast<std::size_t>(d) + name.size() + class_name.size() + 64;
    for (const auto& p : props) size += p.first.size() + p.second.size() + 4;
    block buf(size);
    buf.tabs(static_cast<std::size_t>(d));
    buf.put('<');
    buf.put(name);
    buf.put_literal(" vyrk_class=\"");
    buf.put_escaped(class_name);
    buf.put('"');

    const std::string* cdata = nullptr;
    for (const auto& p : props) {
        if (p.first.size() == sizeof cdata_key - 1 && std::memcmp(p.first.data(), cdata_key, sizeof cdata_key - 1) == 0) {
            cdata = &p.second;
            continue;
        }
        buf.put(' ');
        buf.put(p.first);
        buf.put_literal("=\"");
        buf.put_escaped(p.second);
        buf.put('"');
    }
    bool content = false;
    if (cdata) {
        // A "]]>" would end the section: the section ends after its "]]", and the ">"
        // begins another one, which the reader joins to it.
        buf.put_literal("><![CDATA[");
        std::size_t from = 0;
        for (std::size_t end; (end = cdata->find("]]>", from)) != std::string::npos; from = end + 2) {
            buf.put(cdata->data() + from, end + 2 - from);
            buf.put_literal("]]><![CDATA[");
        }
        buf.put(cdata->data() + from, cdata->size() - from);
        buf.put_literal("]]>");
        content = true;
    }
    const auto& kids = traits::children(node);
    if (!kids.empty()) {
        if (!content) buf.put('>');
        content = true;
        buf.put('\n');
        buf.write_to(os);
        for (const NodeType* child : kids)
            if (child) this->serialize(*child, os);
        buf.tabs(static_cast<std::size_t>(d));
    }
    if (content) {
        buf.put_literal("</");
        buf.put(name);
        buf.put_literal(">\n");
    } else {
        buf.put_literal(" />\n");
    }
    buf.write_to(os);
    if (d == 0) os.flush();
    return true;
}

template class simplexml_serializer<vyrk_node>;

namespace {
const bool simplexml_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<simplexml_serializer<vyrk_node>>("vyrk::io::simplexml_serializer",
                                                               "simplexml"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
