#include <FlexLexer.h>

#include <iostream>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "formats/scanner_cursor.hpp"
#include "io/positions_recorder.hpp"
#include "vyrk/classload.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace detail {

namespace {
std::string detail_where(const document_position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// With a report: passes every event on to the read's builder and reports what the
// builder drops (a property or an end with no node open, a second top-level node) and,
// at the end, the nodes still open and an input that held no node.
class checking_builder : public tree_builder {
public:
    checking_builder(tree_builder& b, reader_scanner& s) : m_builder(b), m_scanner(s) {}

    // The events without a place come from no built-in reader; they are checked at
    // the token being scanned.
    bool open_node(const std::string& class_name, const std::string& node_name) override {
        return open_node(class_name, node_name, m_scanner.diagnostic_position());
    }
    bool close_node() override { return close_node(m_scanner.diagnostic_position()); }
    bool add_property(const std::string& key, const std::string& value) override {
        return add_property(key, value, m_scanner.point_position());
    }
    bool add_property(std::string&& key, std::string&& value) override {
        return add_property(std::move(key), std::move(value), m_scanner.point_position());
    }

    bool open_node(const std::string& class_name, const std::string& node_name,
                   const document_position& given) override {
        const document_position at = given.known() ? given : m_scanner.diagnostic_position();
        const bool top = m_builder.node_depth() == 0;
        const bool ok = m_builder.open_node(class_name, node_name, given);
        m_open.push_back(open_entry{node_name, at, !ok, {}});
        if (ok) m_any = true;
        if (!ok && top && m_any && m_open.size() == 1)
            m_scanner.diagnose(at, "second top-level node " + node_name + " ignored");
        return ok;
    }
    bool close_node(const document_position& at) override {
        if (m_open.empty()) {
            m_scanner.diagnose(at.known() ? at : m_scanner.diagnostic_position(),
                               "end of node with no node open");
            return m_builder.close_node(at);
        }
        const bool refused = m_open.back().refused;
        m_open.pop_back();
        if (refused) return false; // the builder holds no node for it
        return m_builder.close_node(at);
    }
    bool add_property(const std::string& key, const std::string& value,
                      const document_position& key_at) override {
        check_property(key, key_at);
        return m_builder.add_property(key, value, key_at);
    }
    bool add_property(std::string&& key, std::string&& value,
                      const document_position& key_at) override {
        check_property(key, key_at);
        return m_builder.add_property(std::move(key), std::move(value), key_at);
    }
    unsigned int node_depth() const override { return m_builder.node_depth(); }
    bool change_node_class(const std::string& class_name) override {
        return m_builder.change_node_class(class_name);
    }
    void reset() override {
        m_builder.reset();
        m_open.clear();
        m_any = false;
    }

    // A place for a diagnostic's text: in the document, as the report shows places.
    std::string where(const document_position& p) const {
        return m_scanner.report ? detail_where(m_scanner.report->place(p)) : detail_where(p);
    }
    void finish() {
        const document_position end = m_scanner.end_position();
        if (!m_any) m_scanner.diagnose(end, "no node in the input");
        for (std::size_t i = m_open.size(); i-- > 0;)
            if (!m_open[i].refused)
                m_scanner.diagnose(end, "node " + m_open[i].name + " opened at " +
                                            where(m_open[i].at) + " closed by the end of input");
    }

private:
    struct open_entry {
        std::string name;
        document_position at;
        bool refused;
        std::set<std::string> keys; // the node's keys so far (writers give them ascending)
    };
    bool inside_refused() const { return !m_open.empty() && m_open.back().refused; }
    // A property outside any node is dropped; a key the node already has replaces the
    // earlier value.
    void check_property(const std::string& key, const document_position& given) {
        if (inside_refused()) return;
        const document_position at = given.known() ? given : m_scanner.point_position();
        if (m_builder.node_depth() == 0) {
            m_scanner.diagnose(at, "property " + key + " outside any node ignored");
            return;
        }
        if (m_open.empty()) return;
        open_entry& node = m_open.back();
        if (!node.keys.empty() && *node.keys.rbegin() < key)
            node.keys.emplace_hint(node.keys.end(), key);
        else if (!node.keys.insert(key).second)
            m_scanner.diagnose(at, "property " + key + " given again, the earlier value replaced");
    }
    tree_builder& m_builder;
    reader_scanner& m_scanner;
    std::vector<open_entry> m_open;
    bool m_any = false;
};

// Removes the scanner's context entry, if it has one, on every way out of a read.
struct unbind_guard {
    unbind_function unbind;
    const FlexLexer* lexer;
    ~unbind_guard() {
        if (unbind) unbind(lexer);
    }
};
} // namespace
namespace {
// An output stream that takes every byte and keeps none.
class discarding_buffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
std::ostream& discarding_stream() {
    static discarding_buffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}
} // namespace

void run_lexer(const std::string& lexer_class, std::istream& in, tree_builder& builder,
               bind_function bind, unbind_function unbind, read_report* report) {
    std::unique_ptr<FlexLexer> lexer(cl::classload<FlexLexer>(lexer_class));
    if (!lexer) {
        throw vyrk_exception("vyrk::io::deserialize_lex_forwarder(): Lexer '" + lexer_class +
                                 "' was not found by classload<FlexLexer>()." +
                                 " It is probably not registered with the classloader.",
                             __FILE__, __LINE__);
    }
    reader_scanner* const own = dynamic_cast<reader_scanner*>(lexer.get()); // keeps its builder
    // One document of several: read as without a report, so that the reader stops at
    // the root's end, and tell where that was.
    read_report* const stream_of_documents = report && report->one_document() ? report : nullptr;
    if (stream_of_documents) {
        report->document_end(-1);
        report = nullptr;
    }
    // A read that keeps places notes what the builder accepts, below the checks.
    const std::unique_ptr<tree_builder> recorder(own ? place_recording_builder(builder, report)
                                                     : nullptr);
    tree_builder& below = recorder ? *recorder : builder;
    std::unique_ptr<checking_builder> checked;
    if (own && report) {
        checked.reset(new checking_builder(below, *own));
        own->report = report;
    }
    if (own) own->places = report || builder.wants_places();
    tree_builder& target = checked ? static_cast<tree_builder&>(*checked) : below;
    if (own)
        own->read_state.builder = &target;
    else
        bind(lexer.get(), &builder);
    unbind_guard guard{own ? nullptr : unbind, lexer.get()};
    // With a report, stray bytes echoed at the end of the read end their line, on every
    // way out, before the caller shows a diagnostic.
    struct echo_guard {
        reader_scanner* scanner;
        ~echo_guard() {
            if (scanner) scanner->end_echo_line(std::cerr);
        }
    } echo{own && report ? own : nullptr};
    if (own) builder.locate_with([own] { return own->diagnostic_position(); });
    // Stray bytes echoed are diagnostics, for standard error; for nowhere when the
    // program took standard error's buffer away, since a scanner whose output stream
    // has none falls back to standard output.
    lexer->switch_streams(&in, std::cerr.rdbuf() ? &std::cerr : &discarding_stream());
    while (lexer->yylex() != 0) {}
    if (checked) checked->finish();
    if (stream_of_documents && own)
        stream_of_documents->document_end(static_cast<std::int64_t>(own->bytes_taken()));
}

template class located_tree_builder<vyrk_node>;

void throw_too_deep(const document_position& where) {
    too_deep_error error("vyrk::io::deserialize_lex_forwarder(): the document nests nodes deeper "
                         "than " +
                             std::to_string(max_node_depth) + " levels; reading refused.",
                         __FILE__, __LINE__);
    error.position(where);
    throw error;
}

} // namespace detail

template class data_node_tree_builder<vyrk_node>;

} // namespace io
} // namespace vyrk
