#include "formats/funtxt/funtxt_reader.hpp"

#include <cstdint>
#include <utility>

#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "vyrk/io/funtxt_serializer.hpp"

namespace vyrk {
namespace io {
namespace detail {

void funtxt_reader::begin_call() {
    typedef entity_table<sharing::funtxt_sharing_context,
                         funtxt_serializer_translations_initializer>
        table;
    own_escapes = table::reads_initial();
    if (own_escapes)
        m_entities.reset();
    else
        m_entities.emplace(table::for_read());
}

bool funtxt_reader::node_line(const char* text, std::size_t length, const document_position& at) {
    auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* end = text + length;
    while (end > text && trimmed(end[-1])) --end;
    while (text < end && trimmed(*text)) ++text;
    const char* blank = text;
    while (*blank != ' ' && *blank != '\t') ++blank;
    const char* cls =
        static_cast<const char*>(std::memchr(blank, '=', static_cast<std::size_t>(end - blank))) +
        1;
    if (*cls == '"' || *cls == '\'') {
        ++cls;
        --end;
    }
    return open_named(text, static_cast<std::size_t>(blank - text), cls,
                      static_cast<std::size_t>(end - cls), at);
}

bool funtxt_reader::open_named(const char* name, std::size_t name_length, const char* cls,
                               std::size_t class_length, const document_position& at) {
    lexer_metadata& md = m_scanner.read_state;
    md.name_buffer.clear();
    md.name_buffer.append(name, name_length);
    md.class_buffer.clear();
    md.class_buffer.append(cls, class_length);
    return md.builder && md.builder->open_node(md.class_buffer, md.name_buffer, at);
}

void funtxt_reader::end_property() {
    lexer_metadata& md = m_scanner.read_state;
    std::string& value = md.value_buffer;
    if (!own_escapes && m_entities->may_hold(value)) m_entities->decode(value);
    if (md.builder) md.builder->add_property(std::move(md.name_buffer), std::move(value), key_at);
    md.name_buffer.clear();
    value.clear();
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The end of the run of name characters ([A-Za-z0-9_]) at `p`.
char* word_end(char* p) {
    while (vyrk_name_char(*p)) ++p;
    return p;
}
// The end of the blanks at `p`, the buffer ending at `limit`: mostly the tabs of the
// indentation.
char* blanks_end(char* p, const char* limit) {
    p = vyrk_past_tabs(p, limit);
    while (is_blank(*p)) ++p;
    return p;
}
// The end of the newlines at `p`.
char* newlines_end(char* p) {
    while (*p == '\n') ++p;
    return p;
}
} // namespace

char* funtxt_reader::plain_lines(char* at, const char* limit, line_state& state) {
    lexer_metadata& md = m_scanner.read_state;
    state = line_state::initial;
    if (!md.builder) return at;
    tree_builder& builder = *md.builder;
    // How deep the builder's open nodes go: only the nodes opened and closed here change it.
    std::size_t open = builder.node_depth();
    // `at` is where the next token begins, `p` the end of the blanks there, which go
    // with the token. After a line's end the token begins after them, as past_blanks()
    // lets it.
    char* p = blanks_end(at, limit);
    auto next_line = [&at, &p, limit](char* line) {
        p = blanks_end(line, limit);
        at = (*p == '/' || *p == '\0') ? line : p;
    };
    for (;;) {
        const char first = *p;
        if (first == '\n') {
            // Blanks alone and newlines alone do nothing.
            char* const next = newlines_end(p);
            if (*next == '\0') return at;
            at = next;
            p = blanks_end(at, limit);
            continue;
        }
        if (first == '{' || first == '}') {
            char* const next = newlines_end(p + 1);
            if (*next == '\0') return at;
            if (first == '{') {
                ++md.internal_depth;
            } else {
                if (md.internal_depth == open) builder.close_node(m_scanner.place_of(p));
                if (md.internal_depth > 0) --md.internal_depth;
                open = builder.node_depth();
                if (open == 0) {
                    // The root's end: nothing after it is read.
                    state = line_state::stop;
                    return next;
                }
            }
            next_line(next);
            continue;
        }
        char* const key = p;
        char* const key_end = word_end(key);
        if (key_end == key || !is_blank(*key_end)) return at;
        char* text = key_end + 1;
        while (is_blank(*text)) ++text;
        // "class=" after the blanks makes a node line; a NUL that cuts it leaves it open.
        std::size_t head = 0;
        while (head < 6 && text[head] == "class="[head]) ++head;
        if (text[head] == '\0') return at;
        if (head == 6) {
            // A node line with a bare class: words joined by "::", then its newlines.
            char* const cls = text + 6;
            char* end = word_end(cls);
            if (end == cls) return at;
            while (end[0] == ':' && end[1] == ':' && vyrk_name_char(end[2]))
                end = word_end(end + 2);
            if (*end != '\n') return at;
            const std::size_t class_length = static_cast<std::size_t>(end - cls);
            end = newlines_end(end);
            // A node the builder may refuse as too deep is opened by the rules, which
            // say where it stands.
            if (*end == '\0' || open + 2 >= max_node_depth) return at;
            if (!open_named(key, static_cast<std::size_t>(key_end - key), cls, class_length,
                            m_scanner.place_of(key))) {
                state = line_state::stop;
                return end;
            }
            open = builder.node_depth();
            next_line(end);
            continue;
        }
        if (md.internal_depth != open) return at;
        // A property line: the key ends at the first blank, the value begins after it.
        char* from = key_end + 1;
        char* stop = from + std::strcspn(from, "\\\n");
        if (*stop == '\n' &&
            (own_escapes || !m_entities->may_hold(from, static_cast<std::size_t>(stop - from)))) {
            // A value with no backslash (and none of another table's lead bytes) is its
            // bytes: key and value are made from them and handed over as they are.
            builder.add_property(std::string(key, static_cast<std::size_t>(key_end - key)),
                                 std::string(from, static_cast<std::size_t>(stop - from)),
                                 m_scanner.place_of(key));
            next_line(stop + 1);
            continue;
        }
        // Clearing and appending is cheaper than assigning.
        md.name_buffer.clear();
        md.name_buffer.append(key, static_cast<std::size_t>(key_end - key));
        key_at = m_scanner.place_of(key);
        std::string& value = md.value_buffer;
        value.clear();
        value.append(from, static_cast<std::size_t>(stop - from));
        while (*stop != '\n') {
            // A NUL, or a backslash whose escape a NUL cuts, is left to the rules.
            if (*stop == '\0') {
                state = line_state::value;
                return stop;
            }
            const char escaped = stop[1];
            if (escaped == '\n') {
                // A line continuation: the value's newline, or, when blanks indent the
                // next line, a join that drops the backslash, the newline and the blanks.
                from = stop + 2;
                while (is_blank(*from)) ++from;
                if (*from == '\0') {
                    state = line_state::value;
                    return stop;
                }
                if (from == stop + 2) {
                    // Before "class=" after blanks alone: the writer's join (a cut
                    // "class=" is left to the rules).
                    std::size_t same = 0;
                    while (same < 6 && from[same] == "class="[same]) ++same;
                    if (same < 6 && from[same] == '\0' && only_blanks(value)) {
                        state = line_state::value;
                        return stop;
                    }
                    if (same < 6 || !only_blanks(value)) value.push_back('\n');
                }
            } else if (escaped == '\\' || escaped == '{' || escaped == '}') {
                if (own_escapes)
                    value.push_back(escaped);
                else
                    value.append(stop, 2);
                from = stop + 2;
            } else if (escaped == '\0') {
                state = line_state::value;
                return stop;
            } else {
                value.push_back('\\');
                from = stop + 1;
            }
            stop = from + std::strcspn(from, "\\\n");
            value.append(from, static_cast<std::size_t>(stop - from));
        }
        end_property();
        next_line(stop + 1);
    }
}

std::string funtxt_reader::unclosed_rest() const {
    const lexer_metadata& md = m_scanner.read_state;
    const std::string& head = md.token_buffer;
    const std::size_t word = head.find_first_not_of(" \t");
    const std::size_t cls = head.find_first_not_of(" \t", head.find_first_of(" \t", word));
    return head.substr(cls) + md.class_buffer;
}

void funtxt_reader::unclosed_property() {
    lexer_metadata& md = m_scanner.read_state;
    const std::string& head = md.token_buffer;
    const std::size_t word = head.find_first_not_of(" \t");
    const std::size_t blank = head.find_first_of(" \t", word);
    const std::size_t cls = head.find_first_not_of(" \t", blank);
    md.name_buffer.assign(head, word, blank - word);
    key_at = node_at;
    md.value_buffer.assign(head, blank + 1, cls - blank - 1);
}

} // namespace detail
} // namespace io
} // namespace vyrk
