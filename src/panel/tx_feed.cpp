// Transmit text feed: hands the modem the operator's text one character at a time, as it asks.
#include "panel/tx_feed.h"

#include <algorithm>

#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/text_box.h"

namespace {
constexpr QChar kCr(13);
constexpr QChar kLf(10);
constexpr int kBackspace = 8;
}  // namespace

QString TxFeed::sendable(const QString& text) {
  // The transmitter sends Latin-1. Anything else, and control characters other than the line
  // break and the tab (a pasted backspace would erase at the far end), would go out as "?": the
  // window shows the "?" before it goes, one for each character the operator put in.
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    const bool ok = u == 9 || u == 10 || u == 13 || (u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff);
    out += ok ? c : QChar('?');
  }
  return out;
}

QString TxFeed::forTheAir(const QString& text) const {
  // After the Latin-1 rule, the mode's own: a character it sends as another (RTTY's upper case)
  // shows as that one, and one it has no code for does not go into the window at all.
  const QString latin1 = sendable(text);
  QString out;
  out.reserve(latin1.size());
  for (const QChar c : latin1) {
    const int air = w.MMVARI->airCharacter(static_cast<quint8>(c.unicode()));
    if (air >= 0 && air <= 0xff) out += QChar(air);
  }
  return out;
}

void TxFeed::refilterUnsent() {
  TextBox& box = *w.TxWindow;
  const int from = std::clamp(w.tx_sent, 0, box.length());
  const int n = box.length() - from;
  if (n <= 0) return;
  QString unsent;
  unsent.reserve(n);
  for (int i = from; i < box.length(); ++i) unsent += box.charAt(i);
  // Character by character, so the caret keeps its place among what stays.
  QString kept;
  kept.reserve(n);
  const int caret = box.selStart();
  int newCaret = std::min(caret, from);
  for (int i = 0; i < n; ++i) {
    const QString c = forTheAir(QString(unsent[i]));
    kept += c;
    if (from + i < caret) newCaret += c.size();
  }
  if (kept == unsent) return;
  box.setSelStart(from);
  box.setSelLength(n);
  box.setSelText(kept);
  box.setSelStart(caret <= from ? caret : newCaret);
}

TxFeed::TxFeed(FrontPanel& window) : w(window) {
  connect(w.MMVARI, &Modem::OnTxCharRequest, this, &TxFeed::MMVARI_OnTxCharRequest);
  connect(w.TxWindow, &TextBox::keyPress, this, &TxFeed::TxWindow_KeyPress);
  w.TxWindow->setInputFilter([this](const QString& text) { return forTheAir(text); });
  // Unsent text follows the mode: what RTTY would send in upper case shows in upper case.
  connect(w.MMVARI, &Modem::OnModeChange, this, [this] { refilterUnsent(); });
  // What has been handed to the modem is on its way to the far end: the window keeps it as sent.
  w.TxWindow->setEditBoundary([this] { return w.tx_sent; });
}

void TxFeed::MMVARI_OnTxCharRequest(int /*unused*/) {
  TextBox& box = *w.TxWindow;
  const int caret = box.selStart();
  // The character is read where it stands: the operator's caret and the view are left alone
  // instead of being moved to the boundary and back.
  if (w.tx_sent >= 0 && w.tx_sent < box.length()) {
    w.MMVARI->SendChar(QString(box.charAt(w.tx_sent)));
    ++w.tx_sent;
    box.setSentLength(w.tx_sent);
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
  // A backspace over a selection takes out what is selected, all of it after the boundary (the
  // window refuses the rest): nothing goes to the modem.
  if (box.selLength() != 0) return;

  const int caret = box.selStart();
  // The window takes a line break (CR LF) back as a whole; the boundary must follow it, or the
  // next characters typed would land behind the boundary and never go out.
  const bool lineBreak =
      box.selLength() == 0 && caret >= 2 && box.charAt(caret - 1) == kLf && box.charAt(caret - 2) == kCr;
  const int deleted = lineBreak ? 2 : 1;
  // At or left of the boundary the backspace takes back something already handed over. A line
  // break whose CR has gone out but not its LF counts too, since the CR goes with it. With
  // nothing handed over yet there is nothing to take back: a backspace on the air then would
  // erase what the far end shows of the last over, which this window no longer shows.
  if (w.tx_sent > 0 && caret - deleted < w.tx_sent) {
    // A mode with no code for the backspace (RTTY) cannot take back what went: the key does
    // nothing, and the window keeps showing what the far end has.
    if (w.MMVARI->airCharacter(kBackspace) < 0) {
      code = 0;
      return;
    }
    w.MMVARI->SendChar(QString(QChar(kBackspace)));
    w.tx_sent = box.selStart() - deleted;
    if (w.tx_sent < 0) w.tx_sent = 0;
    box.setSentLength(w.tx_sent);
  }
}
