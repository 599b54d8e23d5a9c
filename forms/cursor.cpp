/*
 * Pushes Qt's wait cursor as the override cursor for the object's lifetime, then pops it.
 */
#include "forms/cursor.h"

#include <QApplication>
#include <QCursor>

namespace forms {

CursorEspera::CursorEspera() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
CursorEspera::~CursorEspera() { QApplication::restoreOverrideCursor(); }

}  // namespace forms
