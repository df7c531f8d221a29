#include "vyrk/io/load.hpp"

namespace vyrk {
namespace io {

std::string get_magic_cookie(std::istream& in) {
    std::string cookie;
    if (!in.good()) return cookie;
    // A cookie is printable ASCII, so a byte-order mark that a foreign editor put
    // before the first line is never part of one.
    skip_byte_order_mark(in);
    // istream::get() turns a failing read (a directory opened as a file, an I/O
    // error) into a failed stream instead of an exception.
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof() || c < 0x20 || c > 0x7E) break;
        // A first line longer than any cookie names no format; the rest of it is
        // not collected.
        if (cookie.size() == max_cookie_length) return std::string();
        cookie.push_back(static_cast<char>(c));
    }
    return cookie;
}

namespace detail {

std::string serializer_key_for_cookie(const std::string& cookie) {
    static const std::string prefix_a = "#vyrk::io::serializer ";
    static const std::string prefix_b = "#!/vyrk/io/serializer ";
    std::string::size_type pos = cookie.find(prefix_a);
    if (pos == std::string::npos) pos = cookie.find(prefix_b);
    if (pos == 0) return cookie.substr(prefix_a.size());
    return cookie;
}

} // namespace detail
} // namespace io
} // namespace vyrk
