#pragma once
// One test of the running test executable in a child process of its own, for tests that end a
// process part way (by SIGKILL, or by a preloaded library that kills it at a chosen step) and look
// at what it left.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qtarn {

// Starts the test `test` ("Suite.Name") of this executable with its output going nowhere, in this
// process's environment and `env` ("NAME=value" each), with `preload` preloaded instead of any
// library this process preloads. AddressSanitizer is told to accept a library loaded before its
// runtime. Answers the child's process id, or -1 when it did not start.
inline pid_t startChildTest(const std::string& test, const std::vector<std::string>& env, const std::string& preload)
{
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            all.emplace_back(*e);
    all.insert(all.end(), env.begin(), env.end());
    all.push_back("LD_PRELOAD=" + preload);
    const char* asan = std::getenv("ASAN_OPTIONS");
    all.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    std::vector<char*> envp;
    for (std::string& e : all)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return spawned == 0 ? child : -1;
}

} // namespace qtarn
