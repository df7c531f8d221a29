// The json writer: one pass over the tree into a block that goes to the stream in
// large writes. Indentation is copied from a prepared run of blanks, strings eight
// bytes at a time up to the next byte that needs an escape, which the table gives.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "json_serializer.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace json_detail {

namespace {

// The refusal line, in the form the built-in writers use.
void refuse(const std::string& node_name, const std::string& what) {
    std::string shown;
    for (char c : node_name.substr(0, 64)) {
        const unsigned char u = static_cast<unsigned char>(c);
        shown += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (node_name.size() > 64) shown += "...";
    std::cerr << "vyrk::io::json_serializer: refusing to write the tree: node '" << shown
              << "': " << what << "." << std::endl;
}

// Most strings are ASCII, told by eight bytes at a time; only the others go to
// simdjson's validator, whose call costs more than a short string's check.
bool utf8(const std::string& s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        high |= w;
    }
    for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ULL) == 0 || simdjson::validate_utf8(p, n);
}

// For each byte, 0 when it is written as it is, otherwise the length of its escape.
struct escape_table {
    unsigned char len[256];
    char form[256][8]; // eight bytes, so that an escape is copied as one word
    escape_table() {
        static const char hex[] = "0123456789abcdef";
        for (int c = 0; c < 256; ++c) {
            len[c] = 0;
            std::memset(form[c], 0, sizeof form[c]);
            if (c < 0x20 || c == 0x7F) {
                const char f[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                std::memcpy(form[c], f, 6);
                len[c] = 6;
            }
        }
        const std::pair<int, char> shorts[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                               {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};
        for (const auto& s : shorts) {
            form[s.first][0] = '\\';
            form[s.first][1] = s.second;
            len[s.first] = 2;
        }
    }
};

const escape_table& escapes() {
    static const escape_table table;
    return table;
}

// The bytes of `w` that need an escape: control characters, DEL, the quote and the
// backslash.
inline std::uint64_t needs_escape(std::uint64_t w) {
    return bytes_below(w, 0x20) | bytes_equal(w, 0x7F) | bytes_equal(w, '"') | bytes_equal(w, '\\');
}

// Bytes a write may store past what it reports written (whole words of a string, the
// indentation copied in one piece); every room() asks for them on top.
const std::size_t overrun = 72;

// The output in large blocks: each piece is written to room() and reported to done();
// a block goes to the stream whole once it holds `hand_over_at` bytes.
class out_block {
public:
    explicit out_block(std::ostream& os) : m_os(os), m_buf(new char[initial]), m_cap(initial) {}
    out_block(const out_block&) = delete;
    out_block& operator=(const out_block&) = delete;

    // Room for `n` more bytes; write them from the result on, then call done().
    char* room(std::size_t n) {
        n += overrun;
        if (m_cap - m_len < n) grow(n);
        return m_buf.get() + m_len;
    }
    void done(char* end) {
        m_len = static_cast<std::size_t>(end - m_buf.get());
        if (m_len >= hand_over_at) flush();
    }
    void flush() {
        if (m_len) m_os.write(m_buf.get(), static_cast<std::streamsize>(m_len));
        m_len = 0;
    }

private:
    static const std::size_t hand_over_at = std::size_t(1) << 18;
    static const std::size_t initial = hand_over_at + (std::size_t(1) << 16);

    void grow(std::size_t n) {
        flush();
        if (m_cap >= n) return;
        std::size_t cap = m_cap * 2;
        while (cap < n) cap *= 2;
        m_buf.reset(new char[cap]);
        m_cap = cap;
    }

    std::ostream& m_os;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_cap;
    std::size_t m_len = 0;
};

inline char* put(char* p, const char* s, std::size_t n) {
    std::memcpy(p, s, n);
    return p + n;
}

} // namespace

namespace {

// The length of the UTF-8 sequence at `s` (at most `n` bytes), or 0 when none begins there.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n) {
    const unsigned char c = s[0];
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || s[1] < lo || s[1] > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return len;
}

// put_string() for a text that is not valid UTF-8: each byte that begins no valid
// sequence is written as \udcXX (XX the byte, 80 to ff), which reads back as that byte.
char* put_string_bytes(char* p, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    const escape_table& esc = escapes();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = s + text.size();
    *p++ = '"';
    while (s != end) {
        const std::size_t len = utf8_sequence(s, static_cast<std::size_t>(end - s));
        if (len == 0) {
            const char f[6] = {'\\', 'u', 'd', 'c', hex[*s >> 4], hex[*s & 15]};
            p = put(p, f, 6);
            ++s;
        } else if (len == 1 && esc.len[*s]) {
            std::memcpy(p, esc.form[*s], 8);
            p += esc.len[*s];
            ++s;
        } else {
            p = put(p, reinterpret_cast<const char*>(s), len);
            s += len;
        }
    }
    *p++ = '"';
    return p;
}

} // namespace

char* put_string(char* p, const std::string& text, bool bytes) {
    if (bytes && !utf8(text)) return put_string_bytes(p, text);
    // Plain bytes go eight at a time, stored as whole words up to the next byte to
    // escape.
    const escape_table& esc = escapes();
    const char* s = text.data();
    const char* const end = s + text.size();
    *p++ = '"';
    while (s != end) {
        if (end - s >= 8) {
            std::memcpy(p, s, 8);
            const std::uint64_t marked = needs_escape(load_word(s));
            if (!marked) {
                s += 8;
                p += 8;
                continue;
            }
            const unsigned plain = lowest_marked(marked);
            s += plain;
            p += plain;
        } else if (!esc.len[static_cast<unsigned char>(*s)]) {
            *p++ = *s++;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*s++);
        std::memcpy(p, esc.form[c], 8);
        p += esc.len[c];
    }
    *p++ = '"';
    return p;
}

bool is_number(const char* s, std::size_t n) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && s[i] == '-') ++i;
    if (i < n && s[i] == '0')
        ++i;
    else if (!(i < n && s[i] >= '1' && s[i] <= '9') || !digits())
        return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

bool is_bare_value(const std::string& v) {
    if (v.empty()) return false;
    const char c = v[0];
    if (c == 't') return v == "true";
    if (c == 'f') return v == "false";
    return (c == '-' || (c >= '0' && c <= '9')) && is_number(v.data(), v.size());
}

char* put_value(char* p, const std::string& value, bool bytes) {
    if (!is_bare_value(value)) return put_string(p, value, bytes);
    return put(p, value.data(), value.size());
}

namespace {

// A line break followed by the blanks of the deepest indentation a writable tree
// reaches (two per level, a node of depth d at level 2d, its members two deeper). It
// has no destructor, so that a save made while the process exits (a configuration's)
// never finds it destroyed.
struct line_run_text {
    char text[1 + 2 * (2 * max_node_depth + 2) + 64];
    line_run_text() {
        std::memset(text, ' ', sizeof text);
        text[0] = '\n';
    }
};
const char* line_run() {
    static const line_run_text run;
    return run.text;
}

// Writes the tree without recursion: the open nodes, each with the next child to go.
class writer {
public:
    writer(std::ostream& os, bool compact, bool bytes)
        : m_out(os), m_compact(compact), m_bytes(bytes), m_run(line_run()) {}

    void tree(const vyrk_node& root) {
        head(root, 0);
        m_open.push_back({&root, 0, false});
        while (!m_open.empty()) {
            open_node& o = m_open.back();
            const std::size_t level = 2 * (m_open.size() - 1);
            const auto& kids = o.node->children();
            while (o.next < kids.size() && !kids[o.next]) ++o.next;
            if (o.next == kids.size()) {
                char* p = m_out.room(4 * level + 8);
                if (o.any) {
                    p = line(p, level + 1);
                    *p++ = ']';
                }
                p = line(p, level);
                *p++ = '}';
                m_out.done(p);
                m_open.pop_back();
                continue;
            }
            const vyrk_node* kid = kids[o.next++];
            char* p = m_out.room(4 * level + 32);
            *p++ = ',';
            if (!o.any) {
                p = line(p, level + 1);
                p = put(p, "\"children\":", 11);
                p = blank(p);
                *p++ = '[';
                o.any = true;
            }
            p = line(p, level + 2);
            m_out.done(p);
            head(*kid, level + 2);
            m_open.push_back({kid, 0, false});
        }
        char* p = m_out.room(1);
        *p++ = '\n';
        m_out.done(p);
        m_out.flush();
    }

private:
    struct open_node {
        const vyrk_node* node;
        std::size_t next; // the index of the next child to write
        bool any;         // a child has been written
    };

    // The opening brace, name, class and properties of `n`, at `level`.
    void head(const vyrk_node& n, std::size_t level) {
        const std::string name = n.name();
        const std::string cls = n.class_name();
        char* p = m_out.room(8 * (level + 2) + 6 * (name.size() + cls.size()) + 32);
        *p++ = '{';
        p = line(p, level + 1);
        p = put(p, "\"name\":", 7);
        p = blank(p);
        p = put_string(p, name, m_bytes);
        *p++ = ',';
        p = line(p, level + 1);
        p = put(p, "\"class\":", 8);
        p = blank(p);
        p = put_string(p, cls, m_bytes);
        const auto& props = n.properties();
        if (props.empty()) {
            m_out.done(p);
            return;
        }
        *p++ = ',';
        p = line(p, level + 1);
        p = put(p, "\"properties\":", 13);
        p = blank(p);
        *p++ = '{';
        m_out.done(p);
        bool first = true;
        for (const auto& kv : props) {
            p = m_out.room(2 * level + 12 + 6 * (kv.first.size() + kv.second.size()));
            if (!first) *p++ = ',';
            first = false;
            p = line(p, level + 2);
            p = put_string(p, kv.first, m_bytes);
            *p++ = ':';
            p = blank(p);
            p = put_value(p, kv.second, m_bytes);
            m_out.done(p);
        }
        p = m_out.room(2 * level + 4);
        p = line(p, level + 1);
        *p++ = '}';
        m_out.done(p);
    }

    // A line break and the indentation of `level` (nothing in the compact form),
    // copied from the prepared run: in one word-sized piece while it is short.
    char* line(char* p, std::size_t level) const {
        if (m_compact) return p;
        const std::size_t n = 1 + 2 * level;
        std::memcpy(p, m_run, n <= 64 ? 64 : n);
        return p + n;
    }
    char* blank(char* p) const {
        if (!m_compact) *p++ = ' ';
        return p;
    }

    out_block m_out;
    bool m_compact;
    bool m_bytes;
    const char* m_run;
    std::vector<open_node> m_open;
};

// The keyed view, without recursion: each open node with the next child to go and,
// while an array of children named alike is written, where that run ends.
class keyed_writer {
public:
    keyed_writer(std::ostream& os, bool bytes) : m_out(os), m_bytes(bytes), m_run(line_run()) {}

    void tree(const vyrk_node& root) {
        open(root, 0, true);
        while (!m_open.empty()) {
            open_node& o = m_open.back();
            const auto& kids = o.node->children();
            if (o.run_end) {
                while (o.next < o.run_end && !kids[o.next]) ++o.next;
                char* p = m_out.room(4 * o.level + 16);
                if (o.next == o.run_end) {
                    p = line(p, o.level + 1);
                    *p++ = ']';
                    m_out.done(p);
                    o.run_end = 0;
                    continue;
                }
                if (!o.run_first) *p++ = ',';
                o.run_first = false;
                p = line(p, o.level + 2);
                m_out.done(p);
                const vyrk_node* kid = kids[o.next++];
                open(*kid, o.level + 2, false);
                continue;
            }
            while (o.next < kids.size() && !kids[o.next]) ++o.next;
            if (o.next == kids.size()) {
                char* p = m_out.room(2 * o.level + 8);
                if (o.any) p = line(p, o.level);
                *p++ = '}';
                m_out.done(p);
                m_open.pop_back();
                continue;
            }
            const vyrk_node* kid = kids[o.next];
            const std::string name = kid->name();
            std::size_t end = o.next + 1, count = 1;
            for (; end < kids.size() && (!kids[end] || kids[end]->name() == name); ++end)
                if (kids[end]) ++count;
            char* p = m_out.room(2 * o.level + 6 * name.size() + 16);
            p = member(p, o, name);
            if (count == 1) {
                m_out.done(p);
                o.next = end;
                open(*kid, o.level + 1, false);
                continue;
            }
            *p++ = '[';
            m_out.done(p);
            o.run_end = end;
            o.run_first = true;
        }
        char* p = m_out.room(1);
        *p++ = '\n';
        m_out.done(p);
        m_out.flush();
    }

private:
    struct open_node {
        const vyrk_node* node;
        std::size_t level;   // of its braces
        std::size_t next;    // the index of the next child to write
        std::size_t run_end; // while in an array: one past its last child
        bool run_first;      // no element of that array written yet
        bool any;            // a member has been written
    };

    // A member's key, after the comma that separates it from the one before.
    char* member(char* p, open_node& o, const std::string& key) const {
        if (o.any) *p++ = ',';
        o.any = true;
        p = line(p, o.level + 1);
        p = put_string(p, key, m_bytes);
        *p++ = ':';
        return blank(p);
    }

    // Opens `n` at `level`: its brace, the root's name, its class and its properties.
    void open(const vyrk_node& n, std::size_t level, bool root) {
        m_open.push_back({&n, level, 0, 0, false, false});
        open_node& o = m_open.back();
        const std::string cls = n.class_name();
        const std::string name = root ? n.name() : std::string();
        char* p = m_out.room(4 * level + 6 * (name.size() + cls.size()) + 48);
        *p++ = '{';
        if (root) {
            p = member(p, o, reserved_name);
            p = put_string(p, name, m_bytes);
        }
        if (!cls.empty()) {
            p = member(p, o, reserved_class);
            p = put_string(p, cls, m_bytes);
        }
        m_out.done(p);
        for (const auto& kv : n.properties()) {
            p = m_out.room(2 * level + 16 + 6 * (kv.first.size() + kv.second.size()));
            p = member(p, o, kv.first);
            p = put_value(p, kv.second, m_bytes);
            m_out.done(p);
        }
    }

    char* line(char* p, std::size_t level) const {
        const std::size_t n = 1 + 2 * level;
        std::memcpy(p, m_run, n <= 64 ? 64 : n);
        return p + n;
    }
    static char* blank(char* p) {
        *p++ = ' ';
        return p;
    }

    out_block m_out;
    bool m_bytes;
    const char* m_run;
    std::vector<open_node> m_open;
};

} // namespace

namespace {

// Whether the keyed view carries the members of `n` faithfully; otherwise writes the
// refusal line. Children named alike must follow each other (an array keeps their
// order, but not where they stood among differently named ones), and no property key
// or child name may be a reserved member or the name of both a property and a child.
bool keyed_faithful(const vyrk_node& n) {
    const std::string name = n.name();
    const auto& props = n.properties();
    for (const auto& kv : props) {
        if (kv.first == reserved_name || kv.first == reserved_class) {
            refuse(name,
                   "its property key '" + kv.first + "' is a reserved member of the keyed view");
            return false;
        }
    }
    std::vector<std::string> names; // of the runs of children so far
    const vyrk_node* last = nullptr;
    for (const vyrk_node* kid : n.children()) {
        if (!kid) continue;
        const std::string kid_name = kid->name();
        if (last && last->name() == kid_name) continue;
        last = kid;
        if (kid_name == reserved_name || kid_name == reserved_class) {
            refuse(name,
                   "a child is named '" + kid_name + "', a reserved member of the keyed view");
            return false;
        }
        if (props.count(kid_name)) {
            refuse(name, "'" + kid_name + "' names both a property and a child");
            return false;
        }
        for (const std::string& seen : names) {
            if (seen == kid_name) {
                refuse(name, "its children named '" + kid_name +
                                 "' do not follow each other, which the keyed view cannot keep");
                return false;
            }
        }
        names.push_back(kid_name);
    }
    return true;
}

} // namespace

bool writable(const vyrk_node& root, bool keyed, bool bytes) {
    std::vector<std::pair<const vyrk_node*, std::size_t>> work{{&root, 1}};
    while (!work.empty()) {
        const vyrk_node* n = work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        const std::string name = n->name();
        if (depth > max_node_depth) {
            refuse(name, "it is nested " + std::to_string(depth) + " levels deep; at most " +
                             std::to_string(max_node_depth) + " can be written");
            return false;
        }
        if (!bytes && !utf8(name)) {
            refuse(name, "its name is not valid UTF-8");
            return false;
        }
        if (!bytes && !utf8(n->class_name())) {
            refuse(name, "its class name is not valid UTF-8");
            return false;
        }
        for (const auto& kv : n->properties()) {
            if (!bytes && !utf8(kv.first)) {
                refuse(name, "a property key is not valid UTF-8");
                return false;
            }
            if (!bytes && !utf8(kv.second)) {
                refuse(name, "the value of property '" + kv.first + "' is not valid UTF-8");
                return false;
            }
        }
        const auto& kids = n->children();
        if (keyed && !keyed_faithful(*n)) return false;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.emplace_back(*it, depth + 1);
    }
    return true;
}

void write(const vyrk_node& root, std::ostream& out, bool compact, bool bytes) {
    writer w(out, compact, bytes);
    w.tree(root);
}

void write_keyed(const vyrk_node& root, std::ostream& out, bool bytes) {
    keyed_writer w(out, bytes);
    w.tree(root);
}

} // namespace json_detail
} // namespace io
} // namespace vyrk
