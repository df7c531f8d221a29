/*
 * Merges what one process changed in a configuration tree into the tree the file holds now, a
 * three-way merge of `before`, `now` and the file. save_config_changes() takes the lock, reads the
 * file, runs apply_changes() on its root and writes the result through the document or through
 * `plain_save`. children_by_key() settles which children of two trees count as the same one, and
 * the merge and same_tree() both rest on it.
 */
#include "vyrklite/config_changes.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#if defined(VYRK_BUILT_IN_COMPACT)
#include "vyrk/io/compact_serializer.hpp"
#endif
#include "vyrk/io/document.hpp"
#if defined(VYRK_BUILT_IN_FUNTXT)
#include "vyrk/io/funtxt_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_FUNXML)
#include "vyrk/io/funxml_serializer.hpp"
#endif
#include "vyrk/io/load.hpp"
#if defined(VYRK_BUILT_IN_PARENS)
#include "vyrk/io/parens_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_SIMPLEXML)
#include "vyrk/io/simplexml_serializer.hpp"
#endif
#if defined(VYRK_BUILT_IN_WESNOTH)
#include "vyrk/io/wesnoth_serializer.hpp"
#endif
#include "vyrk/vyrklite.hpp"

namespace vyrklite {
namespace detail {

namespace {

typedef std::pair<std::string, std::size_t> child_key; // name, place among that name's

// Two children "a" and one "b" get the keys (a,0), (a,1) and (b,0). Null children are skipped, and
// the pointers still belong to `n`.
std::map<child_key, vyrk::vyrk_node*> children_by_key(const vyrk::vyrk_node& n) {
    std::map<child_key, vyrk::vyrk_node*> out;
    std::map<std::string, std::size_t> seen;
    for (vyrk::vyrk_node* c : n.children())
        if (c) out[child_key(c->name(), seen[c->name()]++)] = c;
    return out;
}

// The order of differently named siblings does not count: "a", "b" equals "b", "a". With equal
// sizes, finding each key of `ca` in `cb` proves the key sets equal.
bool same_tree(const vyrk::vyrk_node& a, const vyrk::vyrk_node& b) {
    if (a.name() != b.name() || a.class_name() != b.class_name() ||
        a.properties() != b.properties())
        return false;
    const auto ca = children_by_key(a);
    const auto cb = children_by_key(b);
    if (ca.size() != cb.size()) return false;
    for (const auto& c : ca) {
        const auto other = cb.find(c.first);
        if (other == cb.end() || !same_tree(*c.second, *other->second)) return false;
    }
    return true;
}

// Holds an exclusive flock() on `path` for its life (nothing when it cannot be had).
class file_lock {
public:
    explicit file_lock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd < 0) return;
        // A signal can interrupt the wait, so EINTR tries again; another error ends the loop
        // without the lock.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~file_lock() {
        if (m_fd >= 0) ::close(m_fd); // the lock goes with the descriptor
    }
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

private:
    int m_fd;
};

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The built-in format that `plain_save` writes, or "" for another one (a plug-in's).
std::string plain_format() {
    // A null serializer fails each cast and gives "". A class derived from a built-in serializer
    // counts as that format.
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> s(create_serializer());
    const vyrk::io::data_node_serializer<vyrk::vyrk_node>* p = s.get();
    using namespace vyrk::io;
#if defined(VYRK_BUILT_IN_COMPACT)
    if (dynamic_cast<const compact_serializer<vyrk::vyrk_node>*>(p)) return "compact";
#endif
#if defined(VYRK_BUILT_IN_FUNTXT)
    if (dynamic_cast<const funtxt_serializer<vyrk::vyrk_node>*>(p)) return "funtxt";
#endif
#if defined(VYRK_BUILT_IN_FUNXML)
    if (dynamic_cast<const funxml_serializer<vyrk::vyrk_node>*>(p)) return "funxml";
#endif
#if defined(VYRK_BUILT_IN_PARENS)
    if (dynamic_cast<const parens_serializer<vyrk::vyrk_node>*>(p)) return "parens";
#endif
#if defined(VYRK_BUILT_IN_SIMPLEXML)
    if (dynamic_cast<const simplexml_serializer<vyrk::vyrk_node>*>(p)) return "simplexml";
#endif
#if defined(VYRK_BUILT_IN_WESNOTH)
    if (dynamic_cast<const wesnoth_serializer<vyrk::vyrk_node>*>(p)) return "wesnoth";
#endif
    return std::string();
}

} // namespace

// With x=1, y=1 in `before`, x=2, y=1 in `now` and x=1, y=5 in `target`, only x differs here, so
// `target` ends as x=2, y=5.
void apply_changes(vyrk::vyrk_node& target, const vyrk::vyrk_node& before,
                   const vyrk::vyrk_node& now) {
    if (before.name() != now.name()) target.name(now.name());
    if (before.class_name() != now.class_name()) target.class_name(now.class_name());
    for (const auto& p : now.properties()) {
        const auto was = before.properties().find(p.first);
        if (was == before.properties().end() || was->second != p.second)
            target.properties()[p.first] = p.second;
    }
    // A key removed here goes even if another process has given it a new value.
    for (const auto& p : before.properties())
        if (now.properties().count(p.first) == 0) target.properties().erase(p.first);

    // Removing the first of two children "a" shifts the second to (a,0): that child of `target`
    // takes over the second's values, and (a,1) is the one deleted.
    const auto old_kids = children_by_key(before);
    const auto new_kids = children_by_key(now);
    const auto there = children_by_key(target);
    std::vector<vyrk::vyrk_node*> gone;
    for (const auto& c : old_kids) {
        const auto in_target = there.find(c.first);
        // Another process removed this child; the next loop decides whether it comes back.
        if (in_target == there.end()) continue;
        const auto in_now = new_kids.find(c.first);
        if (in_now == new_kids.end())
            gone.push_back(in_target->second);
        else
            apply_changes(*in_target->second, *c.second, *in_now->second);
    }
    for (const auto& c : new_kids) {
        if (old_kids.count(c.first)) {
            // Changed here but removed by another process: this process's version comes back.
            if (!there.count(c.first) && !same_tree(*old_kids.at(c.first), *c.second))
                target.children().push_back(new vyrk::vyrk_node(*c.second));
            continue;
        }
        // Appended without a look at `there`, so a child of that name added by another process
        // stays beside it.
        target.children().push_back(new vyrk::vyrk_node(*c.second));
    }
    // Found by pointer, since places may have shifted. The erase invalidates `it`, hence the
    // break.
    for (vyrk::vyrk_node* g : gone) {
        auto& kids = target.children();
        for (auto it = kids.begin(); it != kids.end(); ++it)
            if (*it == g) {
                delete g;
                kids.erase(it);
                break;
            }
    }
}

bool save_config_changes(const vyrk::vyrk_node& before, const vyrk::vyrk_node& now,
                         const std::string& path,
                         const std::function<bool(const vyrk::vyrk_node&)>& plain_save) {
    // Held until the return, so no other holder saves between the read and the write. Locking
    // `path` itself this way would create it and make exists() true.
    const file_lock lock(path + ".lock");
    if (!exists(path)) return plain_save(now);
    // A configuration kept in a plug-in's format is saved whole, as the tree stands.
    const std::string format = plain_format();
    if (format.empty()) return plain_save(now);
    try {
        // On a document_error the changes made to this document are dropped with it, and the code
        // below starts again from the file. Other exceptions go to the caller.
        vyrk::io::document doc = vyrk::io::document::open(path);
        apply_changes(doc.root(), before, now);
        if (doc.format() == format) return doc.save();
        return plain_save(doc.root());
    } catch (const vyrk::io::document_error&) {}
    // A format the document road does not keep (a plug-in's): the file's tree as it
    // stands, with the changes, through the plain save.
    vyrk::io::read_report report;
    std::unique_ptr<vyrk::vyrk_node> current;
    try {
        current.reset(vyrk::io::load_node(path, report));
    } catch (const std::exception&) {
        // Returning without `plain_save` keeps the file's contents from being overwritten.
        return false;
    }
    if (!current || !report.empty()) return false; // damaged since: left alone
    apply_changes(*current, before, now);
    return plain_save(*current);
}

} // namespace detail
} // namespace vyrklite
