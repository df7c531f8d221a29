#include "vyrk/io/funtxt_serializer.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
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

// The writer's output, written through a pointer into room asked for beforehand, and
// handed to the stream in blocks.
class block_writer {
public:
    block_writer(std::ostream& os, std::size_t capacity)
        : m_os(os), m_data(new char[capacity]), m_capacity(capacity), m_size(0) {}
    // Room for `n` more bytes; done() says where the written ones end.
    char* room(std::size_t n) {
        if (m_capacity - m_size < n) {
            const std::size_t capacity = std::max(2 * m_capacity, m_size + n);
            std::unique_ptr<char[]> data(new char[capacity]);
            std::memcpy(data.get(), m_data.get(), m_size);
            m_data = std::move(data);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }
    void done(char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }
    std::size_t size() const { return m_size; }
    void flush() {
        m_os.write(m_data.get(), static_cast<std::streamsize>(m_size));
        m_size = 0;
    }

private:
    std::ostream& m_os;
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity;
    std::size_t m_size;
};

char* put(char* out, const char* text, std::size_t n) {
    std::memcpy(out, text, n);
    return out + n;
}
char* put(char* out, const std::string& text) { return put(out, text.data(), text.size()); }
char* put_tabs(char* out, std::size_t n) {
    std::memset(out, '\t', n);
    return out + n;
}

// Where a line continuation goes into `value` so that its line is not read as a node
// line: a value that begins, after its blanks, with "class=" would make "key class=..."
// of the property line. The reader drops the backslash and the newline. npos: nowhere.
std::size_t continuation_at(const std::string& value) {
    std::size_t text = 0;
    while (text < value.size() && (value[text] == ' ' || value[text] == '\t')) ++text;
    return value.size() - text >= 6 && std::memcmp(value.data() + text, "class=", 6) == 0 ? text
                                                                                        : std::string::npos;
}

// Writes `key`, a blank and the escaped `value` (the forward entity translation, in one
// pass) at depth `depth`, then ends the line.
void write_property(block_writer& w, std::size_t depth, const std::string& key, const std::string& value) {
    static const funtxt_escapes esc(funtxt_detail::translations::instance());
    const std::size_t cut = continuation_at(value);
    const std::size_t lead = cut == std::string::npos ? 0 : cut;
    if (!esc.own) {
        std::string escaped;
        esc.lookup.append(escaped, value.substr(lead));
        char* out = w.room(depth + key.size() + lead + escaped.size() + 4);
        out = put_tabs(out, depth);
        out = put(out, key);
        *out++ = ' ';
        if (cut != std::string::npos) out = put(put(out, value.data(), lead), "\\\n", 2);
        out = put(out, escaped);
        *out++ = '\n';
        w.done(out);
        return;
    }
    char* out = w.room(depth + key.size() + 2 * value.size() + 4);
    out = put_tabs(out, depth);
    out = put(out, key);
    *out++ = ' ';
    // Blanks only: nothing in them is escaped.
    if (cut != std::string::npos) out = put(put(out, value.data(), lead), "\\\n", 2);
    // strcspn also stops at a NUL, which is plain text unless it ends the string.
    const char* const end = value.data() + value.size();
    const char* run = value.data() + lead;
    const char* p = run;
    for (;;) {
        p += std::strcspn(p, "\\\n{}");
        if (p == end) break;
        if (*p != '\0') {
            out = put(out, run, static_cast<std::size_t>(p - run));
            *out++ = '\\';
            *out++ = *p;
            run = p + 1;
        }
        ++p;
    }
    out = put(out, run, static_cast<std::size_t>(end - run));
    *out++ = '\n';
    w.done(out);
}

// Writes `text` after `tabs` tabs.
void write_line(block_writer& w, std::size_t tabs, const char* text, std::size_t n) {
    char* out = w.room(tabs + n);
    out = put_tabs(out, tabs);
    w.done(put(out, text, n));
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

// What the reader gives back: a class name that no form carries (see
// quoted_class_form) would be read as another one.
detail::writer_limits funtxt_limits() {
    detail::writer_limits limits;
    limits.class_check = detail::class_name_unquotable;
    return limits;
}

// The name line of `node` (its indentation is the parent's), its opening brace and its
// property lines. A class name that is not words joined by "::" is quoted (see
// quoted_class_form), so that the reader takes it whole.
template <typename NodeType>
void write_head(const NodeType& node, std::size_t depth, block_writer& w) {
    typedef node_traits<NodeType> traits;
    const std::string name = traits::name(node);
    const std::string cls = traits::class_name(node);
    const detail::class_form form = detail::quoted_class_form(cls);
    const char quote = form == detail::class_form::double_quoted ? '"'
                       : form == detail::class_form::single_quoted ? '\''
                                                                   : '\0';
    char* out = w.room(name.size() + cls.size() + depth + 12);
    out = put(out, name);
    out = put(out, " class=", 7);
    if (quote) *out++ = quote;
    out = put(out, cls);
    if (quote) *out++ = quote;
    *out++ = '\n';
    out = put_tabs(out, depth);
    w.done(put(out, "{\n", 2));
    for (const auto& p : traits::properties(node)) write_property(w, depth + 1, p.first, p.second);
}

// Output is handed to the stream in blocks of about this size.
const std::size_t block_size = 64 * 1024;

// Writes `node` and its subtree, handing full blocks to the stream.
template <typename NodeType>
void write_subtree(const NodeType& node, std::size_t depth, block_writer& w) {
    write_head(node, depth, w);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        write_line(w, depth + 1, "", 0);
        if (w.size() >= block_size) w.flush();
        write_subtree(*child, depth + 1, w);
    }
    write_line(w, depth, "}\n", 2);
}

} // namespace

template <typename NodeType>
bool funtxt_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::funtxt_serializer", funtxt_limits()))
        return false;
    if (d == 0 && typeid(*this) == typeid(funtxt_serializer)) {
        // No subclass can take part in writing the children: the whole tree goes
        // through one buffer.
        block_writer w(os, 2 * block_size);
        write_line(w, 0, "#SerialTree 1\n", 14);
        write_subtree(node, 0, w);
        w.flush();
        os.flush();
        return true;
    }
    // A subclass's serialize() is called for every child, after what comes before the
    // child has reached the stream.
    detail::depth_scope level(m_depth);
    const std::size_t depth = static_cast<std::size_t>(d);
    block_writer w(os, 256);
    if (d == 0) write_line(w, 0, "#SerialTree 1\n", 14);
    write_head(node, depth, w);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        write_line(w, depth + 1, "", 0);
        w.flush();
        this->serialize(*child, os);
    }
    write_line(w, depth, "}\n", 2);
    w.flush();
    if (d == 0) os.flush();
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
