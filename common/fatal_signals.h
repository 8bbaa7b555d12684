// The signals that end a run which must leave no half-made output behind, and
// a guard that holds them back while that output's state changes.
#pragma once
#include <signal.h>

#include <csignal>

// SIGPIPE ends a run whose output goes to a closed pipe, SIGXFSZ one that
// outgrows the file size limit; neither should leave a temporary behind.
inline constexpr int fatal_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};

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
