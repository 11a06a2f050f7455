#pragma once
// Keeps one copy of Pollara per program home. The first copy listens on a local socket; a
// later copy finds it, asks it to restore and raise its window, and ends before it opens a
// window, touches the logs or reads the environment.
#include <QObject>
#include <QString>

class QLocalServer;

namespace pollara {

class TSingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `home` is the program's folder: copies started on different homes do not meet.
    explicit TSingleInstanceGuard(const QString& home, QObject* parent = nullptr);
    ~TSingleInstanceGuard() override;

    // True when this copy is the one that runs. False when another copy answered: it has
    // been asked to show itself and this copy should end now.
    bool Acquire();

    const QString& ServerName() const { return m_serverName; }
    // The name every copy on `home` uses ("Halcyra_Pollara" + a digest of the folder).
    static QString ServerNameFor(const QString& home);

signals:
    // A later copy asked the running one to restore and raise its window.
    void RaiseRequested();

private:
    bool AskRunningInstance();
    void AnswerNewInstance();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace pollara
