// The json handler and its registrations, made while the plug-in is loaded.
#include "json_serializer.hpp"

#include "vyrk/classload.hpp"

namespace vyrk {
namespace io {

json_serializer::json_serializer(bool compact) : m_compact(compact) { magic_cookie("{"); }

json_serializer::~json_serializer() {}

bool json_serializer::serialize(const vyrk_node& node, std::ostream& out) {
    if (!json_detail::writable(node)) return false;
    json_detail::write(node, out, m_compact);
    out.flush();
    return out.good();
}

bool json_keyed_serializer::serialize(const vyrk_node& node, std::ostream& out) {
    if (!json_detail::writable(node, true)) return false;
    json_detail::write_keyed(node, out);
    out.flush();
    return out.good();
}

// A read within a strict report gives its error as the report's diagnostic, which ends
// the read there (strict_read_error, placed in the document).
template <typename Read>
vyrk_node* reported(read_report* report, Read read) {
    try {
        return read();
    } catch (const json_detail::reader_error& e) {
        if (report && report->strict()) report->add(e.position(), e.text());
        throw;
    }
}

vyrk_node* json_serializer::deserialize(const std::string& source) {
    bool opened = false;
    vyrk_node* tree = reported(report(), [&] { return json_detail::read_file(source, opened); });
    return opened ? tree : parent_type::deserialize(source);
}

vyrk_node* json_serializer::deserialize(std::istream& in) {
    return reported(report(), [&] { return json_detail::read(in); });
}

namespace {

typedef data_node_serializer<vyrk_node> base_type;

bool register_json() {
    register_serializer_class<json_serializer>("vyrk::io::json_serializer", "json");
    // The compact form shares the cookie, which must keep naming the pretty handler:
    // it gets its class name and alias only.
    cl::classloader_register<base_type, json_compact_serializer>(
        "vyrk::io::json_compact_serializer");
    fac::factory_mgr<base_type, std::string>::instance().aliases().alias(
        "json_compact", "vyrk::io::json_compact_serializer");
    cl::classloader_register<base_type, json_keyed_serializer>("vyrk::io::json_keyed_serializer");
    fac::factory_mgr<base_type, std::string>::instance().aliases().alias(
        "json_keyed", "vyrk::io::json_keyed_serializer");
    return true;
}

const bool json_registered = register_json();

} // namespace

} // namespace io
} // namespace vyrk
