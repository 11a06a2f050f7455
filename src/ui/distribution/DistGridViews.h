#pragma once
// The tables of the distribution workspace: the message display grid m_grdDistDisplays (with
// its drawn lamp), the message list m_tblMessageList (rows dragged to new places) and the
// section grids m_grdTopLine and m_grdBottomLine (a drop-down "Content Type" cell and a push
// button in the "Value" cell of variable sections).
#include "workspace/DistGridModel.h"
#include "workspace/MessageModels.h"

#include <QStyledItemDelegate>
#include <QTableView>

namespace pollara {

class TDistGridView : public QTableView {
    Q_OBJECT
  public:
    static constexpr int kHeadingHeight = 18;
    static constexpr int kRowHeight = 20;

    explicit TDistGridView(TDistGridModel* model, QWidget* parent = nullptr);

  signals:
    void LampClicked(int row);
    void DeletePressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QModelIndex m_pressed;
};

class TMessageListView : public QTableView {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 44;
    static constexpr int MessageColumnMinWidth = 120;

    explicit TMessageListView(TMessageListModel* model, QWidget* parent = nullptr);
    // Wide enough for both columns and a vertical scroll bar.
    int TableWidth() const;

  signals:
    // The row `from` was dragged onto the row `to` (0-based).
    void RowDragged(int from, int to);
    void DeletePressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int m_dragRow = -1;
    bool m_dragging = false;
    QPoint m_pressPoint;
};

class TLineSectionDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    static QRect ButtonRect(const QRect& cell);
};

class TLineSectionGrid : public QTableView {
    Q_OBJECT
  public:
    TLineSectionGrid(TLineSectionModel* model, QWidget* parent = nullptr);
    TLineSectionModel* SectionModel() const { return m_model; }

  signals:
    void ValueButtonClicked(int row);
    void DeletePressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TLineSectionModel* m_model;
};

} // namespace pollara
