#pragma once
// Page objects of the GUI tests: the window's controls are private, so the tests find them by
// their object names, as a user finds them by their captions.
#include <QObject>
#include <QString>

#include <stdexcept>

namespace pollara::test {

// The control `name` of type T under `root`; a missing one fails the test with its name.
template <typename T> T* Find(const QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (!found) throw std::runtime_error("no control named " + name.toStdString());
    return found;
}

} // namespace pollara::test
