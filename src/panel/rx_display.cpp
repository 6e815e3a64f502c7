// Receive text display: puts the text the modem decodes on channel 0 at the end of the receive window.
#include "panel/rx_display.h"

#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/text_box.h"

namespace {
const QString kCrText(QChar(13));
const QString kLfText(QChar(10));
const QString kBackspaceText(QChar(8));
const QString kLineBreak = QStringLiteral("\r\n");
}  // namespace

RxDisplay::RxDisplay(FrontPanel& window) : w(window) {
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
  // A caret or selection the operator left elsewhere goes: the caret belongs at the end. The box
  // gathers text put in at its end and lays it out once per pass of the event loop, and brings
  // the end into view when it does.
  box.setSelStart(box.length());
  box.setSelText(text == kCrText ? kLineBreak : text);
  box.setSelStart(box.length());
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
