/*
 * Turns documents into a stream of tree_builder events, and can cut such a stream into one small
 * tree per node at a chosen depth. The reading functions differ in whether the format is detected
 * or given by the caller, but both routes end in read_with(). There a reader registered for the
 * handler's exact type sends events directly, and otherwise a finished tree is replayed.
 * Registrations sit in one map shared by the process and guarded by a mutex. A format gets the
 * direct route, or an event writer, only if it was registered before the call.
 */
#include "vyrk/io/events.hpp"

#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "io/detected_read.hpp"
#include "io/event_writer.hpp"
#include "vyrk/io/load.hpp"

namespace vyrk {
namespace io {

namespace {

// Hands a whole tree over as the events that build it, without recursion.
void replay(const vyrk_node& root, tree_builder& builder) {
    // Each entry pairs an open node with the index of its next child, so depth costs heap memory
    // rather than call stack. For a root with children A, null, B the events are: open root, open
    // A, close A, open B, close B, close root.
    std::vector<std::pair<const vyrk_node*, std::size_t>> work{{&root, 0}};
    builder.open_node(root.class_name(), root.name());
    for (const auto& p : root.properties()) builder.add_property(p.first, p.second);
    while (!work.empty()) {
        auto& top = work.back();
        const auto& kids = top.first->children();
        while (top.second < kids.size() && !kids[top.second]) ++top.second;
        if (top.second == kids.size()) {
            builder.close_node();
            work.pop_back();
            continue;
        }
        // The index must move on before emplace_back() below, which may reallocate the vector and
        // leave `top` and its index dangling.
        const vyrk_node* child = kids[top.second++];
        builder.open_node(child->class_name(), child->name());
        for (const auto& p : child->properties()) builder.add_property(p.first, p.second);
        work.emplace_back(child, 0);
    }
}

// The formats that entered their event writer and reader, by their handler's type.
struct event_format {
    detail::event_writer_maker writer;
    detail::event_reader reader;
};
// Function-local statics are built on first use, so a registration made from another file's static
// initializer finds the mutex and the map ready.
std::mutex& event_formats_mutex() {
    static std::mutex m;
    return m;
}
// Use the map only while holding event_formats_mutex().
std::map<std::type_index, event_format>& event_formats() {
    static std::map<std::type_index, event_format> formats;
    return formats;
}

// The reader of a format with an event reader runs into `builder`; any other one (a
// plug-in's without one, a subclass that may read otherwise) reads its tree, which is
// then handed over.
void read_with(node_serializer& format, std::istream& in, tree_builder& builder,
               read_report* report) {
    detail::event_writer_maker writer;
    detail::event_reader reader;
    // The look-up copies the function pointers out and releases the lock before the reader runs,
    // so a long read blocks no other thread's look-up.
    if (detail::event_format_of(format, writer, reader)) {
        reader(format, in, builder, report);
        return;
    }
    std::unique_ptr<vyrk_node> tree(report ? format.deserialize(in, *report)
                                           : format.deserialize(in));
    // A null tree sends no events at all.
    if (tree) replay(*tree, builder);
}

// Ends a for_each_node() read when the visitor says so.
// (A library exception, so the loader's translation lets it through as it is.)
struct stop_reading : vyrk_exception {
    stop_reading() : vyrk_exception("the visitor stopped the reading") {}
};

// The detecting read of load_node(), with the same placing of diagnostics and errors.
// A file is opened once and read as a stream, as load_node() reads one.
template <typename Source>
bool read_detected(Source& source, tree_builder& builder, read_report* report);

template <>
bool read_detected<std::istream>(std::istream& source, tree_builder& builder, read_report* report) {
    // The lambda passes on the report it is handed, `r`, and not the outer `report`.
    return detail::read_detected(source, report,
                                 [&builder](node_serializer& reader, std::istream& in,
                                            read_report* r) { read_with(reader, in, builder, r); });
}

template <>
bool read_detected<const std::string>(const std::string& file_name, tree_builder& builder,
                                      read_report* report) {
    std::ifstream in(file_name.c_str(), std::ios::binary);
    // A file that cannot be opened gives false before any event reaches the builder.
    if (!in.is_open()) return false;
    return read_detected<std::istream>(in, builder, report);
}

// Gives the visitor each node at one depth as a tree of its own, and keeps nothing of
// the nodes around them. The visitor's "stop" ends the read by an exception of its own.
class unit_builder : public tree_builder {
public:
    unit_builder(std::size_t depth, const node_visitor& visit) : m_at(depth), m_visit(visit) {}

    // m_depth counts the open nodes of the document, so the node being opened stands at depth
    // m_depth, with the root at 0. With m_at = 1, the root is only counted (0 < 1), while its
    // child goes to m_unit (1 >= 1) and raises m_depth to 2.
    bool open_node(const std::string& class_name, const std::string& node_name) override {
        if (m_depth >= max_node_depth) {
            m_too_deep = true;
            return false;
        }
        if (m_depth == 0) {
            if (m_rooted) return false; // one top-level node, as load_node() keeps
            m_rooted = true;
        }
        // A node that m_unit refuses is not counted, which keeps m_depth in step with the nodes
        // really open.
        if (m_depth >= m_at && !m_unit.open_node(class_name, node_name)) return false;
        ++m_depth;
        return true;
    }
    bool close_node() override {
        if (m_depth == 0) return false;
        --m_depth;
        if (m_depth < m_at) return true;
        m_unit.close_node();
        // After the decrement, equality means the node just closed was the top of a unit. With
        // m_at = 1, closing a grandchild leaves m_depth at 2 and the unit goes on; closing the
        // child leaves 1 and the visitor is called.
        if (m_depth == m_at) {
            bool go_on = true;
            if (m_unit.root()) go_on = m_visit(*m_unit.root());
            // Cleared before the throw and before the next sibling, which has to start as the root
            // of an empty unit.
            m_unit.reset();
            if (!go_on) throw stop_reading();
        }
        return true;
    }
    bool add_property(const std::string& key, const std::string& value) override {
        // At m_depth == m_at the innermost open node is still the parent of the units, so its
        // property is dropped. The answer is true all the same, since being outside a unit is no
        // error; it is false only when no node is open.
        if (m_depth <= m_at) return m_depth > 0;
        return m_unit.add_property(key, value);
    }
    bool add_property(std::string&& key, std::string&& value) override {
        if (m_depth <= m_at) return m_depth > 0;
        return m_unit.add_property(std::move(key), std::move(value));
    }
    // Gives the depth in the whole document, not the depth inside the current unit.
    unsigned int node_depth() const override { return static_cast<unsigned int>(m_depth); }
    bool change_node_class(const std::string& class_name) override {
        if (m_depth <= m_at) return m_depth > 0;
        return m_unit.change_node_class(class_name);
    }
    bool too_deep() const { return m_too_deep; }

private:
    std::size_t m_at;
    const node_visitor& m_visit;
    std::size_t m_depth = 0;
    bool m_rooted = false;
    bool m_too_deep = false;
    data_node_tree_builder<vyrk_node> m_unit;
};

template <typename Source>
bool visit_nodes(Source& source, std::size_t depth, const node_visitor& visit,
                 read_report* report) {
    unit_builder units(depth, visit);
    bool read = false;
    try {
        read = read_detected<Source>(source, units, report);
    } catch (const stop_reading&) {
        // Being stopped by the visitor counts as a successful read.
        return true;
    }
    // open_node() can only answer false, so the excess depth is remembered there and raised here,
    // once the read has returned. Units completed by then have already been visited.
    if (units.too_deep()) detail::throw_too_deep(document_position());
    return read;
}

} // namespace

bool read_events(std::istream& in, tree_builder& builder) {
    return read_detected<std::istream>(in, builder, nullptr);
}
bool read_events(std::istream& in, tree_builder& builder, read_report& report) {
    return read_detected<std::istream>(in, builder, &report);
}
bool read_events(const std::string& file_name, tree_builder& builder) {
    return read_detected<const std::string>(file_name, builder, nullptr);
}
bool read_events(const std::string& file_name, tree_builder& builder, read_report& report) {
    return read_detected<const std::string>(file_name, builder, &report);
}

// Reads from where the stream stands; unlike the file overload below, it skips no byte order mark.
void read_events(node_serializer& format, std::istream& in, tree_builder& builder,
                 read_report* report) {
    read_with(format, in, builder, report);
}
bool read_events(node_serializer& format, const std::string& file_name, tree_builder& builder,
                 read_report* report) {
    std::unique_ptr<std::istream> is(get_istream(file_name, true));
    if (!is) return false;
    skip_byte_order_mark(*is);
    read_with(format, *is, builder, report);
    return true;
}

bool for_each_node(std::istream& in, std::size_t depth, const node_visitor& visit) {
    return visit_nodes<std::istream>(in, depth, visit, nullptr);
}
bool for_each_node(std::istream& in, std::size_t depth, const node_visitor& visit,
                   read_report& report) {
    return visit_nodes<std::istream>(in, depth, visit, &report);
}
bool for_each_node(const std::string& file_name, std::size_t depth, const node_visitor& visit) {
    return visit_nodes<const std::string>(file_name, depth, visit, nullptr);
}
bool for_each_node(const std::string& file_name, std::size_t depth, const node_visitor& visit,
                   read_report& report) {
    return visit_nodes<const std::string>(file_name, depth, visit, &report);
}

void send_tree(const vyrk_node& tree, tree_builder& builder) { replay(tree, builder); }

std::unique_ptr<event_writer> make_event_writer(const node_serializer& format, std::ostream& out) {
    detail::event_writer_maker writer;
    detail::event_reader reader;
    return detail::event_format_of(format, writer, reader) ? writer(out) : nullptr;
}

std::unique_ptr<event_writer> make_event_writer(const std::string& format, std::ostream& out) {
    // The serializer is needed only for the look-up by type. The maker receives just `out`, so `s`
    // may go when this returns.
    const std::unique_ptr<node_serializer> s(create_serializer<vyrk_node>(format));
    return s ? make_event_writer(*s, out) : nullptr;
}

namespace detail {

// Registering the same handler type again replaces its earlier entry.
void register_event_format(const std::type_info& handler, event_writer_maker writer,
                           event_reader reader) {
    const std::lock_guard<std::mutex> lock(event_formats_mutex());
    event_formats()[std::type_index(handler)] = event_format{writer, reader};
}

bool event_format_of(const node_serializer& handler, event_writer_maker& writer,
                     event_reader& reader) {
    const std::lock_guard<std::mutex> lock(event_formats_mutex());
    // typeid gives the dynamic type and the match is exact, so a subclass of a registered handler
    // is not found. On false, `writer` and `reader` are left unset and must not be called.
    const auto it = event_formats().find(std::type_index(typeid(handler)));
    if (it == event_formats().end()) return false;
    writer = it->second.writer;
    reader = it->second.reader;
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk
