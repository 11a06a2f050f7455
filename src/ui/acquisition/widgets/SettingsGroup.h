#pragma once
// The "Operation Parameters" group of the single display page: presets, initial value, input
// factors, clock offset and the pacing time of a production display, with the "Read" and
// "Write" buttons. The rules (what shows, what is editable, typing, caret, checks on leaving,
// the pacing model) are the settings editor's in the core; this group applies them to its
// edits, with the stored edit masks as Qt input masks.
#include "model/EditMask.h"
#include "storage/Prompts.h"
#include "workspace/SettingsEditor.h"

#include <QGroupBox>

#include <map>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pollara {

struct TTarsaSeriesDisplay;

class TSettingsGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit TSettingsGroup(TPrompts& prompts, QWidget* parent = nullptr);

    // Every field emptied, without mask, disabled and grey; the timer format hidden; "Write"
    // disabled.
    void Clear();
    // Clears, then fills from the display (nothing without one) and enables what its type,
    // firmware and loaded settings allow.
    void ShowDisplay(TTarsaSeriesDisplay* display);
    // The text of a field as the program reads it (its mask's literals as the mask says),
    // trimmed.
    QString FieldText(SettingField field) const;
    QLineEdit* Edit(SettingField field) const;

    QLineEdit* m_edtPreset1 = nullptr;
    QLineEdit* m_edtPreset2 = nullptr;
    QLineEdit* m_edtInitialValue = nullptr;
    QLineEdit* m_edtInput1Factor = nullptr;
    QLineEdit* m_edtInput2Factor = nullptr;
    QLineEdit* m_edtClockOffset = nullptr;
    QLabel* m_lblTimerType = nullptr;
    QGroupBox* m_grpPacingTime = nullptr;
    QRadioButton* m_rdoSecondsPerPiece = nullptr;
    QRadioButton* m_rdoPiecesPerHours = nullptr;
    QLineEdit* m_edtSecondsPerPiece = nullptr;
    QComboBox* m_cboSecondsPerPiece = nullptr;
    QLineEdit* m_edtPiecesPerHours1 = nullptr;
    QLineEdit* m_edtPiecesPerHours2 = nullptr;
    QPushButton* m_btnReadParameters = nullptr;
    QPushButton* m_btnWriteParameters = nullptr;

  signals:
    // The pacing model of the display changed in its record (it is saved with the settings).
    void PacingChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    void ApplyField(SettingField field, const TSettingFieldState& state);
    void SetMask(SettingField field, const QString& mask);
    void EnablePacingControls(bool enabled);
    void FillPacingControls();
    void ApplyPacingView(const TPacingView& view);
    // A field was left (or Enter pressed in it).
    void FieldLeft(SettingField field);
    void PacingFieldLeft(SettingField field);
    void PacingUnitChosen(int index);
    void PacingTypeClicked();
    void ShowPacingChange(const TPacingChange& change);
    bool FilterKey(SettingField field, QKeyEvent* event);
    bool CaretKey(SettingField field, QKeyEvent* event);
    void SelectFirstCharacter(QLineEdit* edit);
    std::optional<SettingField> FieldOf(QObject* object) const;

    TPrompts& m_prompts;
    TTarsaSeriesDisplay* m_display = nullptr;
    std::map<SettingField, QLineEdit*> m_edits;
    std::map<SettingField, TEditMask> m_masks;
    bool m_checking = false; // a check's message is up: focus changes it causes are not checks
};

} // namespace pollara
