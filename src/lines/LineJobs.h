#pragma once
// Giving work to a line's owner (LineOwner.h) and hearing how it went, the same way for the
// window and for pollara-cli: the window is told by signal (WhenFinished) and keeps painting,
// pollara-cli blocks (RunAndWait). A job the line could not take in time is answered with its
// refusal text, shown as an information box.
#include "fieldcomm/DeviceCommandLink.h"
#include "fieldcomm/LineOwner.h"
#include "storage/Prompts.h"

#include <QObject>

#include <functional>
#include <memory>

namespace pollara {

// A device command as a job: `command` runs on the line after it has rested for the
// timing's ReleaseSettleMs when a running poll lent it; refused with `refusal` when the poll
// has not let go within the timing's PauseTimeoutMs.
TLineJob CommandJob(const TCommandTiming& timing, std::function<bool()> command,
                    const QString& refusal);

// Gives the job to `line` and blocks until it has finished; a refusal is shown through
// `prompts`.
TJobOutcome RunAndWait(TLineOwner& line, TLineJob job, TPrompts& prompts);

// Calls `done` once on the thread of `context` when the reply has finished (at once when it
// has already).
void WhenFinished(const std::shared_ptr<TLineReply>& reply, QObject* context,
                  std::function<void()> done);
// The same; a refusal is shown through `prompts` first.
void WhenFinished(const std::shared_ptr<TLineReply>& reply, QObject* context, TPrompts& prompts,
                  std::function<void(const TJobOutcome&)> done);

} // namespace pollara
