#ifndef VYRK_VYRKLITE_HPP_INCLUDED
#define VYRK_VYRKLITE_HPP_INCLUDED

#include <iosfwd>
#include <memory>
#include <string>

#include "vyrk/export.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrklite {

/// The front end: a preferred output format, serializers on demand and
/// format-detecting loads.
template <typename NodeType>
class client_api {
public:
    typedef NodeType node_type; ///< The type of the trees.
    typedef vyrk::io::data_node_serializer<node_type>
        serializer_interface; ///< The handler interface it creates.

    client_api() : m_class("vyrk::io::funtxt_serializer") {}
    virtual ~client_api() {}

    /// A new serializer for `class_name` (with the "_serializer" retry), or null.
    virtual serializer_interface* create_serializer(const std::string& class_name) {
        return vyrk::io::create_serializer<node_type>(class_name);
    }
    /// Whether the serializer registry provides `key` (plug-ins are not tried).
    virtual bool provides_serializer(const std::string& key) {
        return vyrk::fac::factory_mgr<serializer_interface>::instance().provides(key);
    }
    /// Saves with the preferred serializer; false when there is none or it fails.
    virtual bool save(const node_type& node, const std::string& file_name) {
        std::unique_ptr<serializer_interface> s(create_serializer());
        return s ? s->serialize(node, file_name) : false;
    }
    /// Writes `node` to `out` with the preferred serializer; false when it fails.
    virtual bool save(const node_type& node, std::ostream& out) {
        std::unique_ptr<serializer_interface> s(create_serializer());
        return s ? s->serialize(node, out) : false;
    }
    /// The tree read with format detection (caller owns it), or null.
    virtual node_type* load_node(std::istream& in) { return vyrk::io::load_node<node_type>(in); }
    /// The tree of the file `file_name`, with format detection; null when none.
    virtual node_type* load_node(const std::string& file_name) {
        return vyrk::io::load_node<node_type>(file_name);
    }

    /// A copy of the preferred serializer class name.
    std::string serializer_class() const { return m_class; }
    /// Sets the preferred serializer class name (a class name, alias or cookie).
    void serializer_class(const std::string& c) { m_class = c; }
    /// A new serializer of serializer_class(), or null.
    serializer_interface* create_serializer() { return this->create_serializer(m_class); }

private:
    std::string m_class;
};

/// The installed instance, or the default one (a resurrecting singleton).
VYRK_API client_api<vyrk::vyrk_node>& instance();
/// Installs `p` (the caller keeps ownership); null returns to the default instance.
VYRK_API void instance(client_api<vyrk::vyrk_node>* p);

/// The preferred serializer class, "vyrk::io::funtxt_serializer" when unset.
VYRK_API std::string serializer_class();
VYRK_API void serializer_class(const std::string& class_name);
/// A new serializer of serializer_class(), owned by the caller, or null.
VYRK_API vyrk::io::data_node_serializer<vyrk::vyrk_node>* create_serializer();

/// Saves `node` with the instance's serializer; false when there is none or it fails.
VYRK_API bool save(const vyrk::vyrk_node& node, std::ostream& out);
/// Saves `node` to a file; false when it could not be written completely (an existing
/// file is then untouched).
VYRK_API bool save(const vyrk::vyrk_node& node, const std::string& file_name);
/// The tree read with format detection, owned by the caller; null when nothing could be
/// loaded. Reader errors are thrown as in vyrk::io::load_node.
VYRK_API vyrk::vyrk_node* load_node(const std::string& file_name);
VYRK_API vyrk::vyrk_node* load_node(std::istream& in);

/// The per-user configuration tree "vyrklite_config", read from
/// "${HOME}/.vyrklite-1.1.conf" on first use and saved there at exit, only when the
/// tree differs from what was loaded (or created), so that a process that changed
/// nothing never undoes what another saved meanwhile. The library owns it. A file that
/// exists but cannot be loaded is never overwritten; nor is one that the reader had to
/// repair (it reports diagnostics, see vyrk::io::read_report): that one is used as read
/// for this run, and one line on standard error names the file and the place of the
/// first diagnostic. The save keeps the file's comments, order and layout (see
/// vyrk::io::document) and puts only this process's changes (keys set or removed, nodes
/// added or removed) into the file as it is on disk at that moment, one process at a
/// time (an flock() on the file's name with ".lock" appended): processes that share the
/// configuration keep each other's keys, and of two that set the same key the one that
/// saves later wins. A save is atomic (see vyrk::io::write_file):
/// a process killed while it saves leaves the old file, and no temporary one where the
/// file system has unnamed temporary files. Any number of threads may call config() at
/// once: the file is loaded once and all get the same tree. The tree itself is a plain
/// vyrk_node: threads that change it (or read it while another changes it) must take a
/// lock of their own around it.
VYRK_API vyrk::vyrk_node& config();

} // namespace vyrklite

#endif
