// A small application: builds a tree, saves it, loads it back and prints it.
#include <iostream>
#include <memory>
#include <sstream>

#include <vyrk/vyrk.hpp>

// The package checks also build this example with later C++ standards, and say which
// one they mean; the package itself never decides the standard.
#ifdef VYRK_CONSUMER_CPLUSPLUS
static_assert(__cplusplus == VYRK_CONSUMER_CPLUSPLUS, "built with another C++ standard");
#endif

int main() {
    vyrk::vyrk_node settings("settings", "app::Settings");
    settings.set("title", "My application");
    settings.set("theme", "dark");
    auto* window = new vyrk::vyrk_node("window", "ui::Window");
    window->set("width", "1024");
    settings.children().push_back(window); // the parent owns its children

    // Save in compact, then load it back: the loader recognises the format itself.
    vyrklite::serializer_class("compact");
    std::stringstream buffer;
    if (!vyrklite::save(settings, buffer)) {
        std::cerr << "saving failed\n";
        return 1;
    }
    std::unique_ptr<vyrk::vyrk_node> loaded(vyrklite::load_node(buffer));
    if (!loaded || loaded->children().size() != 1 ||
        loaded->children()[0]->get("width", "") != "1024") {
        std::cerr << "loading failed\n";
        return 1;
    }

    // Print it in the readable funtxt format.
    vyrklite::serializer_class("funtxt");
    return vyrklite::save(*loaded, std::cout) ? 0 : 1;
}
