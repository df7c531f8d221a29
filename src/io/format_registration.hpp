#ifndef VYRK_SRC_IO_FORMAT_REGISTRATION_HPP_INCLUDED
#define VYRK_SRC_IO_FORMAT_REGISTRATION_HPP_INCLUDED

#include <string>

#include "vyrk/factory.hpp"
#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// What a format's source unit registers when it starts: the tree builder base (a
/// factory that gives nothing; the first registration wins) and the handler under
/// `class_name`, `alias` and its magic cookie.
template <typename Handler>
bool register_format(const std::string& class_name, const std::string& alias) {
    fac::factory_mgr<tree_builder>::instance().register_factory(
        "vyrk::io::tree_builder", &fac::create_hook<tree_builder, tree_builder>::create);
    register_serializer_class<Handler>(class_name, alias);
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk

/// Registers the format `fmt` when its source unit starts: the handler
/// vyrk::io::fmt_serializer<vyrk_node> under "vyrk::io::fmt_serializer", the alias
/// "fmt" and its cookie. Also defines vyrk_link_fmt_serializer(), which a static link
/// asks for to keep the format (src/formats/builtin_formats.cpp.in). Used at
/// namespace scope in vyrk::io.
#define VYRK_REGISTER_FORMAT(fmt)                                                             \
    namespace {                                                                               \
    const bool fmt##_registered =                                                             \
        ::vyrk::io::detail::register_format<::vyrk::io::fmt##_serializer<::vyrk::vyrk_node>>( \
            "vyrk::io::" #fmt "_serializer", #fmt);                                           \
    }                                                                                         \
    extern "C" void vyrk_link_##fmt##_serializer();                                           \
    extern "C" void vyrk_link_##fmt##_serializer() {}

#endif
