#pragma once
// The maker's name and contact texts shown by the Help menu, the About box and the support
// window. All contact data here is fictitious (reserved ".example" names, 555-01xx numbers).
#include <QString>

namespace pollara::branding {

inline const QString MakerName = QStringLiteral("Halcyra");
inline const QString MakerWebAddress = QStringLiteral("www.halcyra.example");
inline const QString MakerHomePage = QStringLiteral("https://www.halcyra.example/");
inline const QString MakerProductsPage = QStringLiteral("https://www.halcyra.example/products");
inline const QString PostalAddress =
    QStringLiteral("Halcyra Field Displays\n100 Example Road\nSpringfield, EX 00000");
inline const QString Telephone = QStringLiteral("(555) 010-0100");
inline const QString Fax = QStringLiteral("(555) 010-0101");
inline const QString Email = QStringLiteral("support@halcyra.example");
inline const QString ReleaseMonth = QStringLiteral("June 2024");

} // namespace pollara::branding
