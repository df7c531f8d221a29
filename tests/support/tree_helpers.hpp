#ifndef VYRK_TESTS_TREE_HELPERS_HPP
#define VYRK_TESTS_TREE_HELPERS_HPP

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vyrk/vyrk_node.hpp"
#include "vyrk_built_formats.hpp"

namespace vyrk_test {

/// The short names of the formats this build holds, one per folder under src/formats.
inline const std::vector<std::string>& built_formats() {
    static const std::vector<std::string> names = {VYRK_BUILT_FORMAT_NAMES};
    return names;
}

/// The size of the scanners' input buffer, as the build sets it.
const std::size_t scanner_buffer_size = VYRK_SCANNER_BUFFER_SIZE;

typedef std::unique_ptr<vyrk::vyrk_node> node_ptr;

/// A readable dump of a whole tree, for failure messages.
std::string describe(const vyrk::vyrk_node& n);

/// Equal names, class names, properties and child lists, all the way down.
::testing::AssertionResult same_tree(const vyrk::vyrk_node& a, const vyrk::vyrk_node& b);

/// A string of `min_len` to `max_len` characters drawn from `alphabet`.
std::string random_string(std::mt19937& rng, const std::string& alphabet, std::size_t min_len,
                          std::size_t max_len);

/// How random_tree draws its parts.
struct random_tree_options {
    std::function<std::string(std::mt19937&)> name;
    std::function<std::string(std::mt19937&)> class_name;
    std::function<std::string(std::mt19937&)> key;
    std::function<std::string(std::mt19937&)> value;
    int max_depth = 4;
    int max_children = 4;
    int max_properties = 5;
};

/// A random tree; the caller owns it.
node_ptr random_tree(std::mt19937& rng, const random_tree_options& options);

/// Options that draw words for names, keys and classes and plain printable values:
/// a tree every format reads back exactly.
random_tree_options portable_tree_options();

/// A chain of `depth` nested nodes (the root counts as one); the caller owns it.
node_ptr deep_chain(std::size_t depth);

/// A fresh, empty directory under the build tree for one test.
std::string temp_dir();

/// The whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
/// Writes `contents` to `path` (binary).
void write_file(const std::string& path, const std::string& contents);

/// The small tree of the worked examples: root "root" of class "Foo" with a = hello
/// and one child "kid" of class "Bar".
node_ptr example_tree();

} // namespace vyrk_test

#endif
