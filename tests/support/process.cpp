/*
 * Runs a program as a child with its stdin and stdout on pipes, and talks to it in newline-ended
 * lines. The constructor spawns it; write_line then feeds one pipe, while read_line gathers bytes
 * from the other in buffer_ until a line is whole. A successful wait reaps the child and sets pid_
 * to -1, which turns later wait and signal calls into no-ops. The destructor builds on these,
 * going from a closed stdin to SIGTERM to SIGKILL.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace harlox::test {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the descriptor by reference and leaves -1 in it, so closing twice cannot hit a number the
// process has since reused.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::runtime_error os_error(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// NAME of "NAME=value".
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
    if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
    // A child that goes away must make our writes fail, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw os_error("pipe2");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        throw os_error("pipe2");
    }

    // dup2 clears close-on-exec on the child's copies; every other pipe end closes at exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    // Inherited entries that env also names are dropped, so the child gets one value: with PATH=/a
    // inherited and PATH=/b in env, only PATH=/b is passed.
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& add : env) replaced = replaced || env_name(add) == env_name(entry);
        if (!replaced) merged.emplace_back(entry);
    }
    for (auto& add : env) merged.push_back(add);
    // Pointers are taken only once merged is complete, because its growth could move the strings.
    std::vector<char*> envp;
    for (auto& e : merged) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Only the parent's ends stay open. A kept copy of out_pipe[1] would stop read_line from ever
    // seeing end of file.
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() {
    close_stdin();
    // Give the child a moment to shut down cleanly (temporary files, its own children).
    if (pid_ > 0 && !wait(std::chrono::seconds(10))) {
        signal(SIGTERM);
        if (!wait(std::chrono::seconds(3))) {
            signal(SIGKILL);
            (void)wait(std::chrono::seconds(10));
        }
    }
    close_fd(stdout_fd_);
}

// write may take only part of the data, so the loop resumes at done. After a false return, part of
// the line may already be in the pipe.
bool ChildProcess::write_line(std::string_view line) {
    if (stdin_fd_ < 0) return false;
    std::string data(line);
    data.push_back('\n');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(stdin_fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Buffered lines come first, even with a zero timeout: "a\nb" yields "a" and keeps "b". Empty
// means timeout, error or end of output; an unfinished last line is not returned.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        if (stdout_ended_ || stdout_fd_ < 0) return std::nullopt;

        // Recomputed on each pass, so output arriving in pieces does not extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{stdout_fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (ready == 0) return std::nullopt;

        char chunk[65536];
        const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            stdout_ended_ = true;
        } else if (n == 0) {
            stdout_ended_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

// Polls every 10 ms, checking at least once even with a zero timeout. The result is the raw
// waitpid status, not the exit code: on Linux, exit(3) gives 768.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            pid_ = -1;
            return status;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::signal(int sig) {
    // kill with -1 would signal every process it may reach, so a reaped child's pid_ must not get
    // through.
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

}  // namespace harlox::test
