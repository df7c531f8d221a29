#include "vyrk/io/compact_serializer.hpp"

#include <typeinfo>

#include "io/tree_check.hpp"

namespace vyrk {
namespace io {

namespace {

// Appends `value` as `width` lower-case hexadecimal digits, padded with "0".
void append_hex(std::string& out, std::size_t value, int width) {
    static const char digits[] = "0123456789abcdef";
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = digits[value & 0xF];
        value >>= 4;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

void append_sized(std::string& out, const std::string& s, int width) {
    append_hex(out, s.size(), width);
    out += s;
}

// The writer collects its output and hands it to the stream in blocks of this size.
const std::size_t block_size = 1 << 16;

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
    detail::depth_scope level(m_depth);
    std::string& out = m_pending;
    // The text is collected across the nested calls and handed over in blocks; a
    // subclass may write to the stream itself in its serialize(), so for one the
    // text goes out before each child and at the end of every call.
    const bool subclassed = typeid(*this) != typeid(compact_serializer);
    auto hand_over = [&out, &os] {
        os.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    };
    if (d == 0) out.assign("51191011\n");
    out += "f1";
    append_sized(out, traits::name(node), 2);
    append_sized(out, traits::class_name(node), 2);
    for (const auto& p : traits::properties(node)) {
        out += "e1";
        append_sized(out, p.first, 2);
        append_sized(out, p.second, 4);
    }
    for (const NodeType* child : traits::children(node)) {
        if (!child) continue;
        if (subclassed || out.size() >= block_size) hand_over();
        this->serialize(*child, os);
    }
    out += "f0\n";
    if (d == 0) {
        out += "51190000\n";
        hand_over();
        out.shrink_to_fit();
        os.flush();
    } else if (subclassed) {
        hand_over();
    }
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
