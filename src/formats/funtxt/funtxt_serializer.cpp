#include "vyrk/io/funtxt_serializer.hpp"

#include <cstring>
#include <string>
#include <typeinfo>

#include "formats/funtxt/funtxt_table.hpp"
#include "io/escaper.hpp"
#include "io/tree_check.hpp"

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

// The entity table as the writer takes it on its first use, for the rest of the
// process. The table the initializer fills, a backslash before a backslash, a newline
// or a brace, is applied with runs found by strcspn; any other goes through the byte
// lookup.
struct funtxt_escapes {
    detail::escaper lookup;
    bool own;
    explicit funtxt_escapes(const std::map<std::string, std::string>& table)
        : lookup(table), own(table.size() == 4) {
        static const char* const own_table[4][2] = {
            {"\n", "\\\n"}, {"\\", "\\\\"}, {"{", "\\{"}, {"}", "\\}"}};
        auto it = table.begin();
        for (int i = 0; own && i < 4; ++i, ++it)
            own = it->first == own_table[i][0] && it->second == own_table[i][1];
    }
};

// Appends `text` after the forward entity translation, in one pass.
void append_escaped(std::string& out, const std::string& text) {
    static const funtxt_escapes esc(funtxt_detail::translations::instance());
    if (!esc.own) {
        esc.lookup.append(out, text);
        return;
    }
    // strcspn also stops at a NUL, which is plain text unless it ends the string.
    const char* const end = text.data() + text.size();
    const char* run = text.data();
    const char* p = run;
    for (;;) {
        p += std::strcspn(p, "\\\n{}");
        if (p == end) break;
        if (*p != '\0') {
            out.append(run, static_cast<std::size_t>(p - run));
            out += '\\';
            out += *p;
            run = p + 1;
        }
        ++p;
    }
    out.append(run, static_cast<std::size_t>(end - run));
}

// Appends `n` tabs.
void indent(std::string& out, std::size_t n) {
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    const std::size_t have = sizeof(tabs) - 1;
    for (; n > have; n -= have) out.append(tabs, have);
    out.append(tabs, n);
}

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
    return funtxt_detail::translations::instance();
}

namespace {

// The name line of `node` (its indentation is the parent's), its opening brace and its
// property lines. A class name holding "<" is quoted so that the reader takes its
// template part whole.
template <typename NodeType>
void write_head(const NodeType& node, std::size_t depth, std::string& buf) {
    typedef node_traits<NodeType> traits;
    buf += traits::name(node);
    buf.append(" class=");
    const std::string cls = traits::class_name(node);
    if (cls.find('<') != std::string::npos) {
        buf += '"';
        buf += cls;
        buf += '"';
    } else {
        buf += cls;
    }
    buf += '\n';
    indent(buf, depth);
    buf.append("{\n");
    for (const auto& p : traits::properties(node)) {
        indent(buf, depth + 1);
        buf += p.first;
        buf += ' ';
        append_escaped(buf, p.second);
        buf += '\n';
    }
}

// Output is handed to the stream in blocks of about this size.
const std::size_t block_size = 64 * 1024;

// Writes `node` and its subtree into `buf`, handing full blocks to `os`.
template <typename NodeType>
void write_subtree(const NodeType& node, std::size_t depth, std::ostream& os, std::string& buf) {
    write_head(node, depth, buf);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        indent(buf, depth + 1);
        if (buf.size() >= block_size) detail::flush_to(os, buf);
        write_subtree(*child, depth + 1, os, buf);
    }
    indent(buf, depth);
    buf.append("}\n");
}

} // namespace

template <typename NodeType>
bool funtxt_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::funtxt_serializer", detail::writer_limits()))
        return false;
    std::string buf;
    if (d == 0 && typeid(*this) == typeid(funtxt_serializer)) {
        // No subclass can take part in writing the children: the whole tree goes
        // through one buffer.
        buf.append("#SerialTree 1\n");
        write_subtree(node, 0, os, buf);
        detail::flush_to(os, buf);
        os.flush();
        return true;
    }
    // A subclass's serialize() is called for every child, after what comes before the
    // child has reached the stream.
    ++m_depth;
    const std::size_t depth = static_cast<std::size_t>(d);
    if (d == 0) buf.append("#SerialTree 1\n");
    write_head(node, depth, buf);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        indent(buf, depth + 1);
        detail::flush_to(os, buf);
        this->serialize(*child, os);
    }
    indent(buf, depth);
    buf.append("}\n");
    detail::flush_to(os, buf);
    if (d == 0) os.flush();
    --m_depth;
    return true;
}

template class funtxt_serializer<vyrk_node>;

namespace {
const bool funtxt_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<funtxt_serializer<vyrk_node>>("vyrk::io::funtxt_serializer",
                                                            "funtxt"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
