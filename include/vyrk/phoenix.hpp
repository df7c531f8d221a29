#ifndef VYRK_PHOENIX_HPP_INCLUDED
#define VYRK_PHOENIX_HPP_INCLUDED

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <typeinfo>

#include "vyrk/export.hpp"

namespace vyrk {
namespace Detail {

/// The process-wide bookkeeping of one phoenix instantiation.
struct phoenix_record {
    void* storage = nullptr;  ///< where the singleton lives; allocated once, never freed
    bool destroyed = false;   ///< set by the destructor, cleared by the constructor
    bool initialized = false; ///< whether the initializer ran on the current incarnation
    /// Set once the current incarnation is built and initialised, cleared by the destructor:
    /// the lock-free way in for every use after the first.
    std::atomic<bool> ready{false};
};

/// The one lock of the library's process-wide tables: the phoenix records while a
/// singleton is built, the class registries and their aliases, the plug-in finder and
/// last error, the scanner context tables. Recursive, since building one of them may
/// use another. Usable from static initialisation on, never destroyed.
VYRK_API std::recursive_mutex& library_mutex();

/// The record of the instantiation named by `type`. The records live in libvyrk, so
/// every shared object of the process (the library, plug-ins, the application) that
/// instantiates the same phoenix sees the same singleton. Never returns null.
VYRK_API phoenix_record& phoenix_slot(const std::type_info& type);

/// Initializer that does nothing.
struct no_op_phoenix_initializer {
    template <typename T>
    void operator()(T&) const {}
};

/// A resurrecting singleton: created on first use (also during static initialisation),
/// destroyed at exit in the usual reverse order of construction, rebuilt (and given to
/// its initializer again) when used after its destruction, and destroyed again at the
/// very end of the process. Thread-safe: the first use (or a use after destruction)
/// builds the singleton under library_mutex(), every later one takes it without a lock.
/// What a singleton guards itself is up to its type.
template <typename BaseType, typename ContextType = BaseType,
          typename InitializerType = no_op_phoenix_initializer>
class phoenix : public BaseType {
public:
    typedef BaseType base_type;
    typedef ContextType context_type;

    /// The singleton; never null.
    static base_type& instance() {
        phoenix_record& rec = record();
        if (rec.ready.load(std::memory_order_acquire)) return *static_cast<phoenix*>(rec.storage);
        std::lock_guard<std::recursive_mutex> lock(library_mutex());
        if (!rec.storage) {
            rec.storage = ::operator new(sizeof(phoenix));
            rec.initialized = false;
            new (rec.storage) phoenix;
            std::atexit(&phoenix::destroy_at_exit);
        } else if (rec.destroyed) {
            rec.initialized = false;
            new (rec.storage) phoenix;
            std::atexit(&phoenix::destroy_at_exit);
        }
        phoenix& me = *static_cast<phoenix*>(rec.storage);
        if (!rec.initialized) {
            rec.initialized = true;
            InitializerType()(me);
            // Only here: a use from within the initializer must not let other threads in.
            rec.ready.store(true, std::memory_order_release);
        }
        return me;
    }

    virtual ~phoenix() {
        record().ready.store(false, std::memory_order_release);
        record().destroyed = true;
    }

private:
    phoenix() { record().destroyed = false; }
    phoenix(const phoenix&) = delete;
    phoenix& operator=(const phoenix&) = delete;

    static phoenix_record& record() {
        static phoenix_record& rec = phoenix_slot(typeid(phoenix));
        return rec;
    }

    static void destroy_at_exit() {
        phoenix_record& rec = record();
        if (rec.storage && !rec.destroyed) static_cast<phoenix*>(rec.storage)->~phoenix();
    }
};

} // namespace Detail
} // namespace vyrk

#endif
