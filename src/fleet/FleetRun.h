#pragma once
// A fleet operation in the window: one job of the acquisition line's owner per display (so a
// running poll goes on between two displays), given one after the other; the window's thread
// never waits for the line and hears of each display by signal. Cancel stops before the next
// display: the display being worked on is finished, nothing is half-written.
//
//     TFleetRun run([&](TLineJob job) { return workspace.SubmitAcqJob(std::move(job)); },
//                   session);
//     run.Channel = environment.Acquisition;
//     run.Start({{"01", [](TParamOperations& operations, TProgrammingSession& session) {...}}});
#include "fieldcomm/LineOwner.h"
#include "lines/ParamOperations.h"
#include "programming/ProgrammingSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pollara {

struct TFleetStep {
    QString Title; // "01": the display, or what the step does
    // The work, on the line's thread. Its results go where the caller's closure puts them;
    // they are complete when StepDone is heard.
    std::function<void(TParamOperations& operations, TProgrammingSession& session)> Work;
};

class TFleetRun : public QObject {
    Q_OBJECT
  public:
    using Submit = std::function<std::shared_ptr<TLineReply>(TLineJob job)>;
    // `session` is the program's one programming session; both outlive the run.
    TFleetRun(Submit submit, TProgrammingSession& session, QObject* parent = nullptr);
    ~TFleetRun() override;

    ChannelSettings Channel;  // the environment's acquisition channel
    QString ProgramDirectory; // where the definition files lie
    int DropSessionPauseMs = 1000;

    // False when a run is going on already.
    bool Start(std::vector<TFleetStep> steps);
    // Stops after the step being worked on; the steps not begun are not done.
    void Cancel();
    bool Running() const { return m_running; }

  signals:
    void StepStarted(int index, int count, const QString& title);
    // `ok` false: the line refused the job or it failed (`failure` says why).
    void StepDone(int index, bool ok, const QString& failure);
    // The run has ended; `cancelled` when steps were left undone. The records of displays
    // may have changed (versions, settings read): the environment is to be saved.
    void Finished(bool cancelled, bool environmentChanged);

  private:
    void Next();

    class TQuietView;
    Submit m_submit;
    TProgrammingSession& m_session;
    std::vector<TFleetStep> m_steps;
    size_t m_next = 0;
    bool m_running = false;
    bool m_cancel = false;
    std::shared_ptr<bool> m_environmentChanged;
};

} // namespace pollara
