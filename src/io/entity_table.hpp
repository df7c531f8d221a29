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

    static entity_translation_map& map() { return phoenix_type::instance(); }
    /// The writer's escaper, made from the table as it is at the first write, for the
    /// rest of the process.
    static const escaper& escapes() {
        static const escaper esc(map());
        return esc;
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
