#pragma once
// The page bridge, the portable half: calls from the page, checked and routed by name, and events
// to the page, held until it has loaded and handed to its listeners in batches. A backend (one
// per platform: shell/gtk/ for GTK and WebKitGTK) derives from it, reports what its web view does
// (a call, a new document, a finished load, the view gone) and gives it the three things only
// the platform can do, as the *_impl hooks: run a script in the page, post a task to the main
// loop, and tell the page's address.

#include "desktop/grant.hpp"
#include "desktop/shell.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_router.hpp"
#include "shell/page_reply.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace harlox::shell {

class PageBridge : public desktop::EventEmitter,
                   public desktop::CommandRegistry,
                   public std::enable_shared_from_this<PageBridge> {
public:
    // Main thread: the thread that constructs the bridge is the one the backend calls it on.
    explicit PageBridge(desktop::Grant grant);
    ~PageBridge() override = default;
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Main thread, before the page calls: the page's commands (desktop::CommandRegistry), and
    // families of names whose unregistered members are still checked (CommandRouter).
    void add(std::string name, desktop::Access access, std::function<void(desktop::CommandCall)> handler) override;
    void add_family(std::string prefix, desktop::Access access);

    // Thread-safe: the event is posted to the main loop and handed to every listener of the
    // page; before the page has loaded, it waits until it has. Events go to the page in scripts,
    // one script at a time: events emitted while earlier ones still wait for the main loop, while
    // the page still runs the script before, or while it owes the user's input (input_owed), go
    // to the page together in the next one. A page that falls behind (four panes of frames on a
    // busy machine) then gets fewer scripts instead of a growing queue of them, and the user's
    // input, which the web view hands the page in the same queue, waits behind none but the one
    // the page was running when it came. Once the web view is gone, events are dropped: readers
    // may go on emitting until the runtime stops.
    void emit(std::string_view event, std::string payload) override;
    // The same for an event of a group (a pane's frames): while the page owes the user's input,
    // or has fallen two behind, a newer event of its group puts `stand_in` in its place before
    // the page takes it (the page then gets the newest pictures of each pane, and a small stand-in
    // for each frame it missed).
    void emit_supersedable(std::string_view event, std::string payload, std::string group,
                           std::string stand_in) override;

    // Main thread, before the page is shown: `handler` runs on the main thread whenever a new
    // document replaces the one before in the web view (a reload), not for the first. The bridge
    // lets go of it with the web view.
    void on_document_replaced(std::function<void()> handler);

    // Main thread: the listeners of the page.
    std::uint64_t add_listener(const std::string& event, std::uint64_t id);
    void remove_listener(const std::string& event, std::uint64_t id);
    // Main thread: hands one event to the page after the events emitted before it (or holds it
    // until the page has loaded).
    void deliver(const std::string& event, const std::string& payload);

    // A reply that may be answered from any thread: off the main thread the answer, and the
    // reply's last reference, are posted to the main loop.
    std::function<void(Result<json::value>)> reply_from_any_thread(PageReplyPtr reply);

protected:
    // What the backend reports, on the main thread.
    // The web view is there: events may reach its page.
    void view_attached();
    // The page called: `message_json` is the call as the page posted it, `reply` its one answer.
    void page_called(std::string_view message_json, PageReplyPtr reply);
    // A new document: the listeners of the old one are gone with it; events wait for its load.
    void page_committed();
    // The document has loaded: the events held for it go first, then every later one at once.
    void page_loaded();
    // Whether the page owes reports for the user's input: keys or buttons passed to the web view
    // that the page has not taken yet. While it does, no event script goes to the page: the web
    // view would send it ahead of the keys it still queues, and a busy page would take them only
    // once it had run the script. Events wait for the input, however long it is owed (until their
    // bytes outgrow the queue's cap): the backend ends the debt once the page has taken the input
    // or has been through it without taking it, which a slow page only delays.
    void input_owed(bool owed);
    // The web view is gone: nothing is held or delivered any more, and the commands are let go
    // (the pane commands hold the bridge itself, as their event emitter).
    void view_gone();

    // What only the platform can do.
    // Thread-safe: runs `task` on the main loop's thread; tasks posted by one thread run in order.
    virtual void post_impl(std::function<void()> task) = 0;
    // Main thread, with the web view there: runs `script` in the page; a failure is dropped.
    // `done` is called once, on the main thread, when the page has run the script or it could
    // not be run.
    virtual void evaluate_impl(const std::string& script, std::function<void()> done) = 0;
    // Main thread: the address of the page in the web view ("" when it has none).
    virtual std::string page_uri_impl() const = 0;

private:
    struct Queued {
        std::string event;
        std::string payload;
        // For an event of a group: the group, and what goes in its place once outdated (empty
        // once it has been put there).
        std::string group;
        std::string stand_in;
    };
    // Main thread: adds the event to `batch` for the page, holds it, or drops it.
    void collect(EventBatch& batch, const std::string& event, const std::string& payload);
    void send(EventBatch& batch);
    // Thread-safe: adds the event to those the main loop has not handed over yet; true when a
    // main-loop task must be posted to deliver them.
    bool enqueue(Queued queued);
    void deliver_queued();
    void flush_pending();
    void script_done(std::uint64_t document);

    const std::thread::id main_thread_;
    CommandRouter commands_;
    std::function<void()> document_replaced_;
    bool had_document_ = false;
    bool attached_ = false;
    bool page_ready_ = false;
    std::map<std::string, std::vector<std::uint64_t>> listeners_;
    // Events emitted while no page had finished loading; bounded by bytes so that a page that
    // never loads cannot grow it without end (the oldest go first).
    PendingEvents pending_;
    // Event scripts the page has not finished running, and the document they went to (a new
    // document starts with none running, whatever the old one did with its scripts).
    unsigned scripts_running_ = 0;
    std::uint64_t document_ = 0;
    // Events emitted that the main loop has not handed to the page yet; a main-loop task is
    // posted when the first one arrives, or when they outgrow the cap while the page is still
    // busy with a script (a page that has stopped running scripts then gets them all the same).
    static constexpr std::size_t queue_cap = PendingEvents::default_cap;
    std::mutex queue_mutex_;
    std::vector<Queued> queued_;
    std::size_t queued_bytes_ = 0;
    // The queued events of each group that still carry their whole payload, by their place.
    std::map<std::string, std::deque<std::size_t>, std::less<>> waiting_whole_;
    // Set by the main thread (input_owed), read where events are queued.
    bool input_owed_ = false;
};

}  // namespace harlox::shell
