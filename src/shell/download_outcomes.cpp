/*
 * Pairs each ended download with one question about its address, whichever comes first. ended
 * answers a waiting question or stores the outcome in unasked_, where ask looks before queueing.
 * give_up consults the counts in running_.
 */
#include "shell/download_outcomes.hpp"

#include <algorithm>
#include <vector>

namespace harlox::shell {

std::string DownloadOutcomes::key_of(std::string_view address) {
    // Keys map to themselves: 5000 bytes become "#5000:" plus a hash, well under the limit, so
    // callers may pass a stored key as the address.
    if (address.size() <= max_key_bytes) return std::string(address);
    // A length and a hash are enough to tell apart the few downloads under way at once.
    return "#" + std::to_string(address.size()) + ":" + std::to_string(std::hash<std::string_view>{}(address));
}

void DownloadOutcomes::started(std::string_view address) { ++running_[key_of(address)]; }

void DownloadOutcomes::ended(std::string_view address, Outcome outcome) {
    const std::string key = key_of(address);
    // With two downloads of one address, the first end leaves a count of 1 and the entry stays.
    if (auto it = running_.find(key); it != running_.end() && --it->second == 0) running_.erase(it);
    if (auto it = questions_.find(key); it != questions_.end()) {
        Answer answer = std::move(it->second);
        questions_.erase(it);
        answer(outcome);
        return;
    }
    unasked_.emplace_back(key, std::move(outcome));
    if (unasked_.size() > kept_outcomes) unasked_.pop_front();
}

void DownloadOutcomes::ask(std::string_view address, Answer answer) {
    const std::string key = key_of(address);
    const auto done = std::find_if(unasked_.begin(), unasked_.end(), [&](const auto& e) { return e.first == key; });
    if (done != unasked_.end()) {
        Outcome outcome = std::move(done->second);
        unasked_.erase(done);
        answer(outcome);
        return;
    }
    questions_.emplace(key, std::move(answer));
}

void DownloadOutcomes::give_up(std::string_view address, const std::string& why) {
    const std::string key = key_of(address);
    if (running_.contains(key)) return;
    auto [first, last] = questions_.equal_range(key);
    std::vector<Answer> answers;
    for (auto it = first; it != last; ++it) answers.push_back(std::move(it->second));
    // Removed before any answer runs, so a question added by an answer is kept.
    questions_.erase(first, last);
    const Outcome outcome = fail(why);
    for (auto& answer : answers) answer(outcome);
}

}  // namespace harlox::shell
