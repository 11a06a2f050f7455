/*
 * Builds the Help menu's windows in code. The About box and the support window fill their texts
 * from the branding constants and close through the same OK button helper; the About box also
 * paints its own picture. The help viewer works differently: it keeps a folder, and each
 * ShowContext call turns a number into a page of that folder, falls back to the contents when the
 * page is missing, and brings the window to the front.
 */
#include "ui/main/Dialogs.h"

#include "ui/main/Branding.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace pollara {

namespace {

// The About box picture: a field display with a lit line of digits.
QPixmap DrawAboutPicture() {
    QPixmap pixmap(96, 64);
    // A new pixmap has undefined content, so it is filled before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(20, 20, 20));
    p.drawRoundedRect(QRectF(2, 6, 92, 44), 4, 4);
    // No pen from here on, so the dots and the stand get no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 40, 20));
    // Digits are 20 apart, the dots of one digit 5 apart downwards, shifted right by 0, 4 or 8.
    // For digit 1 and dot 4, x is 10 + 20 + 4 = 34 and y is 16 + 20 = 36.
    for (int digit = 0; digit < 4; ++digit)
        for (int dot = 0; dot < 5; ++dot)
            p.drawEllipse(QRectF(10 + digit * 20 + (dot % 3) * 4, 16 + dot * 5, 3, 3));
    p.setBrush(QColor(90, 90, 90));
    // The stand starts at y 50, where the case ends (6 + 44), and is centred on the 96 wide
    // picture: 44 + 8 / 2 = 48.
    p.drawRect(QRectF(44, 50, 8, 12));
    return pixmap;
}

// The dialog is the parent and so deletes the buttons; the caller still has to put them into its
// layout.
QDialogButtonBox* OkButton(QDialog* dialog) {
    auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return buttons;
}

} // namespace

TfrmAboutPollara::TfrmAboutPollara(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAboutPollara"));
    setWindowTitle(QStringLiteral("About Pollara"));
    auto picture = new QLabel(this);
    picture->setPixmap(DrawAboutPicture());
    auto product = new QLabel(QStringLiteral("Pollara Pro") + QChar(0x00AE), this);
    // A changed copy of the label's font, which takes effect only when set back. A 9 point font
    // becomes 13 points and bold.
    QFont big = product->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    product->setFont(big);
    auto version =
        new QLabel(QStringLiteral("Version %1 - %2")
                       .arg(QCoreApplication::applicationVersion(), branding::ReleaseMonth),
                   this);
    auto maker = new QLabel(branding::PostalAddress + QStringLiteral("\nTelephone: ") +
                                branding::Telephone + QStringLiteral("\nFax: ") + branding::Fax,
                            this);
    auto texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(maker);
    auto top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(OkButton(this));
}

QString TfrmTechnicalSupport::SupportText() {
    // The five values are given in the order of %1 to %5. One arg call replaces them all in a
    // single pass, so a percent sign inside a value is not taken for another place marker.
    return QStringLiteral(
               "Technical support for Pollara and the field displays is available from %1 on "
               "working days.\n\n"
               "Telephone: %2\nFax: %3\nE-mail: %4\nWeb: %5\n\n"
               "Before you call, please note the firmware version of the display (Scan for "
               "Version on the display's page) and save the files ErrorLog.txt and "
               "TransactionLog.txt from the program's folder; turn on the transaction log in "
               "the channel settings to record every exchange.\n\n"
               "Returning a display for repair: ask for a return authorisation number by "
               "telephone or e-mail first. Write the number on the outside of the package, "
               "enclose a short description of the fault and the name of a contact person, "
               "and send the display, well padded, to the address shown in About Pollara. "
               "Packages without a return authorisation number cannot be accepted.")
        .arg(branding::MakerName, branding::Telephone, branding::Fax, branding::Email,
             branding::MakerWebAddress);
}

TfrmTechnicalSupport::TfrmTechnicalSupport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmTechnicalSupport"));
    setWindowTitle(QStringLiteral("Technical Support"));
    auto text = new QPlainTextEdit(SupportText(), this);
    text->setReadOnly(true);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(OkButton(this));
    resize(460, 340);
}

THelpWindow::THelpWindow(const QString& helpFolder, QWidget* parent)
    : QDialog(parent), m_folder(helpFolder) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Pollara Help"));
    m_browser = new QTextBrowser(this);
    // Links open in this same browser. Following one does not change m_context, which only
    // ShowContext sets.
    m_browser->setOpenLinks(true);
    // Names given relative in a page, such as images, are looked for in the help folder.
    m_browser->setSearchPaths({helpFolder});
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(560, 480);
}

bool THelpWindow::ShowContext(int context) {
    // Context 40 gives "40.html", and 0 gives "index.html".
    const QString page = context == 0 ? QStringLiteral("index.html")
                                      : QString::number(context) + QStringLiteral(".html");
    const QString path = QDir(m_folder).filePath(page);
    const bool found = QFileInfo::exists(path);
    // Records what is shown, not what was asked for: a missing page for context 200 leaves 0 here.
    m_context = found ? context : 0;
    m_browser->setSource(
        QUrl::fromLocalFile(found ? path : QDir(m_folder).filePath(QStringLiteral("index.html"))));
    // An open window may lie behind others, where show alone changes nothing; the two calls after
    // it bring it forward and ask for the focus.
    show();
    raise();
    activateWindow();
    // The window opens in either case; false only tells the caller that the page asked for was not
    // there.
    return found;
}

} // namespace pollara
