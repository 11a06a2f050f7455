#pragma once
// The program's answers to TPrompts: modal message boxes over the main window.
#include "storage/Prompts.h"

class QWidget;

namespace pollara {

class TQtPrompts : public TPrompts {
  public:
    explicit TQtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    PromptAnswer Confirm(const QString& text) override;

  private:
    QWidget* m_parent;
};

} // namespace pollara
