#ifndef VYRK_BENCH_TREE_HPP
#define VYRK_BENCH_TREE_HPP

#include <cstddef>
#include <memory>
#include <string>

#include "vyrk/vyrk_node.hpp"

namespace vyrk_bench {

/// A deterministic, config- and data-like tree of about `compact_bytes` bytes when
/// written as compact: roughly 7,000 nodes and 30,000 properties per MB, depth up to
/// 8, 0 to 12 properties per node, values from short numbers to multi-line texts of a
/// few KB holding the characters the formats escape, and a few "CDATA" properties.
std::unique_ptr<vyrk::vyrk_node> make_tree(std::size_t compact_bytes, unsigned seed = 1);

/// make_tree() as `format` can carry it: for funtxt, whose writer refuses a value with a
/// newline (its reader would not give it back), every newline in a value is a blank.
std::unique_ptr<vyrk::vyrk_node> make_tree_for(const std::string& format, std::size_t compact_bytes,
                                               unsigned seed = 1);

/// `tree` written by the serializer `format` (alias or class name).
std::string write(const std::string& format, const vyrk::vyrk_node& tree);

/// A cached document: the bench tree of `mb` MB (of compact) written in `format`.
const std::string& document(const std::string& format, std::size_t mb);

} // namespace vyrk_bench

#endif
