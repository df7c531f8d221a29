#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace Detail {

// One table for the whole process, living in libvyrk so that the library, plug-ins
// and applications that instantiate the same phoenix share one singleton. It is
// never destroyed: singletons may be used (and rebuilt) until the very end.
phoenix_record& phoenix_slot(const std::type_info& type) {
    typedef std::pair<std::string, std::uintptr_t> key_type;
    static std::map<key_type, phoenix_record>* slots = new std::map<key_type, phoenix_record>;
    const char* name = type.name();
    // Types local to one translation unit have names marked with '*' and must not be
    // merged with same-named types of other units: their type_info address tells them
    // apart.
    const std::uintptr_t local =
        (name[0] == '*') ? reinterpret_cast<std::uintptr_t>(&type) : std::uintptr_t(0);
    return (*slots)[key_type(name, local)];
}

} // namespace Detail
} // namespace vyrk
