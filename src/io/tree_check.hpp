#ifndef VYRK_SRC_IO_TREE_CHECK_HPP_INCLUDED
#define VYRK_SRC_IO_TREE_CHECK_HPP_INCLUDED

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/io/data_node_format.hpp"
#include "vyrk/vyrk_node.hpp"

namespace vyrk {
namespace io {
namespace detail {

/// Counts one level of a writer's nesting for the length of a serialize() call, and
/// gives it back also when the stream throws, so that the handler's next outermost
/// call writes the cookie again.
class depth_scope {
public:
    explicit depth_scope(int& depth) : m_depth(depth) { ++m_depth; }
    ~depth_scope() { --m_depth; }
    depth_scope(const depth_scope&) = delete;
    depth_scope& operator=(const depth_scope&) = delete;

private:
    int& m_depth;
};

/// What a writer can write back faithfully; lengths are in bytes.
struct writer_limits {
    std::size_t max_depth = max_node_depth;
    std::size_t max_name = std::string::npos;
    std::size_t max_class = std::string::npos;
    std::size_t max_key = std::string::npos;
    std::size_t max_value = std::string::npos;
};

/// Writes the one diagnostic line of a refused tree to standard error.
void report_unwritable(const std::string& writer, const std::string& node_name,
                       const std::string& what);

/// Whether `root` is within `limits`; otherwise reports the first offending node and
/// field and returns false. Walks the tree without recursion.
template <typename NodeType>
bool writable_tree(const NodeType& root, const std::string& writer, const writer_limits& limits) {
    typedef node_traits<NodeType> traits;
    std::vector<std::pair<const NodeType*, std::size_t>> work;
    work.emplace_back(&root, 1);
    while (!work.empty()) {
        const NodeType* n = work.back().first;
        const std::size_t depth = work.back().second;
        work.pop_back();
        const std::string name = traits::name(*n);
        if (depth > limits.max_depth) {
            report_unwritable(writer, name,
                              "it is nested " + std::to_string(depth) + " levels deep; at most " +
                                  std::to_string(limits.max_depth) + " can be written");
            return false;
        }
        if (name.size() > limits.max_name) {
            report_unwritable(writer, name,
                              "its name is " + std::to_string(name.size()) +
                                  " bytes long; at most " + std::to_string(limits.max_name) +
                                  " can be written");
            return false;
        }
        const std::string cls = traits::class_name(*n);
        if (cls.size() > limits.max_class) {
            report_unwritable(writer, name,
                              "its class name is " + std::to_string(cls.size()) +
                                  " bytes long; at most " + std::to_string(limits.max_class) +
                                  " can be written");
            return false;
        }
        for (const auto& p : traits::properties(*n)) {
            if (p.first.size() > limits.max_key) {
                report_unwritable(writer, name,
                                  "a property key is " + std::to_string(p.first.size()) +
                                      " bytes long; at most " + std::to_string(limits.max_key) +
                                      " can be written");
                return false;
            }
            if (p.second.size() > limits.max_value) {
                report_unwritable(writer, name,
                                  "the value of property '" + p.first + "' is " +
                                      std::to_string(p.second.size()) + " bytes long; at most " +
                                      std::to_string(limits.max_value) + " can be written");
                return false;
            }
        }
        const auto& kids = traits::children(*n);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.emplace_back(*it, depth + 1);
    }
    return true;
}

} // namespace detail
} // namespace io
} // namespace vyrk

#endif
