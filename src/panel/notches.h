// Notches and the transmit carrier set by clicking the spectrum view, with its popup menu.
#pragma once

#include <QObject>

class FrontPanel;

/// A left click on a notch in the spectrum view deletes that notch. A left click anywhere else
/// marks the frequency in the view and opens the popup menu at the pointer: set a notch there
/// (on the carrier the view shows there, if it shows one), delete all notches, or put the
/// transmit carrier there (where clicked). The notches are the modem's; the panel
/// only passes frequencies and notch numbers. (A right click is the view's own: it tunes the
/// receiver, and the panel never hears of it.)
class Notches : public QObject {
  Q_OBJECT

 public:
  /// Connects the view's click, the menu's opening and its three commands.
  explicit Notches(FrontPanel& window);

  /// The view was clicked at `hz` [Hz]. On a notch: deletes it. Elsewhere: popup_freq = `hz`,
  /// marks it, shows the menu at the pointer and returns only when the menu has closed (the
  /// chosen command has run by then), then removes the mark. A close of the window while the
  /// menu is open closes the menu; the window's deletion (on close, or any deleteLater) is held
  /// back until the menu's event loop has returned, and only then requested again.
  void XMMVView_OnClickFreq(qint16 hz);
  /// The menu is opening: "Delete all notches" is enabled only while the modem has a notch.
  void mnuPopup_Click();
  /// AddNotch at popup_freq, or on the carrier the view shows within a pixel and a half of it.
  void mnuSetNotch_Click();
  /// DeleteNotch(-1): every notch.
  void mnuDelAllNotches_Click();
  /// The modem's TxCarrier = popup_freq, as a number. CBTX follows the modem's report.
  void mnuTxCarrier_Click();

 protected:
  /// While the menu is open: holds back the window's deletion and closes the menu on its close.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FrontPanel& w;
  bool m_deletionWaits = false;  ///< the window was to be deleted while the menu was open
};
