// The signals that end a run which must leave no half-made output behind, and
// a guard that holds them back while that output's state changes.
#pragma once
#include <signal.h>

#include <csignal>
#include <cstddef>
#include <iterator>

// SIGPIPE ends a run whose output goes to a closed pipe, SIGXFSZ one that
// outgrows the file size limit; neither should leave a temporary behind.
inline constexpr int fatal_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};

inline constexpr size_t fatal_signal_count = std::size(fatal_signals);

// Puts `handler` on every fatal signal that is not ignored (an ignored one
// stays ignored), one signal at a time with the others held back, the
// default action back once it has run; `previous` and `installed` keep what
// fatal_handlers_remove puts back.
inline void fatal_handlers_install(void (*handler)(int), struct sigaction (&previous)[fatal_signal_count],
                                   bool (&installed)[fatal_signal_count])
{
    for (size_t i = 0; i < fatal_signal_count; ++i) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (int sig : fatal_signals)
            sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESETHAND;
        installed[i] = sigaction(fatal_signals[i], nullptr, &previous[i]) == 0 &&
                       previous[i].sa_handler != SIG_IGN && sigaction(fatal_signals[i], &action, nullptr) == 0;
    }
}

inline void fatal_handlers_remove(const struct sigaction (&previous)[fatal_signal_count],
                                  const bool (&installed)[fatal_signal_count])
{
    for (size_t i = 0; i < fatal_signal_count; ++i)
        if (installed[i])
            sigaction(fatal_signals[i], &previous[i], nullptr);
}

// While one lives, the fatal signals wait, so a handler never sees a name or
// folder that is half made or already gone.
class signals_held {
public:
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : fatal_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_;
};
