/*
 * Draws the acquisition grid's lamp and cell buttons and turns mouse and key input on them into
 * signals. Lamp and button columns are found through the model's layout, whose column numbers are
 * 1-based while QModelIndex counts from 0. The delegate paints a button and the view tests clicks
 * and tooltips against the same ButtonRect, so picture and click area stay together. The view
 * keeps the list of column kinds whose buttons are unavailable, and painting, tooltip and click
 * handling ask it through CellButtonAvailable.
 */
#include "ui/acquisition/widgets/AcqGridView.h"

#include "ui/main/UiSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace pollara {

namespace {
// An invalid index has no model, so the cast gives null and the answer is false. LedColumn is
// 1-based: a LedColumn of 3 matches index column 2.
bool IsLampColumn(const QModelIndex& index) {
    auto model = qobject_cast<const TAcqGridModel*>(index.model());
    return model && index.column() + 1 == model->Layout().LedColumn;
}

// The column is compared with columnCount() before it indexes Layout().Columns, so that lookup
// stays inside the table.
bool HasButton(const QModelIndex& index) {
    auto model = qobject_cast<const TAcqGridModel*>(index.model());
    return model && index.column() < model->columnCount() &&
           model->Layout().Columns[index.column()].HasButton;
}
} // namespace

// Fills the cell with the background, then draws the ball inset from the cell's edges. A 20 by 20
// cell at 0,0 gives right = bottom = 20, so the ellipse spans pixels 2 to 17 each way. save() and
// restore() bracket the changes because the painter is shared with the cells drawn afterwards.
void TAcqGridDelegate::PaintLamp(QPainter* painter, const QRect& cell, bool active,
                                 const QColor& background) {
    painter->save();
    const int left = cell.left();
    const int top = cell.top();
    const int right = cell.right() + 1;
    const int bottom = cell.bottom() + 1;
    painter->setPen(background);
    painter->setBrush(background);
    painter->drawRect(cell);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::black);
    painter->setBrush(active ? QColor(0, 255, 0) : QColor(255, 0, 0));
    painter->drawEllipse(QRect(QPoint(left + 2, top + 2), QPoint(right - 3, bottom - 3)));
    // The highlights are plain 2 by 2 pixel squares: without antialiasing and pen they keep sharp
    // edges and their exact size.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawRect(left + 8, top + 5, 2, 2);
    painter->drawRect(left + 6, top + 6, 2, 2);
    painter->drawRect(left + 5, top + 8, 2, 2);
    painter->restore();
}

// A square at the right edge, centred vertically and at most 18 pixels high. A cell 100 wide and
// 20 high at 0,0 gives side 18, left 99 - 18 + 1 = 82 and top 1. A cell lower than 18 pixels
// shrinks the button to its own height.
QRect TAcqGridDelegate::ButtonRect(const QRect& cell) {
    const int side = qMin(cell.height(), 18);
    return QRect(cell.right() - side + 1, cell.top() + (cell.height() - side) / 2, side, side);
}

void TAcqGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The lamp is drawn on the selected row too, on the selection colour, so that a click on
    // it shows at once.
    if (IsLampColumn(index)) {
        const bool selected = option.state & QStyle::State_Selected;
        PaintLamp(painter, option.rect, index.data(TAcqGridModel::LampRole).toBool(),
                  selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
        return;
    }
    // The base class paints background and text first; the button goes on top of them.
    QStyledItemDelegate::paint(painter, option, index);
    if (HasButton(index)) {
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = QStringLiteral("...");
        auto view = qobject_cast<const TAcqGridView*>(option.widget);
        button.state = QStyle::State_Raised;
        // When the widget is not a TAcqGridView there is no availability list to ask, and the
        // button is drawn enabled.
        if (!view || view->CellButtonAvailable(index)) button.state |= QStyle::State_Enabled;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
}

QWidget* TAcqGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    auto model = qobject_cast<const TAcqGridModel*>(index.model());
    // Only the export comment takes typed text; the reset cell is there for its button.
    if (!model || index.column() + 1 != model->Layout().ExportCommentColumn) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

TAcqGridView::TAcqGridView(TAcqGridModel* model, QWidget* parent)
    : QTableView(parent), m_model(model) {
    setObjectName(QStringLiteral("m_grdTarsaDisplays"));
    setModel(model);
    setItemDelegate(new TAcqGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Without tracking, Qt sends move events only while a mouse button is held, and the hand
    // cursor over the lamp would not appear on hovering.
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kHeadingHeight);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(5);
    setWordWrap(false);
}

// Works by column kind, so it covers that kind's button in each row. The old entry is removed
// first, which keeps one entry at most however often false is set. The repaint is needed because
// the delegate reads the list only while painting.
void TAcqGridView::SetCellButtonAvailable(AcqColumnKind kind, bool available) {
    m_unavailableButtons.removeAll(kind);
    if (!available) m_unavailableButtons.append(kind);
    viewport()->update();
}

bool TAcqGridView::CellButtonAvailable(const QModelIndex& index) const {
    const AcqTypeLayout& layout = m_model->Layout();
    if (index.column() < 0 || index.column() >= layout.ColumnCount()) return false;
    return !m_unavailableButtons.contains(layout.Columns[index.column()].Kind);
}

// Only the button's own area of an unavailable cell shows the tip; other tooltip events take the
// normal route. The event's position and visualRect() are both in viewport coordinates.
bool TAcqGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto help = static_cast<QHelpEvent*>(event);
        const QModelIndex over = indexAt(help->pos());
        if (over.isValid() && HasButton(over) && !CellButtonAvailable(over) &&
            TAcqGridDelegate::ButtonRect(visualRect(over)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), kNotAvailableTip, viewport());
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void TAcqGridView::mousePressEvent(QMouseEvent* event) {
    m_pressed = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
}

// A click counts when the left button goes down and up in the same cell. For a button cell the
// release point must also lie inside ButtonRect.
void TAcqGridView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex released = indexAt(point);
    // The pressed cell is copied and cleared before the base class runs, so no later release can
    // pair with an old press, whichever button ended it.
    const QModelIndex pressed = m_pressed;
    m_pressed = QModelIndex();
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !released.isValid() || released != pressed) return;
    if (IsLampColumn(released))
        emit LampClicked(released.row());
    else if (HasButton(released) && CellButtonAvailable(released) &&
             TAcqGridDelegate::ButtonRect(visualRect(released)).contains(point))
        emit CellButtonClicked(released.row(), GridColumn(released));
}

// Over empty space below or beside the cells the cursor stays as it was.
void TAcqGridView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex over = indexAt(event->position().toPoint());
    if (over.isValid())
        viewport()->setCursor(IsLampColumn(over) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void TAcqGridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const AcqTypeLayout& layout = m_model->Layout();
    // While a cell editor is open, Delete goes on to the base class instead of raising
    // DeletePressed.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        emit DeletePressed();
        return;
    }
    // Tab leaves the grid only from the last row's reset cell: with 5 rows that is row 4.
    // Returning without the base class keeps the current cell in place; elsewhere Tab moves
    // between cells as Qt does it.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier) &&
        current.isValid() && current.row() == m_model->rowCount() - 1 &&
        GridColumn(current) == layout.ResetColumn) {
        emit TabOutForward();
        return;
    }
    // Qt reports Shift+Tab as Key_Backtab, hence the separate key.
    if (event->key() == Qt::Key_Backtab && current.isValid() && current.row() == 0 &&
        GridColumn(current) == layout.ExportCommentColumn) {
        emit TabOutBackward();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace pollara
