#ifndef VYRK_IO_DATA_NODE_FORMAT_HPP_INCLUDED
#define VYRK_IO_DATA_NODE_FORMAT_HPP_INCLUDED

#include <cstddef>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/factory.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/vyrk_node.hpp"

class FlexLexer;

namespace vyrk {
namespace io {

/// The deepest nesting of nodes that readers build and writers write. Deeper documents
/// and trees are refused, so that writing, copying and destroying one fits a thread's stack.
const std::size_t max_node_depth = 4096;

/// What readers report to: node begins, property, node ends.
///
/// Every reader calls the positioned events (the overloads that take a
/// document_position), on every road it reads by; their defaults forward to the
/// overloads without a place, so a builder that overrides only those sees every event.
/// The places are line and column (both 1-based, the column in bytes) in the text the
/// reader was given, and each names the first byte of what its event is about:
/// - open_node(class, name, at): the first byte of the node's opening: "[" of a
///   wesnoth section line, "<" of a funxml or simplexml start tag, the node's name in
///   a funtxt node line and in parens' "name=(", "f1" of a compact node record.
/// - add_property(key, value, key_at): the first byte of the property's key: after
///   the blanks of a wesnoth or funtxt property line, after "<" of a funxml property's
///   start tag, after "(" (and blanks) in parens, the attribute's name in simplexml
///   (the CDATA property: "<![CDATA[" of the element's first section), and in compact
///   the byte after the key's size digits (where an empty key would begin).
/// - close_node(at): the first byte of what closes the node: "[/" in wesnoth, "</" or
///   "/>" in funxml and simplexml, "}" in funtxt, ")" in parens, "f0" in compact.
/// A place is the same however the reader's buffer happens to cut the document, and
/// whether the reader took the bytes by its grammar's rules or by a faster road.
/// Places are worked out only for a read that keeps them: one with a read_report, or
/// one whose builder's wants_places() is true. In any other read they are unknown
/// (document_position::known() is false); a place is also unknown for text that the
/// reader scans again from a copy (what follows a quote that never closes), whose
/// bytes have no place of their own.
class tree_builder {
public:
    virtual ~tree_builder() {}
    /// Opens a node of `class_name` named `node_name`; false when it is refused.
    virtual bool open_node(const std::string& class_name, const std::string& node_name) = 0;
    /// Closes the current node; false (with a message) when none is open.
    virtual bool close_node() = 0;
    /// Sets a property of the current node; false when none is open.
    virtual bool add_property(const std::string& key, const std::string& value) = 0;
    /// The number of open nodes.
    virtual unsigned int node_depth() const = 0;
    /// Changes the current node's class; false when none is open.
    virtual bool change_node_class(const std::string& class_name) = 0;
    /// Forgets everything built so far.
    virtual void reset() {}
    /// add_property for a reader that hands its strings over (by default copied), and
    /// where the reader is during a read: declared last to keep the slots above.
    virtual bool add_property(std::string&& key, std::string&& value) {
        return add_property(static_cast<const std::string&>(key),
                            static_cast<const std::string&>(value));
    }
    /// Tells the builder how to ask the reader where it is (for builders that record places).
    virtual void locate_with(const std::function<document_position()>&) {}
    /// Whether the events are to carry their places in a read without a report
    /// (working them out costs a little on every event). False by default.
    virtual bool wants_places() const { return false; }
    /// The positioned events (see above); by default the same as the ones without.
    virtual bool open_node(const std::string& class_name, const std::string& node_name,
                           const document_position& at) {
        (void)at;
        return open_node(class_name, node_name);
    }
    /// close_node() at the place `at` of the closing mark.
    virtual bool close_node(const document_position& at) {
        (void)at;
        return close_node();
    }
    /// add_property() with the place `key_at` of the key.
    virtual bool add_property(const std::string& key, const std::string& value,
                              const document_position& key_at) {
        (void)key_at;
        return add_property(key, value);
    }
    /// add_property() of handed-over strings with the place of the key.
    virtual bool add_property(std::string&& key, std::string&& value,
                              const document_position& key_at) {
        (void)key_at;
        return add_property(std::move(key), std::move(value));
    }
};

/// Builds a tree of NodeType from reader events. Keeps only one top-level node and
/// refuses nodes nested deeper than max_node_depth.
template <typename NodeType>
class data_node_tree_builder : public tree_builder {
public:
    typedef NodeType node_type; ///< The type of the nodes built.

    data_node_tree_builder() {}
    ~data_node_tree_builder() override {
        if (m_auto_delete && m_root) delete m_root;
    }
    data_node_tree_builder(const data_node_tree_builder&) = delete;
    data_node_tree_builder& operator=(const data_node_tree_builder&) = delete;
    // The readers call the positioned events, which do the work (the places are not
    // kept); the ones without a place do the same.
    bool open_node(const std::string& class_name, const std::string& node_name) override {
        return data_node_tree_builder::open_node(class_name, node_name, document_position());
    }
    bool close_node() override { return data_node_tree_builder::close_node(document_position()); }
    bool add_property(const std::string& key, const std::string& value) override {
        return data_node_tree_builder::add_property(key, value, document_position());
    }
    bool add_property(std::string&& key, std::string&& value) override {
        return data_node_tree_builder::add_property(std::move(key), std::move(value),
                                                    document_position());
    }
    bool open_node(const std::string& class_name, const std::string& node_name,
                   const document_position&) override {
        if (m_stack.size() >= max_node_depth) {
            if (!m_too_deep) {
                m_too_deep = true;
                std::cerr << "vyrk/io/data_node_format.hpp"
                          << ":" << std::dec << __LINE__ << " : open_node(" << class_name << ","
                          << node_name << ") error: nodes nested deeper than " << max_node_depth
                          << " levels are refused!" << std::endl;
            }
            return false;
        }
        node_type* parent = m_stack.empty() ? nullptr : m_stack.back();
        node_type* n = new node_type;
        if (parent) parent->children().push_back(n);
        enter(n);
        n->name(node_name);
        n->class_name(class_name);
        m_stack.push_back(n);
        if (m_stack.size() == 1) {
            if (!m_root) {
                m_root = n;
                return true;
            }
            std::cerr << "vyrk/io/data_node_format.hpp"
                      << ":" << std::dec << __LINE__ << " : open_node(" << class_name << ","
                      << node_name << ") WARNING: deleting extra root node!\n";
            m_stack.pop_back();
            delete n;
            enter(nullptr);
            return false;
        }
        return true;
    }

    /// Closes the current node; the place is not kept.
    bool close_node(const document_position&) override {
        if (!m_current || m_stack.empty()) {
            std::cerr << "vyrk/io/data_node_format.hpp"
                      << ":" << std::dec << __LINE__
                      << " : close_node() error: called with an empty node stack!" << std::endl;
            return false;
        }
        m_stack.pop_back();
        enter(m_stack.empty() ? nullptr : m_stack.back());
        return true;
    }

    // Readers mostly deliver a node's keys in the ascending order the writers use, so
    // a key greater than the last one goes in at the end without a search.
    /// Sets a property of the current node; the place is not kept.
    bool add_property(const std::string& key, const std::string& value,
                      const document_position&) override {
        if (!m_current) return false;
        auto& props = node_traits<node_type>::properties(*m_current);
        const std::string* const last = last_key(props);
        if (!last || sorts_after(key, *last))
            m_last_key = &props.emplace_hint(props.end(), key, value)->first;
        else
            props[key] = value;
        return true;
    }
    /// The same with handed-over strings.
    bool add_property(std::string&& key, std::string&& value, const document_position&) override {
        if (!m_current) return false;
        auto& props = node_traits<node_type>::properties(*m_current);
        const std::string* const last = last_key(props);
        if (!last || sorts_after(key, *last))
            m_last_key = &props.emplace_hint(props.end(), std::move(key), std::move(value))->first;
        else
            props.insert_or_assign(std::move(key), std::move(value));
        return true;
    }

    unsigned int node_depth() const override { return static_cast<unsigned int>(m_stack.size()); }

    bool change_node_class(const std::string& class_name) override {
        if (!m_current) return false;
        m_current->class_name(class_name);
        return true;
    }

    void reset() override {
        if (m_auto_delete && m_root) delete m_root;
        m_root = nullptr;
        enter(nullptr);
        m_stack.clear();
        m_too_deep = false;
    }

    /// The first top-level node, or null; the builder keeps ownership while owns_root().
    node_type* root() const { return m_root; }
    /// Whether the builder deletes the root when it goes (true until a reader takes the tree).
    void owns_root(bool own) { m_auto_delete = own; }
    /// Whether the builder owns the root.
    bool owns_root() const { return m_auto_delete; }
    /// Whether a node was refused for being nested deeper than max_node_depth.
    bool refused_too_deep() const { return m_too_deep; }

private:
    // The node that events go to from now on. Its last key is looked up again when the
    // next property comes (a node freed and another made at its address cannot pass
    // for it).
    void enter(node_type* n) {
        m_current = n;
        m_last_key_of = nullptr;
    }
    // The greatest key of the current node, or null when it has none, kept from one
    // property to the next: only a property added at the end changes it.
    const std::string* last_key(const typename node_traits<node_type>::property_map_type& props) {
        if (m_last_key_of != m_current) {
            m_last_key_of = m_current;
            m_last_key = props.empty() ? nullptr : &props.rbegin()->first;
        }
        return m_last_key;
    }
    // Whether `key` sorts after `last` in the map's byte order; keys that differ in their
    // first byte, as most neighbours do, are told apart without a call.
    static bool sorts_after(const std::string& key, const std::string& last) {
        if (!key.empty() && !last.empty() && key[0] != last[0])
            return static_cast<unsigned char>(last[0]) < static_cast<unsigned char>(key[0]);
        return last < key;
    }

    bool m_auto_delete = true;
    node_type* m_current = nullptr;
    node_type* m_root = nullptr;
    std::vector<node_type*> m_stack;
    bool m_too_deep = false;
    const node_type* m_last_key_of = nullptr; // whose last key m_last_key is
    const std::string* m_last_key = nullptr;
};

namespace detail {
/// The builder of deserialize_lex_forwarder(): a data_node_tree_builder that asks the
/// reader where it is when it refuses the first node nested too deep.
template <typename NodeType>
class located_tree_builder : public data_node_tree_builder<NodeType> {
public:
    bool open_node(const std::string& class_name, const std::string& node_name) override {
        return open_node(class_name, node_name, document_position());
    }
    bool open_node(const std::string& class_name, const std::string& node_name,
                   const document_position& at) override {
        const bool before = this->refused_too_deep();
        const bool opened = data_node_tree_builder<NodeType>::open_node(class_name, node_name, at);
        if (!before && this->refused_too_deep())
            m_too_deep_at = at.known() ? at : m_where ? m_where() : document_position();
        return opened;
    }
    void reset() override {
        data_node_tree_builder<NodeType>::reset();
        m_too_deep_at = document_position();
    }
    void locate_with(const std::function<document_position()>& where) override { m_where = where; }
    /// Where the reader was when it refused that node; unknown if it could not say.
    const document_position& too_deep_at() const { return m_too_deep_at; }

private:
    std::function<document_position()> m_where;
    document_position m_too_deep_at;
};
} // namespace detail

// The tree builder of vyrk_node is made once, inside the library, so that every reader
// uses the same code whatever else the sources around them make.
extern template class VYRK_API data_node_tree_builder<vyrk_node>;
namespace detail {
extern template class VYRK_API located_tree_builder<vyrk_node>;
} // namespace detail

/// Per-scanner reader state kept in a format's tree_builder_context.
struct lexer_metadata {
    tree_builder* builder = nullptr; ///< The builder the scanner's events go to.
    unsigned int internal_depth = 0; ///< Nesting the scanner keeps for itself.
    std::string name_buffer;         ///< The name being read.
    std::string class_buffer;        ///< The class name being read.
    std::string value_buffer;        ///< The value being read.
    std::string token_buffer;        ///< The token being read.
};

namespace sharing {
struct compact_sharing_context {};
struct funtxt_sharing_context {};
struct funxml_sharing_context {};
struct parens_sharing_context {};
struct simplexml_sharing_context {};
struct wesnoth_sharing_context {};
} // namespace sharing

/// The table through which a scanner of one format that keeps no state of its own (a
/// scanner of a plug-in) finds its builder; the built-in scanners keep their builder
/// and reader state themselves and are never entered here. bind(), unbind(),
/// lexer_data() and the routing operations may be used from any number of threads at
/// once, each with its own scanner (they hold Detail::library_mutex() while they look
/// the scanner up; an entry, once made, stays where it is until its unbind()); the
/// map that lexers() hands out is unguarded.
template <typename SharingContext>
class tree_builder_context {
public:
    typedef std::map<const FlexLexer*, lexer_metadata> lexer_map; ///< Scanner to its entry.

    /// Every scanner's entry (unguarded).
    static lexer_map& lexers() {
        return Detail::phoenix<lexer_map, tree_builder_context>::instance();
    }
    /// Routes the events of `lexer` to `builder`.
    static void bind(const FlexLexer* lexer, tree_builder* builder) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        lexers()[lexer].builder = builder;
    }
    /// Forgets the entry of `lexer`.
    static void unbind(const FlexLexer* lexer) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        lexers().erase(lexer);
    }
    /// The scanner's entry, created empty if there is none.
    static lexer_metadata& lexer_data(const FlexLexer* lexer) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        return lexers()[lexer];
    }

    /// open_node() on the builder of `lexer`; false when it has none.
    static bool open_node(const FlexLexer* lexer, const std::string& class_name,
                          const std::string& node_name) {
        tree_builder* b = builder_of(lexer);
        return b ? b->open_node(class_name, node_name) : false;
    }
    /// close_node() on the builder of `lexer`; false when it has none.
    static bool close_node(const FlexLexer* lexer) {
        tree_builder* b = builder_of(lexer);
        return b ? b->close_node() : false;
    }
    /// add_property() on the builder of `lexer`; false when it has none.
    static bool add_property(const FlexLexer* lexer, const std::string& key,
                             const std::string& value) {
        tree_builder* b = builder_of(lexer);
        return b ? b->add_property(key, value) : false;
    }
    /// Hands the strings over to the builder (they are left empty or unspecified).
    static bool add_property(const FlexLexer* lexer, std::string&& key, std::string&& value) {
        tree_builder* b = builder_of(lexer);
        return b ? b->add_property(std::move(key), std::move(value)) : false;
    }
    /// change_node_class() on the builder of `lexer`; false when it has none.
    static bool change_node_class(const FlexLexer* lexer, const std::string& class_name) {
        tree_builder* b = builder_of(lexer);
        return b ? b->change_node_class(class_name) : false;
    }
    /// The open nodes of the builder of `lexer`; 0 when it has none.
    static unsigned int node_depth(const FlexLexer* lexer) {
        tree_builder* b = builder_of(lexer);
        return b ? b->node_depth() : 0;
    }

private:
    static tree_builder* builder_of(const FlexLexer* lexer) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        lexer_map& m = lexers();
        typename lexer_map::iterator it = m.find(lexer);
        return it == m.end() ? nullptr : it->second.builder;
    }
};

namespace detail {
typedef void (*bind_function)(const FlexLexer*, tree_builder*);
typedef void (*unbind_function)(const FlexLexer*);
/// Creates the scanner `lexer_class` (throwing vyrk_exception if nothing provides
/// it), binds it to `builder`, runs it over `in` until it returns 0 and deletes it,
/// unbinding it on every way out. A built-in scanner is handed the builder directly
/// and not bound; any other one is bound through `bind`.
VYRK_API void run_lexer(const std::string& lexer_class, std::istream& in, tree_builder& builder,
                        bind_function bind, unbind_function unbind, read_report* report = nullptr);
/// Throws the io_exception for a document nested deeper than max_node_depth, with the
/// place of the first node refused (unknown when the reader could not say).
[[noreturn]] VYRK_API void throw_too_deep(const document_position& where);
} // namespace detail

/// Reads one tree from `in` with the scanner `lexer_class`; the caller owns the result,
/// which is null when the input held no node. On an exception nothing is returned and
/// the partial tree is deleted.
/// With a report, the reader's diagnostics go there (a strict report throws at the
/// first one).
template <typename NodeType, typename SharingContext>
NodeType* deserialize_lex_forwarder(const std::string& lexer_class, std::istream& in,
                                    read_report* report = nullptr) {
    detail::located_tree_builder<NodeType> builder;
    detail::run_lexer(lexer_class, in, builder, &tree_builder_context<SharingContext>::bind,
                      &tree_builder_context<SharingContext>::unbind, report);
    builder.locate_with(nullptr); // the reader is gone
    if (builder.refused_too_deep()) detail::throw_too_deep(builder.too_deep_at());
    builder.owns_root(false);
    return builder.root();
}

/// The base of every built-in format handler: reads with a flex scanner.
template <typename NodeType, typename SharingContext>
class tree_builder_lexer : public data_node_serializer<NodeType> {
public:
    typedef data_node_serializer<NodeType> parent_type; ///< The handler interface.
    typedef NodeType node_type;                         ///< The type of the trees.

    /// A handler that reads with the scanner class `lexer_class`.
    explicit tree_builder_lexer(const std::string& lexer_class) : m_lexer_class(lexer_class) {}
    ~tree_builder_lexer() override {}

    using parent_type::deserialize;
    using parent_type::serialize;

    node_type* deserialize(const std::string& source) override {
        return parent_type::deserialize(source);
    }
    node_type* deserialize(std::istream& in) override {
        return deserialize_lex_forwarder<NodeType, SharingContext>(m_lexer_class, in,
                                                                   this->report());
    }

    /// The scanner class it reads with.
    std::string lexer_class() const { return m_lexer_class; }

private:
    std::string m_lexer_class;
};

} // namespace io

namespace fac {
/// The tree builder base is abstract: its registered factory gives nothing.
template <>
struct create_hook<io::tree_builder, io::tree_builder> {
    typedef io::tree_builder base_type; ///< The abstract builder.
    typedef io::tree_builder sub_type;  ///< The same type.
    /// Null: an abstract builder cannot be made.
    static base_type* create() { return nullptr; }
};
} // namespace fac

} // namespace vyrk

#endif
