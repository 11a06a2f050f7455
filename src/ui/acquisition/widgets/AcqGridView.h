#pragma once
// The acquisition grid m_grdTarsaDisplays: a table over TAcqGridModel that draws the Active
// lamp itself, shows cell buttons in the export comment and reset columns, and reports the
// clicks, keys and resizes that the main window acts on.
#include "ui/acquisition/AcqGridModel.h"

#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

namespace pollara {

class TAcqGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // The lamp: a lime or red ball with three white highlight squares on `background` (white,
    // or the selection colour on the selected row).
    static void PaintLamp(QPainter* painter, const QRect& cell, bool active,
                          const QColor& background = Qt::white);
    // Where a cell's button sits inside the cell rectangle.
    static QRect ButtonRect(const QRect& cell);
};

class TAcqGridView : public QTableView {
    Q_OBJECT
  public:
    static constexpr int kHeadingHeight = 18;
    static constexpr int kRowHeight = 20;

    explicit TAcqGridView(TAcqGridModel* model, QWidget* parent = nullptr);
    TAcqGridModel* GridModel() const { return m_model; }
    // 1-based column of `index`, as the layout tables count.
    static int GridColumn(const QModelIndex& index) { return index.column() + 1; }
    // A cell button without a command is drawn disabled, says "Not available yet" and sends
    // no click.
    void SetCellButtonAvailable(AcqColumnKind kind, bool available);
    bool CellButtonAvailable(const QModelIndex& index) const;

  signals:
    void LampClicked(int row);                   // 0-based list index
    void CellButtonClicked(int row, int column); // column 1-based
    void DeletePressed();
    void TabOutForward();  // Tab in the last row's reset cell
    void TabOutBackward(); // Shift+Tab in the first row's export comment cell

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    TAcqGridModel* m_model;
    QModelIndex m_pressed;
    QList<AcqColumnKind> m_unavailableButtons;
};

} // namespace pollara
