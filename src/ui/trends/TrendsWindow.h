#pragma once
// The Trends window: chosen displays' values over time from the poll history, live while
// polling, with scroll and zoom on the time axis, the ranges "last hour", "this shift",
// "today" and "custom", a legend entry per display, communication failures as shaded gaps
// whose status shows on hover, and the export of the shown range to a workbook.
#include "history/TrendReader.h"
#include "storage/Prompts.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QMouseEvent;
class QPushButton;
class QTimer;
class QCustomPlot;

namespace pollara {

namespace trendtext {
inline const QString LastHour = QStringLiteral("last hour");
inline const QString ThisShift = QStringLiteral("this shift");
inline const QString Today = QStringLiteral("today");
inline const QString Custom = QStringLiteral("custom");
} // namespace trendtext

class TfrmTrends : public QWidget {
    Q_OBJECT
  public:
    // How often a range that ends now follows the history, at the most (the last hour's
    // pace; a shift is read every 8 s, a whole day every 24 s).
    static constexpr int kLiveIntervalMs = 1000;

    TfrmTrends(const QString& home, TPrompts& prompts, QWidget* parent = nullptr);
    ~TfrmTrends() override;

    // Where the export goes; the default asks with a file dialog (empty: cancelled).
    std::function<QString()> AskExportPath;

    // The range box's choice, and the shown time span.
    void SetRange(const QString& range);
    void ShowSpan(qint64 fromMs, qint64 toMs);
    qint64 FromMs() const { return m_fromMs; }
    qint64 ToMs() const { return m_toMs; }
    // Checks the displays of these addresses only.
    void ChooseDisplays(const QStringList& addresses);
    QCustomPlot* Plot() const { return m_plot; }
    // The result of the latest question has been drawn.
    bool Settled() const { return m_askedNumber == m_drawnNumber; }
    // The status text a hover at `timeMs` shows; empty outside every gap.
    QString GapTextAt(qint64 timeMs) const;
    void ExportShownRange();

  private:
    void RangeChosen();
    void Refresh();
    void Ask();
    void Draw(const TTrendResult& result);
    void UpdateDisplayList(const std::vector<THistoryStore::TKnownDisplay>& known);
    void PlotRangeChanged();
    void PlotMouseMove(QMouseEvent* event);

    const QString m_home;
    TPrompts& m_prompts;
    TTrendReader m_reader;
    QComboBox* m_cboRange = nullptr;
    QDateTimeEdit* m_edtFrom = nullptr;
    QDateTimeEdit* m_edtTo = nullptr;
    QComboBox* m_cboValue = nullptr;
    QPushButton* m_btnExport = nullptr;
    QListWidget* m_lstDisplays = nullptr;
    QCustomPlot* m_plot = nullptr;
    QLabel* m_lblStatus = nullptr;
    QTimer* m_liveTimer = nullptr;
    QTimer* m_askTimer = nullptr;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    uint64_t m_askedNumber = 0;
    uint64_t m_drawnNumber = 0;
    bool m_drawing = false; // the plot's range is being set by the window, not the user
    std::vector<TTrendSeries> m_series;
};

} // namespace pollara
