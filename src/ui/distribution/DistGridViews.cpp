/*
 * Turns mouse and key input on the distribution tables into signals that name a row or just the
 * Delete key, leaving the response to whoever connects. Clicks on a lamp and drags of a message
 * span several events, so the views keep the pressed cell or row between press and release and
 * judge the gesture at the end. The section grids differ in that their delegate also opens cell
 * editors and writes the result to the model itself. Lamps and the "..." buttons are painted, not
 * widgets, so the views find clicks on them by position.
 */
#include "ui/distribution/DistGridViews.h"

#include "ui/acquisition/widgets/AcqGridView.h"
#include "workspace/MessageEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace pollara {

namespace {

// kDistLampColumn counts from 1 and Qt columns from 0, so Qt column 0 matches a constant of 1. An
// invalid index has column -1 and is turned away first.
bool IsLampCell(const QModelIndex& index) {
    return index.isValid() && index.column() + 1 == kDistLampColumn;
}

class TDistGridDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The highlighted lamp cell is left to the grid, as any other cell.
        if (IsLampCell(index) && !(option.state & QStyle::State_Selected)) {
            // The base paint is skipped for this cell, so the style draws neither text nor item
            // background under the lamp.
            TAcqGridDelegate::PaintLamp(painter, option.rect,
                                        index.data(TDistGridModel::LampRole).toBool());
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

// ------------------------------------------------------------------------- display grid

TDistGridView::TDistGridView(TDistGridModel* model, QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("m_grdDistDisplays"));
    setModel(model);
    // A view does not take ownership of its delegate; the parent passed here is what frees it.
    setItemDelegate(new TDistGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events arrive only while a button is held, and the pointer would not
    // change shape when it merely passes over a lamp.
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kHeadingHeight);
    horizontalHeader()->setMinimumSectionSize(5); // the lamp column is 20 pixels
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
}

void TDistGridView::mousePressEvent(QMouseEvent* event) {
    // A press outside the cells stores an invalid index, so it can never complete a lamp click.
    m_pressed = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
}

void TDistGridView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex released = indexAt(event->position().toPoint());
    const QModelIndex pressed = m_pressed;
    // Forgotten before the base class runs, so one press serves at most one release. The click
    // counts only if both ends fall on the same cell: pressing the lamp of row 3 and letting go on
    // row 4 emits nothing.
    m_pressed = {};
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && IsLampCell(released) && released == pressed)
        emit LampClicked(released.row());
}

void TDistGridView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex over = indexAt(event->position().toPoint());
    viewport()->setCursor(IsLampCell(over) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void TDistGridView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        // The signal carries no row; the receiver has to find out for itself which display is
        // meant. The key does not reach the base class.
        emit DeletePressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

// --------------------------------------------------------------------------- message list

TMessageListView::TMessageListView(TMessageListModel* model, QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("m_tblMessageList"));
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    // The locked first column: the row header, 13 pixels wide and blank.
    verticalHeader()->setFixedWidth(13);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // A fixed-pitch font lines the preview up with the display's character cells, and the
    // column is as wide as 21 of them: the top line and its trailing blank, so that word wrap
    // puts the bottom line under it.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(fixed);
    // The header is a child of the view and would otherwise take over the fixed-pitch font set
    // above.
    horizontalHeader()->setFont(QApplication::font());
    setColumnWidth(0, 32);
    // With an M 8 pixels wide the column gets 21 * 8 + 10 = 178 pixels; with one of 5 pixels the
    // sum is 115 and the minimum of 120 applies.
    setColumnWidth(1, qMax(MessageColumnMinWidth,
                           QFontMetrics(fixed).horizontalAdvance(QString(21, u'M')) + 10));
}

int TMessageListView::TableWidth() const {
    // The scroll bar is counted whether or not it shows. With a message column of 178, a frame of
    // 1 and a scroll bar of 16 the sum is 13 + 32 + 178 + 2 + 16 = 241.
    return verticalHeader()->width() + columnWidth(0) + columnWidth(1) + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void TMessageListView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    // The base class has already selected the row. Each press starts afresh, so pressing another
    // button in the middle of a drag cancels it.
    m_dragging = false;
    m_dragRow = -1;
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // A cell without data belongs to the placeholder row, which cannot be dragged.
    if (pressed.isValid() && pressed.data().isValid()) {
        m_dragRow = pressed.row();
        m_pressPoint = event->position().toPoint();
    }
}

void TMessageListView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragRow >= 0 && (event->buttons() & Qt::LeftButton)) {
        // Small movements are still treated as a click. With a threshold of 10 pixels, 6 across
        // and 4 down start the drag; once started it lasts until the next press or release, even
        // if the pointer comes back.
        if (!m_dragging && (event->position().toPoint() - m_pressPoint).manhattanLength() >=
                               QApplication::startDragDistance()) {
            m_dragging = true;
            viewport()->setCursor(Qt::DragMoveCursor);
        }
        if (m_dragging) return; // the selection stays on the dragged row until it is dropped
    }
    QTableView::mouseMoveEvent(event);
}

void TMessageListView::mouseReleaseEvent(QMouseEvent* event) {
    // The drag state is copied and then reset before the signal goes out, so a receiver that
    // reorders the rows finds no drag in progress.
    const bool dropped = m_dragging && event->button() == Qt::LeftButton;
    const int from = m_dragRow;
    m_dragging = false;
    m_dragRow = -1;
    viewport()->unsetCursor();
    if (dropped) {
        const QModelIndex target = indexAt(event->position().toPoint());
        // A drop anywhere off the cells means the last row: with five rows, 4. A model without
        // rows gives -1, which the test below discards, as it does a drop on the row's own place.
        int to = target.isValid() ? target.row() : model()->rowCount() - 1;
        if (target.isValid() && !target.data().isValid()) to = -1; // the blank row of an empty list
        if (to >= 0 && to != from) emit RowDragged(from, to);
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TMessageListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        emit DeletePressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ------------------------------------------------------------------------- section grids

QRect TLineSectionDelegate::ButtonRect(const QRect& cell) {
    // Painting and the click test in TLineSectionGrid both use this rectangle, so the area that
    // reacts is the area drawn.
    return TAcqGridDelegate::ButtonRect(cell);
}

void TLineSectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The cell comes first and the button is painted over it.
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(TLineSectionModel::HasButtonRole).toBool()) return;
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

QWidget* TLineSectionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    switch (index.column()) {
    case TLineSectionModel::TypeColumn: {
        auto combo = new QComboBox(parent);
        combo->addItems({msgtext::Text, msgtext::Variable});
        // The choice is taken as soon as it is made.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            auto self = const_cast<TLineSectionDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    case TLineSectionModel::CharsColumn: {
        auto edit = new QLineEdit(parent);
        edit->setMaxLength(2);
        // The pattern also accepts an empty text, so the model may be handed one as well as "7" or
        // "20".
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,2}")), edit));
        return edit;
    }
    case TLineSectionModel::ValueColumn: {
        auto edit = new QLineEdit(parent);
        // Typing stops at the section's width.
        edit->setMaxLength(qMax(0, index.data(TLineSectionModel::MaxLengthRole).toInt()));
        return edit;
    }
    default:
        // Without an editor the cell cannot be edited, whatever the grid's edit triggers are.
        return nullptr;
    }
}

void TLineSectionDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto combo = qobject_cast<QComboBox*>(editor)) {
        // The combo is not editable, so a text that matches neither entry leaves the first one
        // selected.
        combo->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TLineSectionDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const {
    if (auto combo = qobject_cast<QComboBox*>(editor)) {
        // The model receives the entry's text, not its index, so it has to recognise the same
        // msgtext strings that createEditor offers.
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

TLineSectionGrid::TLineSectionGrid(TLineSectionModel* model, QWidget* parent)
    : QTableView(parent), m_model(model) {
    setObjectName(model->Line() == 0 ? QStringLiteral("m_grdTopLine")
                                     : QStringLiteral("m_grdBottomLine"));
    setModel(model);
    setItemDelegate(new TLineSectionDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // The last column takes the width that the fixed ones leave over.
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(TLineSectionModel::NumberColumn, 24);
    setColumnWidth(TLineSectionModel::TypeColumn, 90);
    setColumnWidth(TLineSectionModel::CharsColumn, 56);
}

void TLineSectionGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid() &&
        index.data(TLineSectionModel::HasButtonRole).toBool() &&
        TLineSectionDelegate::ButtonRect(visualRect(index)).contains(at)) {
        // The row is made current before the signal, so the receiver finds it selected. Returning
        // here keeps the press from the base class, which could otherwise open the cell's editor.
        setCurrentIndex(index);
        emit ValueButtonClicked(index.row());
        return;
    }
    QTableView::mousePressEvent(event);
}

void TLineSectionGrid::keyPressEvent(QKeyEvent* event) {
    // While a cell is being edited, Delete is not a request to remove the section.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        emit DeletePressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace pollara
