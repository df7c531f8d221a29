// The json reader: the whole input in one padded buffer, walked with simdjson's
// on-demand parser straight into the tree. Errors become io_exception with the line
// and column of the byte where they were found.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "json_serializer.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace json_detail {

text_position position_of(const char* begin, const char* at) {
    text_position pos{1, 1};
    const char* line_start = begin;
    for (const char* p = begin; p != at; ++p) {
        if (*p == '\n') {
            ++pos.line;
            line_start = p + 1;
        }
    }
    pos.column = static_cast<std::size_t>(at - line_start) + 1;
    return pos;
}

namespace {

namespace od = simdjson::ondemand;

// Room in front of the text for the brace of a cookie line that the stream loader
// has already read.
const std::size_t headroom = 2;

// The input, with simdjson's padding behind it.
struct input_text {
    std::unique_ptr<char[]> buf;
    std::size_t cap = 0;
    std::size_t begin = headroom; // where the text starts in buf
    std::size_t end = headroom;   // one past its last byte

    const char* data() const { return buf.get() + begin; }
    std::size_t size() const { return end - begin; }

    void reserve(std::size_t text) {
        const std::size_t need = end + text + simdjson::SIMDJSON_PADDING;
        if (need <= cap) return;
        std::size_t c = cap ? cap : (1 << 16);
        while (c < need) c *= 2;
        std::unique_ptr<char[]> bigger(new char[c]);
        if (buf) std::memcpy(bigger.get(), buf.get(), end);
        buf.swap(bigger);
        cap = c;
    }

    // Whether the stream was read from its very first byte.
    bool from_start = false;

    void read(std::istream& in) {
        std::streambuf* sb = in.rdbuf();
        if (!sb || !in.good()) return;
        // Files and string streams say how much is left; pipes grow the buffer.
        const std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
        from_start = here == std::streampos(0);
        if (here != std::streampos(-1)) {
            const std::streampos last = sb->pubseekoff(0, std::ios::end, std::ios::in);
            sb->pubseekpos(here, std::ios::in);
            if (last != std::streampos(-1) && last > here)
                reserve(static_cast<std::size_t>(last - here));
        }
        for (;;) {
            // Grows only when full, so that a buffer made to the stream's size stays.
            if (!buf || cap - end <= simdjson::SIMDJSON_PADDING)
                reserve(end > (1 << 16) ? end : (1 << 16));
            const std::streamsize room =
                static_cast<std::streamsize>(cap - end - simdjson::SIMDJSON_PADDING);
            const std::streamsize got = sb->sgetn(buf.get() + end, room);
            if (got <= 0) break;
            end += static_cast<std::size_t>(got);
        }
        in.setstate(std::ios::eofbit);
        reserve(0);
        std::memset(buf.get() + end, 0, simdjson::SIMDJSON_PADDING);
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where simdjson's first stage (which gives no position) found `error`: the first byte
// that is not UTF-8, the first control character inside a string, or the quote of a
// string that is never closed. Only strings are told apart from the rest.
const char* locate_scan_error(const char* s, std::size_t n, simdjson::error_code error) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* const end = p + n;
    if (error == simdjson::UTF8_ERROR) {
        while (p < end) {
            const unsigned char c = *p;
            std::size_t len = 0;
            unsigned lo = 0x80, hi = 0xBF; // range of the second byte
            if (c < 0x80)
                len = 1;
            else if (c >= 0xC2 && c <= 0xDF)
                len = 2;
            else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            } else {
                break;
            }
            if (static_cast<std::size_t>(end - p) < len) break;
            bool ok = true;
            for (std::size_t i = 1; i < len && ok; ++i)
                ok = i == 1 ? (p[1] >= lo && p[1] <= hi) : (p[i] >= 0x80 && p[i] <= 0xBF);
            if (!ok) break;
            p += len;
        }
        return reinterpret_cast<const char*>(p);
    }
    const unsigned char* open = nullptr;
    for (; p < end; ++p) {
        if (!open) {
            if (*p == '"') open = p;
        } else if (*p == '\\') {
            ++p;
        } else if (*p == '"') {
            open = nullptr;
        } else if (*p < 0x20 && error == simdjson::UNESCAPED_CHARS) {
            return reinterpret_cast<const char*>(p);
        }
    }
    return open ? reinterpret_cast<const char*>(open) : s;
}

// Where the text behind the root object begins, when the text starts with an object
// that is closed and something else follows it; null otherwise.
const char* after_root_object(const char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && is_space(s[i])) ++i;
    if (i == n || s[i] != '{') return nullptr;
    std::size_t depth = 0;
    bool in_string = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            ++i;
            while (i < n && is_space(s[i])) ++i;
            return i < n ? s + i : nullptr;
        }
    }
    return nullptr;
}

// The first quote or backslash from `p` on. Only for the inside of a string of the
// text, which is closed and followed by the padding, so that no word read runs past
// the text's memory.
const char* quote_or_backslash(const char* p) {
    for (;; p += 8) {
        const std::uint64_t w = load_word(p);
        const std::uint64_t marks = bytes_equal(w, '"') | bytes_equal(w, '\\');
        if (marks) return p + lowest_marked(marks);
    }
}

class reader {
public:
    // `capacity` bytes are readable from `data` on, at least SIMDJSON_PADDING past `size`.
    reader(const char* data, std::size_t size, std::size_t capacity)
        : m_data(data), m_size(size), m_capacity(capacity) {}

    vyrk_node* run() {
        const std::size_t depth = 2 * max_node_depth + 4;
        check(m_parser.allocate(m_size, depth), m_data);
        od::document doc;
        const simdjson::error_code e = m_parser.iterate(m_data, m_size, m_capacity).get(doc);
        if (e) fail(locate_scan_error(m_data, m_size, e), json_error(e));
        m_doc = &doc;
        od::object root;
        if (doc.get_object().get(root)) {
            // The root object is refused also when something follows it.
            const char* after = after_root_object(m_data, m_size);
            if (after) fail(after, "text follows the root node");
            const char* first = m_data;
            while (first != m_data + m_size && is_space(*first)) ++first;
            if (*first == '{') fail(nullptr, "the document ends before its root node is closed");
            fail(first, "the document must be a node (an object)");
        }
        std::unique_ptr<vyrk_node> tree(new vyrk_node(std::string(), std::string()));
        read_tree(root, tree.get());
        const char* rest = nullptr;
        if (!doc.current_location().get(rest)) fail(rest, "text follows the root node");
        return tree.release();
    }

private:
    enum member { name_member, class_member, properties_member, children_member, unknown_member };

    [[noreturn]] void fail(const char* at, const std::string& text) const {
        const char* const b = m_data; // the brace put back, if any, counts too
        const char* const e = b + m_size;
        if (!at || at < b || at > e) at = e;
        const text_position pos = position_of(b, at);
        throw io_exception("json: line " + std::to_string(pos.line) + ", column " +
                           std::to_string(pos.column) + ": " + text);
    }

    static std::string json_error(simdjson::error_code e) {
        return std::string("not valid JSON: ") + simdjson::error_message(e);
    }

    void check(simdjson::error_code e, const char* at) const {
        if (e) fail(at, json_error(e));
    }

    // Where the parser stands; the end of the text when it is past it.
    const char* here() const {
        const char* at = nullptr;
        if (m_doc && m_doc->current_location().get(at)) at = nullptr;
        return at;
    }

    // A string value of the member `what`.
    std::string_view text_value(od::value v, const char* what) {
        const char* at = here();
        od::raw_json_string raw;
        const simdjson::error_code e = v.get_raw_json_string().get(raw);
        if (e == simdjson::INCORRECT_TYPE)
            fail(at, std::string("the value of ") + what + " must be a string");
        check(e, at);
        return text_of(raw, at);
    }

    // The text of the string `raw` (whose opening quote is at `at`). One without
    // escapes is taken from the input as it stands: the scan has checked all of it as
    // UTF-8 and refused raw control characters in strings. The others are unescaped
    // by the parser into a buffer of the reader's, made large enough first.
    std::string_view text_of(od::raw_json_string raw, const char* at) {
        const char* const begin = reinterpret_cast<const char*>(raw.raw());
        const char* end = quote_or_backslash(begin);
        if (*end == '"') return std::string_view(begin, static_cast<std::size_t>(end - begin));
        while (*end == '\\') end = quote_or_backslash(end + 2);
        const std::size_t need = static_cast<std::size_t>(end - begin) + simdjson::SIMDJSON_PADDING;
        if (m_unescaped.size() < need) m_unescaped.resize(need);
        std::uint8_t* dst = m_unescaped.data();
        std::string_view s;
        check(m_parser.unescape(raw, dst).get(s), at);
        return s;
    }

    static member member_of(std::string_view key) {
        if (key == "name") return name_member;
        if (key == "class") return class_member;
        if (key == "properties") return properties_member;
        if (key == "children") return children_member;
        return unknown_member;
    }

    // The key of `f`, and in `at` where its opening quote is.
    std::string_view key_of(od::field& f, const char*& at) {
        const char* const begin = reinterpret_cast<const char*>(f.key().raw());
        at = begin - 1;
        const char* const end = quote_or_backslash(begin);
        if (*end == '"') return std::string_view(begin, static_cast<std::size_t>(end - begin));
        std::string_view key;
        check(f.unescaped_key().get(key), at);
        return key;
    }

    void read_properties(od::value v, vyrk_node& node) {
        const char* at = here();
        od::object props;
        const simdjson::error_code e = v.get_object().get(props);
        if (e == simdjson::INCORRECT_TYPE) fail(at, "\"properties\" must be an object");
        check(e, at);
        auto& map = node.properties();
        for (auto item : props) {
            od::field f;
            check(std::move(item).get(f), here());
            const char* key_at = nullptr;
            std::string key(key_of(f, key_at));
            const std::string_view value = text_value(f.value(), "a property");
            if (map.empty() || map.rbegin()->first < key) {
                map.emplace_hint(map.end(), std::move(key), std::string(value));
            } else if (!map.emplace(std::move(key), std::string(value)).second) {
                fail(key_at, "a property key appears twice in one node");
            }
        }
    }

    // One open node: the iterator over its members and, while its "children" are
    // read, the iterator over them. The walk keeps these on a stack of its own rather
    // than the call stack, so that the depth of a document never costs stack.
    struct open_node {
        vyrk_node* node;
        // As a range-for over them holds them: an error is given out once, by `*`.
        simdjson::simdjson_result<od::object_iterator> member, members_end;
        bool seen[unknown_member];
        bool in_children;
        bool child_read; // the child under `child` has been read to its end
        simdjson::simdjson_result<od::array_iterator> child, children_end;
    };

    void push(od::object obj, vyrk_node* node) {
        open_node o;
        o.node = node;
        o.member = obj.begin();
        o.members_end = obj.end();
        for (bool& b : o.seen) b = false;
        o.in_children = false;
        o.child_read = false;
        m_open.push_back(o);
    }

    void read_tree(od::object root, vyrk_node* tree) {
        push(root, tree);
        while (!m_open.empty()) {
            open_node& o = m_open.back();
            if (o.in_children) {
                // An iterator skips what it points at when it moves, so it moves only
                // once its child has been read.
                if (o.child_read) {
                    ++o.child;
                    o.child_read = false;
                }
                if (!(o.child != o.children_end)) {
                    o.in_children = false;
                    ++o.member;
                    continue;
                }
                od::value kid;
                check((*o.child).get(kid), here());
                const char* at_kid = here();
                od::object obj;
                const simdjson::error_code k = kid.get_object().get(obj);
                if (k == simdjson::INCORRECT_TYPE)
                    fail(at_kid, "a child must be a node (an object)");
                check(k, at_kid);
                if (m_open.size() >= max_node_depth)
                    fail(at_kid, "nodes nested deeper than " + std::to_string(max_node_depth) +
                                     " levels are refused");
                vyrk_node* child = new vyrk_node(std::string(), std::string());
                o.node->children().push_back(child);
                o.child_read = true;
                push(obj, child);
                continue;
            }
            if (!(o.member != o.members_end)) {
                m_open.pop_back();
                continue;
            }
            od::field f;
            check((*o.member).get(f), here());
            const char* at = nullptr;
            const std::string_view key = key_of(f, at);
            const member m = member_of(key);
            if (m == unknown_member)
                fail(at, "unknown member of a node (a node has \"name\", \"class\", "
                         "\"properties\" and \"children\")");
            if (o.seen[m]) fail(at, "a member appears twice in one node");
            o.seen[m] = true;
            switch (m) {
            case name_member: o.node->name(std::string(text_value(f.value(), "\"name\""))); break;
            case class_member:
                o.node->class_name(std::string(text_value(f.value(), "\"class\"")));
                break;
            case properties_member: read_properties(f.value(), *o.node); break;
            default: {
                const char* at_kids = here();
                od::array kids;
                const simdjson::error_code e = f.value().get_array().get(kids);
                if (e == simdjson::INCORRECT_TYPE) fail(at_kids, "\"children\" must be an array");
                check(e, at_kids);
                o.child = kids.begin();
                o.children_end = kids.end();
                o.in_children = true;
                continue; // the member iterator moves on when the children are read
            }
            }
            ++o.member;
        }
    }

    const char* const m_data;
    const std::size_t m_size;
    const std::size_t m_capacity;
    od::parser m_parser;
    od::document* m_doc = nullptr;
    std::vector<std::uint8_t> m_unescaped; // strings with escapes, unescaped
    std::vector<open_node> m_open;
};

// The tree of the document of `size` bytes at `data`; null for white space alone.
vyrk_node* parse(const char* data, std::size_t size, std::size_t capacity) {
    std::size_t first = 0;
    while (first < size && is_space(data[first])) ++first;
    if (first == size) return nullptr;
    return reader(data, size, capacity).run();
}

} // namespace

namespace {

// A regular file's bytes from a page boundary up to its end, in a private read-only
// mapping filled at once, followed by zero bytes, at least the parser's padding: the
// page behind the file's last one is anonymous memory.
class file_map {
public:
    file_map() = default;
    file_map(const file_map&) = delete;
    file_map& operator=(const file_map&) = delete;
    ~file_map() {
        if (m_region) ::munmap(m_region, m_length);
    }

    // Maps `fd` from the page that holds byte `from`; false when it is no regular file,
    // `from` lies past its end or the mapping fails.
    bool map(int fd, std::size_t from) {
        struct stat st;
        const long page_size = ::sysconf(_SC_PAGESIZE);
        if (page_size <= 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
            return false;
        const std::size_t page = static_cast<std::size_t>(page_size);
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        if (from > size) return false;
        const std::size_t first = from - from % page;
        const std::size_t file_bytes = size - first;
        const std::size_t pad = simdjson::SIMDJSON_PADDING;
        const std::size_t length =
            (file_bytes + page - 1) / page * page + (pad + page - 1) / page * page;
        void* region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return false;
        if (file_bytes > 0 &&
            ::mmap(region, file_bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd,
                   static_cast<off_t>(first)) == MAP_FAILED) {
            ::munmap(region, length);
            return false;
        }
        m_region = region;
        m_length = length;
        m_first = first;
        m_size = size;
        return true;
    }

    std::size_t size() const { return m_size; }
    // The byte at offset `at` of the file (at least the `from` mapped).
    const char* at(std::size_t offset) const {
        return static_cast<const char*>(m_region) + (offset - m_first);
    }
    // The bytes readable from offset `at` on, padding included.
    std::size_t readable_from(std::size_t offset) const { return m_length - (offset - m_first); }

private:
    void* m_region = nullptr;
    std::size_t m_length = 0;
    std::size_t m_first = 0; // the file offset of the region's first byte
    std::size_t m_size = 0;
};

// The descriptor of the file under `sb` when it is a file stream's buffer, or -1. The
// GNU library keeps it in a protected member, reached here through a class derived
// from the buffer; with another library streams are read.
int descriptor_of(std::streambuf* sb) {
#if defined(__GLIBCXX__)
    struct access : std::filebuf {
        static int fd(std::filebuf& b) { return (b.*(&access::_M_file)).fd(); }
    };
    std::filebuf* fb = dynamic_cast<std::filebuf*>(sb);
    return fb && fb->is_open() ? access::fd(*fb) : -1;
#else
    (void)sb;
    return -1;
#endif
}

// Where the document begins in `text`, read from its offset `start` in a stream: when
// the stream loader has taken the cookie line (`start` is past the stream's first byte
// and what is left does not begin with the brace), the brace and the line end come
// back in front, so that positions still count the document's first line. Null for
// white space alone.
const char* document_start(const char* text, std::size_t size, bool from_start,
                           std::size_t& put_back) {
    put_back = 0;
    std::size_t first = 0;
    while (first < size && is_space(text[first])) ++first;
    if (first == size) return nullptr;
    if (text[first] != '{' && !from_start) put_back = size > 0 && text[0] == '\n' ? 1 : 2;
    return text;
}

// Reads the file under a file stream through a mapping; `done` tells whether it could.
vyrk_node* read_mapped(std::istream& in, bool& done) {
    done = false;
    std::streambuf* sb = in.rdbuf();
    const int fd = descriptor_of(sb);
    if (fd < 0) return nullptr;
    const std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return nullptr;
    const std::size_t start = static_cast<std::size_t>(static_cast<std::streamoff>(here));
    file_map map;
    if (!map.map(fd, start >= 2 ? start - 2 : 0)) return nullptr;
    std::size_t put_back = 0;
    const char* text = document_start(map.at(start), map.size() - start, start == 0, put_back);
    // The bytes in front of the rest are those that come back, unless the cookie line
    // ended with "\r\n" or the like: such a stream is read instead.
    static const char cookie[] = "{\n";
    if (text && put_back &&
        (start < put_back || std::memcmp(map.at(start - put_back), cookie, put_back) != 0))
        return nullptr;
    done = true;
    sb->pubseekoff(0, std::ios::end, std::ios::in);
    in.setstate(std::ios::eofbit);
    if (!text) return nullptr;
    const std::size_t begin = start - put_back;
    return parse(map.at(begin), map.size() - begin, map.readable_from(begin));
}

} // namespace

vyrk_node* read(std::istream& in) {
    if (!in.good()) return nullptr;
    bool mapped = false;
    vyrk_node* tree = read_mapped(in, mapped);
    if (mapped) return tree;
    input_text text;
    text.read(in);
    if (!text.buf) return nullptr;
    std::size_t put_back = 0;
    if (!document_start(text.data(), text.size(), text.from_start, put_back)) return nullptr;
    static const char cookie[] = "{\n";
    text.begin -= put_back;
    std::memcpy(text.buf.get() + text.begin, cookie, put_back);
    return parse(text.data(), text.size(), text.cap - text.begin);
}

vyrk_node* read_file(const std::string& path, bool& opened) {
    opened = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    file_map map;
    const bool ok = map.map(fd, 0);
    ::close(fd);
    if (!ok) return nullptr;
    opened = true;
    // A file read by name loses a UTF-8 byte-order mark first, as every reader's file is.
    const std::size_t first =
        map.size() >= 3 && std::memcmp(map.at(0), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    return parse(map.at(first), map.size() - first, map.readable_from(first));
}

} // namespace json_detail
} // namespace io
} // namespace vyrk
