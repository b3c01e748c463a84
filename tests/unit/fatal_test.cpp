// The program's one fatal path: its message on standard error and exit code 101, also while other
// threads run, and nothing of the program runs after it: no static destructor, no atexit handler,
// which the threads still running might be using.

#include "util/fatal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Says so on standard error when it is destroyed: the fatal exit must not get that far.
struct Loud {
    ~Loud() { std::fputs("a static destructor ran\n", stderr); }
};

TEST(FatalDeathTest, EndsWith101AndItsMessageWhileAThreadStillRuns) {
    EXPECT_EXIT(
        {
            static Loud loud;
            std::atomic<bool> running{false};
            std::thread([&running] {
                running = true;
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }).detach();
            while (!running) std::this_thread::yield();
            harlox::fatal("harlox-browser: fatal error: ", "out of memory");
        },
        testing::ExitedWithCode(101), "^harlox-browser: fatal error: out of memory\n$");
}

TEST(FatalDeathTest, TheDetailIsOptional) {
    EXPECT_EXIT(harlox::fatal("harlox-browser: cannot start window mode"), testing::ExitedWithCode(101),
                "^harlox-browser: cannot start window mode\n$");
}

}  // namespace
