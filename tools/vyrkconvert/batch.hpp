#ifndef VYRKCONVERT_BATCH_HPP
#define VYRKCONVERT_BATCH_HPP

// The converter's roads for many documents: a batch of files converted into a folder
// by worker threads (-d), and a stream of documents read one after another from one
// input (--many).

#include <string>

#include "argv_parser.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrkconvert {

/// A batch was asked for (-d OUTDIR).
bool is_batch(const vyrk::vyrk_node& args);
/// Converts every FILE of `words`, of --files-from and of the folders of -r into the
/// folder of -d, in the format `format`. Returns the worst file's exit code.
int run_batch(const vyrk::vyrk_node& args, const word_list& words, const std::string& format);

/// A stream of documents was asked for (--many).
bool is_many(const vyrk::vyrk_node& args);
/// Reads the documents of -f one after another and writes each to -o in `format`.
int run_many(const vyrk::vyrk_node& args, const std::string& format);

} // namespace vyrkconvert

#endif
