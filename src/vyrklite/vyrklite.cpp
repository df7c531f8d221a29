#include "vyrk/vyrklite.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vyrk/io/strtool.hpp"
#include "vyrk/phoenix.hpp"
#include "vyrklite/config_changes.hpp"

namespace vyrklite {

namespace {

typedef client_api<vyrk::vyrk_node> api_type;
struct default_instance_context {};

// Kept on the heap and never destroyed, so that the exit-time save finds it whatever
// the order in which static objects are destroyed.
struct config_state {
    api_type* installed = nullptr;
    vyrk::vyrk_node* node = nullptr;
    vyrk::vyrk_node* saved = nullptr; // the tree as loaded or created: exit saves only a change
    std::string path;
    bool exit_action_registered = false;
    bool save_at_exit = true;
};

config_state& state() {
    static config_state* s = new config_state;
    return *s;
}

// Held by config() and the exit-time save: the first use from several threads at once
// loads the file once, and every caller gets the one tree. Never destroyed, as the
// state.
std::mutex& state_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// The serializer class of the last default instance, kept when it is destroyed at
// exit so that one rebuilt later (for the exit-time save, from a static object's
// destructor) writes with the class the application chose.
std::string*& remembered_class() {
    static std::string* c = nullptr;
    return c;
}

class default_api : public api_type {
public:
    ~default_api() override {
        std::string*& c = remembered_class();
        if (!c) c = new std::string;
        *c = serializer_class();
    }
};

struct restore_class {
    void operator()(default_api& api) const {
        if (remembered_class()) api.serializer_class(*remembered_class());
    }
};

// The first diagnostic the reader gives for the file `path`: none when it reads it
// cleanly.
vyrk::io::read_report diagnose_file(const std::string& path) {
    vyrk::io::read_report report = vyrk::io::read_report::first_only(true);
    try {
        std::unique_ptr<vyrk::vyrk_node> again(vyrk::io::load_node(path, report));
    } catch (const vyrk::io::strict_read_error&) {
        // The first one (kept in the report) ends the read: the rest of a damaged file
        // is not looked at.
    } catch (const std::exception&) {}
    return report;
}

// Saves the configuration; a writer's exception counts as a failed save, since one
// escaping the exit-time action would end the process.
bool save_config(const vyrk::vyrk_node& node, const std::string& path) {
    try {
        return instance().save(node, path);
    } catch (...) {
        return false;
    }
}
// Saves this process's changes since `before` into the file as it is now (see
// save_config_changes): its comments and order stay, and so do other processes' keys.
bool save_config_changes(const vyrk::vyrk_node& before, const vyrk::vyrk_node& node,
                         const std::string& path) {
    try {
        return detail::save_config_changes(
            before, node, path, [&path](const vyrk::vyrk_node& n) { return save_config(n, path); });
    } catch (...) {
        return false;
    }
}

// Equal names, class names, properties and children, all the way down (with a work
// list: a tree of any depth is compared without deep recursion).
bool same_tree(const vyrk::vyrk_node& a, const vyrk::vyrk_node& b) {
    std::vector<std::pair<const vyrk::vyrk_node*, const vyrk::vyrk_node*>> work{{&a, &b}};
    while (!work.empty()) {
        const vyrk::vyrk_node* x = work.back().first;
        const vyrk::vyrk_node* y = work.back().second;
        work.pop_back();
        if (x->name() != y->name() || x->class_name() != y->class_name() ||
            x->properties() != y->properties() || x->children().size() != y->children().size())
            return false;
        for (std::size_t i = 0; i < x->children().size(); ++i)
            work.emplace_back(x->children()[i], y->children()[i]);
    }
    return true;
}

void save_config_at_exit() {
    const std::lock_guard<std::mutex> lock(state_mutex());
    config_state& s = state();
    s.exit_action_registered = false;
    if (!s.node) return;
    // Unchanged: another process may have saved since, and its changes must stay.
    if (s.save_at_exit && !(s.saved && same_tree(*s.node, *s.saved)))
        s.saved ? save_config_changes(*s.saved, *s.node, s.path) : save_config(*s.node, s.path);
    delete s.node;
    s.node = nullptr;
    delete s.saved;
    s.saved = nullptr;
}

// Makes known the format a saved configuration may be in before it is read, when a
// plug-in gives it and nothing has loaded that plug-in in this run: the configured
// class's, found by name as the save finds it, and json's for a file whose first line
// is its cookie "{".
void load_format_of(const std::string& path) {
    std::unique_ptr<vyrk::io::data_node_serializer<vyrk::vyrk_node>> probe(create_serializer());
    std::ifstream in(path.c_str(), std::ios::binary);
    if (in && vyrk::io::get_magic_cookie(in) == "{")
        probe.reset(vyrk::io::create_serializer<vyrk::vyrk_node>("json"));
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

api_type& instance() {
    config_state& s = state();
    if (s.installed) return *s.installed;
    return vyrk::Detail::phoenix<default_api, default_instance_context, restore_class>::instance();
}

void instance(api_type* p) { state().installed = p; }

std::string serializer_class() {
    const std::string c = instance().serializer_class();
    return c.empty() ? std::string("vyrk::io::funtxt_serializer") : c;
}

void serializer_class(const std::string& class_name) { instance().serializer_class(class_name); }

vyrk::io::data_node_serializer<vyrk::vyrk_node>* create_serializer() {
    return vyrk::io::create_serializer<vyrk::vyrk_node>(serializer_class());
}

bool save(const vyrk::vyrk_node& node, std::ostream& out) { return instance().save(node, out); }

bool save(const vyrk::vyrk_node& node, const std::string& file_name) {
    return instance().save(node, file_name);
}

vyrk::vyrk_node* load_node(const std::string& file_name) { return instance().load_node(file_name); }

vyrk::vyrk_node* load_node(std::istream& in) { return instance().load_node(in); }

vyrk::vyrk_node& config() {
    const std::lock_guard<std::mutex> lock(state_mutex());
    config_state& s = state();
    // Registered again if the configuration is used after the exit-time save has run
    // (from a static object's destructor), so such changes are saved too.
    if (!s.exit_action_registered) {
        // The default instance must outlive the exit action, or the save would run
        // with a rebuilt instance that forgot the application's serializer class.
        instance();
        s.exit_action_registered = true;
        std::atexit(&save_config_at_exit);
    }
    if (s.node) return *s.node;

    s.node = vyrk::node_traits<vyrk::vyrk_node>::create();
    s.node->name("vyrklite_config");
    std::map<std::string, std::string> vars;
    const char* home = std::getenv("HOME");
    vars["HOME"] = home ? home : "/etc";
    s.path = vyrk::io::expanded("${HOME}/.vyrklite-1.1.conf", vars);

    const bool exists = file_exists(s.path);
    std::unique_ptr<vyrk::vyrk_node> loaded;
    try {
        if (exists) load_format_of(s.path);
        loaded.reset(instance().load_node(s.path));
    } catch (const std::exception&) {
        loaded.reset();
    }
    if (loaded) {
        *s.node = *loaded;
        s.saved = loaded.release();
        // A file that a reader had to repair is read as far as it goes, for this run,
        // and never overwritten: saving would make the repair permanent.
        const vyrk::io::read_report report = diagnose_file(s.path);
        s.save_at_exit = report.empty();
        if (!report.empty()) {
            const vyrk::io::read_diagnostic& first = report.diagnostics().front();
            std::cerr << __FILE__ << ":" << __LINE__ << " : "
                      << "vyrklite config file [" << s.path << "] is damaged at "
                      << first.position.line << ":" << first.position.column << " (" << first.text
                      << "). It is used as read for this run and left untouched.\n";
        }
        return *s.node;
    }
    if (exists) {
        // A file we cannot read may hold the user's settings: never overwrite it.
        s.save_at_exit = false;
        std::cerr << __FILE__ << ":" << __LINE__ << " : "
                  << "vyrklite config file [" << s.path
                  << "] exists but could not be loaded. It is left untouched and the "
                     "configuration starts empty.\n";
        return *s.node;
    }
    s.save_at_exit = true;
    s.saved = new vyrk::vyrk_node(*s.node);
    std::cerr << __FILE__ << ":" << __LINE__ << " : "
              << "vyrklite config file [" << s.path
              << "] not found or loading failed. Creating it...\n";
    if (!save_config_changes(*s.saved, *s.node, s.path)) {
        std::cerr << __FILE__ << ":" << __LINE__ << " : "
                  << "Could not create [" << s.path
                  << "]! You may want to create one to avoid these silly error messages!\n";
    }
    return *s.node;
}

} // namespace vyrklite
