#ifndef VYRK_SRC_FORMATS_SIMPLEXML_SIMPLEXML_READER_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SIMPLEXML_SIMPLEXML_READER_HPP_INCLUDED

// What the simplexml grammar's actions do with the bytes of their tokens: the grammar
// (simplexml.ll) decides what a token is, this class builds the tree from it. The
// grammar's scanner class derives from it, so that the actions call its members as
// their own. It never names flex's internals: the scanner hands it the bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/scanner_cursor.hpp"
#include "formats/skipped_text.hpp"
#include "io/unescaper.hpp"

namespace vyrk {
namespace io {
namespace detail {

class simplexml_reader {
public:
    explicit simplexml_reader(reader_scanner& scanner) : m_scanner(scanner) {}

    /// What the scanner keeps between tokens, beside its builder: created empty when a
    /// reading starts and dropped when it ends.
    struct reader_state {
        // One buffer per open element, innermost last: the text of its CDATA sections.
        std::vector<std::string> cdata;
        // A quoted attribute value is read piece by piece, so that the NUL bytes it
        // holds go alone: flex rescans a token from its start at every NUL. Here is the
        // text of the attribute so far, from its name on.
        std::string attribute;
        // Where that attribute's name stands.
        document_position attribute_at;
        // Per open element, innermost last: where its first CDATA section begins.
        std::vector<document_position> cdata_at;
    };
    reader_state state;

    /// A yylex() call begins: the builder and the entity table are taken as they are now.
    void begin_call();
    /// An attribute: its key, standing at `at`, and its value as written (without quotes).
    void add_attribute(const char* key, std::size_t key_size, const char* raw, std::size_t size,
                       const document_position& at);
    /// A CDATA section begins at `at` in the current element.
    void cdata_begins(const document_position& at) {
        if (!state.cdata.empty() && state.cdata.back().empty() &&
            state.cdata_at.size() == state.cdata.size())
            state.cdata_at.back() = at;
    }
    /// After a key (`key_size` bytes at `key`) and its opening quote, the buffer open
    /// from `from` to `limit`: takes the value when the buffer holds the closing quote
    /// `quote`, as the rules of the quoted states would read it. Returns where scanning
    /// goes on: after the closing quote, or `from` (nothing taken) when the buffer ends
    /// first.
    char* take_quoted(const char* key, std::size_t key_size, char* from, char* limit, char quote);
    /// Inside a tag, the buffer open from `from` to `limit`: takes the attributes that
    /// follow, as long as each is blanks, a run of name characters, "=", a quote and the
    /// value up to the closing quote, all within the buffer. Such a run is a whole name,
    /// so the rules for blanks and then for a quoted attribute would take exactly these
    /// tokens. Returns the first attribute not taken, where the automaton goes on.
    char* take_attributes(char* from, char* limit);
    /// An element opens: it has no character data yet.
    void element_opens() {
        state.cdata.emplace_back();
        state.cdata_at.emplace_back();
    }
    /// The current element closes at `at`; whether the reading ends with it (the
    /// outermost one). Its character data is handed over, as the element's buffer goes
    /// in either case.
    bool close_element(const document_position& at) {
        std::vector<std::string>& cdata = state.cdata;
        if (!cdata.empty() && !cdata.back().empty() && m_builder)
            m_builder->add_property(std::string("CDATA"), std::move(cdata.back()),
                                    state.cdata_at.back());
        if (m_builder) m_builder->close_node(at);
        if (!m_builder || m_builder->node_depth() == 0) return true;
        if (!cdata.empty()) {
            cdata.pop_back();
            state.cdata_at.pop_back();
        }
        return false;
    }
    /// Reports a syntax error that ends the reading.
    static void syntax_error(int line, const char* message);

    /// With a report: the `size` bytes at `text` (the token being scanned) are skipped,
    /// outside any element when `outside`; one diagnostic for each run that is not all
    /// blanks, however the tokens cut it.
    void skipped_text(const char* text, std::size_t size, bool outside) {
        if (!m_scanner.report) return;
        std::size_t i = 0;
        while (i < size &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i == size) return;
        if (m_skipped.skip(m_scanner.position_of(text), text, size))
            m_scanner.diagnose(outside ? "text outside any node ignored"
                                       : "text between elements ignored");
    }

private:
    reader_scanner& m_scanner;
    skipped_runs m_skipped;
    // The builder and the table as they are when the yylex() call begins.
    tree_builder* m_builder = nullptr;
    std::optional<unescaper> m_entities;
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
