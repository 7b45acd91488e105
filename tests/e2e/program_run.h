#pragma once

// What the end-to-end tests share: a private home for the program (its own
// home, config, data and run-time folders under a fresh temporary folder)
// and one run of the real program to its end with a chosen environment.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ovik::e2e {

namespace fs = std::filesystem;

// A fresh folder named after `tag` and the process, with the folders the
// program keeps its things in; removed again by the owner's `remove()`.
inline fs::path makePrivateHome(const std::string& tag) {
    const fs::path root = fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"home", "config", "data", "run"}) fs::create_directories(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
    return root;
}

// The environment that points the program at `root` and runs it offscreen
// against a simulated K99.
inline std::map<std::string, std::string> privateEnvironment(const fs::path& root) {
    return {
        {"HOME", (root / "home").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_RUNTIME_DIR", (root / "run").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"OVIK_SIM", "k99"},
        {"SNAP_BOARD", "k99"},
    };
}

struct RunOutput {
    fs::path out;  // standard output goes here
    fs::path err;  // standard error; empty: with standard output
    bool append = false;
};

// Starts the program with `args` and answers its process id (-1 when it
// could not). Its environment is this process's, without the variables set
// in `set` or starting with one of `drop`, plus `set`.
inline pid_t startProgram(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& set,
                          const std::vector<std::string>& drop, const RunOutput& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        bool dropped = set.count(key) != 0;
        for (const std::string& prefix : drop) dropped = dropped || key.starts_with(prefix);
        if (!dropped) env.push_back(kv);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    char program[] = OVIK_PROGRAM;
    std::vector<std::string> argStore = args;
    std::vector<char*> argv{program};
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = output.out.string();
    const std::string err = output.err.string();
    const int flags = O_WRONLY | O_CREAT | (output.append ? O_APPEND : O_TRUNC);
    const pid_t pid = ::fork();
    if (pid < 0) return pid;
    if (pid == 0) {
        const int o = ::open(out.c_str(), flags, 0600);
        const int e = err.empty() ? o : ::open(err.c_str(), flags, 0600);
        if (o >= 0) ::dup2(o, STDOUT_FILENO);
        if (e >= 0) ::dup2(e, STDERR_FILENO);
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a started program to end: its exit status, or -1 when it did
// not end normally.
inline int waitForProgram(pid_t pid) {
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// Runs the program with `args` to its end, in the environment described at
// startProgram(). The exit status, or -1 when it did not end normally.
inline int runProgram(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& set,
                      const std::vector<std::string>& drop, const RunOutput& output) {
    return waitForProgram(startProgram(args, set, drop, output));
}

inline std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace ovik::e2e
