#pragma once
// The reply path of one page call, as the backend hands it to the bridge: answered exactly once,
// on the main thread, with a JSON value or an error text.

#include "json/json.hpp"
#include "util/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace harlox::shell {

class PageReply {
public:
    // What a call that nobody answered settles with in the page, instead of hanging there.
    static constexpr std::string_view dropped_text = "the call was dropped without a reply";

    PageReply() = default;
    virtual ~PageReply() = default;
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // Main thread only; the first answer counts, later ones are ignored.
    void resolve(const json::value& value);
    void reject(const std::string& text);
    void answer(const Result<json::value>& result) {
        if (result) resolve(result.value());
        else reject(result.error());
    }

protected:
    // The backend hands the one answer to the page.
    virtual void resolve_impl(const json::value& value) = 0;
    virtual void reject_impl(const std::string& text) = 0;
    // For the backend's destructor, which settles an unanswered call with `dropped_text`.
    bool answered() const noexcept { return answered_; }

private:
    bool answered_ = false;
};

using PageReplyPtr = std::shared_ptr<PageReply>;

}  // namespace harlox::shell
