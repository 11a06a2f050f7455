#pragma once
// The eight tool images "Save", "Cut", "Copy", "Paste" and their greyed versions "DSave",
// "DCut", "DCopy", "DPaste", drawn at start-up.
#include <QIcon>
#include <QPixmap>

#include <array>

namespace pollara {

struct TToolImages {
    std::array<QPixmap, 4> Normal;   // m_ilToolBar: 0 Save, 1 Cut, 2 Copy, 3 Paste
    std::array<QPixmap, 4> Disabled; // m_ilDisabledToolBar, same order
    // Normal image with its greyed one as the disabled look.
    QIcon Icon(int index) const;
};

TToolImages DrawToolImages();

} // namespace pollara
