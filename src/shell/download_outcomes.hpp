#pragma once
// How the web view's downloads ended, for the page that started them. The page starts a download
// by activating a link, so it learns nothing from WebKit; it asks the shell about the link's
// address instead, and the answer comes once the download of that address has ended (the saved
// file's path) or failed (why). Question and download may arrive in either order. No GTK here,
// so the matching is unit-tested without a display.

#include "util/result.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace harlox::shell {

class DownloadOutcomes {
public:
    // The saved file's path, or why nothing was saved.
    using Outcome = Result<std::string>;
    using Answer = std::function<void(const Outcome&)>;

    // Outcomes that nobody has asked about yet are kept for a later question, the newest this many.
    static constexpr std::size_t kept_outcomes = 32;
    // Addresses longer than this (a data address holds the whole file) are kept as their length
    // and a hash of their bytes.
    static constexpr std::size_t max_key_bytes = 1024;
    static std::string key_of(std::string_view address);

    // A download of `address` has begun / has ended.
    void started(std::string_view address);
    void ended(std::string_view address, Outcome outcome);

    // Answers at once when a download of `address` has ended unasked, else when one ends.
    void ask(std::string_view address, Answer answer);

    // Answers the questions about `address` with `why` unless a download of it is under way: for a
    // download that should have begun by now and has not.
    void give_up(std::string_view address, const std::string& why);

    // Whether a question about `address` waits for its answer.
    bool waiting(std::string_view address) const { return questions_.contains(key_of(address)); }

private:
    std::map<std::string, unsigned, std::less<>> running_;
    std::deque<std::pair<std::string, Outcome>> unasked_;
    // Equal keys keep the order they were added in: questions about one address are answered
    // first come, first served.
    std::multimap<std::string, Answer, std::less<>> questions_;
};

}  // namespace harlox::shell
