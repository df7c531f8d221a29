#ifndef VYRK_SRC_IO_EVENT_WRITER_HPP_INCLUDED
#define VYRK_SRC_IO_EVENT_WRITER_HPP_INCLUDED

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "io/writer_core.hpp"
#include "vyrk/io/events.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// A node as an event writer holds it while its head comes in: what a format's open()
/// and close() look at. Its children are only counted: whether it has any. The
/// properties are kept in the order given and put in key order (the last of a key given
/// twice kept) once the head is complete; most readers give them in that order already.
struct event_head {
    struct child_marks {
        bool any = false;
        bool empty() const { return !any; }
    };
    typedef std::vector<std::pair<std::string, std::string>> property_map_type;
    std::string name;
    std::string class_name;
    property_map_type properties;
    child_marks children;
};

} // namespace detail
} // namespace io

template <>
struct node_traits<io::detail::event_head> {
    typedef io::detail::event_head node_type;
    typedef node_type::property_map_type property_map_type;
    static const std::string& name(const node_type& n) { return n.name; }
    static const std::string& class_name(const node_type& n) { return n.class_name; }
    static const property_map_type& properties(const node_type& n) { return n.properties; }
    static const node_type::child_marks& children(const node_type& n) { return n.children; }
};

namespace io {
namespace detail {

/// The event writer of `Format` (see write_tree): the same open(), between(), close()
/// and trailer() that write a tree, called as the events come. A node's head (name,
/// class, properties) is held until its first child opens or it closes, so that its
/// properties go out in key order and a key given twice keeps its last value; then the
/// node is checked against the format's limits as the tree writer checks it and its
/// head is written.
template <typename Format>
class format_event_writer final : public event_writer {
public:
    explicit format_event_writer(std::ostream& os)
        : m_os(os), m_esc(Format::entities()), m_out(os), m_limits(Format::limits()),
          m_initial_table(Format::entities_initial()) {
        m_out.use_escapes(m_esc);
    }

    bool open_node(const std::string& class_name, const std::string& node_name) override {
        if (m_status != status::writing) return false;
        if (m_open.empty() && m_rooted) return stop(status::out_of_order);
        if (!m_open.empty()) {
            entry& parent = m_open.back();
            if (!parent.written) {
                parent.head.children.any = true;
                if (!write_head(parent)) return false;
            }
            Format::between(m_out, parent.head, m_open.size() - 1);
            m_out.hand_over_if_full();
        }
        m_rooted = true;
        m_open.emplace_back();
        entry& e = m_open.back();
        e.head.name = node_name;
        e.head.class_name = class_name;
        return true;
    }
    bool close_node() override {
        if (m_status != status::writing || m_open.empty()) return false;
        entry& e = m_open.back();
        if (!e.written && !write_head(e)) return false;
        Format::close(m_out, e.head, m_open.size() - 1, e.state);
        m_open.pop_back();
        if (m_open.empty()) {
            Format::trailer(m_out);
            m_out.hand_over();
            m_os.flush();
            m_status = status::complete;
        } else {
            m_out.hand_over_if_full();
        }
        return true;
    }
    bool add_property(const std::string& key, const std::string& value) override {
        if (!accepts_head_change()) return false;
        m_open.back().head.properties.emplace_back(key, value);
        return true;
    }
    bool add_property(std::string&& key, std::string&& value) override {
        if (!accepts_head_change()) return false;
        m_open.back().head.properties.emplace_back(std::move(key), std::move(value));
        return true;
    }
    unsigned int node_depth() const override { return static_cast<unsigned int>(m_open.size()); }
    bool change_node_class(const std::string& class_name) override {
        if (!accepts_head_change()) return false;
        m_open.back().head.class_name = class_name;
        return true;
    }

    status finish() override {
        while (m_status == status::writing && !m_open.empty()) close_node();
        if (m_status == status::writing) m_status = status::no_node;
        return m_status;
    }
    status state() const override { return m_status; }

private:
    typedef decltype(Format::open(std::declval<output_buffer&>(), std::declval<const event_head&>(),
                                  std::size_t())) open_state;
    struct entry {
        event_head head;
        open_state state{};
        bool written = false;
    };

    bool stop(status why) {
        m_status = why;
        return false;
    }
    // A property or class goes to the current node while its head is still held.
    bool accepts_head_change() {
        if (m_status != status::writing || m_open.empty()) return false;
        if (m_open.back().written) return stop(status::out_of_order);
        return true;
    }
    // The properties in key order, each key once with the value given last.
    static void settle(event_head::property_map_type& props) {
        auto earlier = [](const std::pair<std::string, std::string>& a,
                          const std::pair<std::string, std::string>& b) {
            return a.first < b.first;
        };
        // Strictly ascending already: nothing to do.
        if (std::adjacent_find(props.begin(), props.end(),
                               [](const std::pair<std::string, std::string>& a,
                                  const std::pair<std::string, std::string>& b) {
                                   return !(a.first < b.first);
                               }) == props.end())
            return;
        std::stable_sort(props.begin(), props.end(), earlier);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < props.size(); ++i) {
            if (i + 1 < props.size() && props[i].first == props[i + 1].first) continue;
            if (kept != i) props[kept] = std::move(props[i]);
            ++kept;
        }
        props.resize(kept);
    }
    bool write_head(entry& e) {
        settle(e.head.properties);
        if (!writable_node(e.head.name, e.head.class_name, e.head.properties, m_open.size(),
                           Format::writer, m_limits))
            return stop(status::refused);
        // The tree writer writes a tree with such a field, and any tree while the entity
        // table is not the initial one, only after reading the whole document back.
        const std::string* odd_key = nullptr;
        if (!m_initial_table || faithful_walk::odd_field(e.head, m_limits.faithful, odd_key))
            return stop(status::unverified);
        if (m_open.size() == 1) m_out.put(Format::cookie, sizeof Format::cookie - 1);
        e.state = Format::open(m_out, e.head, m_open.size() - 1);
        e.written = true;
        e.head.properties.clear(); // written; close() needs only the name
        return true;
    }
    std::ostream& m_os;
    const escaper m_esc;
    output_buffer m_out;
    const writer_limits m_limits;
    const bool m_initial_table;
    std::vector<entry> m_open;
    bool m_rooted = false;
    status m_status = status::writing;
};

/// What a format's source tells the events functions about its handler: how to make
/// its event writer, and how to run its reader into any builder.
typedef std::unique_ptr<event_writer> (*event_writer_maker)(std::ostream& out);
typedef void (*event_reader)(data_node_serializer<vyrk_node>& handler, std::istream& in,
                             tree_builder& builder, read_report* report);
/// Enters the format whose handler is exactly of type `handler` (a plug-in's too, when it
/// is loaded); an entry made again replaces the earlier one.
VYRK_API void register_event_format(const std::type_info& handler, event_writer_maker writer,
                                    event_reader reader);
/// The entry of `handler`'s type, or false.
bool event_format_of(const data_node_serializer<vyrk_node>& handler, event_writer_maker& writer,
                     event_reader& reader);

/// register_event_format() for the handler `Handler` of `Format`, whose scanner keeps
/// its builder in `Context` (see tree_builder_lexer); true, for a static flag.
template <typename Format, typename Handler, typename Context>
bool register_events() {
    register_event_format(
        typeid(Handler),
        [](std::ostream& out) -> std::unique_ptr<event_writer> {
            return std::unique_ptr<event_writer>(new format_event_writer<Format>(out));
        },
        [](data_node_serializer<vyrk_node>& handler, std::istream& in, tree_builder& builder,
           read_report* report) {
            run_lexer(static_cast<Handler&>(handler).lexer_class(), in, builder,
                      &tree_builder_context<Context>::bind, &tree_builder_context<Context>::unbind,
                      report);
            builder.locate_with(nullptr); // the reader is gone
        });
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
