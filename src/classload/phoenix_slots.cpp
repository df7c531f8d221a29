#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace Detail {

namespace {

// std::type_info::name() hides the compiler's mark of a type local to one
// translation unit (GCC writes such names with a leading '*' and strips it in
// name()), so the stored name is read through the protected member.
struct type_info_name_peek : std::type_info {
    static const char* raw(const std::type_info& t) {
        const char* std::type_info::*member = &type_info_name_peek::__name;
        return t.*member;
    }
};

// Whether `type` is local to one translation unit: a '*' mark (GCC), or an
// anonymous namespace anywhere in the mangled name (compilers that do not mark).
bool is_unit_local(const std::type_info& type) {
    const char* raw = type_info_name_peek::raw(type);
    return raw[0] == '*' || std::strstr(raw, "_GLOBAL__N_") != nullptr;
}

} // namespace

// One table for the whole process, living in libvyrk so that the library, plug-ins
// and applications that instantiate the same phoenix share one singleton. It is
// never destroyed: singletons may be used (and rebuilt) until the very end.
std::recursive_mutex& library_mutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

phoenix_record& phoenix_slot(const std::type_info& type) {
    std::lock_guard<std::recursive_mutex> lock(library_mutex());
    typedef std::pair<std::string, std::uintptr_t> key_type;
    static std::map<key_type, phoenix_record>* slots = new std::map<key_type, phoenix_record>;
    // Types local to one translation unit must not be merged with same-named types
    // of other units: their type_info object, unique to the unit, tells them apart.
    const std::uintptr_t local =
        is_unit_local(type) ? reinterpret_cast<std::uintptr_t>(&type) : std::uintptr_t(0);
    return (*slots)[key_type(type.name(), local)];
}

} // namespace Detail
} // namespace vyrk
