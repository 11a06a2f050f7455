/*
 * Builds the distribution page, a tab widget with one sheet for all displays and one for a single
 * display, and connects it to the workspace controller. The page keeps little logic: type choices
 * go to the controller, and the panels object works with the sheets and controls created here.
 * StartUp is a separate step after construction that opens the first sheet and selects the initial
 * type.
 */
#include "ui/distribution/DistributionPage.h"

#include "model/DistDisplay.h"
#include "ui/distribution/DistributionPanels.h"
#include "ui/main/VcrControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pollara {

TDistributionPage::TDistributionPage(TDistWorkspaceController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("m_tsDataDistribution"));
    m_pcDistDisplays = new QTabWidget(this);
    m_pcDistDisplays->setObjectName(QStringLiteral("m_pcDistDisplays"));
    m_tsAllDistDisplays = new QWidget;
    m_tsAllDistDisplays->setObjectName(QStringLiteral("m_tsAllDistDisplays"));
    m_tsOneDistDisplay = new QWidget;
    m_tsOneDistDisplay->setObjectName(QStringLiteral("m_tsOneDistDisplay"));
    m_pcDistDisplays->addTab(m_tsAllDistDisplays, QStringLiteral("All Displays"));
    m_pcDistDisplays->addTab(m_tsOneDistDisplay, QString());

    QWidget* all = m_tsAllDistDisplays;
    m_cboDistDisplayType = new QComboBox(all);
    m_cboDistDisplayType->setObjectName(QStringLiteral("m_cboDistDisplayType"));
    // Only the W400 is offered; the other distribution type exists in the files alone.
    m_cboDistDisplayType->addItem(DistModelName(0));
    m_cboDistDisplayType->setProperty(
        "hint", QStringLiteral("Choose the type of distribution display to view"));
    m_oDistVCRControls = new TVcrControls(QStringLiteral("m_oDistVCRControls"), all);
    m_oDistVCRControls->SetButtons(true, false, false);
    auto bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Display Type:"), all));
    bar->addWidget(m_cboDistDisplayType);
    bar->addStretch();
    bar->addWidget(m_oDistVCRControls);
    auto allLayout = new QVBoxLayout(all);
    allLayout->addLayout(bar);
    allLayout->addStretch();
    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_pcDistDisplays);

    // The activated signal reports only choices by the user, so setting the index in code does not
    // select a type; StartUp therefore calls SelectType itself.
    connect(m_cboDistDisplayType, &QComboBox::activated, this,
            [this](int type) { m_controller.SelectType(type); });
    // Created last because it is handed the sheets, the type box and the record controls, which
    // must exist by then.
    m_panels =
        new TDistributionPanels(m_controller, m_pcDistDisplays, m_tsAllDistDisplays,
                                m_tsOneDistDisplay, m_cboDistDisplayType, m_oDistVCRControls, this);
}

void TDistributionPage::DisableSinglePage() {
    // The current display is dropped first, so the page is cleared with none current. Only the
    // single sheet is disabled; the list stays usable.
    m_controller.CurrentDistDisplay = nullptr;
    m_controller.ClearDistDisplayPage();
    m_tsOneDistDisplay->setEnabled(false);
}

void TDistributionPage::ApplyDefaultColumnWidths() {
    m_panels->DefaultColumnWidths();
}

void TDistributionPage::StartUp() {
    m_pcDistDisplays->setCurrentIndex(0);
    // The number of entries is passed along because the result is used as an index into the box;
    // with the one entry added above, only 0 is valid.
    const int type = m_controller.StartType(m_cboDistDisplayType->count());
    m_cboDistDisplayType->setCurrentIndex(type);
    m_controller.SelectType(type);
}

int TDistributionPage::DisplayTypeIndex() const {
    return m_cboDistDisplayType->currentIndex();
}

bool TDistributionPage::ShowsAllDisplays() const {
    // Index 0 relies on the order in which the constructor adds the sheets. A tab inserted before
    // it would also mislead HelpContext and StartUp.
    return m_pcDistDisplays->currentIndex() == 0;
}

int TDistributionPage::HelpContext() const {
    return ShowsAllDisplays() ? kAllDisplaysHelpContext : kOneDisplayHelpContext;
}

QList<QWidget*> TDistributionPage::ScreenTipControls() const {
    // The buttons belong to the panels object, so this list can be asked for only once the
    // constructor has finished.
    const TDistributionPanels& panels = *m_panels;
    return {panels.m_btnAddDistDisplay,
            panels.m_btnDeleteDistDisplay,
            m_oDistVCRControls,
            panels.m_btnAddMessage,
            panels.m_btnDeleteMessage,
            m_cboDistDisplayType,
            panels.m_btnApplyDist,
            panels.m_btnAddTopLineSection,
            panels.m_btnDeleteTopLineSection,
            panels.m_btnAddBottomLineSection,
            panels.m_btnDeleteBottomLineSection};
}

} // namespace pollara
