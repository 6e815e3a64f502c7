// The mode, speed, carrier, AFC and NET controls of the front panel, both ways between operator and modem.
#pragma once

#include <QObject>
#include <QString>
#include <array>

class FrontPanel;
class QComboBox;

/// Hands the operator's picks in CBMode, CBSpeed, CBRX and CBTX and the clicks of BtnAFC and
/// BtnNET to the modem at once, and rewrites those controls (and LLang) from the modem's change
/// reports. Keeps no copy of any setting: the modem owns them all.
///
/// A combo's handler runs only when the operator picks a row (pointer or arrow keys); typing into
/// an editable combo runs nothing, and neither does the panel writing a combo from a report.
/// A speed or carrier text that is not a decimal number (see NumberText), or a carrier that does
/// not fit 16 bits, is not handed to the modem: the setting stays as it is and the control shows
/// the text until the modem's next report.
///
/// The keyboard belongs to the transmit window: a row picked from a combo's list (pointer or keys
/// in the open list) sends the focus back there, as a click on a panel button leaves it there.
/// A row stepped to with the arrow keys or the wheel in a combo that has the focus keeps it, so
/// the operator can step on. The wheel over a combo without the focus changes nothing. Text typed
/// into a box and never applied by a pick goes back, when the box loses the focus, to what the
/// modem last reported (or to the row last picked, until the modem's report comes).
///
/// The speed list follows the mode: each mode report rewrites CBSpeed's rows with the speeds the
/// modem names for that mode (ModeSpeeds); its text stays the modem's speed report.
class ModemSettings : public QObject {
  Q_OBJECT

 public:
  /// Connects the six controls and the modem's five change reports.
  explicit ModemSettings(FrontPanel& window);

  /// Mode(0) = the picked row's text, the mode's name.
  void CBMode_Click();
  /// Speed(0) = the combo's text as a decimal number [Bd].
  void CBSpeed_Click();
  /// RxCarrier(0) = the combo's text as a decimal number rounded to 16 bits [Hz].
  void CBRX_Click();
  /// TxCarrier = the combo's text, handed over as text (the modem reads it).
  void CBTX_Click();
  /// Afc(0) = BtnAFC pressed.
  void BtnAFC_Click();
  /// Net = BtnNET pressed.
  void BtnNET_Click();

  /// Channel 0 only: selects row `mode` of CBMode (none if no row has that number), then shows
  /// LangName(0) in LLang, then gives CBSpeed the mode's speeds as its rows (its text is kept).
  /// The mode text of the report is not used.
  void MMVARI_OnModeChange(qint16 ch, qint16 mode, const QString& text);
  /// Channel 0 only: CBSpeed shows the speed [Bd] ("125", not "125.0").
  void MMVARI_OnSpeedChange(qint16 ch, double baud);
  /// Channel 0 only: CBRX shows the receive carrier [Hz].
  void MMVARI_OnRxCarrierChange(qint16 ch, qint16 hz);
  /// CBTX shows the transmit carrier [Hz]; the report has no channel and always applies.
  void MMVARI_OnTxCarrierChange(qint16 hz);
  /// BtnNET's Value = the state as reported (0 released, anything else pressed).
  void MMVARI_OnNetChange(qint16 state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The row text of a speed: as the layout writes its rows, with at least one decimal ("125.0").
  static QString speedRow(double baud);
  /// A row was picked in `combo`: what it shows now is applied if it was `handedOver` to the
  /// modem, and if the pick came from the open list the keyboard goes back to the transmit window.
  void picked(QComboBox* combo, bool handedOver);
  /// `combo` shows `text` from a modem report; typing is undone to it.
  void reported(QComboBox* combo, const QString& text);
  int editableIndex(const QObject* combo) const;

  FrontPanel& w;
  std::array<QComboBox*, 4> m_combos{};  ///< CBMode, CBSpeed, CBRX, CBTX
  std::array<QObject*, 4> m_lists{};     ///< each combo's popup list (its window)
  /// For CBSpeed, CBRX and CBTX: the text the modem runs with, as last reported or picked.
  std::array<QString, 3> m_applied;
  /// The combo whose list closed last and has not since seen a key or the wheel: a pick there
  /// came from the list.
  QComboBox* m_listClosed = nullptr;
};
