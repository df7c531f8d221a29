#ifndef VYRK_SRC_IO_WRITER_CORE_HPP_INCLUDED
#define VYRK_SRC_IO_WRITER_CORE_HPP_INCLUDED

#include <cstddef>
#include <ios>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "io/output_buffer.hpp"
#include "io/tree_check.hpp"
#include "vyrk/io/data_node_format.hpp"

namespace vyrk {
namespace io {
namespace detail {

// How every writer walks a tree. A format describes its text with a class `Format` of
// static members:
//   cookie            the first line, newline included (a string literal)
//   writer            the name in the diagnostic of a refused tree
//   limits()          the writer_limits of what the reader gives back as it was
//   open(out, node, depth) -> state    the node's text before its first child
//   between(out, node, depth)          the text before each (non-null) child
//   close(out, node, depth, state)     the node's text after its last child
//   trailer(out)      the text after the whole tree
//   entities()        the format's entity table, from which each write makes the
//                     escaper of out.escapes() as the table stands when it begins
//   entities_initial()  whether the table is the format's initial one
//   read_back_slot()  the slot through which a read-back takes the table the
//                     write was made by (see entity_table::read_back_slot)
// `depth` is the node's nesting level, 0 for the tree's root. A format derives from
// format_defaults and hides what it does otherwise.

/// No limits beyond the nesting depth, a child on its parent's lines indented one
/// tab deeper than the parent, nothing after the tree.
struct format_defaults {
    static writer_limits limits() { return writer_limits(); }
    template <typename NodeType>
    static void between(output_buffer& out, const NodeType&, std::size_t depth) {
        out.tabs(depth + 1);
    }
    static void trailer(output_buffer&) {}
    static const std::map<std::string, std::string>& entities() {
        static const std::map<std::string, std::string> none;
        return none;
    }
    static bool entities_initial() { return true; }
    static const std::map<std::string, std::string>*& read_back_slot() {
        static thread_local const std::map<std::string, std::string>* unused = nullptr;
        return unused;
    }
};

/// The quote a class name goes between on a funtxt node line or after a parens node's
/// "=(" (see quoted_class_form); NUL when it goes bare.
inline char class_name_quote(const std::string& cls) {
    switch (quoted_class_form(cls)) {
    case class_form::double_quoted: return '"';
    case class_form::single_quoted: return '\'';
    default: return '\0';
    }
}

// The escaper of a write in progress through a handler whose subclass overrides
// serialize(): the outermost call makes it, and the calls for the nodes within find it
// in a slot of the stream (one entry for each such handler writing to the stream, the
// latest first), so that the whole write escapes by the table as it stood when the
// write began, and the escaper is made once.
struct write_escapes {
    const void* handler;
    const escaper* esc;
    write_escapes* outer;

    // The stream's slot (std::ios_base::pword) for the entries.
    static int slot() {
        static const int index = std::ios_base::xalloc();
        return index;
    }
    // The escaper of the write that `handler` has in progress on `os`, or null.
    static const escaper* of(std::ostream& os, const void* handler) {
        for (const write_escapes* e = static_cast<const write_escapes*>(os.pword(slot())); e;
             e = e->outer)
            if (e->handler == handler) return e->esc;
        return nullptr;
    }
};
// Enters the escaper of the outermost call for the length of the call. (A reference
// to the slot may not outlive the next pword() call, so the slot is looked up again.)
class write_escapes_scope {
public:
    write_escapes_scope(std::ostream& os, const void* handler, const escaper& esc)
        : m_os(os), m_entry{handler, &esc,
                            static_cast<write_escapes*>(os.pword(write_escapes::slot()))} {
        m_os.pword(write_escapes::slot()) = &m_entry;
    }
    ~write_escapes_scope() { m_os.pword(write_escapes::slot()) = m_entry.outer; }
    write_escapes_scope(const write_escapes_scope&) = delete;
    write_escapes_scope& operator=(const write_escapes_scope&) = delete;

private:
    std::ostream& m_os;
    write_escapes m_entry;
};

// Writes `node` and its subtree, handing full blocks to the stream between nodes.
template <typename Format, typename NodeType>
void write_subtree(output_buffer& out, const NodeType& node, std::size_t depth) {
    const auto state = Format::open(out, node, depth);
    for (const NodeType* child : node_traits<NodeType>::children(node)) {
        if (!child) continue;
        Format::between(out, node, depth);
        out.hand_over_if_full();
        write_subtree<Format>(out, *child, depth + 1);
    }
    Format::close(out, node, depth, state);
}

// Writes the tree (the cookie too when `depth` is 0, the outermost call) through the
// handler `Handler` of `Format`, without looking at it first, escaping by `entities`
// (the calls for the nodes of a subclass's write take the escaper of the outermost).
template <typename Format, typename Handler, typename NodeType>
void write_text(Handler& self, int& depth, const NodeType& node, std::ostream& os,
                const std::map<std::string, std::string>& entities) {
    const int d = depth;
    depth_scope level(depth);
    const std::size_t at = static_cast<std::size_t>(d);
    if (typeid(self) == typeid(Handler)) {
        const escaper esc(entities);
        output_buffer out(os);
        out.use_escapes(esc);
        if (d == 0) out.put(Format::cookie, sizeof Format::cookie - 1);
        write_subtree<Format>(out, node, at);
        if (d == 0) Format::trailer(out);
        out.hand_over();
    } else {
        const escaper* esc = d == 0 ? nullptr : write_escapes::of(os, &self);
        // The first call on this stream makes the escaper and enters it for the calls
        // within.
        std::optional<escaper> own;
        std::optional<write_escapes_scope> entered;
        if (!esc) {
            esc = &own.emplace(entities);
            entered.emplace(os, &self, *esc);
        }
        output_buffer out(os, 256);
        out.use_escapes(*esc);
        if (d == 0) out.put(Format::cookie, sizeof Format::cookie - 1);
        const auto state = Format::open(out, node, at);
        for (const NodeType* child : node_traits<NodeType>::children(node)) {
            if (!child) continue;
            Format::between(out, node, at);
            out.hand_over();
            self.serialize(*child, os);
        }
        Format::close(out, node, at, state);
        if (d == 0) Format::trailer(out);
        out.hand_over();
    }
}

/// Writes a tree that holds a field outside what its reader is known to give back
/// (`odd` is the first), or any tree while the program has changed the format's entity
/// table (`odd` null): the document is made in memory and read back by a fresh
/// handler with a strict report, by the table it was written by, and goes to `os` only
/// when the reader gave the tree back as it was, without a diagnostic. Otherwise
/// nothing is written, the result is false and one line on standard error names the
/// first such field (with a changed table, the first that came back otherwise; the
/// root when the reader failed), with what the reader would make of the document.
template <typename Format, typename Handler, typename NodeType>
bool write_checked(Handler& self, int& depth, const NodeType& node, std::ostream& os,
                   const field_place* odd) {
    // The table as the write begins: a subclass's serialize() may change it as it
    // writes, and the write escapes by the table as it stood.
    const std::map<std::string, std::string> entities = Format::entities();
    std::ostringstream text;
    write_text<Format>(self, depth, node, text, entities);
    const std::string document = text.str();
    std::string trouble;
    std::unique_ptr<NodeType> back;
    {
        const std::map<std::string, std::string>*& slot = Format::read_back_slot();
        const std::map<std::string, std::string>* const outer = slot;
        struct restore {
            const std::map<std::string, std::string>*& slot;
            const std::map<std::string, std::string>* outer;
            ~restore() { slot = outer; }
        } restored{slot, outer};
        slot = &entities;
        Handler reader;
        read_report report(true);
        std::istringstream in(document);
        try {
            back.reset(
                static_cast<data_node_serializer<NodeType>&>(reader).deserialize(in, report));
        } catch (const strict_read_error& ex) {
            trouble = std::string("its reader would report: ") + ex.what();
        } catch (const std::exception& ex) {
            trouble = std::string("its reader would fail: ") + ex.what();
        }
    }
    field_place place;
    if (trouble.empty()) {
        if (!back)
            trouble = "its reader would give no tree back";
        else if (first_difference(node, *back, place))
            trouble = "read back, node '" + place.path + "' differs in " + place.field;
    }
    if (!trouble.empty()) {
        if (!odd && place.path.empty()) place = field_place{shown_name(name_of(node)), "its text"};
        report_unreadable(Format::writer, odd ? *odd : place,
                          "would not be read back as it is (" + trouble + ")");
        return false;
    }
    os.write(document.data(), static_cast<std::streamsize>(document.size()));
    os.flush();
    return true;
}

/// The serialize() of the handler `Handler` of `Format`; `depth` is the handler's
/// nesting counter. The outermost call refuses a tree beyond the format's limits, and
/// one that its reader would not give back as it was. What the reader gives back for
/// certain (Format::limits().faithful) holds for the format's initial entity table:
/// while the program has changed the table, every tree is read back before it is
/// written.
///
/// A handler of exactly `Handler`'s type writes the whole tree through one buffer. A
/// subclass that overrides serialize() takes part in writing every node: its
/// serialize() is called for every child, in stream order, and finds the text that
/// comes before the child (the base's, its own) already in the stream. The calls for
/// the nodes use the escaper of the outermost call on the same stream (a call on
/// another stream makes its own).
template <typename Format, typename Handler, typename NodeType>
bool write_tree(Handler& self, int& depth, const NodeType& node, std::ostream& os) {
    if (depth == 0) {
        const writer_limits limits = Format::limits();
        if (!writable_tree(node, Format::writer, limits)) return false;
        field_place odd;
        if (!first_unfaithful(node, limits.faithful, odd))
            return write_checked<Format>(self, depth, node, os, &odd);
        if (!Format::entities_initial())
            return write_checked<Format>(self, depth, node, os, nullptr);
    }
    write_text<Format>(self, depth, node, os, Format::entities());
    if (depth == 0) os.flush();
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
