#ifndef VYRKCONVERT_STREAM_ROAD_HPP
#define VYRKCONVERT_STREAM_ROAD_HPP

#include <string>

#include "vyrk/io/data_node_io.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrkconvert {

typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer_type;

/// One conversion as the command line asks for it.
struct stream_job {
    std::string input;  ///< a file, or "-" for standard input
    std::string output; ///< a file; unused when to_stdout
    bool to_stdout;
    serializer_type* forced; ///< the input format given with -S, or null
    serializer_type& output_format;
    vyrk::io::read_report* report; ///< null when the diagnostics are not asked for
};

enum class stream_outcome {
    converted, ///< the whole output is written; the report holds the read's diagnostics
    not_saved, ///< read whole, but the output could not be written (as a failed save)
    tree_road  ///< nothing was written anywhere: the tree road must convert
};

/// Converts on the event road, the reader's events going straight into the output
/// format's event writer, when the result is the one the tree road gives: the same
/// output, standard error and exit status. Whatever would differ (a property or class
/// after a node's first child, a second top-level node, a node nested too deep, a read
/// error, a refused node, no node at all, a format without an event writer) gives
/// tree_road, with nothing written to the output, standard output or standard error,
/// and standard input (when it was read) set to give all its bytes again.
///
/// Standard error of the read is held until the outcome is known; standard output (and
/// an output that is not a plain file) is spilled to an unnamed temporary file first;
/// a plain output file is written through the safe save, which a refusal leaves as it
/// was.
/// On not_saved, `why` says why the output file could not be written, or for standard
/// output the errno value of the failed write.
stream_outcome convert_streaming(const stream_job& job, vyrk::io::save_error& why);

} // namespace vyrkconvert

#endif
