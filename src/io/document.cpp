#include "vyrk/io/document.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <utility>

#if defined(VYRK_BUILT_IN_COMPACT)
#include "vyrk/io/compact_serializer.hpp"
#endif
#include "vyrk/io/data_node_format.hpp"
#if defined(VYRK_BUILT_IN_FUNTXT)
#include "vyrk/io/funtxt_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_FUNXML)
#include "vyrk/io/funxml_serializer.hpp"
#endif
#include "vyrk/io/load.hpp"
#if defined(VYRK_BUILT_IN_PARENS)
#include "vyrk/io/parens_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_SIMPLEXML)
#include "vyrk/io/simplexml_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_WESNOTH)
#include "vyrk/io/wesnoth_serializer.hpp"
#endif

namespace vyrk {
namespace io {

document_error::~document_error() noexcept {}

namespace {

typedef data_node_serializer<vyrk_node> serializer_type;

// ---------------------------------------------------------------------------------------
// The writer's pieces. A handler subclass takes part in writing every child (see
// write_tree): it lets the handler write a chain of empty nodes down to the depth
// wanted and puts marks into the stream around what it asks for, so that the pieces
// come from the format's own writer, at the right depth, escaped and indented as the
// writer does.

const char mark_begin[] = "\x01\x02vyrk-edit-begin\x02\x01";
const char mark_end[] = "\x01\x02vyrk-edit-end\x02\x01";
const char mark_child[] = "\x01\x02vyrk-edit-child\x02\x01";
const char mark_after[] = "\x01\x02vyrk-edit-after\x02\x01";

struct piece_request {
    const vyrk_node* target = nullptr; // written at the chain's end
    const vyrk_node* leaf = nullptr;   // the chain's placeholder for it
    const vyrk_node* after = nullptr;  // the placeholder's sibling: a mark only
    bool children_as_marks = false;    // the target's children give marks only
    int level = 0;                     // calls of serialize() in progress
    int target_level = -1;             // the level of the target's own call
};

template <typename Base>
class piece_writer : public Base {
public:
    explicit piece_writer(piece_request& r) : m_r(r) {}
    bool serialize(const vyrk_node& node, std::ostream& os) override {
        if (&node == m_r.after) {
            os << mark_after;
            return true;
        }
        if (m_r.children_as_marks && m_r.target_level >= 0 && m_r.level == m_r.target_level + 1) {
            os << mark_child;
            return true;
        }
        const vyrk_node* which = &node;
        const bool target = &node == m_r.leaf;
        if (target) {
            which = m_r.target;
            os << mark_begin;
            m_r.target_level = m_r.level;
        }
        ++m_r.level;
        const bool ok = Base::serialize(*which, os);
        --m_r.level;
        if (target) {
            os << mark_end;
            m_r.target_level = -1;
        }
        return ok;
    }
    using Base::serialize;

private:
    piece_request& m_r;
};

// Where a property stands: from the place the reader gave for it (its key, or in some
// formats the token before it), the first byte of its key, or npos; and after the
// last byte of its text.
typedef std::size_t (*property_locator)(const std::string& text, std::size_t reported,
                                        const std::string& key);
typedef std::size_t (*property_ender)(const std::string& text, std::size_t key_at,
                                      const std::string& key);

// Where a node's opening and closing stand: from the place the reader gave (the token,
// or after a comment a place in the comment before it), the first byte of the opening
// and the first and past the last byte of the closing; npos when not found.
typedef std::size_t (*open_locator)(const std::string& text, std::size_t reported,
                                    const std::string& name);
typedef std::pair<std::size_t, std::size_t> (*close_locator)(const std::string& text,
                                                             std::size_t reported,
                                                             const std::string& name,
                                                             bool children);

struct format_entry {
    const char* name;
    std::string label; // the name, for format()
    open_locator open;
    close_locator close;
    bool trailer_line; // the writer ends the whole tree with a line of its own
    // Null in the formats that keep properties on their node's opening line.
    property_locator locate;
    property_ender end;
    std::function<serializer_type*(piece_request&)> pieces;
    std::function<bool(data_node_serializer<vyrk_node>*)> is;
    std::string lexer_class;
    void (*bind)(const FlexLexer*, tree_builder*);
    void (*unbind)(const FlexLexer*);
};

template <typename Handler, typename Context>
format_entry make_entry(const char* name, open_locator open, close_locator close,
                        property_locator locate = nullptr, property_ender end = nullptr) {
    format_entry e;
    e.name = name;
    e.label = name;
    e.open = open;
    e.close = close;
    e.trailer_line = std::strcmp(name, "compact") == 0;
    e.locate = locate;
    e.end = end;
    e.pieces = [](piece_request& r) -> serializer_type* { return new piece_writer<Handler>(r); };
    e.is = [](serializer_type* s) { return dynamic_cast<Handler*>(s) != nullptr; };
    e.lexer_class = Handler().lexer_class();
    e.bind = &tree_builder_context<Context>::bind;
    e.unbind = &tree_builder_context<Context>::unbind;
    return e;
}

// After the newline that ends the line `at` stands on.
[[maybe_unused]] std::size_t after_line(const std::string& text, std::size_t at) {
    const std::size_t nl = text.find('\n', at);
    return nl == std::string::npos ? text.size() : nl + 1;
}

// The funtxt reader gives a property's key; the line ends at its newline, or at that
// of the last line a backslash before the newline continues it to.
[[maybe_unused]] std::size_t funtxt_locate(const std::string&, std::size_t reported,
                                           const std::string&) {
    return reported;
}
[[maybe_unused]] std::size_t funtxt_end(const std::string& text, std::size_t from,
                                        const std::string&) {
    for (;;) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) return text.size();
        std::size_t back = 0;
        for (std::size_t i = nl; i > from && text[i - 1] == '\\'; --i) ++back;
        if (back % 2 == 0) return nl + 1;
        from = nl + 1;
    }
}

// The wesnoth and funxml readers give the place of the token before a property (at the
// latest its key): the property is the first line from there that begins, after its
// blanks, with `lead` key `tail`.
[[maybe_unused]] std::size_t line_with(const std::string& text, std::size_t from,
                                       const std::string& lead, const std::string& key,
                                       bool blanks_then_equals) {
    std::size_t line = from;
    while (line > 0 && text[line - 1] != '\n') --line;
    while (line < text.size()) {
        std::size_t p = line;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (text.compare(p, lead.size(), lead) == 0 &&
            text.compare(p + lead.size(), key.size(), key) == 0) {
            std::size_t q = p + lead.size() + key.size();
            if (blanks_then_equals) {
                while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
                if (q < text.size() && text[q] == '=') return p;
            } else if (q < text.size() && text[q] == '>') {
                return p;
            }
        }
        line = after_line(text, line);
    }
    return std::string::npos;
}
[[maybe_unused]] std::size_t wesnoth_locate(const std::string& text, std::size_t reported,
                                            const std::string& key) {
    return line_with(text, reported, "", key, true);
}
[[maybe_unused]] std::size_t wesnoth_end(const std::string& text, std::size_t from,
                                         const std::string&) {
    return after_line(text, from);
}
[[maybe_unused]] std::size_t funxml_locate(const std::string& text, std::size_t reported,
                                           const std::string& key) {
    return line_with(text, reported, "<", key, false);
}
[[maybe_unused]] std::size_t funxml_end(const std::string& text, std::size_t from,
                                        const std::string& key) {
    const std::size_t close = text.find("</" + key + ">", from);
    return close == std::string::npos ? std::string::npos : after_line(text, close);
}

const std::size_t not_found = std::string::npos;

// The first `lead` name followed by one of `ends` from `from` on.
[[maybe_unused]] std::size_t find_named(const std::string& text, std::size_t from,
                                        const std::string& lead, const std::string& name,
                                        const char* ends) {
    const std::string what = lead + name;
    for (std::size_t at = text.find(what, from); at != not_found; at = text.find(what, at + 1)) {
        const std::size_t after = at + what.size();
        if (after < text.size() && std::strchr(ends, text[after]) && text[after] != '\0') return at;
    }
    return not_found;
}
[[maybe_unused]] std::pair<std::size_t, std::size_t> found(std::size_t at, std::size_t size) {
    if (at == not_found) return {not_found, not_found};
    return {at, at + size};
}

// compact, funtxt and parens give their tokens' own places.
[[maybe_unused]] std::size_t exact_open(const std::string&, std::size_t reported,
                                        const std::string&) {
    return reported;
}
template <char C>
[[maybe_unused]] std::pair<std::size_t, std::size_t>
char_close(const std::string& text, std::size_t reported, const std::string&, bool) {
    return found(text.find(C, reported), 1);
}
[[maybe_unused]] std::pair<std::size_t, std::size_t>
compact_close(const std::string& text, std::size_t reported, const std::string&, bool) {
    return found(text.compare(reported, 2, "f0") == 0 ? reported : not_found, 2);
}
// The xml readers and wesnoth's: the tag or section line with the node's name.
[[maybe_unused]] std::size_t funxml_open(const std::string& text, std::size_t reported,
                                         const std::string& name) {
    return find_named(text, reported, "<", name, " \t\r\n>");
}
[[maybe_unused]] std::size_t simplexml_open(const std::string& text, std::size_t reported,
                                            const std::string& name) {
    return find_named(text, reported, "<", name, " \t\r\n/>");
}
[[maybe_unused]] std::size_t wesnoth_open(const std::string& text, std::size_t reported,
                                          const std::string& name) {
    return find_named(text, reported, "[", name, "=");
}
[[maybe_unused]] std::pair<std::size_t, std::size_t> end_tag_close(const std::string& text,
                                                                   std::size_t reported,
                                                                   const std::string& name,
                                                                   bool children) {
    const std::string tag = "</" + name + ">";
    const std::size_t at = text.find(tag, reported);
    if (!children) {
        // An empty element's tag ends it.
        const std::size_t empty = text.find("/>", reported);
        if (empty != not_found && (at == not_found || empty < at)) return found(empty, 2);
    }
    return found(at, tag.size());
}
[[maybe_unused]] std::pair<std::size_t, std::size_t>
wesnoth_close(const std::string& text, std::size_t reported, const std::string& name, bool) {
    const std::string line = "[/" + name + "]";
    return found(text.find(line, reported), line.size());
}

// Where each format's node text ends: compact's close marker, the brace of funtxt, the
// end of an end tag, the parenthesis of parens, the bracket of a wesnoth closing line.
// Properties stand on lines of their own in funtxt, wesnoth and funxml.
// Never destroyed: a configuration saved from a static object's destructor at exit
// still finds it.
const std::vector<format_entry>& formats() {
    static const std::vector<format_entry>* const all = new std::vector<format_entry> {
#if defined(VYRK_BUILT_IN_COMPACT)
        make_entry<compact_serializer<vyrk_node>, sharing::compact_sharing_context>(
            "compact", exact_open, compact_close),
#endif
#if defined(VYRK_BUILT_IN_FUNTXT)
            make_entry<funtxt_serializer<vyrk_node>, sharing::funtxt_sharing_context>(
                "funtxt", exact_open, char_close<'}'>, funtxt_locate, funtxt_end),
#endif
#if defined(VYRK_BUILT_IN_FUNXML)
            make_entry<funxml_serializer<vyrk_node>, sharing::funxml_sharing_context>(
                "funxml", funxml_open, end_tag_close, funxml_locate, funxml_end),
#endif
#if defined(VYRK_BUILT_IN_PARENS)
            make_entry<parens_serializer<vyrk_node>, sharing::parens_sharing_context>(
                "parens", exact_open, char_close<')'>),
#endif
#if defined(VYRK_BUILT_IN_SIMPLEXML)
            make_entry<simplexml_serializer<vyrk_node>, sharing::simplexml_sharing_context>(
                "simplexml", simplexml_open, end_tag_close),
#endif
#if defined(VYRK_BUILT_IN_WESNOTH)
            make_entry<wesnoth_serializer<vyrk_node>, sharing::wesnoth_sharing_context>(
                "wesnoth", wesnoth_open, wesnoth_close, wesnoth_locate, wesnoth_end),
#endif
    };
    return *all;
}

// Pieces of the writer's text for one node at one depth.
struct writer_pieces {
    const format_entry& fmt;

    // The text `run` writes between mark_begin and mark_end (and, with `between`, the
    // parent's text before the child: from mark_end to mark_after), for `node` written
    // at `depth` below a chain of empty nodes.
    std::string write(const vyrk_node& node, std::size_t depth, bool children_as_marks,
                      std::string* between) const {
        piece_request r;
        r.children_as_marks = children_as_marks;
        r.target = &node;
        // The chain: depth empty nodes, the last holding the placeholder and a sibling.
        std::unique_ptr<vyrk_node> top;
        vyrk_node* leaf = nullptr;
        vyrk_node* after = nullptr;
        std::unique_ptr<serializer_type> w(fmt.pieces(r));
        std::ostringstream os;
        if (depth == 0) {
            // No chain: the target is the outermost call (with the cookie before it).
            r.leaf = &node;
            w->serialize(node, os);
        } else {
            top.reset(new vyrk_node("v", "vyrk::vyrk_node"));
            vyrk_node* at = top.get();
            for (std::size_t i = 1; i < depth; ++i) {
                vyrk_node* n = new vyrk_node("v", "vyrk::vyrk_node");
                at->children().push_back(n);
                at = n;
            }
            leaf = new vyrk_node("v", "vyrk::vyrk_node");
            after = new vyrk_node("v", "vyrk::vyrk_node");
            at->children().push_back(leaf);
            at->children().push_back(after);
            r.leaf = leaf;
            r.after = after;
            w->serialize(*top, os);
        }
        const std::string s = os.str();
        const std::size_t b = s.find(mark_begin);
        const std::size_t e = s.rfind(mark_end);
        if (b == std::string::npos || e == std::string::npos || e < b)
            throw document_error("the " + std::string(fmt.name) + " writer gave no text");
        const std::size_t from = b + sizeof mark_begin - 1;
        if (between) {
            const std::size_t after_end = e + sizeof mark_end - 1;
            const std::size_t a = s.find(mark_after, after_end);
            *between = a == std::string::npos ? std::string() : s.substr(after_end, a - after_end);
        }
        std::string text = s.substr(from, e - from);
        if (depth == 0) {
            // The outermost call wrote the cookie inside the marks, and what a format
            // puts after the whole tree (compact's last line) after the root's closing.
            const std::size_t nl = text.find('\n');
            text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
            if (!children_as_marks && fmt.trailer_line) {
                const std::size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
                if (last != std::string::npos) text.erase(last + 1);
            }
        }
        return text;
    }

    // The node's whole block as a child at `depth` (depth 0: the root) takes it: the
    // parent's text before a child and the node's text.
    std::string block(const vyrk_node& node, std::size_t depth) const {
        std::string between;
        std::string text = write(node, depth, false, depth > 0 ? &between : nullptr);
        return between + text;
    }
    // The node's text before its first child, the parent's text before it included,
    // and its text after its last child.
    void head_and_close(const vyrk_node& node, std::size_t depth, std::string& head,
                        std::string& close) const {
        std::string between;
        std::string text;
        if (node.children().empty()) {
            // A child stands for the ones the node will keep.
            vyrk_node with(node.name(), node.class_name());
            with.properties() = node.properties();
            with.children().push_back(new vyrk_node("v", "vyrk::vyrk_node"));
            text = write(with, depth, true, depth > 0 ? &between : nullptr);
        } else {
            text = write(node, depth, true, depth > 0 ? &between : nullptr);
        }
        const std::size_t first = text.find(mark_child);
        const std::size_t last = text.rfind(mark_child);
        if (first == std::string::npos) {
            head = between + text;
            close.clear();
            return;
        }
        head = between + text.substr(0, first);
        // The indentation of the first child goes with the child's lines.
        const std::size_t nl = head.rfind('\n');
        if (nl != std::string::npos) head.erase(nl + 1);
        close = text.substr(last + sizeof mark_child - 1);
    }
    // The line a property of `node` (at `depth`) takes: the difference the property
    // makes to the node's text before its children.
    std::string property_line(const vyrk_node& node, std::size_t depth, const std::string& key,
                              const std::string& value) const {
        vyrk_node bare(node.name(), node.class_name());
        vyrk_node with(node.name(), node.class_name());
        with.properties()[key] = value;
        std::string h0, h1, c;
        head_and_close(bare, depth, h0, c);
        head_and_close(with, depth, h1, c);
        // h1 is h0 with the property's text put in at some cut: any cut from where the
        // common end begins to where the common start ends will do; one at a line's start
        // gives the property's lines.
        if (h1.size() < h0.size()) return std::string();
        const std::size_t size = h1.size() - h0.size();
        std::size_t p = 0;
        while (p < h0.size() && h0[p] == h1[p]) ++p;
        std::size_t s = 0;
        while (s < h0.size() && h0[h0.size() - 1 - s] == h1[h1.size() - 1 - s]) ++s;
        const std::size_t lo = h0.size() - s;
        std::size_t cut = p;
        for (std::size_t at = p + 1; at-- > lo;)
            if (at == 0 || h1[at - 1] == '\n') {
                cut = at;
                break;
            }
        return h1.substr(cut, size);
    }
};

// ---------------------------------------------------------------------------------------
// What the reading remembers.

struct property_record {
    std::string key;
    std::size_t begin = 0;  // its first line's start
    std::size_t end = 0;    // after its last line
    std::size_t key_at = 0; // the place the reader gave
    std::uint64_t value_hash = 0;
    bool clean = false; // whole lines of its own
};

struct node_record {
    std::size_t parent = npos;
    std::size_t open = 0;      // the first byte of the node's opening
    std::size_t close = 0;     // the first byte of its closing
    std::size_t close_end = 0; // after it
    bool closed = false;
    bool properties_after_children = false;
    std::uint64_t head_hash = 0;
    std::uint64_t tree_hash = 0;
    std::string name, class_name; // as read
    std::vector<std::size_t> children;
    std::vector<property_record> properties; // in text order
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}
// A change that a hash misses is still caught: every new text is read back and compared.
std::uint64_t hash_text(const std::string& s) {
    return mix(static_cast<std::uint64_t>(std::hash<std::string>()(s)), s.size());
}
std::uint64_t head_hash(const vyrk_node& n) {
    std::uint64_t h = mix(hash_text(n.name()), hash_text(n.class_name()));
    for (const auto& p : n.properties()) h = mix(mix(h, hash_text(p.first)), hash_text(p.second));
    return mix(h, n.properties().size());
}
std::uint64_t tree_hash(const vyrk_node& n,
                        std::unordered_map<const vyrk_node*, std::uint64_t>* memo) {
    std::uint64_t h = head_hash(n);
    std::size_t count = 0;
    for (const vyrk_node* c : n.children()) {
        if (!c) continue;
        h = mix(h, tree_hash(*c, memo));
        ++count;
    }
    h = mix(h, count);
    if (memo) (*memo)[&n] = h;
    return h;
}

bool same_tree(const vyrk_node& a, const vyrk_node& b) {
    if (a.name() != b.name() || a.class_name() != b.class_name() ||
        a.properties() != b.properties())
        return false;
    std::vector<const vyrk_node*> ca, cb;
    for (const vyrk_node* c : a.children())
        if (c) ca.push_back(c);
    for (const vyrk_node* c : b.children())
        if (c) cb.push_back(c);
    if (ca.size() != cb.size()) return false;
    for (std::size_t i = 0; i < ca.size(); ++i)
        if (!same_tree(*ca[i], *cb[i])) return false;
    return true;
}

// Builds the tree and, through the reader's places, the records.
class recording_builder : public data_node_tree_builder<vyrk_node> {
public:
    typedef data_node_tree_builder<vyrk_node> base;
    recording_builder(const std::string& text, std::size_t start) : m_text(text), m_start(start) {
        m_lines.push_back(start);
        for (std::size_t i = start; i < text.size(); ++i)
            if (text[i] == '\n') m_lines.push_back(i + 1);
    }
    // Every reader gives each event its place (the first byte of the opening, of the
    // key, of the closing).
    bool wants_places() const override { return true; }

    bool open_node(const std::string& class_name, const std::string& node_name) override {
        return open_node(class_name, node_name, document_position());
    }
    bool open_node(const std::string& class_name, const std::string& node_name,
                   const document_position& where) override {
        const std::size_t at = offset(where);
        if (!base::open_node(class_name, node_name)) return false;
        vyrk_node* n = m_nodes.empty() ? root() : m_nodes.back()->children().back();
        node_record r;
        r.parent = m_open.empty() ? node_record::npos : m_open.back();
        r.open = at;
        const std::size_t index = records.size();
        if (!m_open.empty()) records[m_open.back()].children.push_back(index);
        records.push_back(r);
        nodes.push_back(n);
        m_open.push_back(index);
        m_nodes.push_back(n);
        return true;
    }
    bool close_node() override { return close_node(document_position()); }
    bool close_node(const document_position& where) override {
        const std::size_t at = offset(where);
        if (!base::close_node()) return false;
        if (!m_open.empty()) {
            node_record& r = records[m_open.back()];
            r.close = at;
            r.closed = true;
            m_open.pop_back();
            m_nodes.pop_back();
        }
        return true;
    }
    bool add_property(const std::string& key, const std::string& value) override {
        return add_property(key, value, document_position());
    }
    bool add_property(std::string&& key, std::string&& value) override {
        return add_property(std::move(key), std::move(value), document_position());
    }
    bool add_property(const std::string& key, const std::string& value,
                      const document_position& where) override {
        note_property(key, where);
        return base::add_property(key, value);
    }
    bool add_property(std::string&& key, std::string&& value,
                      const document_position& where) override {
        note_property(key, where);
        return base::add_property(std::move(key), std::move(value));
    }

    std::vector<node_record> records;
    std::vector<vyrk_node*> nodes;

private:
    // The byte a place names; the end of the text for an unknown place.
    std::size_t offset(const document_position& p) const {
        if (!p.known() || p.line > m_lines.size()) return m_text.size();
        const std::size_t at = m_lines[p.line - 1] + static_cast<std::size_t>(p.column) - 1;
        return std::min(at, m_text.size());
    }
    void note_property(const std::string& key, const document_position& where) {
        if (m_open.empty()) return;
        property_record p;
        p.key = key;
        p.begin = offset(where);
        node_record& r = records[m_open.back()];
        if (!r.children.empty()) r.properties_after_children = true;
        r.properties.push_back(p);
    }
    const std::string& m_text;
    std::size_t m_start;
    std::vector<std::size_t> m_lines;
    std::vector<std::size_t> m_open;
    std::vector<vyrk_node*> m_nodes;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

} // namespace

// ---------------------------------------------------------------------------------------

struct document::state {
    const format_entry* fmt = nullptr;
    std::string path;
    std::string text;      // as read or last saved
    std::size_t start = 0; // where the reader began (after the first line)
    std::unique_ptr<vyrk_node> tree;
    std::vector<node_record> records;
    std::unordered_map<const vyrk_node*, std::size_t> record_of;
    std::vector<read_diagnostic> diagnostics;
    bool damaged = false;
    mutable bool rewrote_all = false;
    // What the last text() read back to check it, for save() to keep: the text, where its
    // reader began and its records (in the order of a walk of the tree).
    mutable std::string checked_text;
    mutable std::size_t checked_start = 0;
    mutable std::vector<node_record> checked_records;

    // Reads `text` in the format of its first line; the records name the nodes of the
    // tree returned.
    static std::unique_ptr<vyrk_node> parse(const std::string& text, const format_entry*& fmt,
                                            std::size_t& start, std::vector<node_record>& records,
                                            std::vector<vyrk_node*>& nodes, read_report& report) {
        std::istringstream in(text);
        std::unique_ptr<serializer_type> ser(guess_serializer<vyrk_node>(in));
        if (!ser) throw document_error("the text names no known format on its first line");
        fmt = nullptr;
        for (const format_entry& f : formats())
            if (f.is(ser.get())) fmt = &f;
        if (!fmt) throw document_error("the text's format is not one a document can keep");
        const std::streamoff pos = in.tellg();
        start = pos < 0 ? text.size() : static_cast<std::size_t>(pos);
        // The reader counts lines from its first byte; with the cookie line before it the
        // report's places are moved past that line.
        if (start > 0 && text[start - 1] == '\n')
            report.origin(1, 0);
        else
            report.origin(0, start);
        recording_builder builder(text, start);
        detail::run_lexer(fmt->lexer_class, in, builder, fmt->bind, fmt->unbind, &report);
        report.origin(0, 0);
        if (builder.refused_too_deep())
            throw document_error("the document nests nodes deeper than " +
                                 std::to_string(max_node_depth) + " levels");
        builder.owns_root(false);
        std::unique_ptr<vyrk_node> tree(builder.root());
        records = std::move(builder.records);
        nodes = std::move(builder.nodes);
        return tree;
    }

    // Completes the records: where each closing ends, whether a property stands on
    // lines of its own, the hashes.
    void finish(std::vector<vyrk_node*>& nodes) {
        record_of.clear();
        for (std::size_t i = 0; i < records.size(); ++i) {
            node_record& r = records[i];
            record_of[nodes[i]] = i;
            const std::string name = nodes[i]->name();
            const std::size_t open = r.open < text.size() ? fmt->open(text, r.open, name) : npos;
            // A node whose text cannot be found is never edited in place.
            if (open == npos) r.closed = false;
            r.open = open == npos ? text.size() : open;
            if (r.closed) {
                const auto close =
                    fmt->close(text, std::max(r.close, r.open), name, !r.children.empty());
                r.closed = close.first != npos;
                r.close = close.first;
                r.close_end = close.second;
            }
            if (!r.closed) r.close = r.close_end = text.size();
            for (property_record& p : r.properties) {
                p.key_at = p.begin;
                const std::size_t key_at =
                    fmt->locate && p.begin < text.size() ? fmt->locate(text, p.begin, p.key) : npos;
                p.end = key_at == npos ? npos : fmt->end(text, key_at, p.key);
                p.begin = key_at == npos ? npos : line_start(key_at);
                p.clean = p.begin != npos && p.end != npos;
                const auto v = nodes[i]->properties().find(p.key);
                p.value_hash = v == nodes[i]->properties().end() ? 0 : hash_text(v->second);
            }
            r.head_hash = head_hash(*nodes[i]);
            r.name = nodes[i]->name();
            r.class_name = nodes[i]->class_name();
        }
        std::unordered_map<const vyrk_node*, std::uint64_t> memo;
        if (tree) tree_hash(*tree, &memo);
        for (std::size_t i = 0; i < records.size(); ++i) records[i].tree_hash = memo[nodes[i]];
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // The start of the line `at` stands on when only blanks come before it there.
    std::size_t line_start(std::size_t at) const {
        std::size_t i = at;
        while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
        if (i == 0 || text[i - 1] == '\n') return i;
        return npos;
    }
    // After the newline of the line `at` ends when only blanks follow it there.
    std::size_t line_end(std::size_t at) const {
        std::size_t i = at;
        while (i < text.size() && blank(text[i])) ++i;
        if (i == text.size()) return i;
        if (text[i] == '\n') return i + 1;
        return npos;
    }
};

namespace {

struct splice {
    std::size_t begin, end;
    std::string text;
};

// Works out the replacements that turn the original text into the changed tree's.
class planner {
public:
    planner(const document::state& s,
            const std::unordered_map<const vyrk_node*, std::uint64_t>& hashes)
        : m_s(s), m_hashes(hashes), m_w{*s.fmt} {}

    std::vector<splice> splices;

    // Plans the root; false when nothing but the whole tree will do.
    bool plan_root(const vyrk_node& root) {
        const auto it = m_s.record_of.find(&root);
        if (it == m_s.record_of.end() || m_s.records[it->second].parent != node_record::npos)
            return false;
        return edit(root, it->second, 0) || rewrite(root, it->second, 0);
    }

private:
    const node_record& rec(std::size_t i) const { return m_s.records[i]; }
    std::size_t ls(std::size_t at) const { return m_s.line_start(at); }
    std::size_t le(std::size_t at) const { return m_s.line_end(at); }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The lines the node's text takes, or false when it shares them.
    bool lines_of(std::size_t r, std::size_t& begin, std::size_t& end) const {
        const node_record& n = rec(r);
        if (!n.closed) return false;
        begin = ls(n.open);
        end = le(n.close_end);
        return begin != npos && end != npos;
    }

    // Replaces the node's lines with the writer's block for it.
    bool rewrite(const vyrk_node& node, std::size_t r, std::size_t depth) {
        std::size_t b, e;
        if (!lines_of(r, b, e)) return false;
        splices.push_back(splice{b, e, m_w.block(node, depth)});
        return true;
    }

    bool edit(const vyrk_node& node, std::size_t r, std::size_t depth) {
        const node_record& n = rec(r);
        const auto h = m_hashes.find(&node);
        if (h != m_hashes.end() && h->second == n.tree_hash) return true;
        std::size_t b, e;
        if (!lines_of(r, b, e)) return false;
        const std::size_t mark = splices.size();
        if (edit_inside(node, r, depth)) return true;
        splices.resize(mark);
        return rewrite(node, r, depth);
    }

    bool edit_inside(const vyrk_node& node, std::size_t r, std::size_t depth) {
        const node_record& n = rec(r);
        std::vector<const vyrk_node*> kids;
        for (const vyrk_node* c : node.children())
            if (c) kids.push_back(c);
        // Which of the children were the node's before: of those that still are, the
        // largest set in their old order (a node made anew where a removed one was, or a
        // child moved, is written anew and its old lines go). Unchanged ones count most.
        std::vector<std::size_t> kept(kids.size(), npos);
        std::vector<bool> stays(n.children.size(), false);
        {
            std::unordered_map<std::size_t, std::size_t> pos_of;
            for (std::size_t k = 0; k < n.children.size(); ++k) pos_of[n.children[k]] = k;
            std::vector<std::size_t> pos(kids.size(), npos);
            std::vector<std::uint64_t> weight(kids.size(), 0);
            for (std::size_t i = 0; i < kids.size(); ++i) {
                const auto it = m_s.record_of.find(kids[i]);
                if (it == m_s.record_of.end() || rec(it->second).parent != r) continue;
                pos[i] = pos_of.at(it->second);
                const auto h = m_hashes.find(kids[i]);
                const node_record& c = rec(it->second);
                weight[i] = h != m_hashes.end() && h->second == c.tree_hash ? 4
                            : kids[i]->name() == c.name                     ? 2
                                                                            : 1;
            }
            // The heaviest chain of rising old places: a tree of prefix maxima over them.
            const std::size_t m = n.children.size();
            std::vector<std::pair<std::uint64_t, std::size_t>> tree(m + 1, {0, npos});
            std::vector<std::uint64_t> best(kids.size(), 0);
            std::vector<std::size_t> from(kids.size(), npos);
            for (std::size_t i = 0; i < kids.size(); ++i) {
                if (pos[i] == npos) continue;
                std::pair<std::uint64_t, std::size_t> before{0, npos};
                for (std::size_t q = pos[i]; q > 0; q &= q - 1)
                    if (tree[q].first > before.first) before = tree[q];
                best[i] = before.first + weight[i];
                from[i] = before.second;
                for (std::size_t q = pos[i] + 1; q <= m; q += q & (~q + 1))
                    if (best[i] > tree[q].first) tree[q] = {best[i], i};
            }
            std::size_t end = npos;
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (pos[i] != npos && (end == npos || best[i] > best[end])) end = i;
            for (std::size_t i = end; i != npos; i = from[i]) {
                kept[i] = n.children[pos[i]];
                stays[pos[i]] = true;
            }
        }
        const bool lines = m_s.fmt->locate != nullptr;
        // A node that gains its first child or loses its last one changes its form in
        // the formats that keep properties on the opening line (an empty tag, a closing
        // on the opening line).
        if (!lines && n.children.empty() != kids.empty()) return false;
        const bool head_changed = head_hash(node) != n.head_hash;
        const bool name_changed = node.name() != n.name || node.class_name() != n.class_name;
        const std::size_t close_line = ls(n.close);
        if (head_changed && lines) {
            // The opening and closing lines for a new name or class; the property lines
            // each on their own.
            if (name_changed) {
                std::size_t first = close_line;
                if (!n.children.empty()) first = std::min(first, ls(rec(n.children.front()).open));
                for (const property_record& p : n.properties) first = std::min(first, p.begin);
                const std::size_t e = le(n.close_end);
                if (first == npos || close_line == npos || e == npos) return false;
                std::string head, close;
                m_w.head_and_close(vyrk_node(node.name(), node.class_name()), depth, head, close);
                splices.push_back(splice{ls(n.open), first, head});
                splices.push_back(splice{close_line, e, close});
            }
            if (!edit_properties(node, r, depth)) return false;
        } else if (head_changed) {
            // The node's text before its first child, all its properties in it. A node
            // without children takes few lines: it is rewritten whole.
            if (n.children.empty() || n.properties_after_children) return false;
            // It ends with the line of its last property (comments after it stay), at the
            // latest where the first child's lines begin.
            const std::size_t first_child = ls(rec(n.children.front()).open);
            if (first_child == npos) return false;
            std::size_t last = n.open;
            for (const property_record& p : n.properties)
                if (p.key_at < m_s.text.size()) last = std::max(last, p.key_at);
            const std::size_t head_end = std::min(first_child, after_line(m_s.text, last));
            std::string head, close;
            m_w.head_and_close(node, depth, head, close);
            splices.push_back(splice{ls(n.open), head_end, head});
            if (name_changed) {
                const std::size_t e = le(n.close_end);
                if (close_line == npos || e == npos) return false;
                splices.push_back(splice{close_line, e, close});
            }
        }
        // Removed children lose their lines.
        for (std::size_t k = 0; k < n.children.size(); ++k) {
            if (stays[k]) continue;
            std::size_t b, e;
            if (!lines_of(n.children[k], b, e)) return false;
            splices.push_back(splice{b, e, std::string()});
        }
        // Kept ones are edited; new ones go before the next kept child, or before the
        // closing.
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (kept[i] != npos) {
                if (!edit(*kids[i], kept[i], depth + 1)) return false;
                continue;
            }
            std::size_t at = npos;
            for (std::size_t j = i + 1; j < kids.size() && at == npos; ++j)
                if (kept[j] != npos) at = ls(rec(kept[j]).open);
            if (at == npos) at = close_line;
            if (at == npos) return false;
            splices.push_back(splice{at, at, m_w.block(*kids[i], depth + 1)});
        }
        return true;
    }

    // The properties of a node whose properties stand on lines of their own: each
    // changed one is its own line rewritten, a removed one its lines gone, a new one a
    // line among the others.
    bool edit_properties(const vyrk_node& node, std::size_t r, std::size_t depth) {
        const node_record& n = rec(r);
        const auto& props = node.properties();
        bool ordered = true;
        for (std::size_t i = 0; i < n.properties.size(); ++i) {
            if (!n.properties[i].clean) return false;
            if (i > 0 && !(n.properties[i - 1].key < n.properties[i].key)) ordered = false;
        }
        // New keys go after the last property line, or where the children begin.
        std::size_t fallback = npos;
        if (!n.properties.empty())
            fallback = n.properties.back().end;
        else if (!n.children.empty())
            fallback = ls(rec(n.children.front()).open);
        else
            fallback = ls(n.close);
        if (fallback == npos) return false;
        for (const property_record& p : n.properties) {
            const auto v = props.find(p.key);
            if (v == props.end())
                splices.push_back(splice{p.begin, p.end, std::string()});
            else if (hash_text(v->second) != p.value_hash)
                splices.push_back(
                    splice{p.begin, p.end, m_w.property_line(node, depth, p.key, v->second)});
        }
        for (const auto& kv : props) {
            bool known = false;
            for (const property_record& p : n.properties)
                if (p.key == kv.first) known = true;
            if (known) continue;
            std::size_t at = fallback;
            if (ordered)
                for (const property_record& p : n.properties)
                    if (kv.first < p.key) {
                        at = p.begin;
                        break;
                    }
            splices.push_back(splice{at, at, m_w.property_line(node, depth, kv.first, kv.second)});
        }
        return true;
    }

    const document::state& m_s;
    const std::unordered_map<const vyrk_node*, std::uint64_t>& m_hashes;
    writer_pieces m_w;
};

std::string apply_splices(const std::string& text, std::vector<splice> splices) {
    std::stable_sort(splices.begin(), splices.end(), [](const splice& a, const splice& b) {
        // An insertion goes before a replacement that begins where it stands.
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const splice& s : splices) {
        if (s.begin < at) throw document_error("overlapping replacements");
        out.append(text, at, s.begin - at);
        out += s.text;
        at = s.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------

document::document(std::unique_ptr<state> s) : m(std::move(s)) {}
document::document(document&&) noexcept = default;
document& document::operator=(document&&) noexcept = default;
document::~document() = default;

document document::from_text(const std::string& text, document_mode mode) {
    std::unique_ptr<state> s(new state);
    s->text = text;
    read_report report;
    std::vector<vyrk_node*> nodes;
    s->tree = state::parse(s->text, s->fmt, s->start, s->records, nodes, report);
    s->diagnostics = report.diagnostics();
    s->damaged = !report.empty();
    if (!s->tree) throw document_error("the document holds no node");
    if (s->damaged && mode == document_mode::intact) {
        const read_diagnostic& d = s->diagnostics.front();
        document_error error("the document is damaged: " + std::to_string(d.position.line) + ":" +
                             std::to_string(d.position.column) + ": " + d.text);
        error.position(d.position);
        throw error;
    }
    s->finish(nodes);
    return document(std::move(s));
}

document document::read(std::istream& in, document_mode mode) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw document_error("the stream could not be read");
    return from_text(text, mode);
}

document document::open(const std::string& path, document_mode mode) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw document_error("cannot open " + path);
    document d = read(in, mode);
    d.m->path = path;
    return d;
}

vyrk_node& document::root() { return *m->tree; }
const vyrk_node& document::root() const { return *m->tree; }
const std::string& document::format() const { return m->fmt->label; }
const std::string& document::path() const { return m->path; }
bool document::damaged() const { return m->damaged; }
const std::vector<read_diagnostic>& document::diagnostics() const { return m->diagnostics; }
const std::string& document::original_text() const { return m->text; }
bool document::last_save_rewrote_all() const { return m->rewrote_all; }

std::string document::text() const {
    m->rewrote_all = false;
    std::unordered_map<const vyrk_node*, std::uint64_t> hashes;
    const std::uint64_t h = tree_hash(*m->tree, &hashes);
    if (!m->records.empty() && h == m->records.front().tree_hash) return m->text;
    planner p(*m, hashes);
    std::string out;
    bool planned = false;
    try {
        planned = p.plan_root(*m->tree);
        // In a text whose lines end in CR LF, so do the new ones.
        const std::size_t nl = m->text.find('\n');
        if (planned && nl != std::string::npos && nl > 0 && m->text[nl - 1] == '\r')
            for (splice& s : p.splices) {
                std::string t;
                t.reserve(s.text.size() + s.text.size() / 8);
                for (char c : s.text) {
                    if (c == '\n') t += '\r';
                    t += c;
                }
                s.text.swap(t);
            }
        if (planned) out = apply_splices(m->text, p.splices);
    } catch (const document_error&) {
        planned = false;
    }
    // What the replacements give must read as the changed tree.
    if (planned) {
        try {
            read_report report;
            const format_entry* f = nullptr;
            std::size_t start = 0;
            std::vector<node_record> records;
            std::vector<vyrk_node*> nodes;
            std::unique_ptr<vyrk_node> back = state::parse(out, f, start, records, nodes, report);
            if (back && report.empty() && f == m->fmt && same_tree(*back, *m->tree)) {
                m->checked_text = out;
                m->checked_start = start;
                m->checked_records = std::move(records);
                return out;
            }
        } catch (const std::exception&) {}
    }
    // The whole tree by the writer, after what stood before the root.
    m->rewrote_all = true;
    std::unique_ptr<serializer_type> w(create_serializer<vyrk_node>(m->fmt->name));
    std::ostringstream os;
    if (!w || !w->serialize(*m->tree, os))
        throw document_error("the changed tree cannot be written in " + std::string(m->fmt->name));
    return os.str();
}

bool document::changed() const { return text() != m->text; }

namespace {
bool write_text(const std::string& path, const std::string& text) {
    return write_file(path, [&text](std::ostream& os) {
        os.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(os);
    });
}
} // namespace

bool document::save() {
    if (m->path.empty()) throw document_error("the document has no file to be saved to");
    if (m->damaged)
        throw document_error("the document " + m->path +
                             " is damaged: it is not saved over itself (save_as another file)");
    std::string out = text();
    if (out == m->text) return true;
    if (!write_text(m->path, out)) return false;
    read_report report;
    std::vector<node_record> records;
    std::vector<vyrk_node*> nodes;
    const format_entry* f = nullptr;
    std::size_t start = 0;
    std::unique_ptr<vyrk_node> back;
    if (m->checked_text == out && !m->checked_records.empty()) {
        // text() read it back already.
        records = std::move(m->checked_records);
        start = m->checked_start;
        nodes.resize(records.size());
        back.reset(new vyrk_node);
    } else {
        back = state::parse(out, f, start, records, nodes, report);
    }
    m->checked_text.clear();
    m->checked_records.clear();
    // The records go to the caller's nodes, which the text reads as.
    std::vector<vyrk_node*> mine;
    std::function<void(vyrk_node&)> walk = [&](vyrk_node& n) {
        mine.push_back(&n);
        for (vyrk_node* c : n.children())
            if (c) walk(*c);
    };
    walk(*m->tree);
    if (!back || mine.size() != nodes.size()) {
        // Cannot happen for a text that read as the tree; keep the caller's tree.
        m->text = out;
        m->records.clear();
        m->record_of.clear();
        return true;
    }
    m->start = start;
    m->text = std::move(out);
    m->records = std::move(records);
    m->finish(mine);
    return true;
}

bool document::save_as(const std::string& path) {
    if (m->damaged && path == m->path)
        throw document_error("the document " + path + " is damaged: it is not saved over itself");
    const std::string out = text();
    if (!write_text(path, out)) return false;
    m->path = path;
    return true;
}

} // namespace io
} // namespace vyrk
