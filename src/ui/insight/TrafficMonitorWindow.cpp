/*
 * Shows the frames kept by a traffic monitor as text and keeps that text up to date. A repeating
 * timer runs FollowTraffic, which takes the waiting frames into the monitor's history and appends
 * the new ones that pass the filter. Changing a filter control or resuming goes through ShowAll
 * instead, which builds the whole text again from the history. A pause holds back only the text:
 * the history, the display choices and the status line go on changing. Saving reads the history
 * through the current filter, not the text on screen.
 */
#include "ui/insight/TrafficMonitorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace pollara {

namespace {

constexpr int kFollowMs = 100;
// Must stay the first entry of the display box: Filter takes an index above 0 as a display
// address.
const QString kAllDisplays = QStringLiteral("All displays");

} // namespace

TfrmTrafficMonitor::TfrmTrafficMonitor(TTrafficRing& ring, QWidget* parent)
    : QDialog(parent), m_monitor(ring) {
    setObjectName(QStringLiteral("frmTrafficMonitor"));
    setWindowTitle(QStringLiteral("Traffic Monitor"));
    resize(1000, 520);

    m_chkPollLine = new QCheckBox(QStringLiteral("&Acquisition line"), this);
    m_chkPollLine->setObjectName(QStringLiteral("m_chkPollLine"));
    m_chkPollLine->setChecked(true);
    m_chkMessageLine = new QCheckBox(QStringLiteral("&Message line"), this);
    m_chkMessageLine->setObjectName(QStringLiteral("m_chkMessageLine"));
    m_chkMessageLine->setChecked(true);
    m_cboDisplay = new QComboBox(this);
    m_cboDisplay->setObjectName(QStringLiteral("m_cboDisplay"));
    m_cboDisplay->addItem(kAllDisplays);
    m_cboDisplay->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_btnPause = new QPushButton(QStringLiteral("&Pause"), this);
    m_btnPause->setObjectName(QStringLiteral("m_btnPause"));
    m_btnClear = new QPushButton(QStringLiteral("C&lear"), this);
    m_btnClear->setObjectName(QStringLiteral("m_btnClear"));
    m_btnSave = new QPushButton(QStringLiteral("&Save..."), this);
    m_btnSave->setObjectName(QStringLiteral("m_btnSave"));
    m_edtTraffic = new QPlainTextEdit(this);
    m_edtTraffic->setObjectName(QStringLiteral("m_edtTraffic"));
    m_edtTraffic->setReadOnly(true);
    m_edtTraffic->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edtTraffic->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The view drops its oldest lines beyond this count, so a window left open does not grow
    // without limit.
    m_edtTraffic->setMaximumBlockCount(int(TTrafficMonitor::kDefaultHistory));
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("m_lblStatus"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_chkPollLine);
    controls->addWidget(m_chkMessageLine);
    controls->addWidget(new QLabel(QStringLiteral("Display:"), this));
    controls->addWidget(m_cboDisplay);
    controls->addStretch();
    controls->addWidget(m_btnPause);
    controls->addWidget(m_btnClear);
    controls->addWidget(m_btnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_edtTraffic);
    layout->addWidget(m_lblStatus);

    // Connected after the controls have their first values. Setting these earlier would run
    // ShowAll while m_edtTraffic was still null.
    connect(m_chkPollLine, &QCheckBox::toggled, this, &TfrmTrafficMonitor::ShowAll);
    connect(m_chkMessageLine, &QCheckBox::toggled, this, &TfrmTrafficMonitor::ShowAll);
    connect(m_cboDisplay, &QComboBox::currentIndexChanged, this, &TfrmTrafficMonitor::ShowAll);
    connect(m_btnPause, &QPushButton::clicked, this, [this] { SetPaused(!m_paused); });
    // Empties the history and the text together. m_knownAddresses is left alone, so the display
    // choices survive a clear.
    connect(m_btnClear, &QPushButton::clicked, this, [this] {
        m_monitor.Clear();
        m_edtTraffic->clear();
        UpdateStatus();
    });
    connect(m_btnSave, &QPushButton::clicked, this, &TfrmTrafficMonitor::m_btnSaveClick);

    m_follow = new QTimer(this);
    m_follow->setInterval(kFollowMs);
    connect(m_follow, &QTimer::timeout, this, &TfrmTrafficMonitor::FollowTraffic);
    m_follow->start();
    UpdateStatus();
}

TfrmTrafficMonitor::~TfrmTrafficMonitor() = default;

TTrafficFilter TfrmTrafficMonitor::Filter() const {
    TTrafficFilter filter;
    filter.Poll = m_chkPollLine->isChecked();
    filter.Message = m_chkMessageLine->isChecked();
    // With the first entry chosen, or none at all (index -1), Address keeps its default value.
    if (m_cboDisplay->currentIndex() > 0) filter.Address = m_cboDisplay->currentText();
    return filter;
}

void TfrmTrafficMonitor::FollowTraffic() {
    // Frames keep coming into the history while paused; the view shows them on resume.
    const size_t arrived = m_monitor.Follow();
    // Done while paused too, and before Filter is read below, so the box already has its choice
    // back when the new frames are filtered.
    if (arrived > 0) UpdateDisplayChoices(arrived);
    if (!m_paused && arrived > 0) {
        const TTrafficFilter filter = Filter();
        const auto& history = m_monitor.History();
        QString text;
        // The new frames are the last ones in the history: with 500 kept and 3 arrived, the loop
        // covers indexes 497 to 499. The count must not exceed the history's size, or the unsigned
        // subtraction would wrap.
        for (size_t i = history.size() - arrived; i < history.size(); ++i) {
            if (!filter.Passes(history[i])) continue;
            // Line breaks go only between frames, because appendPlainText starts a new line by
            // itself.
            if (!text.isEmpty()) text += u'\n';
            text += FormatTrafficLine(history[i]);
        }
        // Appending an empty string would add a blank line, so a batch that the filter rejects
        // whole is skipped.
        if (!text.isEmpty()) {
            QScrollBar* bar = m_edtTraffic->verticalScrollBar();
            // Read before the append, which can raise the maximum. A reader who has scrolled up
            // keeps the place; one at the end goes on following.
            const bool atEnd = bar->value() == bar->maximum();
            m_edtTraffic->appendPlainText(text);
            if (atEnd) bar->setValue(bar->maximum());
        }
    }
    UpdateStatus();
}

void TfrmTrafficMonitor::SetPaused(bool paused) {
    if (paused == m_paused) return;
    // Set before ShowAll is called below, since ShowAll does nothing while the flag is on.
    m_paused = paused;
    m_btnPause->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    if (!paused) ShowAll();
    UpdateStatus();
}

void TfrmTrafficMonitor::ShowAll() {
    // A filter changed during a pause therefore shows only on resume, when SetPaused calls this
    // method.
    if (m_paused) return;
    m_edtTraffic->setPlainText(m_monitor.Lines(Filter()).join(u'\n'));
    m_edtTraffic->verticalScrollBar()->setValue(m_edtTraffic->verticalScrollBar()->maximum());
}

void TfrmTrafficMonitor::UpdateDisplayChoices(size_t arrived) {
    const auto& history = m_monitor.History();
    // The set ignores addresses it already holds, so an unchanged size means there is nothing new
    // and the box is left as it is.
    const size_t before = m_knownAddresses.size();
    for (size_t i = history.size() - arrived; i < history.size(); ++i)
        m_knownAddresses.insert(history[i].Address);
    if (m_knownAddresses.size() == before) return;
    const QString chosen = m_cboDisplay->currentText();
    // Without the blocker, emptying and refilling the box would signal index changes and run
    // ShowAll in the middle of the rebuild. The chosen text has to be taken before the box is
    // cleared.
    const QSignalBlocker blocker(m_cboDisplay);
    m_cboDisplay->clear();
    m_cboDisplay->addItem(kAllDisplays);
    for (const QString& address : m_knownAddresses)
        m_cboDisplay->addItem(address);
    // findText gives -1 for a text it cannot find, which becomes 0, the entry for all displays.
    m_cboDisplay->setCurrentIndex(std::max(0, m_cboDisplay->findText(chosen)));
}

void TfrmTrafficMonitor::UpdateStatus() {
    QString text = QString::number(m_monitor.History().size()) + QStringLiteral(" frames kept, ") +
                   QString::number(m_monitor.Dropped()) + QStringLiteral(" dropped");
    if (m_paused) text += QStringLiteral(" - paused");
    m_lblStatus->setText(text);
}

QString TfrmTrafficMonitor::ShownText() const {
    return m_edtTraffic->toPlainText();
}

bool TfrmTrafficMonitor::SaveTo(const QString& path, QString& error) const {
    // While paused, the file can hold frames that the view does not show yet.
    return m_monitor.Save(path, Filter(), error);
}

void TfrmTrafficMonitor::m_btnSaveClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Traffic"),
                                                      QStringLiteral("Traffic.txt"),
                                                      QStringLiteral("Text files (*.txt)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    QString error;
    if (!SaveTo(path, error))
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("An error occurred while trying to save the traffic: ") + error);
}

} // namespace pollara
