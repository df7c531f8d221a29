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

/// Consumes a UTF-8 byte-order mark (EF BB BF) at the current position of `in`, as
/// editors of other systems put before a document's first line; true when there was
/// one. Anything else is left unread.
bool skip_byte_order_mark(std::istream& in);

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

    /// The format's entity table; the default is one shared, empty map.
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
        skip_byte_order_mark(*is);
        return this->deserialize(*is);
    }

    /// Reads a tree from `in`; the default reads nothing and returns null.
    virtual node_type* deserialize(std::istream& /*in*/) { return nullptr; }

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

} // namespace io
} // namespace vyrk

#endif
