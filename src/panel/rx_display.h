// Receive text display: puts the text the modem decodes on channel 0 at the end of the receive window.
#pragma once

#include <QObject>
#include <QString>

class FrontPanel;

/// Shows the modem's decoded text in `RxWindow`. A lone CR becomes a line break (CR LF), a lone LF
/// is dropped, and a received backspace removes the last character, or the whole line break when the
/// last character is an LF. The window keeps everything else received since start-up.
///
/// Appending costs the same however full the window is: the text box is only touched at its end,
/// through positions (O(log n)), never through a copy of its text.
class RxDisplay : public QObject {
  Q_OBJECT

 public:
  /// Connects the modem's `OnRxText`.
  explicit RxDisplay(FrontPanel& window);

  /// Decoded text on receive channel `ch`; only channel 0 is shown. `extra` is not used.
  void MMVARI_OnRxText(qint16 ch, const QString& text, int extra);
  /// Adds `text` at the end of the window (a lone CR as CR LF); the caret ends at the new end and
  /// any selection the operator had made is dropped. Longer texts go in unchanged.
  void RxAppend(const QString& text);
  /// Deletes the last character, or the last two when the last is an LF; on an empty window it does
  /// nothing, and a window holding only an LF loses just that.
  void RxBackspace();

 private:
  FrontPanel& w;
};
