#pragma once
// Subcommands that reach the running program: when a window or `pollara-cli run` holds the
// program's folder, the subcommands that work on a display over the acquisition line (and
// the display list) are sent over its local socket and run there, between its polls, with
// their output, messages and exit code coming back as if they had run here.
#include "handover/CommandJobs.h"
#include "handover/CommandServer.h"

#include <QStringList>

#include <optional>

namespace pollara::cli {

// The client's side. Nothing when `words` is not handed over or this process holds the folder
// now (the command runs here); else the exit code of the command run by the holder, or
// kExitEnvironment with the held-folder message when the holder takes no commands.
std::optional<int> RunInHolder(const QStringList& words);

// The holder's side: runs each accepted command line as a job of `jobs` on `host`.
TCommandServer::Executor HandOverExecutor(TCommandJobs& jobs, const TCommandHost& host);

} // namespace pollara::cli
