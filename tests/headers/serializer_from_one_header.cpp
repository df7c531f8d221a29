// A format of one's own needs nothing but the serializer interface's header: this
// file includes no other, and builds and uses a serializer as a plug-in would.
#include "vyrk/io/data_node_io.hpp"

namespace {

struct own_format : vyrk::io::data_node_serializer<vyrk::vyrk_node> {
    own_format() { magic_cookie("#own 1"); }
};

} // namespace

bool vyrk_header_check_use_serializer() {
    own_format f;
    vyrk::vyrk_node n("n");
    return f.serialize(n, "") || f.deserialize(std::string()) != nullptr;
}
