/*
 * Builds a bar of three tool buttons and passes their clicks on as signals of the bar itself. A
 * click leaves the enabled states as they are, so whoever handles the signals calls SetButtons to
 * match the new state.
 */
#include "ui/main/VcrControls.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace pollara {

namespace {
QToolButton* MakeButton(QWidget* parent, QStyle::StandardPixmap pixmap, const QString& name,
                        const QString& text) {
    auto button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(pixmap));
    button->setIconSize(QSize(20, 20));
    button->setText(text);
    button->setAccessibleName(text);
    button->setAutoRaise(false);
    return button;
}
} // namespace

TVcrControls::TVcrControls(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    // The bar's object name prefixes each button's, so two bars stay apart: m_oAcqVCRControls
    // gives m_oAcqVCRControlsPlay.
    m_play =
        MakeButton(this, QStyle::SP_MediaPlay, objectName + QStringLiteral("Play"), tr("Play"));
    m_pause =
        MakeButton(this, QStyle::SP_MediaPause, objectName + QStringLiteral("Pause"), tr("Pause"));
    m_stop =
        MakeButton(this, QStyle::SP_MediaStop, objectName + QStringLiteral("Stop"), tr("Stop"));
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_play);
    layout->addWidget(m_pause);
    layout->addWidget(m_stop);
    connect(m_play, &QToolButton::clicked, this, &TVcrControls::PlayClicked);
    connect(m_pause, &QToolButton::clicked, this, &TVcrControls::PauseClicked);
    connect(m_stop, &QToolButton::clicked, this, &TVcrControls::StopClicked);
    SetButtons(true, false, false);
}

// The arguments run play, stop, pause, while the bar shows play, pause, stop; the constructor's
// (true, false, false) leaves just Play enabled.
void TVcrControls::SetButtons(bool playEnabled, bool stopEnabled, bool pauseEnabled) {
    m_play->setEnabled(playEnabled);
    m_stop->setEnabled(stopEnabled);
    m_pause->setEnabled(pauseEnabled);
}

} // namespace pollara
