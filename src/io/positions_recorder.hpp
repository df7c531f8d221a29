#ifndef VYRK_SRC_IO_POSITIONS_RECORDER_HPP_INCLUDED
#define VYRK_SRC_IO_POSITIONS_RECORDER_HPP_INCLUDED

#include <memory>
#include <string>

#include "vyrk/io/data_node_format.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// A builder that passes every event on to `builder` and notes the places of what it
/// accepts in the position table of `report`; null when the report keeps no places.
std::unique_ptr<tree_builder> place_recording_builder(tree_builder& builder, read_report* report);

/// Matches the notes of the read that gave `tree` with its nodes and keeps them in the
/// report's position table, under the report's document name or else `file`.
void adopt_positions(read_report& report, const vyrk_node* tree, const std::string& file);

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
