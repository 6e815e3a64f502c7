// Receive text display: puts the text the modem decodes on channel 0 at the end of the receive window.
#include "panel/rx_display.h"

#include <QTextCursor>

#include "modem/modem.h"
#include "shell/main_window.h"

namespace {
const QString kCrText(QChar(13));
const QString kLfText(QChar(10));
const QString kBackspaceText(QChar(8));
const QString kLineBreak = QStringLiteral("\r\n");
}  // namespace

RxDisplay::RxDisplay(MainWindow& window) : w(window) {
  connect(w.MMVARI, &Modem::OnRxText, this, &RxDisplay::MMVARI_OnRxText);
}

void RxDisplay::MMVARI_OnRxText(qint16 ch, const QString& text, int /*extra*/) {
  if (ch != 0) return;
  // The modem ends a line with CR then LF; the CR alone already made the line break.
  if (text == kLfText) return;
  if (text == kBackspaceText) {
    RxBackspace();
    return;
  }
  RxAppend(text);
}

void RxDisplay::RxAppend(const QString& text) {
  TextBox& box = *w.RxWindow;
  const QString piece = text == kCrText ? kLineBreak : text;
  const QTextCursor caret = box.textCursor();
  // A caret or selection the operator left elsewhere goes: the caret belongs at the end.
  if (caret.hasSelection() || caret.position() != box.length()) box.setSelStart(box.length());
  if (!piece.isEmpty()) {
    // Inserted at the end by a cursor of our own, the text carries the caret along with it, so the
    // window is not made to scroll and redraw its selection two or three times for every character.
    QTextCursor end(box.document());
    end.movePosition(QTextCursor::End);
    end.insertText(TextBox::toDocument(piece));
  }
  followEndLater();
}

void RxDisplay::RxBackspace() {
  TextBox& box = *w.RxWindow;
  const int n = box.length();
  if (n == 0) return;  // nothing received yet, or all of it taken back
  // An LF ends a line break: take the character before it too (a window of one lone LF has none).
  const bool lineBreak = n >= 2 && box.charAt(n - 1) == QChar(10);
  const int count = lineBreak ? 2 : 1;
  box.setSelStart(n - count);
  box.setSelLength(count);
  box.setSelText(QString());
  box.setSelLength(0);
}

void RxDisplay::followEndLater() {
  // Once per pass of the event loop is enough: the operator sees the window only when it repaints.
  if (m_followQueued) return;
  m_followQueued = true;
  QMetaObject::invokeMethod(this, &RxDisplay::followEnd, Qt::QueuedConnection);
}

void RxDisplay::followEnd() {
  m_followQueued = false;
  w.RxWindow->ensureCursorVisible();
}
