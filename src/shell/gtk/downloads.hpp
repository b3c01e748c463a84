#pragma once
// Downloads started by the page (screenshots, exports, item and extraction downloads) go to the
// user's Downloads folder under the suggested name, shortened when the folder's file system takes
// no name that long; an existing file is never overwritten. The page learns how each ended by
// asking about the address of the link that started it (download_outcome {url}).

#include "desktop/shell.hpp"
#include "shell/download_outcomes.hpp"

#include <memory>

typedef struct _WebKitWebContext WebKitWebContext;

namespace harlox::shell::gtk {

// Main thread. Every download of the context reports its end to `outcomes`.
void handle_downloads(WebKitWebContext* web_context, std::shared_ptr<DownloadOutcomes> outcomes);

// Registers download_outcome {url} -> the saved file's path, rejected with why nothing was saved,
// for our own pages only. It runs on the main thread; the reply comes when the download of that
// address has ended, or, when none has begun within a few seconds, as a failure.
void add_download_commands(desktop::CommandRegistry& registry, std::shared_ptr<DownloadOutcomes> outcomes);

}  // namespace harlox::shell::gtk
