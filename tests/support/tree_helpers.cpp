/*
 * Builds, compares and prints node trees for the tests, and gives them files and folders to work
 * in. The tree walks keep their pending nodes in a vector instead of recursing, so a long chain
 * from deep_chain() does not use up the call stack here. same_tree() uses describe() to show both
 * trees when they differ. temp_dir() notes each folder made during a test in a list that a
 * googletest listener empties when that test ends.
 */
#include "support/tree_helpers.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace vyrk_test {

using vyrk::vyrk_node;

// Prints parents before children. The vector is a stack, so children are pushed from last to first
// and the first child comes out, with its whole subtree, before its siblings; null children are
// left out. A node at depth 2 is indented by four spaces.
std::string describe(const vyrk_node& root) {
    std::ostringstream os;
    std::vector<std::pair<const vyrk_node*, int>> work{{&root, 0}};
    while (!work.empty()) {
        const vyrk_node* n = work.back().first;
        const int d = work.back().second;
        work.pop_back();
        const std::string ind(static_cast<std::size_t>(d) * 2, ' ');
        os << ind << "node name=[" << n->name() << "] class=[" << n->class_name() << "]\n";
        for (const auto& p : n->properties())
            os << ind << "  [" << p.first << "] = [" << p.second << "]\n";
        const auto& kids = n->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (*it) work.emplace_back(*it, d + 1);
    }
    return os.str();
}

::testing::AssertionResult same_tree(const vyrk_node& a, const vyrk_node& b) {
    std::vector<std::pair<const vyrk_node*, const vyrk_node*>> work{{&a, &b}};
    while (!work.empty()) {
        const vyrk_node* x = work.back().first;
        const vyrk_node* y = work.back().second;
        work.pop_back();
        // Null children are dropped first, so a tree with a null child equals the same tree
        // without it. The child counts must agree before children are paired, which keeps yk[i] in
        // range below.
        std::vector<const vyrk_node*> xk, yk;
        for (auto* c : x->children())
            if (c) xk.push_back(c);
        for (auto* c : y->children())
            if (c) yk.push_back(c);
        if (x->name() != y->name() || x->class_name() != y->class_name() ||
            x->properties() != y->properties() || xk.size() != yk.size()) {
            return ::testing::AssertionFailure() << "trees differ at node [" << x->name()
                                                 << "] vs [" << y->name() << "]\n--- first:\n"
                                                 << describe(a) << "--- second:\n"
                                                 << describe(b);
        }
        for (std::size_t i = 0; i < xk.size(); ++i) work.emplace_back(xk[i], yk[i]);
    }
    return ::testing::AssertionSuccess();
}

std::string random_string(std::mt19937& rng, const std::string& alphabet, std::size_t min_len,
                          std::size_t max_len) {
    std::uniform_int_distribution<std::size_t> len(min_len, max_len);
    // Needs a non-empty alphabet, since size() - 1 would wrap round at zero.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    const std::size_t n = len(rng);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(rng)];
    return s;
}

// The root is at depth 1, and a node at max_depth gets properties but no children: max_depth 1
// gives a lone root. Each new node is linked to its parent before its own turn comes, so it hangs
// from root while it waits in the work list.
node_ptr random_tree(std::mt19937& rng, const random_tree_options& o) {
    node_ptr root(new vyrk_node(o.name(rng), o.class_name(rng)));
    std::vector<std::pair<vyrk_node*, int>> work{{root.get(), 1}};
    while (!work.empty()) {
        vyrk_node* n = work.back().first;
        const int d = work.back().second;
        work.pop_back();
        const int props = std::uniform_int_distribution<int>(0, o.max_properties)(rng);
        for (int i = 0; i < props; ++i) n->set(o.key(rng), o.value(rng));
        if (d >= o.max_depth) continue;
        const int kids = std::uniform_int_distribution<int>(0, o.max_children)(rng);
        for (int i = 0; i < kids; ++i) {
            vyrk_node* c = new vyrk_node(o.name(rng), o.class_name(rng));
            n->children().push_back(c);
            work.emplace_back(c, d + 1);
        }
    }
    return root;
}

// Nodes are named by their level: depth 3 gives n0, n1 and n2. Depth 0 still gives the root alone,
// as depth 1 does.
node_ptr deep_chain(std::size_t depth) {
    node_ptr root(new vyrk_node("n0", "C"));
    vyrk_node* cur = root.get();
    for (std::size_t i = 1; i < depth; ++i) {
        vyrk_node* c = new vyrk_node("n" + std::to_string(i), "C");
        cur->children().push_back(c);
        cur = c;
    }
    return root;
}

namespace {

// The folders that temp_dir() made for the running test. A test that passes has its
// folders removed when it ends (large-document tests write hundreds of megabytes);
// a failing test keeps them for a look.
class temp_dir_cleaner : public ::testing::EmptyTestEventListener {
public:
    static std::vector<std::string>& made() {
        static std::vector<std::string> dirs;
        return dirs;
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::vector<std::string> dirs;
        // Emptied even when the test failed; otherwise the next test that passes would remove the
        // folders this one should keep.
        dirs.swap(made());
        if (info.result() && info.result()->Failed()) return;
        for (const std::string& dir : dirs) {
            // Permissions come first: rm could not empty a folder that a test had made unwritable.
            const std::string cmd =
                "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) {
                // Leaving a folder behind fails nothing.
            }
        }
    }
};

// Runs during static initialization, before the tests start. The listener list takes ownership of
// the cleaner.
const bool cleaner_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new temp_dir_cleaner);
    return true;
}();

} // namespace

// The test name, process id and counter together keep parallel processes and repeated calls apart.
// Slashes, which parameterized test names contain, would otherwise make extra folder levels.
std::string temp_dir() {
    (void)cleaner_installed;
    static std::atomic<int> counter{0};
    const char* base = std::getenv("VYRK_TEST_TMP");
    std::string root = base ? base : (std::string(VYRK_BINARY_DIR) + "/tests/tmp");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
    for (char& c : name)
        if (c == '/') c = '_';
    std::string dir =
        root + "/" + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot create " << dir;
    if (info) temp_dir_cleaner::made().push_back(dir);
    return dir;
}

// Gives "" for a missing file and for an empty one alike, so a caller who must tell them apart has
// to check separately.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

node_ptr example_tree() {
    node_ptr root(new vyrk_node("root", "Foo"));
    root->set("a", "hello");
    root->children().push_back(new vyrk_node("kid", "Bar"));
    return root;
}

random_tree_options portable_tree_options() {
    // Static, so that the lambdas can use them without a capture after this function has returned.
    static const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    static const std::string word = lower + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    random_tree_options o;
    o.name = [](std::mt19937& r) {
        return random_string(r, lower, 1, 1) + random_string(r, word, 0, 8);
    };
    o.class_name = [](std::mt19937& r) {
        return random_string(r, lower, 1, 1) + random_string(r, word, 0, 6) +
               "::" + random_string(r, lower, 1, 6);
    };
    o.key = o.name;
    o.value = [](std::mt19937& r) {
        return random_string(r, lower, 1, 1) + random_string(r, word + " .,:;!?+-*/=%", 0, 30);
    };
    return o;
}

} // namespace vyrk_test
