/*
 * Two flat, read-through table models stand between Qt views and the message editor. Neither keeps
 * a copy of the rows: each request looks up the display, message or section through the editor
 * reference, so the editor must outlive both models. The message list is read only and writes its
 * number and preview texts back into the message it shows. The section grid is bound to one line
 * number and hands each edit to the editor. After records are added or removed the owner calls
 * Reload, because the models don't notice changes by themselves.
 */
#include "workspace/MessageModels.h"

#include "workspace/MessageEditor.h"

namespace pollara {

TMessageListModel::TMessageListModel(TMessageEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor) {}

void TMessageListModel::Reload() {
    beginResetModel();
    endResetModel();
}

void TMessageListModel::Repaint() {
    // The range runs from the first to the last cell, so all visible texts are fetched again while
    // selection and scroll position survive, which a model reset would drop.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TMessageListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for children of a cell, and a flat table has to answer 0. Without a
    // display the one blank row remains.
    if (parent.isValid() || !m_editor.Display()) return parent.isValid() ? 0 : 1;
    return qMax(1, m_editor.MessageCount());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
    TDistributionDisplay* display = m_editor.Display();
    // The blank row ends here: with no messages the count is 0, so row 0 already lies past the end
    // and Messages isn't indexed.
    if (!index.isValid() || !display || index.row() >= m_editor.MessageCount()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(index.column() == 0 ? Qt::Alignment(Qt::AlignCenter)
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    // The texts are kept in the message, as display buffers of this table; the send thread
    // never reads them.
    TDistributionMessage& message = *display->Messages[std::size_t(index.row())];
    if (index.column() == 0) {
        // Row 0 gives "01" and row 11 gives "12"; row 99 gives "100", because the padding doesn't
        // shorten longer numbers.
        message.NumberText = QString::number(index.row() + 1).rightJustified(2, u'0');
        return message.NumberText;
    }
    // Built anew on each request, so after an edit a repaint is enough to bring the preview up to
    // date.
    message.PreviewText = MessagePreview(message);
    return message.PreviewText;
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    // The base class would number the rows here, next to the "#" column.
    if (orientation == Qt::Vertical) return QString();
    return section == 0 ? QStringLiteral("#") : QStringLiteral("Message");
}

Qt::ItemFlags TMessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // read only
}

TLineSectionModel::TLineSectionModel(TMessageEditor& editor, int line, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor), m_line(line) {}

void TLineSectionModel::Reload() {
    beginResetModel();
    endResetModel();
}

int TLineSectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_editor.SectionCount(m_line);
}

int TLineSectionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TLineSectionModel::data(const QModelIndex& index, int role) const {
    // An invalid index arrives with row -1, so the lookup has to accept rows out of range; its
    // null result is tested together with the index.
    const TDistMsgLineSection* section = m_editor.Section(m_line, index.row());
    if (!index.isValid() || !section) return {};
    const bool variable = section->Type != stText;
    // Both custom roles are answered before the filter below, which lets through just the display
    // and edit roles.
    if (role == HasButtonRole) return index.column() == ValueColumn && variable;
    if (role == MaxLengthRole) return int(section->NumberOfChars);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
    case NumberColumn:
        return QStringLiteral("0") + QString::number(index.row() + 1);
    case TypeColumn:
        return variable ? msgtext::Variable : msgtext::Text;
    case CharsColumn:
        return QString::number(section->NumberOfChars);
    case ValueColumn:
        // Text beyond the section's width is cut in the returned copy, for editing as well as for
        // display; the stored text keeps its length.
        return variable ? VariableCaption(section->DisplayVariable)
                        : section->TextValue.left(section->NumberOfChars);
    default:
        return {};
    }
}

QVariant TLineSectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NumberColumn:
        return QStringLiteral("#");
    case TypeColumn:
        return QStringLiteral("Content Type");
    case CharsColumn:
        return QStringLiteral("# Chars");
    case ValueColumn:
        return QStringLiteral("Value");
    default:
        return {};
    }
}

Qt::ItemFlags TLineSectionModel::flags(const QModelIndex& index) const {
    const TDistMsgLineSection* section = m_editor.Section(m_line, index.row());
    if (!index.isValid() || !section) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The value of a variable section can't be typed; such a cell reports HasButtonRole instead.
    const bool editable = index.column() == TypeColumn || index.column() == CharsColumn ||
                          (index.column() == ValueColumn && section->Type == stText);
    if (editable) flags |= Qt::ItemIsEditable;
    return flags;
}

bool TLineSectionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Nothing is stored in the model. The editor receives the raw text, and its verdict is passed
    // back to the view.
    if (!index.isValid() || role != Qt::EditRole) return false;
    const QString text = value.toString();
    switch (index.column()) {
    case TypeColumn:
        return m_editor.SetSectionType(m_line, index.row(), text);
    case CharsColumn:
        return m_editor.SetSectionChars(m_line, index.row(), text);
    case ValueColumn:
        return m_editor.SetSectionText(m_line, index.row(), text);
    default:
        return false;
    }
}

} // namespace pollara
