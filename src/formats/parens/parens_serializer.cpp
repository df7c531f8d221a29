#include "vyrk/io/parens_serializer.hpp"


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

void write_str(std::string& os, const std::string& s) { os.append(s); }

void write_tabs(std::string& os, std::size_t n) {
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    const std::size_t chunk = sizeof(tabs) - 1;
    while (n > 0) {
        const std::size_t take = n < chunk ? n : chunk;
        os.append(tabs, take);
        n -= take;
    }
}

// Writes `value` escaped as the entity table says (a backslash before each backslash,
// "(" and ")"), in runs between the characters that need one.
void write_escaped(std::string& os, const std::string& value) {
    const char* run = value.data();
    const char* const end = run + value.size();
    for (const char* p = run; p != end; ++p) {
        if (*p == '\\' || *p == '(' || *p == ')') {
            os.append(run, static_cast<std::size_t>(p - run));
            os.push_back('\\');
            run = p; // the character itself starts the next run
        }
    }
    os.append(run, static_cast<std::size_t>(end - run));
}

// Through ostream::write, so that a failed write shows in the stream's state.
void hand_over(std::ostream& os, std::string& out) {
    os.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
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
    if (d == 0 &&
        !detail::writable_tree(node, "vyrk::io::parens_serializer", detail::writer_limits()))
        return false;
    // The node's own text is gathered in one string and handed to the stream's buffer
    // with one write before each child is written and once more at the end, instead of
    // an ostream::write per field. The string is the handler's, reused: it is empty
    // whenever a nested call begins.
    std::string& out = m_scratch;
    out.clear();
    ++m_depth;
    if (d == 0) out.append("(vyrk::parens)\n", 15);

    write_str(out, traits::name(node));
    out.append("=(", 2);
    const std::string cls = traits::class_name(node);
    if (cls.find('<') != std::string::npos) {
        out.push_back('"');
        write_str(out, cls);
        out.push_back('"');
    } else {
        write_str(out, cls);
    }
    for (const auto& p : traits::properties(node)) {
        out.append(" (", 2);
        write_str(out, p.first);
        out.push_back(' ');
        write_escaped(out, p.second);
        out.push_back(')');
    }

    const auto& kids = traits::children(node);
    if (kids.empty()) {
        out.append(")\n", 2);
    } else {
        out.push_back('\n');
        for (const NodeType* child : kids) {
            if (!child) continue;
            write_tabs(out, static_cast<std::size_t>(d) + 1);
            hand_over(os, out);
            this->serialize(*child, os);
        }
        write_tabs(out, static_cast<std::size_t>(d));
        out.append(")\n", 2);
    }

    hand_over(os, out);
    if (d == 0) os.flush();
    --m_depth;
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
