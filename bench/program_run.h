// One run of a built program as a user starts it, for the benchmarks that
// time whole conversions: its wall time, its CPU time and its peak resident
// memory.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct program_measure {
    double seconds = 0;
    double cpu_seconds = 0;  // user + system, of all its threads
    long peak_kb = 0;
};

// Runs args[0] with standard output and error sent to /dev/null; aborts the
// benchmark when it cannot start or fails.
inline program_measure program_run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The peak is read from the running program's own memory map (VmHWM):
    // the maximum that wait4 reports outlives exec, so a child started from
    // a large parent would report the parent's size.
    program_measure m;
    const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    struct rusage usage {};
    for (;;) {
        std::ifstream proc(status_file);
        for (std::string line; std::getline(proc, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                m.peak_kb = std::max(m.peak_kb, std::atol(line.c_str() + 6));
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done != 0)
            std::abort();
        // Often enough that a run of a fifth of a second is timed to 1 %.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds_of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    m.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    return m;
}

inline std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// animpress on `input` with `options`, once at -j 1 into output_one and once
// at -j `threads` into output_many, one after the other, for the benchmarks
// that set thread counts against each other in the same run.
struct thread_pair {
    program_measure one;
    program_measure many;
    bool same = false;  // both wrote the same bytes
};

inline thread_pair thread_pair_run(const std::string& input, const std::vector<std::string>& options,
                                   const std::string& threads, const std::string& output_one,
                                   const std::string& output_many)
{
    const auto command = [&](const std::string& j, const std::string& output) {
        std::vector<std::string> args = {ANIMPRESS_BIN, "-j", j};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        args.push_back(output);
        return args;
    };
    thread_pair pair;
    pair.one = program_run(command("1", output_one));
    pair.many = program_run(command(threads, output_many));
    pair.same = file_bytes(output_one) == file_bytes(output_many);
    return pair;
}
