#pragma once

// A window's controls as widget tests reach them: by object name, as the window names them.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace quorlin::test {

// The child of `window` of type T with the object name; a missing control ends the test program.
template <class T> T* control(const QObject* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no control named %s", name);
    }
    return found;
}

template <class T> T* control(const QObject& window, const char* name) {
    return control<T>(&window, name);
}

// The window held by a smart pointer.
template <class T, class Owner>
requires requires(const Owner& owner) {
    owner.get();
}
T* control(const Owner& window, const char* name) {
    return control<T>(window.get(), name);
}

} // namespace quorlin::test
