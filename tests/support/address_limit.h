// Runs a built program with its address space capped, so a test shows that a
// hostile header is refused before the memory it asks for is taken: over the
// cap an allocation fails and the program says "Low memory" (or dies)
// instead of giving its own refusal.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace mngtest {

// The sanitizers reserve terabytes of shadow memory, which no cap below
// gigabytes lets them map.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizer_shadow = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizer_shadow = true;
#else
inline constexpr bool sanitizer_shadow = false;
#endif
#else
inline constexpr bool sanitizer_shadow = false;
#endif

// Runs argv[0] (no shell) with RLIMIT_AS at `address_bytes`, standard input
// and output on /dev/null; `err` is what it wrote on standard error.
inline run_result run_with_address_limit(const std::vector<std::string>& argv, uint64_t address_bytes)
{
    run_result result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return result;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const struct rlimit limit = {rlim_t(address_bytes), rlim_t(address_bytes)};
        close(pipe_ends[0]);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[1]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    if (pid < 0) {
        close(pipe_ends[0]);
        return result;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        result.err.append(buffer, size_t(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace mngtest
