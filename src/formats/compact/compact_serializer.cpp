#include "vyrk/io/compact_serializer.hpp"

#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

namespace {

// Writes `value` as `width` lower-case hexadecimal digits, padded with "0".
void write_hex(std::ostream& os, std::size_t value, int width) {
    static const char digits[] = "0123456789abcdef";
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = digits[value & 0xF];
        value >>= 4;
    }
    os.write(buf, width);
}

void write_sized(std::ostream& os, const std::string& s, int width) {
    write_hex(os, s.size(), width);
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

detail::writer_limits compact_limits() {
    detail::writer_limits l;
    l.max_name = 255;
    l.max_class = 255;
    l.max_key = 255;
    l.max_value = 65535;
    return l;
}

} // namespace

template <typename NodeType>
compact_serializer<NodeType>::compact_serializer()
    : parent_type("compact_data_nodeFlexLexer"), m_depth(0) {
    this->magic_cookie("51191011");
}

template <typename NodeType>
compact_serializer<NodeType>::~compact_serializer() {}

template <typename NodeType>
bool compact_serializer<NodeType>::serialize(const NodeType& node, std::ostream& os) {
    typedef node_traits<NodeType> traits;
    const int d = m_depth;
    if (d == 0 && !detail::writable_tree(node, "vyrk::io::compact_serializer", compact_limits()))
        return false;
    ++m_depth;
    if (d == 0) os.write("51191011\n", 9);
    os.write("f1", 2);
    write_sized(os, traits::name(node), 2);
    write_sized(os, traits::class_name(node), 2);
    for (const auto& p : traits::properties(node)) {
        os.write("e1", 2);
        write_sized(os, p.first, 2);
        write_sized(os, p.second, 4);
    }
    for (const NodeType* child : traits::children(node))
        if (child) this->serialize(*child, os);
    os.write("f0\n", 3);
    if (d == 0) {
        os.write("51190000\n", 9);
        os.flush();
    }
    --m_depth;
    return true;
}

template class compact_serializer<vyrk_node>;

namespace {
const bool compact_registered = (
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create),
    register_serializer_class<compact_serializer<vyrk_node>>("vyrk::io::compact_serializer",
                                                             "compact"),
    true);
} // namespace

} // namespace io
} // namespace vyrk
