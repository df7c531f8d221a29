#ifndef VYRK_TESTS_IO_TEST_SERIALIZERS_HPP
#define VYRK_TESTS_IO_TEST_SERIALIZERS_HPP

#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_io.hpp"

namespace iotest {

typedef vyrk::io::data_node_serializer<vyrk::vyrk_node> serializer;

/// Registered as "vyrk::io::probe_serializer", alias "probe", cookie "#probe-cookie 1".
/// Its reader returns a node "probe" whose property "seen" holds everything the
/// reader was given; its writer writes the cookie line and the node's name.
class probe_serializer : public serializer {
public:
    probe_serializer() { magic_cookie("#probe-cookie 1"); }
    bool serialize(const vyrk::vyrk_node& node, std::ostream& out) override {
        ++writes;
        out << magic_cookie() << "\n" << node.name() << "\n";
        return true;
    }
    vyrk::vyrk_node* deserialize(std::istream& in) override {
        vyrk::vyrk_node* n = new vyrk::vyrk_node("probe");
        n->set("seen",
               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        return n;
    }
    using serializer::deserialize;
    using serializer::serialize;
    static int writes;
};

/// What a thrower's reader throws.
enum class throw_kind { vyrk, io, factory, runtime, integer };

/// Registered as "vyrk::io::thrower<N>_serializer" with the cookie "#throw-<N>";
/// its reader throws, its writer too. Counts the live objects.
template <int N>
class thrower_serializer : public serializer {
public:
    thrower_serializer() {
        magic_cookie("#throw-" + std::to_string(N));
        ++live;
    }
    ~thrower_serializer() override { --live; }
    vyrk::vyrk_node* deserialize(std::istream&) override {
        switch (static_cast<throw_kind>(N)) {
        case throw_kind::vyrk: throw vyrk::vyrk_exception("plain library error");
        case throw_kind::io: throw vyrk::io_exception("bad document", "fmt.ll", 3);
        case throw_kind::factory: throw vyrk::factory_exception("no scanner");
        case throw_kind::runtime: throw std::runtime_error("runtime trouble");
        case throw_kind::integer: throw 17;
        }
        return nullptr;
    }
    bool serialize(const vyrk::vyrk_node&, std::ostream&) override {
        throw std::runtime_error("writer trouble");
    }
    using serializer::deserialize;
    using serializer::serialize;
    static int live;
};
template <int N>
int thrower_serializer<N>::live = 0;

/// Cookie "#ctor-throws"; its constructor throws while `armed` is set.
class ctor_thrower_serializer : public serializer {
public:
    ctor_thrower_serializer() {
        if (armed) throw std::runtime_error("constructor trouble");
        magic_cookie("#ctor-throws");
    }
    static bool armed;
};

} // namespace iotest

#endif
