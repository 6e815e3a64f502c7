// Transmit text feed: hands the modem the operator's text one character at a time, as it asks.
#include "panel/tx_feed.h"

#include "modem/modem.h"
#include "shell/main_window.h"

namespace {
constexpr QChar kCr(13);
constexpr QChar kLf(10);
constexpr int kBackspace = 8;
}  // namespace

TxFeed::TxFeed(MainWindow& window) : w(window) {
  connect(w.MMVARI, &Modem::OnTxCharRequest, this, &TxFeed::MMVARI_OnTxCharRequest);
  connect(w.TxWindow, &TextBox::keyPress, this, &TxFeed::TxWindow_KeyPress);
}

void TxFeed::MMVARI_OnTxCharRequest(int /*unused*/) {
  TextBox& box = *w.TxWindow;
  const int caret = box.selStart();
  // The character is read where it stands: the operator's caret and the view are left alone
  // instead of being moved to the boundary and back.
  if (w.tx_sent >= 0 && w.tx_sent < box.length()) {
    w.MMVARI->SendChar(QString(box.charAt(w.tx_sent)));
    ++w.tx_sent;
  }
  // Whatever the operator had selected does not outlive a request; the caret stays at its start.
  if (box.selLength() != 0) box.setSelStart(caret);
}

void TxFeed::TxWindow_KeyPress(int& code) {
  TextBox& box = *w.TxWindow;
  // While transmitting, what was handed over is not edited in place: the key acts at the end.
  // A caret exactly at the boundary stays, so a letter typed there is the next to go out.
  if (w.MMVARI->TxOn() && box.selStart() < w.tx_sent) box.setSelStart(box.length());
  if (code != kBackspace) return;

  const int caret = box.selStart();
  // The window takes a line break (CR LF) back as a whole; the boundary must follow it, or the
  // next characters typed would land behind the boundary and never go out.
  const bool lineBreak = box.selLength() == 0 && caret >= 2 && box.charAt(caret - 1) == kLf &&
                         box.charAt(caret - 2) == kCr;
  const int deleted = lineBreak ? 2 : 1;
  // At or left of the boundary the backspace takes back something already handed over. A line
  // break whose CR has gone out but not its LF counts too, since the CR goes with it.
  if (caret - deleted < w.tx_sent) {
    w.MMVARI->SendChar(QString(QChar(kBackspace)));
    w.tx_sent = box.selStart() - deleted;
    if (w.tx_sent < 0) w.tx_sent = 0;
  }
}
