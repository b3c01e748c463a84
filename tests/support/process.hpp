#pragma once
// A child process for tests: stdin and stdout are pipes to the test, stderr is shared with it.
// Lines are written to the child's stdin and read from its stdout with a deadline. The child is
// asked to end (stdin closed) and then killed if it lingers when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::test {

class ChildProcess {
public:
    // argv[0] is looked up in PATH. `env` entries ("NAME=value") are added to (or replace those
    // of) this process's environment. Throws std::runtime_error when the child cannot start.
    explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes text and a newline to the child's stdin. False once the pipe is closed.
    bool write_line(std::string_view line);
    // The next line of the child's stdout without its newline; nullopt on timeout or end of
    // output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Ends the child's input; many tools exit when their stdin ends.
    void close_stdin();
    // Waits for the child to exit; its exit status as waitpid reports it, or nullopt on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Sends a signal to the child while it runs.
    void signal(int sig);

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    bool exited_ = false;
    bool stdout_ended_ = false;
    std::string buffer_;
};

}  // namespace harlox::test
