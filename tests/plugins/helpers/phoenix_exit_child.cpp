// Uses a phoenix singleton and a registry again from the destructor of a static
// object that outlives them, and reports each step on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "vyrk/classload.hpp"
#include "vyrk/phoenix.hpp"

namespace {

int g_incarnation = 0;

struct tracked {
    std::vector<std::string> items;
    ~tracked() { std::printf("destroyed: items=%zu\n", items.size()); }
};

struct tracked_init {
    void operator()(tracked& t) const {
        std::printf("init %d\n", ++g_incarnation);
        t.items.push_back("from init");
    }
};

struct child_context {};
typedef vyrk::Detail::phoenix<tracked, child_context, tracked_init> tracked_holder;

struct child_base {
    virtual ~child_base() {}
};
typedef vyrk::fac::factory_mgr<child_base> child_registry;

// Constructed before main, so destroyed after everything that main creates first.
struct late_user {
    ~late_user() {
        tracked& t = tracked_holder::instance();
        const std::size_t items = t.items.size();
        t.items.push_back("from late user");
        std::printf("late user: items=%zu registry provides key=%d\n", items,
                    child_registry::instance().provides("key") ? 1 : 0);
    }
} g_late_user;

} // namespace

int main() {
    tracked_holder::instance().items.push_back("from main");
    vyrk::cl::classloader_register<child_base, child_base>("key");
    std::printf("main: items=%zu registry provides key=%d\n",
                tracked_holder::instance().items.size(),
                child_registry::instance().provides("key") ? 1 : 0);
    return 0;
}
