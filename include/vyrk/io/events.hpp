#ifndef VYRK_IO_EVENTS_HPP_INCLUDED
#define VYRK_IO_EVENTS_HPP_INCLUDED

/// Documents of any size, a node at a time: a reader hands its events (node begins,
/// property, class changed, node ends) to a tree_builder of the caller's instead of
/// building a tree, and an event writer takes such events and writes a format's text
/// as they come. Memory grows with the nesting, not with the document.
///
///     // Every unit of a large save, one at a time:
///     vyrk::io::for_each_node("world.sav", 1, [](vyrk::vyrk_node& unit) {
///         if (unit.class_name() == "unit") std::cout << unit.get("hp", "") << "\n";
///         return true; // false stops the reading
///     });

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

typedef data_node_serializer<vyrk_node> node_serializer;

// ------------------------------------------------------------------ events in

/// Reads the document on `in` into `builder`, in the format its first line names, as
/// load_node(in) reads it: the same detection, the same reader, the same errors (library
/// exceptions unchanged, others as io_exception). False, with nothing read past the first
/// line, when the format is not recognised. The builder decides what it keeps: the
/// readers give every event they find (also a second top-level node, and nodes nested
/// deeper than max_node_depth, which load_node() refuses).
VYRK_API bool read_events(std::istream& in, tree_builder& builder);
/// read_events(in, builder), with the reader's diagnostics in `report`, placed as
/// load_node(in, report) places them; a strict report throws strict_read_error.
VYRK_API bool read_events(std::istream& in, tree_builder& builder, read_report& report);
/// read_events() over the file `file_name`; false also when it cannot be opened.
VYRK_API bool read_events(const std::string& file_name, tree_builder& builder);
VYRK_API bool read_events(const std::string& file_name, tree_builder& builder, read_report& report);

/// Reads `in` with the reader of `format` (no detection; the reader sees the first line
/// as its own), as format.deserialize(in) does, into `builder`. A format whose handler
/// has no event reader (a plug-in's) reads its tree whole and hands it over as events.
/// `report` may be null.
VYRK_API void read_events(node_serializer& format, std::istream& in, tree_builder& builder,
                          read_report* report = nullptr);
/// The same over the file `file_name` (a UTF-8 byte-order mark skipped, as
/// format.deserialize(file_name) does); false when it cannot be opened.
VYRK_API bool read_events(node_serializer& format, const std::string& file_name,
                          tree_builder& builder, read_report* report = nullptr);

/// Called with each node nested `depth` levels below the root (0: the root) once it is
/// read whole, as a tree of its own; the node and its subtree are freed when the call
/// returns (move its parts away to keep them). Nothing else is kept, so memory grows
/// with the largest such node. Returning false stops the reading.
typedef std::function<bool(vyrk_node& node)> node_visitor;

/// Reads the document on `in` (format detected as read_events() does) and calls `visit`
/// for each node at `depth`. False when the format is not recognised; reader errors are
/// thrown, as from read_events(). A node nested deeper than max_node_depth is refused,
/// as load_node() refuses it (io_exception once the reading ends).
VYRK_API bool for_each_node(std::istream& in, std::size_t depth, const node_visitor& visit);
VYRK_API bool for_each_node(std::istream& in, std::size_t depth, const node_visitor& visit,
                            read_report& report);
VYRK_API bool for_each_node(const std::string& file_name, std::size_t depth,
                            const node_visitor& visit);
VYRK_API bool for_each_node(const std::string& file_name, std::size_t depth,
                            const node_visitor& visit, read_report& report);

// ------------------------------------------------------------------ events out

/// Hands `tree` to `builder` as the events a reader gives for it: each node opened,
/// its properties in key order, its children, its close. With an event writer, a node
/// read whole (by for_each_node(), say) goes back into a document being written.
VYRK_API void send_tree(const vyrk_node& tree, tree_builder& builder);

/// Writes a format's text from events as they come: the bytes are those the format's
/// serialize() writes for the tree that the same events build (a data_node_tree_builder
/// would build). A node's name, class and properties are held until its first child
/// opens or it closes, so its properties go out in key order, a key given twice keeping
/// its last value; the node is then checked as serialize() checks every node of a tree
/// (a node its reader would not give back is refused with serialize()'s line on
/// standard error).
///
/// A node with a field outside the shapes that the format's reader is known to give back
/// as they are (in wesnoth, say, a class name that is not words joined by "::") stops the
/// writer as `unverified`, with nothing written for it: serialize() writes such a tree
/// only after reading the whole text back, which a writer of events cannot do. So does
/// the first node while the program has changed the format's entity table (what the
/// reader gives back for certain is known for the table it starts with only).
///
/// What the tree would have but the text already written cannot take (a property or a
/// class change after the node's first child, a second top-level node) stops the
/// writer: state() says out_of_order, the event is refused and nothing more is written.
/// A refused node stops it as `refused`. What was written before stays written: a
/// caller that must not leave half a document writes to a temporary place.
class VYRK_API event_writer : public tree_builder {
public:
    /// Where the writer stands.
    enum class status {
        writing,      ///< events are taken
        complete,     ///< the top-level node closed: the whole text is written and flushed
        no_node,      ///< finish() came before any node: nothing was written
        out_of_order, ///< an event came that the text cannot take where it belongs
        refused,      ///< a node the format's reader would not give back
        unverified    ///< a field serialize() writes only after reading the text back
    };
    ~event_writer() override {}
    /// Closes the nodes still open (as a tree written from an input that ended early
    /// has them closed) and gives the final state.
    virtual status finish() = 0;
    /// The state so far, without closing anything.
    virtual status state() const = 0;
};

/// A new event writer of `format` to `out`: for the handler of a built-in format (or of
/// a plug-in format that provides one), not for a subclass of it, which may write
/// otherwise; null for any other handler (the json plug-in's, say). The format's entity
/// table is taken as it stands now.
VYRK_API std::unique_ptr<event_writer> make_event_writer(const node_serializer& format,
                                                         std::ostream& out);
/// The same for a format name as create_serializer() takes it ("funxml", a cookie, a
/// class name); null when no format of that name has an event writer.
VYRK_API std::unique_ptr<event_writer> make_event_writer(const std::string& format,
                                                         std::ostream& out);

} // namespace io
} // namespace vyrk

#endif
