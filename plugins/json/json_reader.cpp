// The json reader: the whole input in one padded buffer, walked with simdjson's
// on-demand parser straight into the tree. Errors become io_exception with the line
// and column of the byte where they were found.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// The largest document the parser takes.
const std::size_t largest_document = simdjson::SIMDJSON_MAXSIZE_BYTES;

[[noreturn]] void refuse_size(std::uint64_t size) {
    throw io_exception("json: the document has " + std::to_string(size) +
                       " bytes; the json reader reads at most " + std::to_string(largest_document) +
                       " (4 GiB)");
}

// Memory for the input: large blocks straight from the system, asked to come in huge
// pages where it gives them, so that filling a large document's copy costs a few
// hundred page faults rather than one per 4 KiB.
class text_memory {
public:
    text_memory() = default;
    text_memory(const text_memory&) = delete;
    text_memory& operator=(const text_memory&) = delete;
    ~text_memory() { release(); }

    char* get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

    // `size` bytes, the first `keep` of the old block copied.
    void resize(std::size_t size, std::size_t keep) {
        char* fresh = nullptr;
        bool mapped = false;
        if (size >= large) {
            void* p =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
#if defined(MADV_HUGEPAGE)
                ::madvise(p, size, MADV_HUGEPAGE);
#endif
                fresh = static_cast<char*>(p);
                mapped = true;
            }
        }
        if (!fresh) fresh = new char[size];
        if (m_data && keep) std::memcpy(fresh, m_data, keep);
        release();
        m_data = fresh;
        m_size = size;
        m_mapped = mapped;
    }

private:
    static const std::size_t large = std::size_t(4) << 20;

    void release() {
        if (!m_data) return;
        if (m_mapped)
            ::munmap(m_data, m_size);
        else
            delete[] m_data;
        m_data = nullptr;
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
};

// The input, copied into memory of the reader's own with simdjson's padding behind
// it: whatever happens to the file meanwhile, the parser and every scan of the reader
// see one text that does not change and always ends in the padding's zero bytes.
struct input_text {
    text_memory buf;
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
        buf.resize(c, end);
        cap = c;
    }

    // Room for the next read: the buffer grows only when full, so that a buffer made
    // to the input's size stays as it is.
    std::size_t room() {
        if (!buf || cap - end <= simdjson::SIMDJSON_PADDING)
            reserve(end > (1 << 16) ? end : (1 << 16));
        return cap - end - simdjson::SIMDJSON_PADDING;
    }

    void got(std::size_t n) {
        end += n;
        if (size() > largest_document) refuse_size(size());
    }

    void pad() {
        reserve(0);
        std::memset(buf.get() + end, 0, simdjson::SIMDJSON_PADDING);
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
            if (last != std::streampos(-1) && last > here) {
                const std::uint64_t left = static_cast<std::uint64_t>(last - here);
                if (left > largest_document) refuse_size(left);
                reserve(static_cast<std::size_t>(left));
            }
        }
        for (;;) {
            const std::size_t n = room();
            const std::streamsize got_now =
                sb->sgetn(buf.get() + end, static_cast<std::streamsize>(n));
            if (got_now <= 0) break;
            got(static_cast<std::size_t>(got_now));
        }
        in.setstate(std::ios::eofbit);
        pad();
    }

    // Reads the regular file `fd` from `offset` to its end with pread(), in one read
    // when the file keeps its size. A file that shrinks meanwhile gives what was still
    // there, one that grows what it holds when the read ends; an I/O error throws.
    void read_file(int fd, std::uint64_t offset, std::uint64_t file_size) {
        from_start = offset == 0;
        if (file_size > offset) {
            if (file_size - offset > largest_document) refuse_size(file_size - offset);
            reserve(static_cast<std::size_t>(file_size - offset));
        }
        for (;;) {
            const std::size_t n = room();
            const ssize_t r = ::pread(fd, buf.get() + end, n, static_cast<off_t>(offset));
            if (r < 0) {
                if (errno == EINTR) continue;
                throw io_exception(std::string("json: the file cannot be read: ") +
                                   std::strerror(errno));
            }
            if (r == 0) break;
            got(static_cast<std::size_t>(r));
            offset += static_cast<std::uint64_t>(r);
        }
        pad();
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

// The first quote or backslash from `p` on, or `end` when there is none before it.
// The text is followed by the padding, so that a word read from below `end` never runs
// past the text's memory.
const char* quote_or_backslash(const char* p, const char* end) {
    for (; p < end; p += 8) {
        const std::uint64_t w = load_word(p);
        const std::uint64_t marks = bytes_equal(w, '"') | bytes_equal(w, '\\');
        if (marks) {
            const char* at = p + lowest_marked(marks);
            return at < end ? at : end;
        }
    }
    return end;
}

// The four hex digits at `s` (before `end`) as a number.
bool hex4(const char* s, const char* end, unsigned& value) {
    if (end - s < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + d;
    }
    return true;
}

void put_utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether \udcXX, with XX from 80 to ff, the escape of a byte that is not UTF-8, is
// among the escapes from `s` to `end`.
bool has_byte_escape(const char* s, const char* end) {
    for (; end - s >= 6; ++s) {
        if (s[0] != '\\') continue;
        unsigned u;
        if (s[1] == 'u' && hex4(s + 2, end, u) && u >= 0xDC80 && u <= 0xDCFF) return true;
        ++s; // the escaped character is no backslash of an escape
    }
    return false;
}

// Unescapes the inside of a JSON string, from `s` to its closing quote at `end`, into
// `out`; \udcXX (XX from 80 to ff) standing alone gives back the byte XX. False for an
// escape that JSON does not have or a surrogate without its pair.
bool unescape_bytes(const char* s, const char* end, std::string& out) {
    out.clear();
    while (s < end) {
        const char* const next =
            static_cast<const char*>(std::memchr(s, '\\', static_cast<std::size_t>(end - s)));
        const char* const plain_end = next ? next : end;
        out.append(s, static_cast<std::size_t>(plain_end - s));
        s = plain_end;
        if (s == end) break;
        if (end - s < 2) return false;
        const char c = s[1];
        s += 2;
        switch (c) {
        case '"':
        case '\\':
        case '/': out.push_back(c); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            unsigned u;
            if (!hex4(s, end, u)) return false;
            s += 4;
            if (u >= 0xD800 && u <= 0xDBFF) {
                unsigned lo;
                if (end - s < 6 || s[0] != '\\' || s[1] != 'u' || !hex4(s + 2, end, lo) ||
                    lo < 0xDC00 || lo > 0xDFFF)
                    return false;
                s += 6;
                put_utf8(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                if (u < 0xDC80 || u > 0xDCFF) return false;
                out.push_back(static_cast<char>(u & 0xFF));
            } else {
                put_utf8(u, out);
            }
            break;
        }
        default: return false;
        }
    }
    return true;
}

class reader {
public:
    // `capacity` bytes are readable from `data` on, at least SIMDJSON_PADDING past `size`.
    // The reader's own input begins `own` bytes in: before it, the cookie line's bytes
    // put back.
    reader(const char* data, std::size_t size, std::size_t capacity, std::size_t own, bool bytes)
        : m_data(data), m_size(size), m_capacity(capacity), m_own(own), m_bytes(bytes) {}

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
        if (keyed_view())
            read_keyed(root, tree.get());
        else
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
        const text_position own = position_of(b + m_own, at < b + m_own ? b + m_own : at);
        throw reader_error("json: line " + std::to_string(pos.line) + ", column " +
                               std::to_string(pos.column) + ": " + text,
                           text, own);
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

    // A property's value: a string's text, or a number's or literal's text as it
    // stands in the document (so that "1.50" stays "1.50").
    std::string_view property_value(od::value v) {
        const char* at = here();
        od::json_type type;
        check(v.type().get(type), at);
        if (type == od::json_type::string) return text_value(v, "a property");
        if (type != od::json_type::number && type != od::json_type::boolean)
            fail(at, "the value of a property must be a string, a number, true or false");
        std::string_view token = v.raw_json_token();
        while (!token.empty() && is_space(token.back())) token.remove_suffix(1);
        if (type == od::json_type::boolean ? token != "true" && token != "false"
                                           : !is_number(token.data(), token.size()))
            fail(at, "not valid JSON: the value is no number, true or false");
        return token;
    }

    // The text of the string `raw` (whose opening quote is at `at`). One without
    // escapes is taken from the input as it stands: the scan has checked all of it as
    // UTF-8 and refused raw control characters in strings. The others are unescaped
    // by the parser into a buffer of the reader's, made large enough first.
    std::string_view text_of(od::raw_json_string raw, const char* at) {
        const char* const begin = reinterpret_cast<const char*>(raw.raw());
        const char* const last = m_data + m_size;
        const char* end = quote_or_backslash(begin, last);
        if (*end == '"') return std::string_view(begin, static_cast<std::size_t>(end - begin));
        while (end < last && *end == '\\') end = quote_or_backslash(end + 2, last);
        if (m_bytes || has_byte_escape(begin, end))
            return unescaped_bytes(begin, end, at, m_value_bytes);
        const std::size_t need = static_cast<std::size_t>(end - begin) + simdjson::SIMDJSON_PADDING;
        if (m_unescaped.size() < need) m_unescaped.resize(need);
        std::uint8_t* dst = m_unescaped.data();
        std::string_view s;
        check(m_parser.unescape(raw, dst).get(s), at);
        return s;
    }

    // A string with a byte's escape: its text with the reader's bytes option, refused
    // with the option's name without it.
    std::string_view unescaped_bytes(const char* begin, const char* end, const char* at,
                                     std::string& out) {
        if (!m_bytes)
            fail(at, "a \\udcXX escape carries a byte that is not UTF-8; the json_bytes forms "
                     "read it (-S json_bytes)");
        if (!unescape_bytes(begin, end, out))
            fail(at, "not valid JSON: Problem while parsing a string");
        return out;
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
        const char* const last = m_data + m_size;
        const char* end = quote_or_backslash(begin, last);
        if (*end == '"') return std::string_view(begin, static_cast<std::size_t>(end - begin));
        const char* close = end;
        while (close < last && *close == '\\') close = quote_or_backslash(close + 2, last);
        if (m_bytes || has_byte_escape(begin, close))
            return unescaped_bytes(begin, close, at, m_key_bytes);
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
            const std::string_view value = property_value(f.value());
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

    // Whether the root's first member is a reserved member of the keyed view.
    bool keyed_view() const {
        const char* p = m_data;
        const char* const end = m_data + m_size;
        while (p != end && is_space(*p)) ++p;
        if (p != end) ++p; // the brace
        while (p != end && is_space(*p)) ++p;
        return end - p >= 2 && p[0] == '"' && p[1] == '@';
    }

    // One open node of the keyed view: the iterator over its members and, while an
    // array of children is read, the iterator over its elements.
    struct keyed_node {
        vyrk_node* node;
        simdjson::simdjson_result<od::object_iterator> member, members_end;
        bool root;
        bool class_seen, name_seen;
        bool member_read; // the child under `member` has been read to its end
        bool in_array;
        bool element_read;
        simdjson::simdjson_result<od::array_iterator> element, elements_end;
        std::string array_name;
        std::vector<std::string> child_names;
    };

    void push_keyed(od::object obj, vyrk_node* node, bool root) {
        if (m_keyed.size() >= max_node_depth)
            fail(here(), "nodes nested deeper than " + std::to_string(max_node_depth) +
                             " levels are refused");
        keyed_node k;
        k.node = node;
        k.member = obj.begin();
        k.members_end = obj.end();
        k.root = root;
        k.class_seen = k.name_seen = k.member_read = k.in_array = k.element_read = false;
        m_keyed.push_back(std::move(k));
    }

    static bool named(const std::vector<std::string>& names, const std::string& name) {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }

    void read_keyed(od::object root, vyrk_node* tree) {
        push_keyed(root, tree, true);
        while (!m_keyed.empty()) {
            keyed_node& o = m_keyed.back();
            if (o.in_array) {
                if (o.element_read) {
                    ++o.element;
                    o.element_read = false;
                }
                if (!(o.element != o.elements_end)) {
                    o.in_array = false;
                    ++o.member;
                    continue;
                }
                od::value v;
                check((*o.element).get(v), here());
                const char* at = here();
                od::object obj;
                const simdjson::error_code e = v.get_object().get(obj);
                if (e == simdjson::INCORRECT_TYPE)
                    fail(at, "the elements of an array of children must be nodes (objects)");
                check(e, at);
                vyrk_node* child = new vyrk_node(o.array_name, std::string());
                o.node->children().push_back(child);
                o.element_read = true;
                push_keyed(obj, child, false);
                continue;
            }
            if (o.member_read) {
                ++o.member;
                o.member_read = false;
            }
            if (!(o.member != o.members_end)) {
                m_keyed.pop_back();
                continue;
            }
            od::field f;
            check((*o.member).get(f), here());
            const char* key_at = nullptr;
            std::string key(key_of(f, key_at));
            if (key == reserved_class || key == reserved_name) {
                const bool is_class = key == reserved_class;
                if (!is_class && !o.root) fail(key_at, "only the root node has \"@name\"");
                bool& seen = is_class ? o.class_seen : o.name_seen;
                if (seen) fail(key_at, "a member appears twice in one node");
                seen = true;
                const std::string text(
                    text_value(f.value(), is_class ? "\"@class\"" : "\"@name\""));
                if (is_class)
                    o.node->class_name(text);
                else
                    o.node->name(text);
                ++o.member;
                continue;
            }
            od::value v = f.value();
            const char* at = here();
            od::json_type type;
            check(v.type().get(type), at);
            auto& props = o.node->properties();
            if (type == od::json_type::object || type == od::json_type::array) {
                if (props.count(key) || named(o.child_names, key))
                    fail(key_at, "a member appears twice in one node");
                o.child_names.push_back(key);
                if (type == od::json_type::array) {
                    od::array arr;
                    check(v.get_array().get(arr), at);
                    o.element = arr.begin();
                    o.elements_end = arr.end();
                    o.in_array = true;
                    o.element_read = false;
                    o.array_name = std::move(key);
                    continue; // the member iterator moves on when the array is read
                }
                od::object obj;
                check(v.get_object().get(obj), at);
                vyrk_node* child = new vyrk_node(key, std::string());
                o.node->children().push_back(child);
                o.member_read = true;
                push_keyed(obj, child, false);
                continue;
            }
            if (named(o.child_names, key)) fail(key_at, "a member appears twice in one node");
            const std::string_view value = property_value(v);
            if (!props.emplace(std::move(key), std::string(value)).second)
                fail(key_at, "a member appears twice in one node");
            ++o.member;
        }
    }

    const char* const m_data;
    const std::size_t m_size;
    const std::size_t m_capacity;
    const std::size_t m_own;
    const bool m_bytes;
    od::parser m_parser;
    std::string m_value_bytes, m_key_bytes; // strings unescaped with their bytes
    od::document* m_doc = nullptr;
    std::vector<std::uint8_t> m_unescaped; // strings with escapes, unescaped
    std::vector<open_node> m_open;
    std::vector<keyed_node> m_keyed;
};

// The tree of the document of `size` bytes at `data`; null for white space alone.
vyrk_node* parse(const char* data, std::size_t size, std::size_t capacity, std::size_t own,
                 bool bytes) {
    std::size_t first = 0;
    while (first < size && is_space(data[first])) ++first;
    if (first == size) return nullptr;
    return reader(data, size, capacity, own, bytes).run();
}

} // namespace

namespace {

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

// What the loader took in front of the stream's position as the cookie line, when the
// stream's buffer can step back over it: the brace and the byte that ended the line,
// or the brace alone in front of a JSON text on one line. The count of bytes (0 when
// it cannot tell); the stream's position stays as it was.
std::size_t bytes_before(std::streambuf* sb, char taken[2]) {
    typedef std::char_traits<char> traits;
    const int last = sb->sungetc();
    if (last == traits::eof()) return 0;
    if (last == '{') {
        sb->sbumpc();
        taken[0] = '{';
        return 1;
    }
    const int first = sb->sungetc();
    if (first != traits::eof()) sb->sbumpc();
    sb->sbumpc();
    if (first != '{') return 0;
    taken[0] = '{';
    taken[1] = traits::to_char_type(last);
    return 2;
}

// Puts the cookie line back in front of `text`, read from a stream whose loader has
// taken it (the rest does not begin with the brace): the `taken` bytes the loader
// took when known, otherwise the brace and a newline. Positions in messages then
// count the document's lines. False for white space alone.
bool put_back_cookie(input_text& text, const char* taken, std::size_t taken_size,
                     std::size_t& put_back) {
    put_back = 0;
    std::size_t first = 0;
    const char* const s = text.data();
    while (first < text.size() && is_space(s[first])) ++first;
    if (first == text.size()) return false;
    if (s[first] == '{' || text.from_start) return true;
    const char* cookie = taken_size ? taken : "{\n";
    put_back = taken_size ? taken_size : 2;
    // A stream that cannot step back: a cookie line ended by "\r\n" leaves the "\n".
    if (!taken_size && s[0] == '\n') put_back = 1;
    text.begin -= put_back;
    std::memcpy(text.buf.get() + text.begin, cookie, put_back);
    return true;
}

vyrk_node* parse_text(input_text& text, const char* taken, std::size_t taken_size, bool bytes) {
    if (!text.buf) return nullptr;
    std::size_t put_back = 0;
    if (!put_back_cookie(text, taken, taken_size, put_back)) return nullptr;
    return parse(text.data(), text.size(), text.cap - text.begin, put_back, bytes);
}

} // namespace

vyrk_node* read(std::istream& in, bool bytes) {
    if (!in.good()) return nullptr;
    std::streambuf* sb = in.rdbuf();
    if (!sb) return nullptr;
    char taken[2];
    const std::size_t taken_size = bytes_before(sb, taken);
    input_text text;
    // A regular file under a file stream is read with its descriptor, from where the
    // stream stands; the stream is then left at its end.
    const int fd = descriptor_of(sb);
    struct stat st;
    const std::streampos here =
        fd >= 0 ? sb->pubseekoff(0, std::ios::cur, std::ios::in) : std::streampos(-1);
    if (fd >= 0 && here != std::streampos(-1) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.read_file(fd, static_cast<std::uint64_t>(static_cast<std::streamoff>(here)),
                       static_cast<std::uint64_t>(st.st_size));
        sb->pubseekoff(0, std::ios::end, std::ios::in);
        in.setstate(std::ios::eofbit);
    } else {
        text.read(in);
    }
    return parse_text(text, taken, taken_size, bytes);
}

vyrk_node* read_file(const std::string& path, bool& opened, bool bytes) {
    opened = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } const close_it{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    opened = true;
    input_text text;
    text.read_file(fd, 0, static_cast<std::uint64_t>(st.st_size));
    // A file read by name loses a UTF-8 byte-order mark first, as every reader's file is.
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.begin += 3;
    return parse_text(text, nullptr, 0, bytes);
}

} // namespace json_detail
} // namespace io
} // namespace vyrk
