#pragma once
// "Settings": the channel settings of one task, data acquisition or data distribution.
#include "fieldcomm/ChannelSettings.h"
#include "storage/Prompts.h"
#include "workspace/CommSettingsForm.h"

#include <QComboBox>
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pollara {

class THelpWindow;
class TWorkspace;

// The serial devices the system has, with their descriptions ("/dev/ttyUSB0", "FT232R USB
// UART"); the list is read again each time it is opened. The text is the device path; it may
// also be typed (a pseudo-terminal is not listed), and left empty for the device the COM port
// number maps to.
class TSerialDeviceBox : public QComboBox {
    Q_OBJECT
  public:
    struct Device {
        QString Path;
        QString Description;
    };
    explicit TSerialDeviceBox(QWidget* parent = nullptr);
    // Where the list comes from; the system's serial ports unless a test says otherwise.
    std::function<QList<Device>()> ListDevices;

    QString DevicePath() const;
    void SetDevicePath(const QString& path);
    void Refresh();
    void showPopup() override;
};

class TfrmCommSettings : public QDialog {
    Q_OBJECT
  public:
    TfrmCommSettings(TCommTask task, const ChannelSettings& settings, TPrompts& prompts,
                     const QString& helpFolder, QWidget* parent = nullptr);

    // The settings as OK left them; the opening settings otherwise.
    const ChannelSettings& Settings() const { return m_settings; }
    THelpWindow* HelpWindow() const { return m_helpWindow; }

    QLabel* m_lblComPort;
    QLineEdit* m_edtComPort;
    TSerialDeviceBox* m_cboSerialDevice;
    QComboBox* m_cboBaudRate;
    QLabel* m_lblHostAddress;
    QLineEdit* m_edtHostAddress;
    QLabel* m_lblHostPort;
    QLineEdit* m_edtHostPort;
    QCheckBox* m_chkTransactionLogging;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
    QPushButton* m_btnHelp;
    QLabel* m_pnlBottom;

    static constexpr int HelpContext = 180;

    void accept() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void m_edtComPortChange(const QString& text);
    void m_btnHelpClick();
    TCommSettingsForm Form() const;

    ChannelSettings m_settings;
    TPrompts& m_prompts;
    QString m_helpFolder;
    THelpWindow* m_helpWindow = nullptr;
};

// The menu commands: edits the task's channel settings of the workspace (marking the
// environment changed on OK).
void OpenCommSettings(QWidget* parent, TCommTask task, TWorkspace& workspace,
                      const QString& helpFolder);

} // namespace pollara
