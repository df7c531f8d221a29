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
    /// The table the reads of this thread take: while a writer reads back what it has
    /// just written, the table it wrote by (see read_back_slot), else the table as it
    /// stands.
    static const entity_translation_map& for_read() {
        const entity_translation_map* const t = read_back_slot();
        return t ? *t : map();
    }
    /// Where a writer puts, for the length of its read-back on this thread, the table it
    /// wrote by (which the program may have changed since): the read-back must take
    /// the document by the table that made it.
    static const entity_translation_map*& read_back_slot() {
        static thread_local const entity_translation_map* table = nullptr;
        return table;
    }
    /// Whether the table is as `Initializer` makes it, the writer's own, the one for
    /// which each writer knows which fields its reader gives back (see write_tree).
    static bool is_initial() { return map() == initial(); }
    /// Whether the table a read takes is the initial one: the one way a reader asks it,
    /// as a read begins, to know whether its scanner may undo the writer's escapes as
    /// it reads them. Any other table is taken through an unescaper made as the read
    /// begins, whose lead bytes (unescaper::may_hold()) say which values hold an
    /// escaped form.
    static bool reads_initial() { return for_read() == initial(); }

private:
    // The table as `Initializer` makes it. (It is made once and never destroyed: reads
    // and writes run during the process's exit too, the configuration's exit save among
    // them.)
    static const entity_translation_map& initial() {
        static const entity_translation_map* const table = [] {
            entity_translation_map* t = new entity_translation_map;
            Initializer()(*t);
            return t;
        }();
        return *table;
    }
};

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
