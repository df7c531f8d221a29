#include "save_signals.hpp"

#include <signal.h>

#include "vyrk/io/data_node_io.hpp"

namespace vyrkconvert {

namespace {

// Only async-signal-safe calls: unlinkat() of names recorded in advance, then the
// signal again, now with its default action (SA_RESETHAND put it back).
extern "C" void on_ending_signal(int sig) {
    vyrk::io::discard_save_temporaries();
    ::raise(sig);
}

} // namespace

void remove_save_temporaries_on_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &on_ending_signal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = static_cast<int>(SA_RESETHAND); // the flag is unsigned in glibc
        ::sigaction(sig, &action, nullptr);
    }
}

} // namespace vyrkconvert
