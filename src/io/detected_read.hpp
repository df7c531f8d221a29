#ifndef VYRK_SRC_IO_DETECTED_READ_HPP_INCLUDED
#define VYRK_SRC_IO_DETECTED_READ_HPP_INCLUDED

#include <functional>
#include <istream>

#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Reads the document on `in` with the reader its first line names.
typedef std::function<void(data_node_serializer<vyrk_node>& reader, std::istream& in,
                           read_report* report)>
    detected_read;

/// The format-detecting read of load_node(in, report) with `read` in place of the
/// reader's deserialize(): the cookie line read, the reader found, the report's places
/// moved past the cookie line and the errors translated and placed as load_node()
/// throws them. False, with nothing read past the first line, when no reader is found.
bool read_detected(std::istream& in, read_report* report, const detected_read& read);

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
