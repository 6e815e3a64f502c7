// Transmit state and keying: the transmit button follows the modem, the SDR program is keyed on its reports.
#pragma once

#include <QObject>

class FrontPanel;

/// Follows the modem's transmit state on `BtnTX` and keys the SDR program through the PTT link,
/// and handles the three transmit buttons `BtnTX`, `BtnTXOFF` and `BtnCW`.
///
/// The buttons only ask the modem; the PTT commands follow the modem's reports alone: "PTT True" on
/// every report of state 1, "PTT False" on every report of state 0, whatever caused the change.
class TxKeying : public QObject {
  Q_OBJECT

 public:
  /// Connects the modem's `OnTxState` and the buttons' clicks to the handlers below.
  explicit TxKeying(FrontPanel& window);

  /// The modem's transmit state: 0 receive, 1 transmit, 2 return to receive requested, 3 CW
  /// ("Wait"), any other value a tone. Relabels `BtnTX`, sets its `Value` to `state`, and on 0 takes
  /// the text that went out from `TxWindow` (text never handed over stays), resets `tx_sent` and
  /// reports receive to the SDR program, on 1 reports transmit.
  /// Every step is attempted even when one before it fails; a failed step is skipped silently.
  void MMVARI_OnTxState(qint16 state);
  /// `BtnTX` pressed (its `Value` non-zero): `tx_sent` = 0 (unless the modem has not reported the
  /// end of the last over yet, when that report settles it), then the modem's `TxOn` = true, so the
  /// text typed ahead goes out from its first character. Released: the modem's `RxRequest` = true.
  void BtnTX_Click();
  /// Right click on `BtnTX`: a steady tone (`TxStart(4)`).
  void BtnTX_AltClick();
  /// Stops the transmitter at once (`TxOn` = false).
  void BtnTXOFF_Click();
  /// Queues the sign-off "73:" in CW and asks for the return to receive after it; when the modem is
  /// not transmitting, starts the transmission that sends it (`TxStart(3)`).
  void BtnCW_Click();

 private:
  /// Takes the text that went out (the first `tx_sent` characters, less what the modem says never
  /// reached the air) out of `TxWindow`.
  void removeSentText();

  FrontPanel& w;
  int m_state = 0;  // the modem's last report: a press before its report of receive is no new over
};
