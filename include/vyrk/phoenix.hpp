#ifndef VYRK_PHOENIX_HPP_INCLUDED
#define VYRK_PHOENIX_HPP_INCLUDED

#include <cstdlib>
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
};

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
/// very end of the process.
template <typename BaseType, typename ContextType = BaseType,
          typename InitializerType = no_op_phoenix_initializer>
class phoenix : public BaseType {
public:
    typedef BaseType base_type;
    typedef ContextType context_type;

    /// The singleton; never null.
    static base_type& instance() {
        phoenix_record& rec = record();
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
        }
        return me;
    }

    virtual ~phoenix() { record().destroyed = true; }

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
