// Runs the client front end's configuration through a whole process life. Each
// argument is one step, done in order:
//   class=NAME    set the serializer class
//   plugin-dir=D  look for plug-ins in the folder D too
//   config        touch config()
//   set=K=V       config().set(K, V)
//   get=K         print K's value in config()
//   twice         print whether two config() calls give the same node
//   dtor-set=K=V  set K=V in config() from the destructor of a static object that
//                 was constructed before main (so it outlives the exit-time save)
//   unset-home    remove HOME from the environment
//   fake          install an instance whose file load and save only report the path
//   fake-throw    install an instance whose file save throws
//   touch=PATH    create the empty file PATH
//   wait-for=PATH wait (up to a minute) until PATH exists
//   big=N         set N properties of 100 bytes each in config()
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "vyrk/plugin.hpp"
#include "vyrk/vyrklite.hpp"

namespace {

std::string g_dtor_key, g_dtor_value;

struct late_user {
    ~late_user() {
        if (g_dtor_key.empty()) return;
        vyrklite::config().set(g_dtor_key, g_dtor_value);
        std::printf("dtor set %s\n", g_dtor_key.c_str());
    }
} g_late_user;

class fake_api : public vyrklite::client_api<vyrk::vyrk_node> {
public:
    vyrk::vyrk_node* load_node(const std::string& file_name) override {
        std::printf("fake load %s\n", file_name.c_str());
        return nullptr;
    }
    bool save(const vyrk::vyrk_node&, const std::string& file_name) override {
        std::printf("fake save %s\n", file_name.c_str());
        return false;
    }
};

class throwing_api : public vyrklite::client_api<vyrk::vyrk_node> {
public:
    bool save(const vyrk::vyrk_node&, const std::string& file_name) override {
        std::printf("throwing save %s\n", file_name.c_str());
        std::fflush(stdout);
        throw std::runtime_error("disk on fire");
    }
};

bool split(const std::string& text, std::string& k, std::string& v) {
    const std::string::size_type eq = text.find('=');
    if (eq == std::string::npos) return false;
    k = text.substr(0, eq);
    v = text.substr(eq + 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string k, v;
        if (a.rfind("class=", 0) == 0) {
            vyrklite::serializer_class(a.substr(6));
        } else if (a.rfind("plugin-dir=", 0) == 0) {
            vyrk::plugin::path().add_path(a.substr(11));
        } else if (a == "config") {
            vyrklite::config();
        } else if (a.rfind("set=", 0) == 0 && split(a.substr(4), k, v)) {
            vyrklite::config().set(k, v);
        } else if (a.rfind("get=", 0) == 0) {
            std::printf("%s=%s\n", a.substr(4).c_str(),
                        vyrklite::config().get(a.substr(4), "<unset>").c_str());
        } else if (a == "twice") {
            vyrk::vyrk_node* first = &vyrklite::config();
            std::printf("%s\n", first == &vyrklite::config() ? "same node" : "different nodes");
        } else if (a.rfind("dtor-set=", 0) == 0 && split(a.substr(9), k, v)) {
            g_dtor_key = k;
            g_dtor_value = v;
        } else if (a.rfind("touch=", 0) == 0) {
            std::FILE* f = std::fopen(a.c_str() + 6, "w");
            if (f) std::fclose(f);
        } else if (a.rfind("wait-for=", 0) == 0) {
            struct stat st;
            for (int tick = 0; tick < 60000 && ::stat(a.c_str() + 9, &st) != 0; ++tick)
                ::usleep(1000);
        } else if (a.rfind("big=", 0) == 0) {
            const long n = std::atol(a.c_str() + 4);
            for (long p = 0; p < n; ++p)
                vyrklite::config().set("k" + std::to_string(p), std::string(100, 'v'));
        } else if (a == "unset-home") {
            ::unsetenv("HOME");
        } else if (a == "fake-throw") {
            vyrklite::instance(new throwing_api); // lives until the process ends
        } else if (a == "fake") {
            vyrklite::instance(new fake_api); // lives until the process ends
        } else {
            std::fprintf(stderr, "bad step %s\n", a.c_str());
            return 64;
        }
    }
    std::fflush(stdout);
    return 0;
}
