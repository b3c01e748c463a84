#pragma once
// The base of the integration fixtures: one endpoint emulator per test suite (one per process
// under CTest), and per test a multi-threaded io_context, the environment pointing the code under
// test at the emulator, and a way to await a coroutine from the test's thread.

#include "support/emulator_process.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace harlox::test {

class EmulatorTest : public ::testing::Test {
protected:
    // Above the client's own 30-second limits, so that a hang shows as the test's failure.
    static constexpr auto await_timeout = std::chrono::seconds(40);

    static void SetUpTestSuite() { emulator_ = new Emulator(); }
    static void TearDownTestSuite() {
        delete emulator_;
        emulator_ = nullptr;
    }

    // Fresh rules (answer everything unless `rules` say otherwise) and `threads` io threads.
    void start(json::value rules = json::object{}, int threads = 3) {
        ::setenv("SSL_CERT_FILE", emulator_->ca_file().c_str(), 1);
        ::setenv("HARLOX_BROWSER_HOST", host().c_str(), 1);
        emulator_->reset(std::move(rules));
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }

    void SetUp() override { start(); }

    void TearDown() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    static std::string host() { return "127.0.0.1:" + std::to_string(emulator_->port()); }

    // Runs an awaitable on `executor` and waits for its value from this (non-io) thread.
    template <class T>
    T await_on(asio::any_io_executor executor, asio::awaitable<T> op) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        asio::co_spawn(executor, fulfil(promise, std::move(op)), asio::detached);
        if (future.wait_for(await_timeout) != std::future_status::ready)
            throw std::runtime_error("the operation did not complete in time");
        return future.get();
    }

    template <class T>
    T await(asio::awaitable<T> op) {
        return await_on(io_.get_executor(), std::move(op));
    }

    static inline Emulator* emulator_ = nullptr;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::vector<std::thread> threads_;
};

}  // namespace harlox::test
