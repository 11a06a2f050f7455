#pragma once
// The application object the core tests need (timers, sockets, event loops), made once per
// test program and kept to its end.
#include <QCoreApplication>

namespace pollara::test {

inline void EnsureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pollara_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace pollara::test
