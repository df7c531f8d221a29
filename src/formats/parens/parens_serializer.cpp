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

void write_str(std::ostream& os, const std::string& s) {
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void write_tabs(std::ostream& os, std::size_t n) {
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    const std::size_t chunk = sizeof(tabs) - 1;
    while (n > 0) {
        const std::size_t take = n < chunk ? n : chunk;
        os.write(tabs, static_cast<std::streamsize>(take));
        n -= take;
    }
}

// Writes `value` escaped as the entity table says (a backslash before each backslash,
// "(" and ")"), in runs between the characters that need one.
void write_escaped(std::ostream& os, const std::string& value) {
    const char* run = value.data();
    const char* const end = run + value.size();
    for (const char* p = run; p != end; ++p) {
        if (*p == '\\' || *p == '(' || *p == ')') {
            os.write(run, p - run);
            os.put('\\');
            run = p; // the character itself starts the next run
        }
    }
    os.write(run, end - run);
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
    ++m_depth;
    if (d == 0) os.write("(vyrk::parens)\n", 15);

    write_str(os, traits::name(node));
    os.write("=(", 2);
    const std::string cls = traits::class_name(node);
    if (cls.find('<') != std::string::npos) {
        os.put('"');
        write_str(os, cls);
        os.put('"');
    } else {
        write_str(os, cls);
    }
    for (const auto& p : traits::properties(node)) {
        os.write(" (", 2);
        write_str(os, p.first);
        os.put(' ');
        write_escaped(os, p.second);
        os.put(')');
    }

    const auto& kids = traits::children(node);
    if (kids.empty()) {
        os.write(")\n", 2);
    } else {
        os.put('\n');
        for (const NodeType* child : kids) {
            if (!child) continue;
            write_tabs(os, static_cast<std::size_t>(d) + 1);
            this->serialize(*child, os);
        }
        write_tabs(os, static_cast<std::size_t>(d));
        os.write(")\n", 2);
    }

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
