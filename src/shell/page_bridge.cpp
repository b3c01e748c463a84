#include "shell/page_bridge.hpp"

#include "util/utf8.hpp"

#include <algorithm>

namespace harlox::shell {

PageBridge::PageBridge(desktop::Grant grant) : main_thread_(std::this_thread::get_id()), commands_(std::move(grant)) {}

void PageBridge::add(std::string name, desktop::Access access, std::function<void(desktop::CommandCall)> handler) {
    commands_.add(std::move(name), access, std::move(handler));
}

void PageBridge::add_family(std::string prefix, desktop::Access access) {
    commands_.add_family(std::move(prefix), access);
}

void PageBridge::emit(std::string_view event, std::string payload) {
    // Called from Asio threads: only the main loop touches the web view. Whatever is emitted
    // before the main loop gets to the first queued event goes with it: at four panes of 30
    // frames a second a busy main loop then makes one call to the page instead of several.
    if (enqueue(Queued{std::string(event), std::move(payload), {}, {}})) {
        post_impl([self = shared_from_this()] { self->deliver_queued(); });
    }
}

void PageBridge::emit_supersedable(std::string_view event, std::string payload, std::string group,
                                   std::string stand_in) {
    if (enqueue(Queued{std::string(event), std::move(payload), std::move(group), std::move(stand_in)})) {
        post_impl([self = shared_from_this()] { self->deliver_queued(); });
    }
}

bool PageBridge::enqueue(Queued queued) {
    std::lock_guard lock(queue_mutex_);
    if (!queued.group.empty()) {
        // The events of a group still waiting whole for the page, oldest first: beyond the newest
        // (while the page owes input) or the two newest, the older ones go as their stand-ins.
        // Two, because a page that keeps up draws the first frame of a pane that a script brings
        // at once and the newest when that one is drawn; one, because what waits for the input
        // is outdated by the time the page gets to it; and never more, or a page that falls
        // behind would get ever larger scripts, each taking longer than the one before.
        auto& whole = waiting_whole_[queued.group];
        whole.push_back(queued_.size());
        while (whole.size() > (input_owed_ ? 1U : 2U)) {
            Queued& older = queued_[whole.front()];
            whole.pop_front();
            queued_bytes_ -= older.payload.size();
            older.payload = std::move(older.stand_in);
            older.stand_in.clear();
            queued_bytes_ += older.payload.size();
        }
    }
    const std::size_t size = queued.event.size() + queued.payload.size();
    const bool post = queued_.empty() || (queued_bytes_ <= queue_cap && queued_bytes_ + size > queue_cap);
    queued_bytes_ += size;
    queued_.push_back(std::move(queued));
    return post;
}

void PageBridge::deliver_queued() {
    std::vector<Queued> events;
    {
        std::lock_guard lock(queue_mutex_);
        // The page is still running the last script, or still owes input: these go with the
        // next script, once it is done with both.
        if ((scripts_running_ > 0 || input_owed_) && page_ready_ && queued_bytes_ <= queue_cap) return;
        events.swap(queued_);
        queued_bytes_ = 0;
        waiting_whole_.clear();
    }
    EventBatch batch;
    for (const auto& queued : events) collect(batch, queued.event, queued.payload);
    send(batch);
}

void PageBridge::input_owed(bool owed) {
    {
        std::lock_guard lock(queue_mutex_);
        input_owed_ = owed;
    }
    if (!owed) deliver_queued();
}

void PageBridge::script_done(std::uint64_t document) {
    if (document != document_ || scripts_running_ == 0) return;
    if (--scripts_running_ == 0) deliver_queued();
}

void PageBridge::on_document_replaced(std::function<void()> handler) { document_replaced_ = std::move(handler); }

void PageBridge::view_attached() { attached_ = true; }

void PageBridge::view_gone() {
    attached_ = false;
    page_ready_ = false;
    ++document_;
    scripts_running_ = 0;
    {
        std::lock_guard lock(queue_mutex_);
        input_owed_ = false;
    }
    listeners_.clear();
    pending_.clear();
    commands_.clear();
    document_replaced_ = nullptr;
}

void PageBridge::page_committed() {
    page_ready_ = false;
    ++document_;
    scripts_running_ = 0;
    listeners_.clear();
    // What waited for the old document's last script now waits for the new one's load.
    deliver_queued();
    if (had_document_ && document_replaced_) document_replaced_();
    had_document_ = true;
}

void PageBridge::page_loaded() {
    page_ready_ = true;
    flush_pending();
}

void PageBridge::flush_pending() {
    EventBatch batch;
    for (auto& [event, payload] : pending_.take_all()) collect(batch, event, payload);
    send(batch);
}

std::uint64_t PageBridge::add_listener(const std::string& event, std::uint64_t id) {
    auto& ids = listeners_[event];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return id;
}

void PageBridge::remove_listener(const std::string& event, std::uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    std::erase(it->second, id);
    if (it->second.empty()) listeners_.erase(it);
}

void PageBridge::deliver(const std::string& event, const std::string& payload) {
    // On the main thread already: delivered here rather than by a posted task.
    (void)enqueue(Queued{event, payload, {}, {}});
    deliver_queued();
}

void PageBridge::collect(EventBatch& batch, const std::string& event, const std::string& payload) {
    if (!attached_) return;
    if (!page_ready_) {
        pending_.push(event, payload);
        return;
    }
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    if (is_valid_utf8(payload)) {
        batch.add(it->second, event, payload);
    } else {
        // A script that is not UTF-8 whole is dropped whole: a remote's stray bytes become
        // U+FFFD rather than costing the batch.
        batch.add(it->second, event, valid_utf8(payload));
    }
    if (batch.bytes() >= EventBatch::flush_bytes) send(batch);
}

void PageBridge::send(EventBatch& batch) {
    if (batch.empty() || !attached_) return;
    // A failed delivery (the page went away meanwhile) is dropped without a report.
    ++scripts_running_;
    evaluate_impl(batch.take_script(),
                  [self = shared_from_this(), document = document_] { self->script_done(document); });
}

std::function<void(Result<json::value>)> PageBridge::reply_from_any_thread(PageReplyPtr reply) {
    // The PageReply must be answered and must die on the main thread (a backend's reply holds
    // the web view's objects), so an answer from elsewhere, and the last reference when it goes
    // elsewhere, are posted to the main loop.
    struct Holder {
        std::shared_ptr<PageBridge> bridge;
        PageReplyPtr reply;
        Holder(std::shared_ptr<PageBridge> b, PageReplyPtr r) : bridge(std::move(b)), reply(std::move(r)) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder() {
            if (reply && std::this_thread::get_id() != bridge->main_thread_) {
                bridge->post_impl([r = std::move(reply)] {});
            }
        }
    };
    auto holder = std::make_shared<Holder>(shared_from_this(), std::move(reply));
    return [holder](Result<json::value> result) {
        if (std::this_thread::get_id() == holder->bridge->main_thread_) return holder->reply->answer(result);
        holder->bridge->post_impl([r = holder->reply, result = std::move(result)] { r->answer(result); });
    };
}

void PageBridge::page_called(std::string_view message_json, PageReplyPtr reply) {
    auto call = decode_page_call(message_json);
    if (!call) {
        reply->reject(call.error());
        return;
    }
    const Caller caller{main_window_label, is_own_page(page_uri_impl())};
    commands_.route(
        desktop::CommandCall{std::move(call->cmd), std::move(call->args), reply_from_any_thread(std::move(reply))},
        caller);
}

}  // namespace harlox::shell
