// Transmit text feed: hands the modem the operator's text one character at a time, as it asks.
#pragma once

#include <QObject>
#include <QString>

class FrontPanel;

/// Feeds `TxWindow` to the modem. `tx_sent` is the boundary: the characters before it have been
/// handed over, those from it on wait. While the modem transmits, typing is kept on the waiting
/// side of the boundary, and a backspace over text already handed over reaches the modem as a
/// backspace character (code 8).
///
/// Every operation reads or moves single positions of the window (O(log n) in the text box), never
/// the whole text, so a long transmission does not slow down as the window fills.
class TxFeed : public QObject {
  Q_OBJECT

 public:
  /// Connects the modem's `OnTxCharRequest` and the key presses of `TxWindow`.
  explicit TxFeed(FrontPanel& window);

  /// The modem wants its next character: hands it the character at `tx_sent` (a line break goes as
  /// CR, then LF on the next request) and moves the boundary on by one. With nothing waiting the
  /// request is left unanswered. A selection the operator had made collapses to its start.
  void MMVARI_OnTxCharRequest(int unused);
  /// A key that produces a character (`code` 8 for backspace, 13 for Enter), before the window
  /// takes it. While transmitting, a caret left of the boundary first moves to the end of the
  /// text. A backspace at or left of the boundary goes to the modem and moves the boundary back
  /// with the window's deletion; in a mode that cannot send a backspace it sets `code` to 0, and
  /// the window then leaves its text as it is.
  void TxWindow_KeyPress(int& code);

  /// `text` as the transmitter will send it: each character it cannot send (outside Latin-1, or
  /// a control character other than CR, LF and tab) becomes one "?".
  static QString sendable(const QString& text);
  /// `text` as the window takes it in the mode in force: sendable(), then each character as the
  /// mode sends it (RTTY: upper case), those it has no code for left out.
  QString forTheAir(const QString& text) const;

 private:
  /// After a mode change, the text not yet handed over is shown as the new mode will send it.
  void refilterUnsent();

  FrontPanel& w;
};
