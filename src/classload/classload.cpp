/*
 * Runs a creation callback and turns foreign exceptions into factory_exception, so callers can
 * handle load failures uniformly.
 */
#include "vyrk/classload.hpp"

namespace vyrk {
namespace cl {
namespace detail {

void* guarded_create(void* (*create)(const std::string& key), const std::string& key) {
    try {
        return create(key);
    } catch (const ::vyrk::vyrk_exception&) {
        // Must precede the std::exception handler, or library exceptions could lose their own type
        // there.
        throw;
    } catch (const std::exception& ex) {
        throw ::vyrk::factory_exception(ex.what());
    } catch (...) {
        throw ::vyrk::factory_exception(
            "Unknown exception: Factory load failed for class '" + key + "'.", __FILE__, __LINE__);
    }
}

} // namespace detail
} // namespace cl
} // namespace vyrk
