// The text line of the editable combo boxes (carriers, speed): typing changes its text only.
#include "shell/combo_line_edit.h"

#include <QKeyEvent>
#include <QSignalBlocker>

void ComboLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();  // neither the line nor its combo box sees it
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void ComboLineEdit::focusOutEvent(QFocusEvent* event) {
  // The line's "editing finished" on leaving is what the combo box takes as a pick.
  const QSignalBlocker quiet(this);
  QLineEdit::focusOutEvent(event);
}
