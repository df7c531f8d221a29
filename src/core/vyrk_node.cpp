#include "vyrk/vyrk_node.hpp"

#include <utility>
#include <vector>

#include "vyrk/trace.hpp"

namespace vyrk {

vyrk_node::vyrk_node() : m_name("vyrk_node"), m_class("vyrk::vyrk_node") {
    VYRK_TRACE(TRACE_CTOR, "creating vyrk_node() @ " << static_cast<const void*>(this) << "\n");
}

vyrk_node::vyrk_node(const std::string& name) : m_name(name), m_class("vyrk::vyrk_node") {
    VYRK_TRACE(TRACE_CTOR,
               "creating vyrk_node(" << name << ") @ " << static_cast<const void*>(this) << "\n");
}

vyrk_node::vyrk_node(const std::string& name, std::string class_name)
    : m_name(name), m_class(std::move(class_name)) {
    VYRK_TRACE(TRACE_CTOR, "creating vyrk_node(" << m_name << "," << m_class << ") @ "
                                                 << static_cast<const void*>(this) << "\n");
}

vyrk_node::vyrk_node(untraced_tag) {}

vyrk_node::vyrk_node(const vyrk_node& other) { copy(other); }

vyrk_node& vyrk_node::operator=(const vyrk_node& other) {
    if (&other != this) copy(other);
    return *this;
}

// The moves leave the source with empty strings, map and sequence: moved-from
// containers are emptied explicitly rather than left to the library's choice.
vyrk_node::vyrk_node(vyrk_node&& other) noexcept
    : m_name(std::move(other.m_name)), m_class(std::move(other.m_class)),
      m_props(std::move(other.m_props)), m_children(std::move(other.m_children)) {
    other.m_name.clear();
    other.m_class.clear();
    other.m_props.clear();
    other.m_children.clear();
}

namespace {
// Whether `node` lies in the subtree below `root` (a walk of that subtree); false also
// when there is no memory for the work list.
bool lies_below(const vyrk_node& root, const vyrk_node* node) noexcept {
    try {
        // A node and the index of its next child: memory for the depth only.
        std::vector<std::pair<const vyrk_node*, std::size_t>> path{{&root, 0}};
        while (!path.empty()) {
            std::pair<const vyrk_node*, std::size_t>& top = path.back();
            const vyrk_node::child_list_type& kids = top.first->children();
            if (top.second == kids.size()) {
                path.pop_back();
                continue;
            }
            const vyrk_node* const kid = kids[top.second++];
            if (kid == node) return true;
            if (kid && !kid->children().empty()) path.emplace_back(kid, 0);
        }
    } catch (...) {}
    return false;
}
} // namespace

// `other`'s content is taken out before the old children go, so that `other` may be
// one of them (or lie below one of them). A node moved into its own descendant would
// contain itself: that move changes nothing.
vyrk_node& vyrk_node::operator=(vyrk_node&& other) noexcept {
    if (&other == this || lies_below(other, this)) return *this;
    std::string name(std::move(other.m_name));
    std::string class_name(std::move(other.m_class));
    map_type props(std::move(other.m_props));
    child_list_type kids(std::move(other.m_children));
    other.m_name.clear();
    other.m_class.clear();
    other.m_props.clear();
    other.m_children.clear();
    clear_children();
    m_name.swap(name);
    m_class.swap(class_name);
    m_props.swap(props);
    m_children.swap(kids);
    return *this;
}

vyrk_node::~vyrk_node() {
    VYRK_TRACE(TRACE_DTOR, "~vyrk_node @ " << static_cast<const void*>(this) << "\n");
    clear_children();
}

namespace {

// Deletes `root` and its whole subtree without any memory of its own: on the way
// down, the slot of the child being visited holds the way back up (pointer reversal).
// Children go before their parent, the last child first. Only for when the work list
// of the usual walk cannot be had, so that deletion never fails.
void delete_in_place(vyrk_node* root) noexcept {
    vyrk_node* up = nullptr; // the parent of `cur`; its last slot leads further up
    vyrk_node* cur = root;
    for (;;) {
        vyrk_node::child_list_type& kids = cur->children();
        while (!kids.empty() && !kids.back()) kids.pop_back();
        if (!kids.empty()) {
            vyrk_node* child = kids.back();
            kids.back() = up;
            up = cur;
            cur = child;
            continue;
        }
        delete cur; // childless: its destructor walks nothing
        if (!up) return;
        cur = up;
        up = cur->children().back();
        cur->children().pop_back();
    }
}

// Deletes every node of the lists in `work` and below, depth first and in pre-order,
// without recursion: each node's children are taken out before it is deleted. Null
// entries are skipped.
void delete_subtrees(std::vector<vyrk_node*>& work) noexcept {
    while (!work.empty()) {
        vyrk_node* n = work.back();
        work.pop_back();
        if (!n) continue;
        vyrk_node::child_list_type& kids = n->children();
        try {
            work.insert(work.end(), kids.rbegin(), kids.rend()); // unchanged if it throws
        } catch (...) {
            delete_in_place(n);
            continue;
        }
        kids.clear();
        delete n;
    }
}

// Deletes the nodes of `list` and their subtrees in list order, then empties it.
// Never fails: without memory for the work list, each subtree is deleted in place.
void delete_children(vyrk_node::child_list_type& list) noexcept {
    if (list.empty()) return;
    std::vector<vyrk_node*> work;
    try {
        work.assign(list.rbegin(), list.rend());
    } catch (...) {
        for (vyrk_node* child : list)
            if (child) delete_in_place(child);
        list.clear();
        return;
    }
    list.clear();
    delete_subtrees(work);
}

// Owns a list of new child nodes until it is handed over, so a copy that fails
// half-way leaves nothing behind.
struct child_list_guard {
    vyrk_node::child_list_type list;
    ~child_list_guard() { delete_children(list); }
};

} // namespace

// The copy walks the source with a work list of (source, copy) pairs instead of
// recursing through the copy constructor, so any depth is safe. The new subtree is
// complete before the old content goes, so `other` may be a node of this tree.
void vyrk_node::copy(const vyrk_node& other) {
    std::string name(other.m_name);
    std::string class_name(other.m_class);
    map_type props(other.m_props);
    child_list_guard kids;
    std::vector<std::pair<const vyrk_node*, child_list_type*>> work;
    work.emplace_back(&other, &kids.list);
    while (!work.empty()) {
        const vyrk_node* src = work.back().first;
        child_list_type* dst = work.back().second;
        work.pop_back();
        dst->reserve(src->m_children.size());
        for (const vyrk_node* child : src->m_children) {
            if (!child) continue;
            dst->push_back(new vyrk_node(untraced_tag()));
            vyrk_node* c = dst->back();
            c->m_name = child->m_name;
            c->m_class = child->m_class;
            c->m_props = child->m_props;
            work.emplace_back(child, &c->m_children);
        }
    }
    clear_children();
    clear_properties();
    m_name.swap(name);
    m_class.swap(class_name);
    m_props.swap(props);
    m_children.swap(kids.list);
}

void vyrk_node::swap(vyrk_node& other) {
    m_children.swap(other.m_children);
    m_props.swap(other.m_props);
    m_name.swap(other.m_name);
    m_class.swap(other.m_class);
}

// Never recurses; the destructor trace lines come out in the depth-first pre-order
// that a recursive deletion would write.
void vyrk_node::clear_children() noexcept {
    if (!m_children.empty()) delete_children(m_children); // most nodes are leaves
}

void vyrk_node::clear_properties() { m_props.clear(); }

std::string vyrk_node::name() const { return m_name; }
void vyrk_node::name(const std::string& n) { m_name = n; }
std::string vyrk_node::class_name() const { return m_class; }
void vyrk_node::class_name(const std::string& n) { m_class = n; }

bool vyrk_node::empty() const { return m_children.empty() && m_props.empty(); }

bool vyrk_node::is_set(const std::string& key) const { return m_props.find(key) != m_props.end(); }

void vyrk_node::unset(const std::string& key) { m_props.erase(key); }

void vyrk_node::set(const std::string& key, const std::string& value) {
    std::string copy_of_value(value);
    m_props[key].swap(copy_of_value);
}

std::string vyrk_node::get(const std::string& key, const std::string& default_value) const {
    map_type::const_iterator it = m_props.find(key);
    return it == m_props.end() ? default_value : it->second;
}

void vyrk_node::clear() {
    clear_children();
    clear_properties();
}

} // namespace vyrk
