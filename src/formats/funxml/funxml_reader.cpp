#include "formats/funxml/funxml_reader.hpp"

#include <FlexLexer.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "formats/scanner_support.hpp"
#include "io/entity_table.hpp"
#include "vyrk/io/funxml_serializer.hpp"

namespace vyrk {
namespace io {
namespace detail {

void funxml_reader::begin_call() {
    m_entities.emplace(entity_table<sharing::funxml_sharing_context,
                                    funxml_serializer_translations_initializer>::for_read());
    m_text_mark = 0;
    tag_ends = quoted = filled = holding = false;
    held = 0;
    m_tag_at = document_position();
    m_class_start = nullptr;
}

const char* funxml_reader::text() const { return m_lexer.YYText(); }
std::size_t funxml_reader::size() const { return static_cast<std::size_t>(m_lexer.YYLeng()); }

void funxml_reader::report_outside_text(const char* text, std::size_t size) {
    const char* const end = text + size;
    // The cookie line, which the reader sees when it is called itself: a "<" at the
    // document's start, then the rest of "<!DOCTYPE ...>" in the next token.
    const document_position at = m_scanner.position_of(text);
    if (size == 1 && *text == '<' && at.line == 1 && at.column == 1) {
        m_cookie = true;
        m_cookie_at = at;
        return;
    }
    if (m_cookie) {
        // Anything else after that "<" makes it a lone one, which is text.
        m_cookie = false;
        static const char rest[] = "!DOCTYPE";
        const char* const close =
            size >= sizeof rest - 1 && std::memcmp(text, rest, sizeof rest - 1) == 0
                ? static_cast<const char*>(std::memchr(text, '>', size))
                : nullptr;
        if (!close) {
            m_scanner.diagnose(m_cookie_at, "text outside any node ignored");
            return;
        }
        text = close + 1;
    }
    const char* const piece = text;
    while (text != end && (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')) ++text;
    if (text == end) {
        m_skipped.interrupt();
        return;
    }
    // One diagnostic for a run of text that tags cut in pieces.
    if (m_skipped.skip(m_scanner.position_of(piece), piece, static_cast<std::size_t>(end - piece)))
        m_scanner.diagnose(m_scanner.position_of(text), m_md.internal_depth == 0
                                                            ? "text outside any node ignored"
                                                            : "text between elements ignored");
}

void funxml_reader::begin_tag() {
    const char* const text = this->text();
    const std::size_t size = this->size();
    const char* tag = static_cast<const char*>(std::memchr(text, '<', size));
    outside_text(text, static_cast<std::size_t>(tag - text));
    m_tag_at = m_scanner.place_of(tag);
    m_md.value_buffer.append(text, static_cast<std::size_t>(tag - text));
    m_text_mark = m_md.value_buffer.size();
    const char* name_end = tag + 1;
    while (*name_end != ' ' && *name_end != '\t') ++name_end;
    m_md.name_buffer.assign(tag + 1, name_end);
    m_class_start = name_end;
    while (*m_class_start != '"' && *m_class_start != '\'') ++m_class_start;
    ++m_class_start;
    m_md.class_buffer.clear();
    m_md.token_buffer.clear();
    m_md.value_buffer.append(tag, static_cast<std::size_t>(text + size - tag));
    tag_ends = quoted = filled = holding = false;
    held = 0;
}

bool funxml_reader::class_run() {
    const char quote = m_class_start[-1];
    const char* end = m_class_start;
    const char* const token_end = text() + size();
    while (end != token_end && *end != quote) ++end;
    m_md.class_buffer.assign(m_class_start, end);
    return end != m_class_start;
}

void funxml_reader::to_class(std::size_t n) {
    if (!quoted) m_md.class_buffer.append(text() + held, n);
}

bool funxml_reader::keep() {
    const char* p = text() + held;
    const std::size_t n = size() - held;
    if (holding) {
        m_md.token_buffer.append(p, n);
        held = size();
        return true;
    }
    if (!tag_ends) m_md.value_buffer.append(p, n);
    return false;
}

bool funxml_reader::keep_lt() {
    if (!holding) {
        holding = true;
        m_md.token_buffer.clear();
    }
    return keep();
}

void funxml_reader::tag_ends_here() {
    tag_ends = true;
    m_md.value_buffer.resize(m_text_mark);
    holding = true;
    held = 0;
    m_md.token_buffer.clear();
}

void funxml_reader::tag_is_text() {
    if (m_scanner.report && !in_property())
        m_scanner.diagnose(m_tag_at, m_md.internal_depth == 0 ? "text outside any node ignored"
                                                              : "text between elements ignored");
}

void funxml_reader::open_tag_node() {
    m_md.value_buffer.resize(m_text_mark);
    ++m_md.internal_depth;
    if (m_entities->may_hold(m_md.class_buffer)) m_entities->decode(m_md.class_buffer);
    if (m_md.builder) m_md.builder->open_node(m_md.class_buffer, m_md.name_buffer, m_tag_at);
    m_scanner.mark_open(m_md.name_buffer, m_tag_at, "<", ">");
}

bool funxml_reader::end_tag(const char* key, std::size_t key_size, const char* text,
                            std::size_t text_size, bool paired) {
    if (m_scanner.report && !paired) {
        const std::string name(key, key_size);
        m_scanner.mark_close(name, "end tag </" + name + ">", m_scanner.position_of(key - 2));
    }
    const std::size_t depth = m_md.builder ? m_md.builder->node_depth() : 0;
    if (m_md.internal_depth == depth) {
        // The end tag's "<": after the text, in the token or in the run of properties.
        if (m_md.builder) m_md.builder->close_node(m_scanner.place_of(text + text_size));
    } else {
        // Made whole rather than assigned to: assign() goes through a general replace.
        std::string value = m_md.value_buffer.empty() ? std::string(text, text_size)
                                                      : m_md.value_buffer.append(text, text_size);
        if (m_entities->may_hold(value)) m_entities->decode(value);
        // `key` is the start tag's name when paired, the end tag's otherwise: the start
        // tag was then read before, and its name's place kept.
        if (m_md.builder)
            m_md.builder->add_property(std::string(key, key_size), std::move(value),
                                       paired ? m_scanner.place_of(key) : m_key_at);
    }
    // An end tag with no tag open leaves the counter at 0: the read ends.
    if (m_md.internal_depth > 0) --m_md.internal_depth;
    m_md.value_buffer.clear();
    return m_md.internal_depth == 0;
}

namespace {
// A blank between a property's end tag and the next line's start tag.
bool line_blank(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    const std::uint64_t blanks = (std::uint64_t(1) << '\n') | (std::uint64_t(1) << '\t') |
                                 (std::uint64_t(1) << ' ') | (std::uint64_t(1) << '\r');
    return u <= ' ' && ((blanks >> u) & 1) != 0;
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VYRK_FUNXML_WORDS 1
// The eight bytes at `p`, the first of them the lowest.
std::uint64_t word_at(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
#endif

// Whether the `n` bytes at `a` and at `b` are the same; the buffer, which ends at
// `limit`, holds eight bytes from each.
bool same_name(const char* a, const char* b, std::size_t n, const char* limit) {
#ifdef VYRK_FUNXML_WORDS
    if (n <= 8 && limit - a >= 8 && limit - b >= 8) {
        const std::uint64_t differ = word_at(a) ^ word_at(b);
        return n == 8 ? differ == 0 : (differ & ((std::uint64_t(1) << (8 * n)) - 1)) == 0;
    }
#else
    (void)limit;
#endif
    return std::memcmp(a, b, n) == 0;
}
} // namespace

char* funxml_reader::properties(const char* name, const char* name_end, char* at, const char* limit,
                                bool& read_ends) {
    read_ends = false;
    for (;;) {
        // The text before a property's start tag never reaches a value.
        m_md.value_buffer.clear();
        ++m_md.internal_depth;
        const std::size_t name_size = static_cast<std::size_t>(name_end - name);
        // The text that follows is taken up to a "<" or a NUL (which also marks the end
        // of the buffer) without passing it through the automaton: strchrnul() stops at
        // both, faster than a strcspn() for one byte.
        char* const run = at;
        char* const stop = vyrk_fast_paths() ? ::strchrnul(run, '<') : run;
        // Mostly it is a value that the end tag of the same name follows at once: that
        // tag is taken too (the longest token there), when the buffer holds all of it.
        const bool closed = vyrk_fast_paths() &&
                            static_cast<std::size_t>(limit - stop) >= name_size + 3 &&
                            stop[0] == '<' && stop[1] == '/' && stop[2 + name_size] == '>' &&
                            same_name(stop + 2, name, name_size, limit);
        if (!closed) {
            m_key_at = m_scanner.place_of(name);
            if (m_scanner.report)
                m_scanner.mark_open(std::string(name, name_size), m_scanner.position_of(name - 1),
                                    "<", ">");
            m_md.value_buffer.append(run, static_cast<std::size_t>(stop - run));
            return stop;
        }
        at = stop + name_size + 3;
        if (end_tag(name, name_size, run, static_cast<std::size_t>(stop - run), true)) {
            read_ends = true;
            return at;
        }
        // And mostly the next line holds a property too: blanks, then "<", a name of
        // word bytes and ">", the longest token there as well.
        char* tag = at;
        if (*tag == '\n') ++tag;
        tag = vyrk_past_tabs(tag, limit);
        while (line_blank(*tag)) ++tag;
        if (*tag != '<') return at;
        char* end = tag + 1;
        while (vyrk_name_char(*end)) ++end;
        if (end == tag + 1 || *end != '>') return at;
        name = tag + 1;
        name_end = end;
        at = end + 1;
    }
}

} // namespace detail
} // namespace io
} // namespace vyrk
