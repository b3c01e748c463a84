/*
 * Resolve and reject share one flag, so either shuts out both.
 */
#include "shell/page_reply.hpp"

namespace harlox::shell {

void PageReply::resolve(const json::value& value) {
    if (answered_) return;
    // Set before the hook, so a nested answer is ignored.
    answered_ = true;
    resolve_impl(value);
}

void PageReply::reject(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    reject_impl(text);
}

}  // namespace harlox::shell
