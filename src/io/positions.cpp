// The side table of places: a recording builder between a reader and the tree builder
// notes every event that the builder accepts, in order; once the read has given its
// tree, the notes are matched with the tree's nodes in the order they were opened
// (depth first, children in order), which is the order the builder made them in.

#include "io/positions_recorder.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyrk/positions.hpp"

namespace vyrk {

// Holds two things: the finished places in `file` and `nodes`, which the lookups read, and the
// notes of a read, which no lookup sees until adopt_positions() has turned them into entries.
// `nodes` is keyed by address, so an entry belongs to one node object and not to a name.
struct position_table::state {
    struct node_entry {
        document_position at;
        // Null for the root of a tree; path() climbs these links until it meets the null.
        const vyrk_node* parent = nullptr;
        std::string step; // this node's step in a path
        std::unordered_map<std::string, document_position> keys;
    };
    std::string file;
    std::unordered_map<const vyrk_node*, node_entry> nodes;

    // The notes of the read in progress.
    struct pending_node {
        document_position at;
        // An index and not a pointer, because the vector may move its elements as it grows. A root
        // with two children gives the parents npos, 0, 0.
        std::size_t parent; // index of the parent's note, or npos
    };
    struct pending_key {
        std::size_t node;
        std::string key;
        document_position at;
    };
    std::vector<pending_node> pending_nodes;
    std::vector<pending_key> pending_keys;
    // A stack of indices into pending_nodes: the back is the innermost open node, which takes the
    // next property or child.
    std::vector<std::size_t> open; // the notes of the open nodes
};

namespace {

// Every live table, for position_of().
std::mutex& tables_mutex() {
    // A local static is made on first use, so a table built during static initialization finds it
    // ready. The table's constructor calls this and tables(), so for a static table both are also
    // destroyed after it.
    static std::mutex m;
    return m;
}
std::vector<const position_table*>& tables() {
    static std::vector<const position_table*> t;
    return t;
}

const std::size_t none = static_cast<std::size_t>(-1);

} // namespace

namespace detail {
// Gives the recorder and adopt_positions() their way to a table's m_state, which they fill
// directly.
struct position_access {
    typedef position_table::state state;
    typedef position_table::state::node_entry node_entry;
    typedef position_table::state::pending_key pending_key;
    static position_table::state& of(position_table& t) { return *t.m_state; }
    static const position_table::state& of(const position_table& t) { return *t.m_state; }
};
} // namespace detail

std::string source_position::str() const {
    if (!known()) return std::string();
    std::string out = file;
    if (!out.empty()) out += ':';
    out += std::to_string(place.line);
    out += ':';
    out += std::to_string(place.column);
    return out;
}

position_table::position_table() : m_state(new state) {
    // The list holds plain addresses, so the destructor has to take this one out again.
    std::lock_guard<std::mutex> lock(tables_mutex());
    tables().push_back(this);
}

position_table::~position_table() {
    // first_known() holds the same lock for its whole search, so destruction waits here until a
    // running lookup is done; m_state is released only after this body.
    std::lock_guard<std::mutex> lock(tables_mutex());
    std::vector<const position_table*>& t = tables();
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

source_position position_table::of(const vyrk_node& node) const {
    const auto it = m_state->nodes.find(&node);
    if (it == m_state->nodes.end()) return source_position();
    return source_position{m_state->file, it->second.at};
}

// A key without a noted place gives a default position even if the node itself is known; falling
// back on the node's place is left to the caller, as in access_fault().
source_position position_table::of(const vyrk_node& node, const std::string& key) const {
    const auto it = m_state->nodes.find(&node);
    if (it == m_state->nodes.end()) return source_position();
    const auto k = it->second.keys.find(key);
    if (k == it->second.keys.end()) return source_position();
    return source_position{m_state->file, k->second};
}

// Climbs from the node to its root, collecting pointers to the stored steps, then joins them in
// reverse, as in "root/list/2". If the node or an ancestor has no entry the result is empty, not a
// partial path.
std::string position_table::path(const vyrk_node& node) const {
    std::vector<const std::string*> steps;
    const vyrk_node* n = &node;
    while (n) {
        const auto it = m_state->nodes.find(n);
        if (it == m_state->nodes.end()) return std::string();
        steps.push_back(&it->second.step);
        n = it->second.parent;
    }
    std::string out;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
        if (!out.empty()) out += '/';
        out += **s;
    }
    return out;
}

bool position_table::knows(const vyrk_node& node) const { return m_state->nodes.count(&node) != 0; }

std::size_t position_table::size() const { return m_state->nodes.size(); }

// Drops the entries and the notes but keeps the file name, and the table stays listed for
// position_of().
void position_table::clear() {
    m_state->nodes.clear();
    m_state->pending_nodes.clear();
    m_state->pending_keys.clear();
    m_state->open.clear();
}

namespace {
// Asks the live tables in the order they were constructed and returns the first result that is not
// empty(), or a default one. The lock is not recursive: `lookup` must not create or destroy a
// table, nor call position_of() or path_of().
template <typename Lookup>
auto first_known(Lookup lookup) -> decltype(lookup(std::declval<const position_table&>())) {
    std::lock_guard<std::mutex> lock(tables_mutex());
    for (const position_table* t : tables()) {
        auto found = lookup(*t);
        if (!found.empty()) return found;
    }
    return decltype(lookup(std::declval<const position_table&>()))();
}
// Gives a source_position the empty() that first_known() tests; path_of() needs no such wrapper,
// since a string has its own.
struct found_position {
    source_position p;
    bool empty() const { return !p.known(); }
};
} // namespace

source_position position_of(const vyrk_node& node) {
    return first_known([&](const position_table& t) { return found_position{t.of(node)}; }).p;
}

source_position position_of(const vyrk_node& node, const std::string& key) {
    return first_known([&](const position_table& t) { return found_position{t.of(node, key)}; }).p;
}

std::string path_of(const vyrk_node& node) {
    return first_known([&](const position_table& t) { return t.path(node); });
}

namespace Detail {

// Builds texts such as `a.txt:3:7: node: size: "x" is not int`; a null `value` means that the key
// is missing.
void access_fault(const vyrk_node& node, const std::string& key, const std::string* value,
                  const char* type_name, access_error& error) {
    source_position at = position_of(node, key);
    // A missing key has no place of its own, so the message then points at its node.
    if (!at.known()) at = position_of(node);
    std::string text = at.str();
    if (!text.empty()) text += ": ";
    text += node.name();
    text += ": ";
    text += key;
    text += ": ";
    if (value) {
        text += '"';
        text += *value;
        text += "\" is not ";
        text += type_name;
    } else {
        text += "missing";
    }
    error.text = std::move(text);
}

} // namespace Detail

namespace io {
namespace detail {

namespace {

// Notes the events that the builder below accepts, at their places in the document.
class place_recorder : public tree_builder {
public:
    place_recorder(tree_builder& builder, const read_report& report,
                   vyrk::detail::position_access::state& notes)
        : m_builder(builder), m_report(report), m_notes(notes) {}

    bool open_node(const std::string& class_name, const std::string& node_name) override {
        // The forms without a place go through the ones with it, so their events are noted too and
        // the notes stay in step with the nodes.
        return open_node(class_name, node_name, document_position());
    }
    bool close_node() override { return close_node(document_position()); }
    bool add_property(const std::string& key, const std::string& value) override {
        return add_property(key, value, document_position());
    }
    bool add_property(std::string&& key, std::string&& value) override {
        return add_property(std::move(key), std::move(value), document_position());
    }
    bool open_node(const std::string& class_name, const std::string& node_name,
                   const document_position& at) override {
        // The builder decides first: a note for a refused node would shift the index of the notes
        // after it, and adopt_positions() matches by index.
        if (!m_builder.open_node(class_name, node_name, at)) return false;
        const std::size_t parent = m_notes.open.empty() ? none : m_notes.open.back();
        m_notes.pending_nodes.push_back({m_report.place(at), parent});
        m_notes.open.push_back(m_notes.pending_nodes.size() - 1);
        return true;
    }
    bool close_node(const document_position& at) override {
        if (!m_builder.close_node(at)) return false;
        if (!m_notes.open.empty()) m_notes.open.pop_back();
        return true;
    }
    bool add_property(const std::string& key, const std::string& value,
                      const document_position& key_at) override {
        // With no node open there is no note to attach the key to, so the builder alone deals with
        // it.
        if (m_notes.open.empty()) return m_builder.add_property(key, value, key_at);
        const std::size_t node = m_notes.open.back();
        if (!m_builder.add_property(key, value, key_at)) return false;
        m_notes.pending_keys.push_back({node, key, m_report.place(key_at)});
        return true;
    }
    bool add_property(std::string&& key, std::string&& value,
                      const document_position& key_at) override {
        if (m_notes.open.empty())
            return m_builder.add_property(std::move(key), std::move(value), key_at);
        const std::size_t node = m_notes.open.back();
        // The builder may empty `key` once it is moved, so the note needs its own copy beforehand.
        std::string noted = key;
        if (!m_builder.add_property(std::move(key), std::move(value), key_at)) return false;
        m_notes.pending_keys.push_back({node, std::move(noted), m_report.place(key_at)});
        return true;
    }
    unsigned int node_depth() const override { return m_builder.node_depth(); }
    bool change_node_class(const std::string& class_name) override {
        return m_builder.change_node_class(class_name);
    }
    // The notes go with the builder's state, so that the next node opened is again note 0.
    void reset() override {
        m_builder.reset();
        m_notes.pending_nodes.clear();
        m_notes.pending_keys.clear();
        m_notes.open.clear();
    }
    void locate_with(const std::function<document_position()>& where) override {
        m_builder.locate_with(where);
    }
    bool wants_places() const override { return true; }

private:
    tree_builder& m_builder;
    const read_report& m_report;
    vyrk::detail::position_access::state& m_notes;
};

} // namespace

// Gives null when the report has no table to fill. Otherwise the result keeps references to
// `builder`, `*report` and the table's state, which must all outlive it. Notes left by an earlier
// read that was not adopted are dropped first.
std::unique_ptr<tree_builder> place_recording_builder(tree_builder& builder, read_report* report) {
    if (!report || !report->positions()) return nullptr;
    vyrk::detail::position_access::state& notes =
        vyrk::detail::position_access::of(*report->positions());
    notes.pending_nodes.clear();
    notes.pending_keys.clear();
    notes.open.clear();
    return std::unique_ptr<tree_builder>(new place_recorder(builder, *report, notes));
}

// Call it after the read, with the notes still in place. New entries join those of earlier reads
// in the table. A null `tree` adds none but still sets the file name and drops the notes. The
// report's own file name goes before `file`; if both are empty, the former name stays.
void adopt_positions(read_report& report, const vyrk_node* tree, const std::string& file) {
    if (!report.positions()) return;
    vyrk::detail::position_access::state& s =
        vyrk::detail::position_access::of(*report.positions());
    if (!report.positions_file().empty())
        s.file = report.positions_file();
    else if (!file.empty())
        s.file = file;
    std::vector<const vyrk_node*> made; // the nodes in the order they were opened
    if (tree && !s.pending_nodes.empty()) {
        // The nodes still to visit, with the index of their parent in `made`, kept on a stack of
        // its own in place of recursion.
        std::vector<std::pair<const vyrk_node*, std::size_t>> work{{tree, none}};
        while (!work.empty() && made.size() < s.pending_nodes.size()) {
            const vyrk_node* n = work.back().first;
            const std::size_t parent = work.back().second;
            work.pop_back();
            // A tree that is not the one the notes describe keeps no places from here on.
            if (s.pending_nodes[made.size()].parent != parent) break;
            const std::size_t index = made.size();
            made.push_back(n);
            const auto& kids = n->children();
            // Pushed last to first, so the first child is popped next. For a root with children a
            // and b, where a has a child c, the order is root, a, c, b, with the parents none, 0,
            // 1, 0, as the recorder noted them.
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.emplace_back(*k, index);
        }
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        // The address may already have an entry from an earlier read; place, parent, keys and step
        // are all replaced, so nothing of it remains.
        vyrk::detail::position_access::node_entry& e = s.nodes[made[i]];
        e.at = s.pending_nodes[i].at;
        // The walk compared this index with the parent's position in `made`, so it is within range
        // here.
        e.parent = s.pending_nodes[i].parent == none ? nullptr : made[s.pending_nodes[i].parent];
        e.keys.clear();
        e.step = made[i]->name();
    }
    // A step is the node's name, or its index where siblings share the name.
    for (const vyrk_node* n : made) {
        const auto& kids = n->children();
        std::unordered_map<std::string, std::size_t> count;
        for (const vyrk_node* k : kids) ++count[k->name()];
        for (std::size_t i = 0; i < kids.size(); ++i) {
            // The index counts all siblings, not just those of the same name: children a, b, a get
            // the steps "0", "b" and "2".
            if (count[kids[i]->name()] < 2) continue;
            const auto it = s.nodes.find(kids[i]);
            // A child that the walk did not reach may have no entry, or one from an earlier read;
            // find() avoids creating the first, and the parent test is there for the second.
            if (it != s.nodes.end() && it->second.parent == n) it->second.step = std::to_string(i);
        }
    }
    // Keys of nodes beyond the matched part are dropped. The notes are in reading order, so a key
    // given twice in a node keeps its last place.
    for (const vyrk::detail::position_access::pending_key& k : s.pending_keys)
        if (k.node < made.size()) s.nodes[made[k.node]].keys[k.key] = k.at;
    s.pending_nodes.clear();
    s.pending_keys.clear();
    s.open.clear();
}

} // namespace detail
} // namespace io
} // namespace vyrk
