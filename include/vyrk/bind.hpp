#ifndef VYRK_BIND_HPP_INCLUDED
#define VYRK_BIND_HPP_INCLUDED

// The application's own types in and out of trees, and so of every format.
//
// A type is described once, beside it:
//
//     VYRK_BIND(game::Unit, "game::Unit", name, hp, x, y, tags)
//     VYRK_BIND_DERIVED(game::Archer, game::Unit, "game::Archer", range)
//     VYRK_BIND_ENUM(game::Faction, red, blue)
//     VYRK_BIND_REQUIRED(game::Unit, name)
//     VYRK_BIND_VERSION(game::Unit, 2, &game::upgrade_unit)
//
// and a class with private members says it inside itself:
//
//     class Secret { VYRK_BIND_FRIEND(Secret, "app::Secret", code) int code = 0; };
//
// then vyrk::to_node(obj), vyrk::from_node<T>(node), vyrk::save(obj, path) and
// vyrk::load<T>(path) carry it. The macros go at namespace scope (in the type's own
// namespace or the global one), VYRK_BIND_FRIEND inside the class.
//
// The mapping (stable; README "Your own types" has it as a table):
//   - bool, the integer types of vyrk/access.hpp, float, double, std::string and bound
//     enums (by name) are properties keyed by the member's name, in get_as/set_as's text;
//   - std::optional of any of them, std::unique_ptr and std::shared_ptr are absent
//     when empty;
//   - a bound member is a child node named after the member, of its type's class name;
//   - a sequence (vector, list, deque, array, set) is a child node of class "vyrk::list":
//     scalars as properties "0", "1", ... (read in the order of their numbers), other
//     elements as child nodes named "item";
//   - a map or unordered_map with string keys is a child node of class "vyrk::map":
//     scalars as properties keyed by the map's keys, other elements as child nodes
//     named by them;
//   - a pointer to a polymorphic bound base is a node of the object's dynamic class;
//     reading creates it through the base's factory registry (vyrk/factory.hpp), which
//     holds only the types bound or registered for that base;
//   - a type with a version writes it as the property "_version".

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyrk/access.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/factory.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/vyrk_node.hpp"

/// The tag through which the binding macros' functions are found, wherever the macro
/// stands (the type's namespace or the global one).
struct vyrk_bind_tag {};

namespace vyrk {

/// What went wrong with one node, property or child while binding.
enum class bind_problem_kind {
    wrong_value,     ///< a property that does not read as the member's type
    missing,         ///< a required member that the document lacks
    unknown_key,     ///< a property that the type does not have
    unknown_child,   ///< a child that the type does not have
    wrong_class,     ///< a node whose class is not the member type's
    unknown_class,   ///< a class that nothing is registered under
    unrelated_class, ///< a class that is bound, but not for the pointer's base
    wrong_count,     ///< a fixed-size array with another number of elements
    newer_version,   ///< a node written by a later version of its type
    too_deep,        ///< nesting beyond what binding follows
    unwritable,      ///< an object that has no representation (a null element, ...)
    unreadable       ///< a file that holds no tree (load)
};

/// One problem: where (the node path, "world/squads/3/units/17"), which key or child,
/// the value found, what was expected, and the whole text. Unknown keys and children,
/// and a node of another class than a by-value member's, are notes: not fatal unless
/// the binding is strict.
struct bind_problem {
    bind_problem_kind kind = bind_problem_kind::wrong_value; ///< What kind of problem.
    std::string path;                                        ///< The node's path.
    std::string key;                                         ///< The key or child name.
    std::string value;                                       ///< The value found.
    std::string expected;                                    ///< What was expected.
    std::string text;                                        ///< The whole text of the problem.
    bool fatal = true; ///< Whether it ends the binding (a note when false).
};

/// Every problem of one from_node() (the first max_listed of them; the others are
/// counted). Strict makes the notes (unknown keys and children, other classes) fatal.
class bind_report {
public:
    static constexpr std::size_t max_listed = 1000; ///< The most problems listed.

    /// An empty report; a strict one makes the notes fatal.
    explicit bind_report(bool strict = false) : m_strict(strict) {}
    /// Whether the notes are fatal.
    bool strict() const { return m_strict; }
    /// Makes the notes fatal or not.
    void strict(bool on) { m_strict = on; }

    /// The listed problems, in the order they were found.
    const std::vector<bind_problem>& problems() const { return m_problems; }
    /// True when nothing at all was found wrong.
    bool empty() const { return m_problems.empty(); }
    /// The number of fatal problems, listed or not.
    std::size_t errors() const { return m_errors; }
    /// The number of problems beyond the listed ones.
    std::size_t not_listed() const { return m_not_listed; }
    /// One line per listed problem, and a last line for the ones not listed.
    std::string text() const {
        std::string out;
        for (const bind_problem& p : m_problems) out += p.text + "\n";
        if (m_not_listed)
            out += "(" + std::to_string(m_not_listed) +
                   (m_not_listed == 1 ? " more problem)\n" : " more problems)\n");
        return out;
    }
    /// Forgets every problem.
    void clear() {
        m_problems.clear();
        m_errors = 0;
        m_not_listed = 0;
    }

    /// Records `p` (fatal when the report is strict), or counts it beyond max_listed.
    void add(bind_problem p) {
        if (!p.fatal && m_strict) p.fatal = true;
        if (p.fatal) ++m_errors;
        if (m_problems.size() < max_listed)
            m_problems.push_back(std::move(p));
        else
            ++m_not_listed;
    }

private:
    bool m_strict;
    std::vector<bind_problem> m_problems;
    std::size_t m_errors = 0;
    std::size_t m_not_listed = 0;
};

/// What from_node<T>, to_node, save and load<T> throw about the objects: the text of
/// the first fatal problem (with a count of the others), and all of them.
class bind_error : public vyrk_exception {
public:
    /// An error with the text `text` and no problem list.
    explicit bind_error(const std::string& text) : vyrk_exception(text) {}
    /// An error with the text `text` and all the problems found.
    bind_error(const std::string& text, std::vector<bind_problem> problems)
        : vyrk_exception(text), m_problems(std::move(problems)) {}
    ~bind_error() noexcept override {}
    /// Every problem found.
    const std::vector<bind_problem>& problems() const { return m_problems; }

private:
    std::vector<bind_problem> m_problems;
};

/// Whether unknown keys and children stop from_node<T>.
enum class bind_mode { lenient, strict };

namespace bind_detail {

// ---- the macros' functions, found through vyrk_bind_tag -------------------------

template <class T>
struct self_marker {};
template <class T>
struct version_info {
    unsigned version;
    void (*upgrade)(vyrk_node& node, unsigned found_version);
};
template <class T>
struct required_list {
    std::vector<const char*> names;
};
template <class E>
struct enum_table {
    std::vector<std::pair<E, const char*>> entries;
};

template <class T, class = void>
struct is_bound : std::false_type {};
template <class T>
struct is_bound<T, std::enable_if_t<std::is_same<decltype(vyrk_bind_self(vyrk_bind_tag{},
                                                                         static_cast<T*>(nullptr))),
                                                 self_marker<T>>::value>> : std::true_type {};

template <class E, class = void>
struct is_bound_enum : std::false_type {};
template <class E>
struct is_bound_enum<E, std::enable_if_t<std::is_same<
                            decltype(vyrk_bind_enum(vyrk_bind_tag{}, static_cast<E*>(nullptr))),
                            const enum_table<E>&>::value>> : std::true_type {};

template <class T, class = void>
struct base_of {
    typedef void type;
};
template <class T>
struct base_of<T, std::enable_if_t<is_bound<T>::value>> {
    typedef std::remove_pointer_t<decltype(vyrk_bind_base(vyrk_bind_tag{},
                                                          static_cast<T*>(nullptr)))>
        type;
};

template <class T, class = void>
struct has_version : std::false_type {};
template <class T>
struct has_version<T, std::enable_if_t<std::is_same<decltype(vyrk_bind_version(
                                                        vyrk_bind_tag{}, static_cast<T*>(nullptr))),
                                                    version_info<T>>::value>> : std::true_type {};

template <class T, class = void>
struct has_required : std::false_type {};
template <class T>
struct has_required<T, std::enable_if_t<std::is_same<
                           decltype(vyrk_bind_required(vyrk_bind_tag{}, static_cast<T*>(nullptr))),
                           const required_list<T>&>::value>> : std::true_type {};

template <class T>
const char* class_of() {
    return vyrk_bind_class(vyrk_bind_tag{}, static_cast<T*>(nullptr));
}

template <class T>
version_info<T> version_of() {
    if constexpr (has_version<T>::value)
        return vyrk_bind_version(vyrk_bind_tag{}, static_cast<T*>(nullptr));
    else
        return version_info<T>{0, nullptr};
}

template <class T>
const std::vector<const char*>& required_of() {
    if constexpr (has_required<T>::value) {
        return vyrk_bind_required(vyrk_bind_tag{}, static_cast<T*>(nullptr)).names;
    } else {
        static const std::vector<const char*> none;
        return none;
    }
}

// Calls f(name, member) for every member of `obj`, its bases' first.
template <class T, class Obj, class F>
void visit_members(Obj& obj, F&& f) {
    vyrk_bind_visit(vyrk_bind_tag{}, static_cast<T*>(nullptr), obj, f);
}

/// The name the root of a tree gets: the class name's last part, in lower case
/// ("game::World" gives "world").
inline std::string root_name(const std::string& class_name) {
    std::string s = class_name;
    const std::size_t angle = s.find('<');
    if (angle != std::string::npos) s.erase(angle);
    const std::size_t colon = s.rfind("::");
    if (colon != std::string::npos) s.erase(0, colon + 2);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s.empty()) s = "object";
    return s;
}

// ---- where binding is, what it found ----------------------------------------------

const unsigned max_depth = 512;

/// A value as a problem text shows it: quoted, control bytes escaped, long ones cut.
inline std::string shown(const std::string& v) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const std::size_t limit = 80;
    for (std::size_t i = 0; i < v.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    out += "\"";
    if (v.size() > limit) out += "...";
    return out;
}

struct reader {
    bind_report& report;
    std::string path;
    unsigned depth = 0;
    /// Whether the tree is the binder's own (load): the elements of lists and maps are
    /// deleted as soon as they are bound, so that the objects grow as the tree shrinks.
    bool consume = false;

    /// Deletes `parent`'s child `index` of a tree that is being consumed.
    void done_with(const vyrk_node& parent, std::size_t index) const {
        if (!consume) return;
        vyrk_node::child_list_type& children = const_cast<vyrk_node&>(parent).children();
        delete children[index];
        children[index] = nullptr;
    }

    void add(bind_problem_kind kind, const std::string& key, const std::string& value,
             const std::string& expected, const std::string& what, bool fatal = true) {
        bind_problem p;
        p.kind = kind;
        p.path = path;
        p.key = key;
        p.value = value;
        p.expected = expected;
        p.text = (path.empty() ? std::string("(root)") : path) + ": " + what;
        p.fatal = fatal;
        report.add(std::move(p));
    }
    void wrong_value(const std::string& key, const std::string& value,
                     const std::string& expected) {
        add(bind_problem_kind::wrong_value, key, value, expected,
            "'" + key + "' is " + shown(value) + ", expected " + expected);
    }
};

/// Adds "/segment" to the path for as long as it lives.
struct path_step {
    std::string& path;
    std::size_t before;
    path_step(std::string& p, const std::string& segment) : path(p), before(p.size()) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    ~path_step() { path.resize(before); }
    path_step(const path_step&) = delete;
    path_step& operator=(const path_step&) = delete;
};

/// Where writing is; the first thing without a representation stops it.
struct writer {
    std::string path;
    unsigned depth = 0;
    bool failed = false;
    bind_problem problem;
    void fail(const std::string& what) {
        if (failed) return;
        failed = true;
        problem.kind = bind_problem_kind::unwritable;
        problem.path = path;
        problem.text = (path.empty() ? std::string("(root)") : path) + ": " + what;
    }
};

// ---- scalars -------------------------------------------------------------------------

template <class T>
std::string expected_text() {
    if constexpr (std::is_same<T, bool>::value) {
        return "true or false";
    } else if constexpr (std::is_integral<T>::value) {
        return "a whole number from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
               std::to_string(+std::numeric_limits<T>::max());
    } else {
        return "a number";
    }
}

enum class kind { none, property, node };

template <class T, class = void>
struct codec {
    static const kind category = kind::none;
};

template <class T>
struct codec<T, std::enable_if_t<Detail::is_value_type<T>::value>> {
    static const kind category = kind::property;
    static std::string format(const T& v, writer&) { return Detail::format_value(v); }
    static bool parse(const std::string& text, T& out, reader& r, const std::string& key) {
        if (Detail::parse_value(text, out)) return true;
        r.wrong_value(key, text, expected_text<T>());
        return false;
    }
};

template <class E>
struct codec<E, std::enable_if_t<is_bound_enum<E>::value>> {
    static const kind category = kind::property;
    static const enum_table<E>& table() {
        return vyrk_bind_enum(vyrk_bind_tag{}, static_cast<E*>(nullptr));
    }
    static std::string format(const E& v, writer& w) {
        for (const auto& e : table().entries)
            if (e.first == v) return e.second;
        w.fail("the value " +
               std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<E>>(v))) +
               " has no name in its VYRK_BIND_ENUM");
        return std::string();
    }
    static bool parse(const std::string& text, E& out, reader& r, const std::string& key) {
        for (const auto& e : table().entries)
            if (text == e.second) {
                out = e.first;
                return true;
            }
        std::string names;
        for (const auto& e : table().entries)
            names += std::string(names.empty() ? "" : ", ") + e.second;
        r.wrong_value(key, text, "one of " + names);
        return false;
    }
};

// ---- the registry of the polymorphic types -----------------------------------------

/// How one bound type is written and read when a pointer to Base holds it.
template <class Base>
struct dynamic_entry {
    std::string class_name;
    void (*write)(const Base& obj, vyrk_node& node, writer& w);
    void (*read)(const vyrk_node& node, Base& obj, reader& r);
};

template <class Base>
struct dynamic_table {
    std::mutex mutex;
    std::map<std::type_index, dynamic_entry<Base>> by_type;

    static dynamic_table& instance() {
        static dynamic_table* table = new dynamic_table; // never destroyed: used at exit
        return *table;
    }
    bool find(const std::type_info& t, dynamic_entry<Base>& out) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = by_type.find(std::type_index(t));
        if (it == by_type.end()) return false;
        out = it->second;
        return true;
    }
};

/// Every class name bound in this program, to tell an unrelated class from an unknown one.
struct bound_names {
    std::mutex mutex;
    std::set<std::string> names;
    static bound_names& instance() {
        static bound_names* n = new bound_names;
        return *n;
    }
    void add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(name);
    }
    bool has(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return names.count(name) != 0;
    }
};

template <class T>
void write_object(const T& obj, vyrk_node& node, writer& w);
template <class T>
void read_object(const vyrk_node& node, T& obj, reader& r, bool check_class);

template <class Base, class Derived>
void write_as(const Base& obj, vyrk_node& node, writer& w) {
    write_object<Derived>(static_cast<const Derived&>(obj), node, w);
}
template <class Base, class Derived>
void read_as(const vyrk_node& node, Base& obj, reader& r) {
    read_object<Derived>(node, static_cast<Derived&>(obj), r, false);
}
template <class Base, class Derived>
Base* make_as() {
    return new Derived;
}

// Registers Derived under its class name for Base and for each bound base above it.
template <class Derived, class Base>
void register_for_bases() {
    if constexpr (!std::is_void<Base>::value) {
        if constexpr (std::is_polymorphic<Base>::value && !std::is_abstract<Derived>::value &&
                      std::is_default_constructible<Derived>::value) {
            const std::string name = class_of<Derived>();
            fac::factory_mgr<Base>::instance().register_factory(name, &make_as<Base, Derived>);
            dynamic_table<Base>& table = dynamic_table<Base>::instance();
            std::lock_guard<std::mutex> lock(table.mutex);
            table.by_type.emplace(
                std::type_index(typeid(Derived)),
                dynamic_entry<Base>{name, &write_as<Base, Derived>, &read_as<Base, Derived>});
        } else if constexpr (std::is_polymorphic<Base>::value) {
            // An abstract type is never made from a document, but it is written and read
            // through its concrete types' entries; nothing to register here.
        }
        register_for_bases<Derived, typename base_of<Base>::type>();
    }
}

/// Registers T once (for itself and its bound bases); called by the macros at start-up
/// and again by every use of T, so that a registration left out of a static link is
/// made on first use.
template <class T>
bool ensure_registered() {
    static const bool done = [] {
        bound_names::instance().add(class_of<T>());
        register_for_bases<T, T>();
        return true;
    }();
    return done;
}

// ---- sequences, maps, optionals, pointers -----------------------------------------

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class C>
struct sequence_traits {
    static const bool is_sequence = false;
};
template <class T, class A>
struct sequence_traits<std::vector<T, A>> {
    static const bool is_sequence = true;
    typedef T value_type;
    static const std::size_t fixed = 0;
    template <class V>
    static void put(std::vector<T, A>& c, V&& v) {
        c.push_back(std::forward<V>(v));
    }
};
template <class T, class A>
struct sequence_traits<std::list<T, A>> {
    static const bool is_sequence = true;
    typedef T value_type;
    static const std::size_t fixed = 0;
    template <class V>
    static void put(std::list<T, A>& c, V&& v) {
        c.push_back(std::forward<V>(v));
    }
};
template <class T, class A>
struct sequence_traits<std::deque<T, A>> {
    static const bool is_sequence = true;
    typedef T value_type;
    static const std::size_t fixed = 0;
    template <class V>
    static void put(std::deque<T, A>& c, V&& v) {
        c.push_back(std::forward<V>(v));
    }
};
template <class T, class Cmp, class A>
struct sequence_traits<std::set<T, Cmp, A>> {
    static const bool is_sequence = true;
    typedef T value_type;
    static const std::size_t fixed = 0;
    template <class V>
    static void put(std::set<T, Cmp, A>& c, V&& v) {
        c.insert(std::forward<V>(v));
    }
};

template <class C>
struct map_traits {
    static const bool is_map = false;
};
template <class V, class Cmp, class A>
struct map_traits<std::map<std::string, V, Cmp, A>> {
    static const bool is_map = true;
    typedef V mapped_type;
};
template <class V, class H, class Eq, class A>
struct map_traits<std::unordered_map<std::string, V, H, Eq, A>> {
    static const bool is_map = true;
    typedef V mapped_type;
};

template <class P>
struct pointer_traits {
    static const bool is_pointer = false;
};
template <class T>
struct pointer_traits<std::unique_ptr<T>> {
    static const bool is_pointer = true;
    typedef T element_type;
};
template <class T>
struct pointer_traits<std::shared_ptr<T>> {
    static const bool is_pointer = true;
    typedef T element_type;
};

template <class T>
vyrk_node* make_node(const T& v, const std::string& name, writer& w);
template <class T>
void read_node(const vyrk_node& node, T& v, reader& r);

// A node of a by-value bound type.
template <class T>
struct codec<T, std::enable_if_t<is_bound<T>::value>> {
    static const kind category = kind::node;
    static vyrk_node* make(const T& v, const std::string& name, writer& w) {
        std::unique_ptr<vyrk_node> n(new vyrk_node(name, class_of<T>()));
        write_object<T>(v, *n, w);
        return n.release();
    }
    static void read(const vyrk_node& node, T& v, reader& r) { read_object<T>(node, v, r, true); }
};

/// Whether a canonical decimal index ("0", "17"; no sign, no leading zero) and which.
inline bool index_of(const std::string& key, std::size_t& out) {
    if (key.empty() || key.size() > 18 || (key[0] == '0' && key.size() > 1)) return false;
    std::size_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    out = v;
    return true;
}

template <class C, class E>
struct sequence_codec {
    static const kind category = kind::node;
    static_assert(codec<E>::category != kind::none,
                  "vyrk bind: the elements of this sequence have no mapping");
    static_assert(!is_optional<E>::value, "vyrk bind: a sequence of optionals has no mapping");

    static vyrk_node* make(const C& c, const std::string& name, writer& w) {
        std::unique_ptr<vyrk_node> n(new vyrk_node(name, "vyrk::list"));
        if constexpr (codec<E>::category == kind::node) n->children().reserve(c.size());
        std::size_t i = 0;
        for (const auto& e : c) {
            if constexpr (codec<E>::category == kind::property) {
                // A scalar names no node: the list's path is the one a problem shows.
                n->properties().emplace(std::to_string(i), codec<E>::format(e, w));
            } else {
                const path_step step(w.path, std::to_string(i));
                n->children().push_back(nullptr);
                n->children().back() = make_node<E>(e, "item", w);
            }
            ++i;
        }
        return n.release();
    }

    static void read(const vyrk_node& node, C& out, reader& r) {
        C result{};
        std::size_t count = 0;
        const auto put = [&](E&& value) {
            if constexpr (sequence_traits<C>::fixed != 0) {
                if (count < result.size()) result[count] = std::move(value);
            } else {
                sequence_traits<C>::put(result, std::move(value));
            }
            ++count;
        };
        if constexpr (codec<E>::category == kind::property) {
            std::vector<std::pair<std::size_t, const std::pair<const std::string, std::string>*>>
                items;
            for (const auto& kv : node.properties()) {
                std::size_t index = 0;
                if (index_of(kv.first, index))
                    items.emplace_back(index, &kv);
                else
                    r.add(bind_problem_kind::unknown_key, kv.first, kv.second, "an index",
                          "unknown key '" + kv.first + "' (" + shown(kv.second) +
                              ") in a list, expected an index 0, 1, ...",
                          false);
            }
            std::sort(items.begin(), items.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& item : items) {
                E value{};
                if (codec<E>::parse(item.second->second, value, r, item.second->first))
                    put(std::move(value));
            }
            for (const vyrk_node* child : node.children())
                if (child)
                    r.add(bind_problem_kind::unknown_child, child->name(), "", "",
                          "unknown child '" + child->name() + "' in a list of values", false);
        } else {
            for (const auto& kv : node.properties())
                r.add(bind_problem_kind::unknown_key, kv.first, kv.second, "",
                      "unknown key '" + kv.first + "' (" + shown(kv.second) + ") in a list", false);
            std::size_t i = 0;
            for (std::size_t at = 0; at < node.children().size(); ++at) {
                const vyrk_node* child = node.children()[at];
                if (!child) continue;
                const path_step step(r.path, std::to_string(i++));
                E value{};
                read_node<E>(*child, value, r);
                put(std::move(value));
                r.done_with(node, at);
            }
        }
        if constexpr (sequence_traits<C>::fixed != 0) {
            if (count != result.size()) {
                r.add(bind_problem_kind::wrong_count, "", std::to_string(count),
                      std::to_string(result.size()),
                      std::to_string(count) + " elements, expected " +
                          std::to_string(result.size()));
                return;
            }
        }
        out = std::move(result);
    }
};

template <class T, std::size_t N>
struct sequence_traits<std::array<T, N>> {
    static const bool is_sequence = true;
    typedef T value_type;
    static const std::size_t fixed = N;
};

template <class C>
struct codec<C, std::enable_if_t<sequence_traits<C>::is_sequence>>
    : sequence_codec<C, typename sequence_traits<C>::value_type> {};

template <class M>
struct codec<M, std::enable_if_t<map_traits<M>::is_map>> {
    typedef typename map_traits<M>::mapped_type E;
    static const kind category = kind::node;
    static_assert(codec<E>::category != kind::none,
                  "vyrk bind: the values of this map have no mapping");
    static_assert(!is_optional<E>::value, "vyrk bind: a map of optionals has no mapping");

    static vyrk_node* make(const M& m, const std::string& name, writer& w) {
        std::unique_ptr<vyrk_node> n(new vyrk_node(name, "vyrk::map"));
        std::vector<const typename M::value_type*> entries;
        entries.reserve(m.size());
        for (const auto& kv : m) entries.push_back(&kv);
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* kv : entries) {
            const path_step step(w.path, kv->first);
            if constexpr (codec<E>::category == kind::property) {
                n->properties().emplace_hint(n->properties().end(), kv->first,
                                             codec<E>::format(kv->second, w));
            } else {
                n->children().push_back(nullptr);
                n->children().back() = make_node<E>(kv->second, kv->first, w);
            }
        }
        return n.release();
    }

    static void read(const vyrk_node& node, M& out, reader& r) {
        M result{};
        if constexpr (codec<E>::category == kind::property) {
            for (const auto& kv : node.properties()) {
                E value{};
                if (codec<E>::parse(kv.second, value, r, kv.first))
                    result.emplace(kv.first, std::move(value));
            }
            for (const vyrk_node* child : node.children())
                if (child)
                    r.add(bind_problem_kind::unknown_child, child->name(), "", "",
                          "unknown child '" + child->name() + "' in a map of values", false);
        } else {
            for (const auto& kv : node.properties())
                r.add(bind_problem_kind::unknown_key, kv.first, kv.second, "",
                      "unknown key '" + kv.first + "' (" + shown(kv.second) + ") in a map", false);
            for (std::size_t at = 0; at < node.children().size(); ++at) {
                const vyrk_node* child = node.children()[at];
                if (!child) continue;
                const std::string key = child->name();
                const path_step step(r.path, key);
                if (result.count(key)) {
                    r.add(bind_problem_kind::unknown_child, key, "", "",
                          "the key '" + key + "' is given again; the first one counts", false);
                    continue;
                }
                E value{};
                read_node<E>(*child, value, r);
                result.emplace(key, std::move(value));
                r.done_with(node, at);
            }
        }
        out = std::move(result);
    }
};

template <class P>
struct codec<P, std::enable_if_t<pointer_traits<P>::is_pointer>> {
    typedef typename pointer_traits<P>::element_type B;
    static const kind category = kind::node;
    static_assert(is_bound<B>::value,
                  "vyrk bind: a smart pointer member must point to a type of VYRK_BIND");

    static vyrk_node* make(const P& p, const std::string& name, writer& w) {
        if (!p) {
            w.fail("a null pointer has no representation in a list or map");
            return new vyrk_node(name, "");
        }
        if constexpr (std::is_polymorphic<B>::value) {
            ensure_registered<B>();
            dynamic_entry<B> entry;
            if (!dynamic_table<B>::instance().find(typeid(*p), entry)) {
                if (typeid(*p) == typeid(B) && !std::is_abstract<B>::value)
                    return codec<B>::make(*p, name, w);
                w.fail(std::string("the object's type (") + typeid(*p).name() +
                       ") is not bound as a " + class_of<B>() + " (VYRK_BIND_DERIVED)");
                return new vyrk_node(name, "");
            }
            std::unique_ptr<vyrk_node> n(new vyrk_node(name, entry.class_name));
            entry.write(*p, *n, w);
            return n.release();
        } else {
            return codec<B>::make(*p, name, w);
        }
    }

    static void read(const vyrk_node& node, P& out, reader& r) {
        if constexpr (std::is_polymorphic<B>::value) {
            ensure_registered<B>();
            const std::string cls = node.class_name();
            const std::string base = class_of<B>();
            // Only the registry: a class that is not registered for B is refused here,
            // and never looked for among the plug-ins.
            fac::factory_mgr<B>& registry = fac::factory_mgr<B>::instance();
            if (!registry.provides(cls)) {
                if (cls == base)
                    r.add(bind_problem_kind::unknown_class, "", cls, "a " + base,
                          "class '" + cls + "' is abstract, expected one of its derived classes");
                else if (bound_names::instance().has(cls))
                    r.add(bind_problem_kind::unrelated_class, "", cls, "a " + base,
                          "class '" + cls + "' is not a " + base);
                else
                    r.add(bind_problem_kind::unknown_class, "", cls, "a " + base,
                          "unknown class '" + cls + "', expected a " + base);
                return;
            }
            std::unique_ptr<B> obj(registry.create(cls));
            dynamic_entry<B> entry;
            if (!obj || !dynamic_table<B>::instance().find(typeid(*obj), entry)) {
                r.add(bind_problem_kind::unknown_class, "", cls, "a " + base,
                      "class '" + cls + "' is registered for " + base + " but not bound");
                return;
            }
            entry.read(node, *obj, r);
            out = P(obj.release());
        } else {
            std::unique_ptr<B> obj(new B());
            read_object<B>(node, *obj, r, true);
            out = P(obj.release());
        }
    }
};

template <class T>
vyrk_node* make_node(const T& v, const std::string& name, writer& w) {
    return codec<T>::make(v, name, w);
}

template <class T>
void read_node(const vyrk_node& node, T& v, reader& r) {
    if (r.depth >= max_depth) {
        r.add(bind_problem_kind::too_deep, "", "", "",
              "nested more than " + std::to_string(max_depth) + " objects deep");
        return;
    }
    ++r.depth;
    codec<T>::read(node, v, r);
    --r.depth;
}

// ---- members ------------------------------------------------------------------------

template <class M>
void write_member(vyrk_node& node, const char* name, const M& v, writer& w) {
    if constexpr (is_optional<M>::value) {
        if (v) write_member(node, name, *v, w);
    } else if constexpr (pointer_traits<M>::is_pointer) {
        if (v) {
            const path_step step(w.path, name);
            node.children().push_back(nullptr);
            node.children().back() = make_node<M>(v, name, w);
        }
    } else {
        static_assert(codec<M>::category != kind::none,
                      "vyrk bind: this member's type has no mapping (see vyrk/bind.hpp)");
        if constexpr (codec<M>::category == kind::property) {
            node.properties().emplace(name, codec<M>::format(v, w));
        } else {
            const path_step step(w.path, name);
            node.children().push_back(nullptr);
            node.children().back() = make_node<M>(v, name, w);
        }
    }
}

template <class M>
struct stored {
    typedef M type;
};
template <class M>
struct stored<std::optional<M>> {
    typedef M type;
};

template <class M>
constexpr kind category_of() {
    return codec<typename stored<M>::type>::category;
}

inline const vyrk_node* child_named(const vyrk_node& node, const char* name) {
    for (const vyrk_node* c : node.children())
        if (c && c->name() == name) return c;
    return nullptr;
}

template <class M>
void read_member(const vyrk_node& node, const char* name, M& v, reader& r, bool required) {
    typedef typename stored<M>::type S;
    if constexpr (codec<S>::category == kind::property) {
        const auto it = node.properties().find(name);
        if (it == node.properties().end()) {
            if (required)
                r.add(bind_problem_kind::missing, name, "", "",
                      "'" + std::string(name) + "' is missing (required)");
            return;
        }
        S value{};
        if (codec<S>::parse(it->second, value, r, name)) v = std::move(value);
    } else {
        const vyrk_node* child = child_named(node, name);
        if (!child) {
            if (required)
                r.add(bind_problem_kind::missing, name, "", "",
                      "'" + std::string(name) + "' is missing (required)");
            return;
        }
        const path_step step(r.path, name);
        if constexpr (is_optional<M>::value) {
            S value{};
            const std::size_t errors = r.report.errors();
            read_node<S>(*child, value, r);
            if (r.report.errors() == errors) v = std::move(value);
        } else {
            read_node<S>(*child, v, r);
        }
    }
}

template <class T>
void write_object(const T& obj, vyrk_node& node, writer& w) {
    ensure_registered<T>();
    if (w.failed) return;
    if (w.depth >= max_depth) {
        w.fail("nested more than " + std::to_string(max_depth) + " objects deep");
        return;
    }
    ++w.depth;
    const version_info<T> version = version_of<T>();
    if (version.version) node.set("_version", std::to_string(version.version));
    visit_members<T>(
        obj, [&](const char* name, const auto& member) { write_member(node, name, member, w); });
    --w.depth;
}

template <class T>
void read_object(const vyrk_node& given, T& obj, reader& r, bool check_class) {
    ensure_registered<T>();
    const char* cls = class_of<T>();
    if (check_class && given.class_name() != cls)
        r.add(bind_problem_kind::wrong_class, "", given.class_name(), cls,
              "class '" + given.class_name() + "' where a " + cls + " is expected", false);

    // The version, and the type's upgrade of an older node.
    const vyrk_node* node = &given;
    std::unique_ptr<vyrk_node> upgraded;
    const version_info<T> version = version_of<T>();
    if (version.version) {
        unsigned found = 0;
        const auto it = given.properties().find("_version");
        if (it != given.properties().end() && !Detail::parse_value(it->second, found)) {
            r.wrong_value("_version", it->second, "a version number");
            return;
        }
        if (found > version.version) {
            r.add(bind_problem_kind::newer_version, "_version", it->second,
                  std::to_string(version.version),
                  "version " + it->second + " of " + cls + " is newer than this program's " +
                      std::to_string(version.version));
            return;
        }
        if (found < version.version && version.upgrade) {
            upgraded.reset(new vyrk_node(given));
            version.upgrade(*upgraded, found);
            node = upgraded.get();
        }
    }

    const std::vector<const char*>& required = required_of<T>();
    std::size_t required_members = 0;
    const auto is_required = [&](const char* name) {
        for (const char* q : required)
            if (std::strcmp(q, name) == 0) return ++required_members, true;
        return false;
    };
    // Which properties and children the members took; the others are unknown.
    std::vector<const char*> property_members, child_members;
    visit_members<T>(obj, [&](const char* name, auto& member) {
        typedef std::remove_reference_t<decltype(member)> M;
        if constexpr (category_of<M>() == kind::property)
            property_members.push_back(name);
        else
            child_members.push_back(name);
        read_member(*node, name, member, r, is_required(name));
    });
    if (required_members != required.size())
        r.add(bind_problem_kind::missing, "", "", "",
              std::string("VYRK_BIND_REQUIRED of ") + cls +
                  " names a member that its binding does not have");
    const auto known = [](const std::vector<const char*>& names, const std::string& s) {
        for (const char* n : names)
            if (s == n) return true;
        return false;
    };
    for (const auto& kv : node->properties())
        if (!known(property_members, kv.first) && !(version.version && kv.first == "_version"))
            r.add(bind_problem_kind::unknown_key, kv.first, kv.second, "",
                  "unknown key '" + kv.first + "' (" + shown(kv.second) + ")", false);
    std::vector<const char*> seen;
    for (const vyrk_node* c : node->children()) {
        if (!c) continue;
        const std::string name = c->name();
        const char* member = nullptr;
        for (const char* n : child_members)
            if (name == n) member = n;
        if (!member)
            r.add(bind_problem_kind::unknown_child, name, "", "", "unknown child '" + name + "'",
                  false);
        else if (std::find(seen.begin(), seen.end(), member) != seen.end())
            r.add(bind_problem_kind::unknown_child, name, "", "",
                  "the child '" + name + "' is given again; the first one counts", false);
        else
            seen.push_back(member);
    }
}

/// The one text of a failed binding: the first fatal problem, and how many others.
inline std::string failure_text(const bind_report& report) {
    std::string first;
    for (const bind_problem& p : report.problems())
        if (p.fatal) {
            first = p.text;
            break;
        }
    if (report.errors() > 1)
        first += " (and " + std::to_string(report.errors() - 1) +
                 (report.errors() == 2 ? " more problem)" : " more problems)");
    return first;
}

/// The path of the first node that `ser` refuses to write on its own (without its
/// children), for a tree that it refuses as a whole; the root's when each one alone
/// is written.
inline std::string refused_node(io::data_node_serializer<vyrk_node>& ser, const vyrk_node& root) {
    struct item {
        const vyrk_node* n;
        std::string path;
    };
    std::vector<item> work{item{&root, root.name()}};
    while (!work.empty()) {
        item it = std::move(work.back());
        work.pop_back();
        vyrk_node alone(it.n->name(), it.n->class_name());
        alone.properties() = it.n->properties();
        std::ostringstream sink;
        if (!ser.serialize(alone, sink)) return it.path;
        const bool list = it.n->class_name() == "vyrk::list";
        const auto& children = it.n->children();
        for (std::size_t i = children.size(); i-- > 0;)
            if (children[i])
                work.push_back(item{
                    children[i], it.path + "/" + (list ? std::to_string(i) : children[i]->name())});
    }
    return root.name();
}

} // namespace bind_detail

namespace bind_detail {
template <class T>
bool bind_tree(const vyrk_node& node, T& obj, bind_report& report, bool consume) {
    const std::size_t before = report.errors();
    reader r{report, node.name(), 0, consume};
    read_object<T>(node, obj, r, true);
    return report.errors() == before;
}
} // namespace bind_detail

/// The tree of `obj`, its root named `name` (by default the class name's last part in
/// lower case: "game::World" gives "world"); null, with the problem in `report`, for
/// what has no representation: a null pointer in a list or map, an enum value without
/// a name, an object whose dynamic type is not bound, nesting beyond 512 objects.
template <class T>
std::unique_ptr<vyrk_node> to_node(const T& obj, bind_report& report,
                                   const std::string& name = std::string()) {
    static_assert(bind_detail::is_bound<T>::value,
                  "vyrk::to_node: the type needs VYRK_BIND, VYRK_BIND_DERIVED or VYRK_BIND_FRIEND");
    const std::string root =
        name.empty() ? bind_detail::root_name(bind_detail::class_of<T>()) : name;
    bind_detail::writer w;
    w.path = root;
    std::unique_ptr<vyrk_node> n(new vyrk_node(root, bind_detail::class_of<T>()));
    bind_detail::write_object<T>(obj, *n, w);
    if (!w.failed) return n;
    report.add(std::move(w.problem));
    return nullptr;
}

/// Binds `node` to `obj`, member by member, and lists in `report` every problem found.
/// Members the node lacks keep their values (a required one is a problem); a member
/// whose value does not read keeps its value too. False when a problem is fatal
/// (with a strict report, unknown keys and children are).
template <class T>
bool from_node(const vyrk_node& node, T& obj, bind_report& report) {
    static_assert(
        bind_detail::is_bound<T>::value,
        "vyrk::from_node: the type needs VYRK_BIND, VYRK_BIND_DERIVED or VYRK_BIND_FRIEND");
    return bind_detail::bind_tree(node, obj, report, false);
}

/// Writes `obj` to the file `path` in `format` (a format name, alias or cookie, as the
/// converter takes them) through the library's safe save. False, with the problem in
/// `report`, when the object has no representation, when the format is unknown, and
/// when the format cannot carry some value (a map key outside its alphabet, a newline
/// where it has none): its writer then refuses the tree, nothing is written, and the
/// problem names the node path (the writer's own line on standard error says what it
/// refused). False with nothing in `report` when the file cannot be written.
template <class T>
bool save(const T& obj, const std::string& path, const std::string& format, bind_report& report) {
    const std::unique_ptr<vyrk_node> tree = to_node(obj, report);
    if (!tree) return false;
    bind_problem p;
    p.kind = bind_problem_kind::unwritable;
    const std::unique_ptr<io::data_node_serializer<vyrk_node>> ser(
        io::create_serializer<vyrk_node>(format));
    if (!ser) {
        p.path = tree->name();
        p.text = "no format '" + format + "' to save " + path;
        report.add(std::move(p));
        return false;
    }
    io::save_error error;
    if (io::write_file(
            path, [&](std::ostream& os) { return ser->serialize(*tree, os); }, error))
        return true;
    if (!error.refused) return false;
    p.path = bind_detail::refused_node(*ser, *tree);
    p.text = p.path + ": " + format + " cannot carry it; nothing written to " + path;
    report.add(std::move(p));
    return false;
}

/// Binds the tree of the file `path`, in whichever format its first line names, to
/// `obj`. False, with the problems in `report`, when the file cannot be read (a
/// problem of the kind unreadable, with the loader's reason) or does not bind.
template <class T>
bool load(const std::string& path, T& obj, bind_report& report) {
    io::load_error why;
    const std::unique_ptr<vyrk_node> tree(io::load_node(path, why));
    if (!tree) {
        bind_problem p;
        p.kind = bind_problem_kind::unreadable;
        p.value = path;
        p.text = path;
        if (why.position.known())
            p.text +=
                ":" + std::to_string(why.position.line) + ":" + std::to_string(why.position.column);
        p.text += ": ";
        p.text += why.text.empty() ? std::string("it holds no tree") : why.text;
        report.add(std::move(p));
        return false;
    }
    return bind_detail::bind_tree(*tree, obj, report, true);
}

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)

/// to_node(), throwing bind_error for what has no representation.
template <class T>
std::unique_ptr<vyrk_node> to_node(const T& obj, const std::string& name = std::string()) {
    bind_report report;
    std::unique_ptr<vyrk_node> n = to_node(obj, report, name);
    if (!n) throw bind_error(report.problems().front().text, report.problems());
    return n;
}

/// A T from `node`, starting from a default T; throws bind_error naming the first
/// problem (its node path, key, value and what was expected) with all of them in
/// problems(). Strict refuses unknown keys and children too.
template <class T>
T from_node(const vyrk_node& node, bind_mode mode = bind_mode::lenient) {
    T obj{};
    bind_report report(mode == bind_mode::strict);
    if (!from_node(node, obj, report))
        throw bind_error(bind_detail::failure_text(report), report.problems());
    return obj;
}

/// save(), throwing bind_error for the problems it would report; false when the file
/// cannot be written.
template <class T>
bool save(const T& obj, const std::string& path, const std::string& format = "funtxt") {
    bind_report report;
    if (save(obj, path, format, report)) return true;
    if (!report.empty()) throw bind_error(report.problems().front().text, report.problems());
    return false;
}

/// A T from the file `path`, in whichever format its first line names. Throws
/// bind_error when the file cannot be read or holds no tree, or when the tree does not
/// bind; the reader's own exception when the document is damaged.
template <class T>
T load(const std::string& path, bind_mode mode = bind_mode::lenient) {
    const std::unique_ptr<vyrk_node> tree(io::load_node<vyrk_node>(path));
    if (!tree) throw bind_error(path + ": cannot be opened, or its format is not known");
    bind_report report(mode == bind_mode::strict);
    T obj{};
    if (!bind_detail::bind_tree(*tree, obj, report, true)) {
        std::vector<bind_problem> problems = report.problems();
        throw bind_error(path + ": " + bind_detail::failure_text(report), std::move(problems));
    }
    return obj;
}

#endif

} // namespace vyrk

// ---- the macros -----------------------------------------------------------------------

#define VYRK_BIND_CAT_(a, b) a##b
#define VYRK_BIND_CAT(a, b) VYRK_BIND_CAT_(a, b)

// One application of m(arg) per argument, up to 64 arguments.
#define VYRK_BIND_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, \
                         _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30,  \
                         _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44,  \
                         _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58,  \
                         _59, _60, _61, _62, _63, _64, N, ...)                                  \
    N
#define VYRK_BIND_COUNT(...)                                                                      \
    VYRK_BIND_COUNT_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, \
                     48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,  \
                     29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,  \
                     10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define VYRK_BIND_EACH_1(m, x) m(x)
#define VYRK_BIND_EACH_2(m, x, ...) m(x) VYRK_BIND_EACH_1(m, __VA_ARGS__)
#define VYRK_BIND_EACH_3(m, x, ...) m(x) VYRK_BIND_EACH_2(m, __VA_ARGS__)
#define VYRK_BIND_EACH_4(m, x, ...) m(x) VYRK_BIND_EACH_3(m, __VA_ARGS__)
#define VYRK_BIND_EACH_5(m, x, ...) m(x) VYRK_BIND_EACH_4(m, __VA_ARGS__)
#define VYRK_BIND_EACH_6(m, x, ...) m(x) VYRK_BIND_EACH_5(m, __VA_ARGS__)
#define VYRK_BIND_EACH_7(m, x, ...) m(x) VYRK_BIND_EACH_6(m, __VA_ARGS__)
#define VYRK_BIND_EACH_8(m, x, ...) m(x) VYRK_BIND_EACH_7(m, __VA_ARGS__)
#define VYRK_BIND_EACH_9(m, x, ...) m(x) VYRK_BIND_EACH_8(m, __VA_ARGS__)
#define VYRK_BIND_EACH_10(m, x, ...) m(x) VYRK_BIND_EACH_9(m, __VA_ARGS__)
#define VYRK_BIND_EACH_11(m, x, ...) m(x) VYRK_BIND_EACH_10(m, __VA_ARGS__)
#define VYRK_BIND_EACH_12(m, x, ...) m(x) VYRK_BIND_EACH_11(m, __VA_ARGS__)
#define VYRK_BIND_EACH_13(m, x, ...) m(x) VYRK_BIND_EACH_12(m, __VA_ARGS__)
#define VYRK_BIND_EACH_14(m, x, ...) m(x) VYRK_BIND_EACH_13(m, __VA_ARGS__)
#define VYRK_BIND_EACH_15(m, x, ...) m(x) VYRK_BIND_EACH_14(m, __VA_ARGS__)
#define VYRK_BIND_EACH_16(m, x, ...) m(x) VYRK_BIND_EACH_15(m, __VA_ARGS__)
#define VYRK_BIND_EACH_17(m, x, ...) m(x) VYRK_BIND_EACH_16(m, __VA_ARGS__)
#define VYRK_BIND_EACH_18(m, x, ...) m(x) VYRK_BIND_EACH_17(m, __VA_ARGS__)
#define VYRK_BIND_EACH_19(m, x, ...) m(x) VYRK_BIND_EACH_18(m, __VA_ARGS__)
#define VYRK_BIND_EACH_20(m, x, ...) m(x) VYRK_BIND_EACH_19(m, __VA_ARGS__)
#define VYRK_BIND_EACH_21(m, x, ...) m(x) VYRK_BIND_EACH_20(m, __VA_ARGS__)
#define VYRK_BIND_EACH_22(m, x, ...) m(x) VYRK_BIND_EACH_21(m, __VA_ARGS__)
#define VYRK_BIND_EACH_23(m, x, ...) m(x) VYRK_BIND_EACH_22(m, __VA_ARGS__)
#define VYRK_BIND_EACH_24(m, x, ...) m(x) VYRK_BIND_EACH_23(m, __VA_ARGS__)
#define VYRK_BIND_EACH_25(m, x, ...) m(x) VYRK_BIND_EACH_24(m, __VA_ARGS__)
#define VYRK_BIND_EACH_26(m, x, ...) m(x) VYRK_BIND_EACH_25(m, __VA_ARGS__)
#define VYRK_BIND_EACH_27(m, x, ...) m(x) VYRK_BIND_EACH_26(m, __VA_ARGS__)
#define VYRK_BIND_EACH_28(m, x, ...) m(x) VYRK_BIND_EACH_27(m, __VA_ARGS__)
#define VYRK_BIND_EACH_29(m, x, ...) m(x) VYRK_BIND_EACH_28(m, __VA_ARGS__)
#define VYRK_BIND_EACH_30(m, x, ...) m(x) VYRK_BIND_EACH_29(m, __VA_ARGS__)
#define VYRK_BIND_EACH_31(m, x, ...) m(x) VYRK_BIND_EACH_30(m, __VA_ARGS__)
#define VYRK_BIND_EACH_32(m, x, ...) m(x) VYRK_BIND_EACH_31(m, __VA_ARGS__)
#define VYRK_BIND_EACH_33(m, x, ...) m(x) VYRK_BIND_EACH_32(m, __VA_ARGS__)
#define VYRK_BIND_EACH_34(m, x, ...) m(x) VYRK_BIND_EACH_33(m, __VA_ARGS__)
#define VYRK_BIND_EACH_35(m, x, ...) m(x) VYRK_BIND_EACH_34(m, __VA_ARGS__)
#define VYRK_BIND_EACH_36(m, x, ...) m(x) VYRK_BIND_EACH_35(m, __VA_ARGS__)
#define VYRK_BIND_EACH_37(m, x, ...) m(x) VYRK_BIND_EACH_36(m, __VA_ARGS__)
#define VYRK_BIND_EACH_38(m, x, ...) m(x) VYRK_BIND_EACH_37(m, __VA_ARGS__)
#define VYRK_BIND_EACH_39(m, x, ...) m(x) VYRK_BIND_EACH_38(m, __VA_ARGS__)
#define VYRK_BIND_EACH_40(m, x, ...) m(x) VYRK_BIND_EACH_39(m, __VA_ARGS__)
#define VYRK_BIND_EACH_41(m, x, ...) m(x) VYRK_BIND_EACH_40(m, __VA_ARGS__)
#define VYRK_BIND_EACH_42(m, x, ...) m(x) VYRK_BIND_EACH_41(m, __VA_ARGS__)
#define VYRK_BIND_EACH_43(m, x, ...) m(x) VYRK_BIND_EACH_42(m, __VA_ARGS__)
#define VYRK_BIND_EACH_44(m, x, ...) m(x) VYRK_BIND_EACH_43(m, __VA_ARGS__)
#define VYRK_BIND_EACH_45(m, x, ...) m(x) VYRK_BIND_EACH_44(m, __VA_ARGS__)
#define VYRK_BIND_EACH_46(m, x, ...) m(x) VYRK_BIND_EACH_45(m, __VA_ARGS__)
#define VYRK_BIND_EACH_47(m, x, ...) m(x) VYRK_BIND_EACH_46(m, __VA_ARGS__)
#define VYRK_BIND_EACH_48(m, x, ...) m(x) VYRK_BIND_EACH_47(m, __VA_ARGS__)
#define VYRK_BIND_EACH_49(m, x, ...) m(x) VYRK_BIND_EACH_48(m, __VA_ARGS__)
#define VYRK_BIND_EACH_50(m, x, ...) m(x) VYRK_BIND_EACH_49(m, __VA_ARGS__)
#define VYRK_BIND_EACH_51(m, x, ...) m(x) VYRK_BIND_EACH_50(m, __VA_ARGS__)
#define VYRK_BIND_EACH_52(m, x, ...) m(x) VYRK_BIND_EACH_51(m, __VA_ARGS__)
#define VYRK_BIND_EACH_53(m, x, ...) m(x) VYRK_BIND_EACH_52(m, __VA_ARGS__)
#define VYRK_BIND_EACH_54(m, x, ...) m(x) VYRK_BIND_EACH_53(m, __VA_ARGS__)
#define VYRK_BIND_EACH_55(m, x, ...) m(x) VYRK_BIND_EACH_54(m, __VA_ARGS__)
#define VYRK_BIND_EACH_56(m, x, ...) m(x) VYRK_BIND_EACH_55(m, __VA_ARGS__)
#define VYRK_BIND_EACH_57(m, x, ...) m(x) VYRK_BIND_EACH_56(m, __VA_ARGS__)
#define VYRK_BIND_EACH_58(m, x, ...) m(x) VYRK_BIND_EACH_57(m, __VA_ARGS__)
#define VYRK_BIND_EACH_59(m, x, ...) m(x) VYRK_BIND_EACH_58(m, __VA_ARGS__)
#define VYRK_BIND_EACH_60(m, x, ...) m(x) VYRK_BIND_EACH_59(m, __VA_ARGS__)
#define VYRK_BIND_EACH_61(m, x, ...) m(x) VYRK_BIND_EACH_60(m, __VA_ARGS__)
#define VYRK_BIND_EACH_62(m, x, ...) m(x) VYRK_BIND_EACH_61(m, __VA_ARGS__)
#define VYRK_BIND_EACH_63(m, x, ...) m(x) VYRK_BIND_EACH_62(m, __VA_ARGS__)
#define VYRK_BIND_EACH_64(m, x, ...) m(x) VYRK_BIND_EACH_63(m, __VA_ARGS__)
#define VYRK_BIND_EACH(m, ...) \
    VYRK_BIND_CAT(VYRK_BIND_EACH_, VYRK_BIND_COUNT(__VA_ARGS__))(m, __VA_ARGS__)

#define VYRK_BIND_VISIT_ONE_(member) vyrk_f_(#member, vyrk_obj_.member);
#define VYRK_BIND_NAME_ONE_(member) #member,
#define VYRK_BIND_ENUM_ONE_(value) {vyrk_enum_::value, #value},

/// Describes T, named `class_name` in documents, by its members. At namespace scope.
#define VYRK_BIND(T, class_name, ...)                                                             \
    inline ::vyrk::bind_detail::self_marker<T> vyrk_bind_self(::vyrk_bind_tag, T*) { return {}; } \
    inline const char* vyrk_bind_class(::vyrk_bind_tag, T*) { return class_name; }                \
    inline void* vyrk_bind_base(::vyrk_bind_tag, T*) { return nullptr; }                          \
    template <class vyrk_obj_type_, class vyrk_f_type_>                                           \
    inline void vyrk_bind_visit(::vyrk_bind_tag, T*, vyrk_obj_type_& vyrk_obj_,                   \
                                vyrk_f_type_& vyrk_f_) {                                          \
        VYRK_BIND_EACH(VYRK_BIND_VISIT_ONE_, __VA_ARGS__)                                         \
    }                                                                                             \
    [[maybe_unused]] static const bool VYRK_BIND_CAT(vyrk_bind_registered_, __COUNTER__) =        \
        ::vyrk::bind_detail::ensure_registered<T>();

/// Describes T, derived from the bound Base, by the members it adds; Base's come first.
/// A pointer to Base (or to any bound base above it) may hold a T.
#define VYRK_BIND_DERIVED(T, Base, class_name, ...)                                               \
    inline ::vyrk::bind_detail::self_marker<T> vyrk_bind_self(::vyrk_bind_tag, T*) { return {}; } \
    inline const char* vyrk_bind_class(::vyrk_bind_tag, T*) { return class_name; }                \
    inline Base* vyrk_bind_base(::vyrk_bind_tag, T*) { return nullptr; }                          \
    template <class vyrk_obj_type_, class vyrk_f_type_>                                           \
    inline void vyrk_bind_visit(::vyrk_bind_tag, T*, vyrk_obj_type_& vyrk_obj_,                   \
                                vyrk_f_type_& vyrk_f_) {                                          \
        typedef std::conditional_t<std::is_const<vyrk_obj_type_>::value, const Base, Base>        \
            vyrk_base_type_;                                                                      \
        vyrk_bind_visit(::vyrk_bind_tag{}, static_cast<Base*>(nullptr),                           \
                        static_cast<vyrk_base_type_&>(vyrk_obj_), vyrk_f_);                       \
        VYRK_BIND_EACH(VYRK_BIND_VISIT_ONE_, __VA_ARGS__)                                         \
    }                                                                                             \
    [[maybe_unused]] static const bool VYRK_BIND_CAT(vyrk_bind_registered_, __COUNTER__) =        \
        ::vyrk::bind_detail::ensure_registered<T>();

/// VYRK_BIND inside the class T, so that private members can be bound.
#define VYRK_BIND_FRIEND(T, class_name, ...)                                                      \
    friend ::vyrk::bind_detail::self_marker<T> vyrk_bind_self(::vyrk_bind_tag, T*) { return {}; } \
    friend const char* vyrk_bind_class(::vyrk_bind_tag, T*) { return class_name; }                \
    friend void* vyrk_bind_base(::vyrk_bind_tag, T*) { return nullptr; }                          \
    template <class vyrk_obj_type_, class vyrk_f_type_>                                           \
    friend void vyrk_bind_visit(::vyrk_bind_tag, T*, vyrk_obj_type_& vyrk_obj_,                   \
                                vyrk_f_type_& vyrk_f_) {                                          \
        VYRK_BIND_EACH(VYRK_BIND_VISIT_ONE_, __VA_ARGS__)                                         \
    }

/// Names the values of the enum E, written and read by name.
#define VYRK_BIND_ENUM(E, ...)                                                             \
    inline const ::vyrk::bind_detail::enum_table<E>& vyrk_bind_enum(::vyrk_bind_tag, E*) { \
        typedef E vyrk_enum_;                                                              \
        static const ::vyrk::bind_detail::enum_table<E> table{                             \
            {VYRK_BIND_EACH(VYRK_BIND_ENUM_ONE_, __VA_ARGS__)}};                           \
        return table;                                                                      \
    }

/// Marks members of the bound type T that a document must have.
#define VYRK_BIND_REQUIRED(T, ...)                                                                \
    inline const ::vyrk::bind_detail::required_list<T>& vyrk_bind_required(::vyrk_bind_tag, T*) { \
        static const ::vyrk::bind_detail::required_list<T> list{                                  \
            {VYRK_BIND_EACH(VYRK_BIND_NAME_ONE_, __VA_ARGS__)}};                                  \
        return list;                                                                              \
    }

/// Gives the bound type T a version (1 or more), written as the property "_version",
/// and optionally an upgrade hook, void hook(vyrk::vyrk_node& node, unsigned found),
/// that sees a copy of every older node (found is 0 for a node without "_version")
/// before it is bound. A node of a later version is refused.
#define VYRK_BIND_VERSION(T, ...)                                                        \
    inline ::vyrk::bind_detail::version_info<T> vyrk_bind_version(::vyrk_bind_tag, T*) { \
        return ::vyrk::bind_detail::version_info<T>{__VA_ARGS__};                        \
    }

#endif
