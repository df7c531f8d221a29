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

vyrk_node* json_serializer::deserialize(const std::string& source) {
    bool mapped = false;
    vyrk_node* tree = json_detail::read_file(source, mapped);
    return mapped ? tree : parent_type::deserialize(source);
}

vyrk_node* json_serializer::deserialize(std::istream& in) { return json_detail::read(in); }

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
    return true;
}

const bool json_registered = register_json();

} // namespace

} // namespace io
} // namespace vyrk
