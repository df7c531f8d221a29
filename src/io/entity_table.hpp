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
    /// Whether the table is as `Initializer` makes it, the writer's own: the one way a
    /// reader asks it, as a read begins, to know whether its scanner may undo the
    /// writer's escapes as it reads them. Any other table is taken through an unescaper
    /// made as the read begins, whose lead bytes (unescaper::may_hold()) say which
    /// values hold an escaped form.
    /// (The initial table is made once and never destroyed: reads run during the
    /// process's exit too, the configuration's exit save among them.)
    static bool is_initial() {
        static const entity_translation_map* const initial = [] {
            entity_translation_map* t = new entity_translation_map;
            Initializer()(*t);
            return t;
        }();
        return map() == *initial;
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
