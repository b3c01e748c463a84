#pragma once
// Downloads started by the page (screenshots, exports, item and extraction downloads) go to the
// user's Downloads folder under the suggested name, shortened when the folder's file system takes
// no name that long; an existing file is never overwritten. The page learns how each ended by
// asking about the address of the link that started it (download_outcome {url}).

#include "json/json.hpp"
#include "shell/gtk/download_outcomes.hpp"
#include "shell/gtk/page_reply.hpp"

#include <memory>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace harlox::shell::gtk {

// Main thread. Every download of the context reports its end to `outcomes`.
void handle_downloads(WebKitWebContext* web_context, std::shared_ptr<DownloadOutcomes> outcomes);

// download_outcome {url} -> the saved file's path; rejected with why nothing was saved.
bool is_download_command(std::string_view name);
// Main thread; the reply comes when the download of that address has ended, or, when none has
// begun within a few seconds, as a failure.
void run_download_command(const std::shared_ptr<DownloadOutcomes>& outcomes, std::string_view name,
                          const json::value& args, PageReplyPtr reply);

}  // namespace harlox::shell::gtk
