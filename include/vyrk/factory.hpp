#ifndef VYRK_FACTORY_HPP_INCLUDED
#define VYRK_FACTORY_HPP_INCLUDED

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace fac {

/// A table of aliases: each alias names one target, which may itself be an alias.
/// alias() and expand() may be called from any number of threads at once (they hold
/// Detail::library_mutex()); the map itself and its iteration are unguarded.
template <typename KeyType = std::string>
class aliaser {
public:
    typedef KeyType key_type;                      ///< The key type of names and aliases.
    typedef std::map<key_type, key_type> map_type; ///< Alias to target.
    typedef typename map_type::iterator iterator;  ///< Iterates over the aliases.
    /// Iterates over the aliases, read-only.
    typedef typename map_type::const_iterator const_iterator;

    /// Makes `alias` name `target`, replacing an earlier target.
    void alias(const key_type& alias, const key_type& target) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        m_map[alias] = target;
    }

    /// The alias-to-target map itself.
    map_type& aliases() { return m_map; }
    /// The alias-to-target map, read-only.
    const map_type& aliases() const { return m_map; }
    /// Iteration over the aliases in ascending order.
    iterator begin() { return m_map.begin(); }
    /// The end of the aliases.
    iterator end() { return m_map.end(); }
    /// The first alias, read-only.
    const_iterator begin() const { return m_map.begin(); }
    /// The end of the aliases, read-only.
    const_iterator end() const { return m_map.end(); }

    /// Follows the alias chain from `key` to a name that is not an alias. A chain
    /// that returns to `key`, or that repeats any name, gives back `key` itself.
    key_type expand(const key_type& key) const {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        typename map_type::const_iterator it = m_map.find(key);
        if (it == m_map.end()) return key;
        key_type current = it->second;
        std::set<key_type> seen;
        seen.insert(key);
        for (;;) {
            it = m_map.find(current);
            if (it == m_map.end()) return current;
            if (!seen.insert(current).second) return key;
            current = it->second;
            if (current == key) return key;
        }
    }

private:
    map_type m_map;
};

/// The process-wide registry of factories for one base type. create(), register_factory()
/// and provides() may be called from any number of threads at once, also while plug-ins
/// register during their loading; factory_map() and aliases() hand out the tables
/// themselves, which are unguarded.
template <typename BaseType, typename KeyType = std::string>
class factory_mgr {
public:
    typedef BaseType base_type; ///< The type the registry creates.
    typedef KeyType key_type;   ///< The type of its keys (class names).
    /// A function that creates one object, owned by the caller.
    typedef base_type* (*factory_type)();
    typedef std::map<key_type, factory_type> factory_map_type; ///< Key to factory.
    typedef aliaser<key_type> aliaser_type;                    ///< The alias table's type.

    virtual ~factory_mgr() {}

    /// The registry singleton of this base type.
    static factory_mgr& instance() { return Detail::phoenix<factory_mgr, factory_mgr>::instance(); }

    /// This registry's alias table (a process-wide singleton, never null).
    aliaser_type& aliases() { return Detail::phoenix<aliaser_type, factory_mgr>::instance(); }
    /// This registry's alias table, read-only.
    const aliaser_type& aliases() const {
        return Detail::phoenix<aliaser_type, factory_mgr>::instance();
    }
    /// This registry's key-to-factory map (a process-wide singleton, never null).
    factory_map_type& factory_map() {
        return Detail::phoenix<factory_map_type, factory_mgr>::instance();
    }
    /// This registry's key-to-factory map, read-only.
    const factory_map_type& factory_map() const {
        return Detail::phoenix<factory_map_type, factory_mgr>::instance();
    }

    /// A new object for `key` (aliases expanded), owned by the caller; null if absent.
    virtual base_type* create(const key_type& key) {
        factory_type factory = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
            const factory_map_type& fm = factory_map();
            typename factory_map_type::const_iterator it = fm.find(aliases().expand(key));
            if (it == fm.end()) return nullptr;
            factory = it->second;
        }
        // The object is made outside the lock: its constructor may load classes itself.
        return factory();
    }

    /// Deletes `obj`; null is ignored.
    virtual void destroy(base_type* obj) { delete obj; }

    /// Registers `factory` under `key`; the first registration of a key wins.
    virtual void register_factory(const key_type& key, factory_type factory) {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        factory_map().insert(std::make_pair(key, factory));
    }

    /// Whether `key`, after alias expansion, is registered. Plug-ins are not tried.
    virtual bool provides(const key_type& key) const {
        std::lock_guard<std::recursive_mutex> lock(Detail::library_mutex());
        const factory_map_type& fm = factory_map();
        return fm.find(aliases().expand(key)) != fm.end();
    }

protected:
    factory_mgr() {}
    friend class Detail::phoenix<factory_mgr, factory_mgr>;
};

/// The default factory of Sub as a Base.
template <typename BaseType, typename SubType = BaseType>
struct create_hook {
    typedef BaseType base_type; ///< The type the factory returns.
    typedef SubType sub_type;   ///< The type it creates.
    /// A new SubType owned by the caller.
    static base_type* create() { return new sub_type; }
};

} // namespace fac
} // namespace vyrk

#endif
