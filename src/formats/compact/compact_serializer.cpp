/*
 * Writes a node tree as compact records, in which the length in hexadecimal digits precedes each
 * string, so string bytes need no escaping. compact_format supplies the record layout: a node
 * opens with "f1", its properties follow as "e1" records, and "f0" closes it. The same layout goes
 * to both write_tree, which serialize() calls, and the event registration at the end.
 */
#include "vyrk/io/compact_serializer.hpp"

#include <cstring>

#include "io/event_writer.hpp"
#include "io/format_registration.hpp"
#include "io/writer_core.hpp"

namespace vyrk {
namespace io {

namespace {

// Every byte value as two lower-case hexadecimal digits: "000102...feff".
struct hex_pairs {
    char text[512];
    constexpr hex_pairs() : text{} {
        const char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            // The pair for byte b starts at 2 * b: 0xaf (175) puts 'a' at 350 and 'f' at 351.
            text[2 * b] = digits[b >> 4];
            text[2 * b + 1] = digits[b & 0xF];
        }
    }
};
constexpr hex_pairs pairs;

// Stores `value` at `w` as `width` (2 or 4) lower-case hexadecimal digits, padded
// with "0".
char* put_hex(char* w, std::size_t value, int width) {
    // The high byte goes first: 300 (0x012c) becomes "012c". With width 2 only the low byte is
    // written, "2c", so the value must not exceed 255.
    if (width == 4) {
        std::memcpy(w, pairs.text + 2 * ((value >> 8) & 0xFF), 2);
        w += 2;
    }
    std::memcpy(w, pairs.text + 2 * (value & 0xFF), 2);
    return w + 2;
}

// `s` after its length in `width` hexadecimal digits.
char* put_sized(char* w, const std::string& s, int width) {
    return detail::put(put_hex(w, s.size(), width), s);
}

struct compact_format : detail::format_defaults {
    static constexpr const char cookie[] = "51191011\n";
    static constexpr const char* writer = "vyrk::io::compact_serializer";
    // These are the largest lengths the size fields can express: 0xff in two digits, 0xffff in
    // four.
    static detail::writer_limits limits() {
        detail::writer_limits l;
        l.max_name = 255;
        l.max_class = 255;
        l.max_key = 255;
        l.max_value = 65535;
        return l;
    }
    template <typename NodeType>
    static bool open(detail::output_buffer& out, const NodeType& node, std::size_t) {
        typedef node_traits<NodeType> traits;
        const std::string name = traits::name(node);
        const std::string cls = traits::class_name(node);
        // The 6 covers the marker and two 2-digit sizes: name "ab" with class "C" gives
        // "f102ab01C", 9 bytes.
        char* w = out.room(name.size() + cls.size() + 6);
        w = detail::put_literal(w, "f1");
        w = put_sized(w, name, 2);
        out.done(put_sized(w, cls, 2));
        for (const auto& p : traits::properties(node)) {
            // Here 8 is the marker, a 2-digit key size and a 4-digit value size.
            w = out.room(p.first.size() + p.second.size() + 8);
            w = detail::put_literal(w, "e1");
            w = put_sized(w, p.first, 2);
            out.done(put_sized(w, p.second, 4));
        }
        return false;
    }
    template <typename NodeType>
    static void between(detail::output_buffer&, const NodeType&, std::size_t) {}
    template <typename NodeType>
    static void close(detail::output_buffer& out, const NodeType&, std::size_t, bool) {
        out.put_literal("f0\n");
    }
    static void trailer(detail::output_buffer& out) { out.put_literal("51190000\n"); }
};
constexpr const char compact_format::cookie[];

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
    return detail::write_tree<compact_format, compact_serializer>(*this, m_depth, node, os);
}

// The member templates are defined in this source file, so other translation units link against
// this instantiation.
template class compact_serializer<vyrk_node>;

VYRK_REGISTER_FORMAT(compact)

namespace {
// Initializing this constant is what runs the registration.
const bool compact_events_registered =
    detail::register_events<compact_format, compact_serializer<vyrk_node>,
                            sharing::compact_sharing_context>();
} // namespace

} // namespace io
} // namespace vyrk
