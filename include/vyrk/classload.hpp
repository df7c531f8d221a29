#ifndef VYRK_CLASSLOAD_HPP_INCLUDED
#define VYRK_CLASSLOAD_HPP_INCLUDED

#include <exception>
#include <string>

#include "vyrk/exception.hpp"
#include "vyrk/export.hpp"
#include "vyrk/factory.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrk/plugin.hpp"
#include "vyrk/trace.hpp"

namespace vyrk {
namespace cl {

namespace detail {
/// Runs `create` for `key`, passing the library's exceptions unchanged and turning
/// other ones into factory_exception. Out of line, so that the header compiles without
/// exception support.
VYRK_API void* guarded_create(void* (*create)(const std::string& key), const std::string& key);
} // namespace detail

/// Class loading with plug-in fallback for one base type.
template <typename BaseType>
struct object_factory {
    typedef BaseType base_type; ///< The type the factory makes.
    typedef fac::factory_mgr<base_type, std::string>
        registry_type; ///< The registry it creates from.

    /// A new object for `key`, owned by the caller, or null when neither the registry
    /// nor a plug-in found along the plug-in path provides it. Exceptions of the
    /// library pass unchanged; other ones become factory_exception.
    base_type* operator()(const std::string& key) const {
        return static_cast<base_type*>(detail::guarded_create(&create_unguarded, key));
    }

private:
    static void* create_unguarded(const std::string& key) {
        registry_type& reg = registry_type::instance();
        if (!reg.provides(key)) {
            VYRK_TRACE(TRACE_FACTORY_PLUGINS,
                       "Factory does not provide '" << key << "'. Trying to find plugin...\n");
            const std::string dll = ::vyrk::plugin::open_for_class(key);
            if (dll.empty()) {
                VYRK_TRACE(TRACE_FACTORY_PLUGINS,
                           "Plugin load failed for '"
                               << key << "': " << ::vyrk::plugin::last_error() << "\n");
                return nullptr;
            }
            VYRK_TRACE(TRACE_FACTORY_PLUGINS, "Opened DLL ["
                                                  << dll << "]. Factory provides key? == "
                                                  << (reg.provides(key) ? 1 : 0) << "\n");
        }
        return reg.create(key);
    }
};

/// A new BaseType for `key` (registry, aliases, then plug-ins); the caller owns it.
template <typename BaseType>
BaseType* classload(const std::string& key) {
    VYRK_TRACE(TRACE_FACTORY, "classload<Base>(" << key << ")\n");
    return object_factory<BaseType>()(key);
}

/// Registers `factory` under `key` in the registry of BaseType.
template <typename BaseType>
void classloader_register(const std::string& key, BaseType* (*factory)()) {
    VYRK_TRACE(TRACE_FACTORY_REG, "classloader_register<Base,Sub>(" << key << ", (FACTORY*))\n");
    fac::factory_mgr<BaseType, std::string>::instance().register_factory(key, factory);
}

/// Registers the default factory of SubType under `key` in the registry of BaseType.
template <typename BaseType, typename SubType>
void classloader_register(const std::string& key) {
    classloader_register<BaseType>(key, &fac::create_hook<BaseType, SubType>::create);
}

/// The same with SubType named, registering `factory` in place of the default one.
template <typename BaseType, typename SubType>
void classloader_register(const std::string& key, BaseType* (*factory)()) {
    classloader_register<BaseType>(key, factory);
}

/// Runs registrations during static initialisation: a source file that registers
/// classes defines `placeholder` of its own instantiation with an initialiser that
/// registers and yields true, e.g.
///     template <> bool vyrk_factory_reg_context<my_format>::placeholder =
///         (classloader_register<base, my_format>("my_format"), true);
template <typename T>
struct vyrk_factory_reg_context {
    static bool placeholder; ///< Defined by a registering source file; its initialiser registers.
};

} // namespace cl
} // namespace vyrk

#endif
