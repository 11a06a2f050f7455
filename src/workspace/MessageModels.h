#pragma once
// The item models of the message editor: the message list ("#" and "Message") and the
// section grid of one line ("#", "Content Type", "# Chars", "Value"). They read the records
// of the editor's display; their edits go through the editor.
#include <QAbstractTableModel>

namespace pollara {

class TMessageEditor;

class TMessageListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TMessageListModel(TMessageEditor& editor, QObject* parent = nullptr);

    // Rows and texts were changed: reload everything.
    void Reload();
    // Texts changed (a preview), rows stayed.
    void Repaint();

    // One data row per message, and one blank row when there are none.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    TMessageEditor& m_editor;
};

class TLineSectionModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { NumberColumn = 0, TypeColumn = 1, CharsColumn = 2, ValueColumn = 3 };
    // Data of a "Value" cell: whether it shows the push button (variable sections).
    static constexpr int HasButtonRole = Qt::UserRole + 1;
    // Data of a "Value" cell: the section's width, the longest text it takes.
    static constexpr int MaxLengthRole = Qt::UserRole + 2;

    TLineSectionModel(TMessageEditor& editor, int line, QObject* parent = nullptr);
    int Line() const { return m_line; }
    void Reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  private:
    TMessageEditor& m_editor;
    int m_line;
};

} // namespace pollara
