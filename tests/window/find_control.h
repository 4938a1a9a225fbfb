// The window tests' way to a control: by its object name, or the test stops.
#pragma once

#include <QObject>

template <typename T>
T* Find(QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    if (child == nullptr) qFatal("no control %s", name);
    return child;
}
