#ifndef VYRK_SRC_IO_ENTITY_TABLE_HPP_INCLUDED
#define VYRK_SRC_IO_ENTITY_TABLE_HPP_INCLUDED

#include "io/escaper.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// A format's entity table, as its writer and its scanner both reach it: one
/// process-wide map per sharing context, filled by `Initializer` on first use.
template <typename SharingContext, typename Initializer>
struct entity_table {
    typedef Detail::phoenix<entity_translation_map, SharingContext, Initializer> phoenix_type;

    /// Each read and each write takes the table as it stands when it begins (see
    /// write_tree and unescaper).
    static entity_translation_map& map() { return phoenix_type::instance(); }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
