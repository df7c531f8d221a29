#include "vyrk/vyrk_node.hpp"

#include <utility>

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

vyrk_node::~vyrk_node() {
    VYRK_TRACE(TRACE_DTOR, "~vyrk_node @ " << static_cast<const void*>(this) << "\n");
    clear_children();
}

// The copy walks the source with a work list of (source, copy) pairs instead of
// recursing through the copy constructor, so any depth is safe.
void vyrk_node::copy(const vyrk_node& other) {
    clear_children();
    clear_properties();
    m_name = other.m_name;
    m_class = other.m_class;
    m_props = other.m_props;
    std::vector<std::pair<const vyrk_node*, vyrk_node*>> work;
    work.emplace_back(&other, this);
    while (!work.empty()) {
        const vyrk_node* src = work.back().first;
        vyrk_node* dst = work.back().second;
        work.pop_back();
        dst->m_children.reserve(src->m_children.size());
        for (const vyrk_node* child : src->m_children) {
            if (!child) continue;
            vyrk_node* c = new vyrk_node(untraced_tag());
            c->m_name = child->m_name;
            c->m_class = child->m_class;
            c->m_props = child->m_props;
            dst->m_children.push_back(c);
            work.emplace_back(child, c);
        }
    }
}

void vyrk_node::swap(vyrk_node& other) {
    m_children.swap(other.m_children);
    m_props.swap(other.m_props);
    m_name.swap(other.m_name);
    m_class.swap(other.m_class);
}

// Each node's children are taken out before the node is deleted, so its destructor
// never recurses; pushing them in reverse keeps the depth-first, pre-order sequence
// of destructor trace lines that a recursive deletion would write.
void vyrk_node::clear_children() {
    if (m_children.empty()) return;
    std::vector<vyrk_node*> work;
    work.reserve(m_children.size());
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (*it) work.push_back(*it);
    m_children.clear();
    while (!work.empty()) {
        vyrk_node* n = work.back();
        work.pop_back();
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            if (*it) work.push_back(*it);
        n->m_children.clear();
        delete n;
    }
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
