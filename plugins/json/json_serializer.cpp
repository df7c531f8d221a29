// The json handler and its registrations, made while the plug-in is loaded.
#include "json_serializer.hpp"

#include "vyrk/classload.hpp"

namespace vyrk {
namespace io {

json_serializer::json_serializer(bool compact, bool keyed, bool bytes)
    : m_compact(compact), m_keyed(keyed), m_bytes(bytes) {
    magic_cookie("{");
}

json_serializer::~json_serializer() {}

bool json_serializer::serialize(const vyrk_node& node, std::ostream& out) {
    if (!json_detail::writable(node, m_keyed, m_bytes)) return false;
    if (m_keyed)
        json_detail::write_keyed(node, out, m_bytes);
    else
        json_detail::write(node, out, m_compact, m_bytes);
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
    vyrk_node* tree =
        reported(report(), [&] { return json_detail::read_file(source, opened, m_bytes); });
    return opened ? tree : parent_type::deserialize(source);
}

vyrk_node* json_serializer::deserialize(std::istream& in) {
    return reported(report(), [&] { return json_detail::read(in, m_bytes); });
}

namespace {

typedef data_node_serializer<vyrk_node> base_type;

// A form that shares the cookie, which must keep naming the pretty handler: it gets
// its class name and alias only.
template <typename Form>
void register_form(const char* class_name, const char* alias) {
    cl::classloader_register<base_type, Form>(class_name);
    fac::factory_mgr<base_type, std::string>::instance().aliases().alias(alias, class_name);
}

bool register_json() {
    register_serializer_class<json_serializer>("vyrk::io::json_serializer", "json");
    register_form<json_compact_serializer>("vyrk::io::json_compact_serializer", "json_compact");
    register_form<json_keyed_serializer>("vyrk::io::json_keyed_serializer", "json_keyed");
    register_form<json_bytes_serializer>("vyrk::io::json_bytes_serializer", "json_bytes");
    register_form<json_compact_bytes_serializer>("vyrk::io::json_compact_bytes_serializer",
                                                 "json_compact_bytes");
    register_form<json_keyed_bytes_serializer>("vyrk::io::json_keyed_bytes_serializer",
                                               "json_keyed_bytes");
    return true;
}

const bool json_registered = register_json();

} // namespace

} // namespace io
} // namespace vyrk
