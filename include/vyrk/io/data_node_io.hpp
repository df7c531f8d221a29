#ifndef VYRK_IO_DATA_NODE_IO_HPP_INCLUDED
#define VYRK_IO_DATA_NODE_IO_HPP_INCLUDED

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "vyrk/classload.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/trace.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {

typedef std::map<std::string, std::string> entity_translation_map;

/// Opens `source` for reading (as_file) or returns a stream over the characters of
/// `source` itself. The caller deletes the stream; null when the file cannot be opened.
std::istream* get_istream(const std::string& source, bool as_file = true);

/// Opens `file_name` for writing, truncating it. The caller deletes the stream
/// (which closes the file); null when it cannot be opened.
std::ostream* get_ostream(const std::string& file_name);

/// Writes a file through `write`: a regular file (or a new one) is written to a
/// temporary file in the same directory, flushed, checked and renamed over the
/// target only on success, keeping the old file's permission bits; anything else
/// (a device, a FIFO) is written directly. False when `write` returns false or any
/// byte could not be written; the old file is then untouched. A writable file in a
/// directory that allows no new file is rewritten in place instead: a writer that
/// refuses before writing anything leaves it as it was, a later failure does not.
bool write_file(const std::string& file_name, const std::function<bool(std::ostream&)>& write);

/// The interface every format handler implements. The defaults do nothing useful.
template <typename NodeType>
class data_node_serializer {
public:
    typedef NodeType node_type;
    typedef entity_translation_map translation_map;

    data_node_serializer() : m_cookie("WARNING: magic_cookie() not set!"), m_meta() {
        m_meta.name("serializer_metadata");
        VYRK_TRACE(TRACE_CTOR, "data_node_serialier()\n");
    }

    virtual ~data_node_serializer() {
        VYRK_TRACE(TRACE_DTOR, "~data_node_serialier() [" << m_cookie << "]\n");
    }

    /// The format's entity table; the default is one shared, empty map. The built-in
    /// readers take their format's table as each read begins (funtxt, funxml,
    /// simplexml and wesnoth through one unescaper; parens decodes its own fixed
    /// backslash escapes, which are its default table); the built-in writers take a
    /// copy at their first use in the process. Changing a table while documents are
    /// read or written in other threads is not safe.
    virtual const translation_map& entity_translations() const {
        return Detail::phoenix<translation_map, data_node_serializer<NodeType>>::instance();
    }

    /// Writes `node` to the file `destination`. False when the name is empty, the
    /// file cannot be created, the stream form fails or the file cannot be written
    /// completely; an existing file then keeps its contents.
    virtual bool serialize(const node_type& node, const std::string& destination) {
        if (destination.empty()) return false;
        return write_file(destination,
                          [&](std::ostream& os) { return this->serialize(node, os); });
    }

    /// Writes `node` to `out`; the default writes nothing and returns false.
    virtual bool serialize(const node_type& /*node*/, std::ostream& /*out*/) { return false; }

    /// Reads a tree from the file `source`; the caller owns it. Null when the file
    /// cannot be opened or holds no tree.
    virtual node_type* deserialize(const std::string& source) {
        std::unique_ptr<std::istream> is(get_istream(source, true));
        if (!is) return nullptr;
        return this->deserialize(*is);
    }

    /// Reads a tree from `in`; the default reads nothing and returns null.
    virtual node_type* deserialize(std::istream& /*in*/) { return nullptr; }

    // Several handler objects may read and write independent documents from different
    // threads at once; one handler object is used by one thread at a time.

    /// The format's identifying first line.
    std::string magic_cookie() const { return m_cookie; }

protected:
    void magic_cookie(const std::string& c) { m_cookie = c; }
    node_type& metadata() { return m_meta; }

private:
    std::string m_cookie;
    node_type m_meta;
};

/// Makes SerializerType known to the serializer class loader under `class_name`,
/// `alias` and its magic cookie.
template <typename SerializerType>
void register_serializer_class(const std::string& class_name, const std::string& alias) {
    typedef data_node_serializer<vyrk_node> base_type;
    typedef fac::factory_mgr<base_type, std::string> registry_type;
    cl::classloader_register<base_type, SerializerType>(class_name);
    registry_type& reg = registry_type::instance();
    reg.aliases().alias(alias, class_name);
    SerializerType probe;
    reg.aliases().alias(probe.magic_cookie(), class_name);
}

namespace detail {
/// What the loader read of a stream before its reader: the positions a reader reports
/// count from its own first byte, and are moved here to count from the document's. A
/// file is read again from its start, so nothing is moved for one.
struct first_line {
    bool moved = false;       ///< a stream: the cookie line was read before the reader
    bool newline = true;      ///< the cookie ended at a newline, so the reader began a line
    std::streamoff size = -1; ///< the bytes read before the reader, when the stream tells

    document_position shift(document_position p) const {
        if (!p.known() || !moved) return p;
        if (newline)
            ++p.line;
        else if (p.line == 1 && size > 0)
            p.column += static_cast<std::uint64_t>(size);
        return p;
    }
    void shift(vyrk_exception& e) const { e.position(shift(e.position())); }
    /// `e` with the place that `cause` carries, moved.
    template <typename Exception>
    Exception shift(Exception e, const std::exception& cause) const {
        e.position(shift(error_position(cause)));
        return e;
    }
};
inline std::streamoff stream_offset(std::istream& in) {
    return in.good() ? static_cast<std::streamoff>(in.tellg()) : -1;
}
inline std::streamoff stream_offset(const std::string&) { return -1; }
/// The byte that ended the cookie is read again to see whether it was a newline; a
/// stream that cannot step back one byte is taken as ending it at a newline.
inline void note_first_line(std::istream& in, std::streamoff before, first_line& line) {
    line.moved = true;
    if (!in.good()) return;
    const std::streamoff after = stream_offset(in);
    if (before >= 0 && after >= 0) line.size = after - before;
    if (in.unget())
        line.newline = in.get() == '\n';
    else
        in.clear();
}
inline void note_first_line(const std::string&, std::streamoff, first_line&) {}
} // namespace detail

} // namespace io
} // namespace vyrk

#endif
