#ifndef VYRK_SRC_VYRKLITE_CONFIG_CHANGES_HPP_INCLUDED
#define VYRK_SRC_VYRKLITE_CONFIG_CHANGES_HPP_INCLUDED

#include <functional>
#include <string>

#include "vyrk/vyrk_node.hpp"

namespace vyrklite {
namespace detail {

/// Saves the configuration `now`, read as `before`, to `path`: what this process changed
/// (values set, keys removed, nodes added or removed) goes into the file as it stands on
/// disk at this moment, through a document that keeps the file's comments, order and
/// layout, so that what other processes saved meanwhile stays. One save at a time per
/// file, across processes (an flock() on `path`.lock beside it); of two processes that
/// set one key, the one that saves later wins. A file that is not there is written
/// with `plain_save`; so is one in another built-in format than `plain_save` writes
/// (the file as it stands, with the changes), and so is `now` whole when `plain_save`
/// writes a plug-in's format. A file that no longer reads cleanly is left alone
/// (false).
bool save_config_changes(const vyrk::vyrk_node& before, const vyrk::vyrk_node& now,
                         const std::string& path,
                         const std::function<bool(const vyrk::vyrk_node&)>& plain_save);

/// Puts the changes from `before` to `now` into `target`. Children are matched by name
/// and their place among the siblings of that name.
void apply_changes(vyrk::vyrk_node& target, const vyrk::vyrk_node& before,
                   const vyrk::vyrk_node& now);

} // namespace detail
} // namespace vyrklite

#endif
