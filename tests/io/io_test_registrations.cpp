// The test serializers are registered during static initialisation, the way the
// formats register themselves.
#include "io_test_serializers.hpp"

namespace iotest {

int probe_serializer::writes = 0;
bool ctor_thrower_serializer::armed = false;

namespace {
template <int N>
void register_thrower() {
    vyrk::io::register_serializer_class<thrower_serializer<N>>(
        "vyrk::io::thrower" + std::to_string(N) + "_serializer", "thrower" + std::to_string(N));
}

[[maybe_unused]] const bool registered =
    (vyrk::io::register_serializer_class<probe_serializer>("vyrk::io::probe_serializer", "probe"),
     vyrk::io::register_serializer_class<ctor_thrower_serializer>(
         "vyrk::io::ctor_thrower_serializer", "ctor_thrower"),
     register_thrower<0>(), register_thrower<1>(), register_thrower<2>(), register_thrower<3>(),
     register_thrower<4>(), true);
} // namespace

} // namespace iotest
