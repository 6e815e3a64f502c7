// Transmit state and keying: the transmit button follows the modem, the SDR program is keyed on its reports.
#include "panel/tx_keying.h"

#include <algorithm>

#include "link/ptt_link.h"
#include "modem/controls/xmmv_btn.h"
#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/text_box.h"

namespace {

/// Runs one step of a handler that must go on whatever happens: a step that fails leaves only its
/// own effect undone, and the next step still runs. Nothing is reported; the operator would have no
/// use for a message in the middle of keying the transmitter.
template <typename Step>
void attempt(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

TxKeying::TxKeying(FrontPanel& window) : w(window) {
  connect(w.MMVARI, &Modem::OnTxState, this, &TxKeying::MMVARI_OnTxState);
  connect(w.BtnTX, &XMMVBtn::Click, this, &TxKeying::BtnTX_Click);
  connect(w.BtnTX, &XMMVBtn::AltClick, this, &TxKeying::BtnTX_AltClick);
  connect(w.BtnTXOFF, &XMMVBtn::Click, this, &TxKeying::BtnTXOFF_Click);
  connect(w.BtnCW, &XMMVBtn::Click, this, &TxKeying::BtnCW_Click);
}

void TxKeying::MMVARI_OnTxState(qint16 state) {
  // A repeated report repeats its steps, PTT command included.
  m_state = state;
  switch (state) {
    case 0:
      // What went out leaves the window; what was never handed over stays for the next over.
      attempt([&] { removeSentText(); });
      attempt([&] { w.tx_sent = 0; });
      attempt([&] { w.TxWindow->setSentLength(0); });
      attempt([&] { w.BtnTX->setCaption(QStringLiteral("TX")); });
      attempt([&] { w.link().ReportPtt(false); });
      break;
    case 1:
      attempt([&] { w.BtnTX->setCaption(QStringLiteral("RX")); });
      attempt([&] { w.link().ReportPtt(true); });
      break;
    case 2:
      attempt([&] { w.BtnTX->setCaption(QStringLiteral("ReqRX")); });
      break;
    case 3:
      attempt([&] { w.BtnTX->setCaption(QStringLiteral("Wait")); });
      break;
    default:
      attempt([&] { w.BtnTX->setCaption(QStringLiteral("Tone")); });
      break;
  }
  attempt([&] { w.BtnTX->setValue(state); });
}

void TxKeying::BtnTX_Click() {
  // The latching button has already flipped: pressed now means the operator wants to transmit.
  if (w.BtnTX->Value() != 0) {
    // Before TxOn: the modem may ask for the first character at once. Until the modem has
    // reported receive the last over is not over (it is returning, or TXOFF's report is on its
    // way): what it was handed is counted when that report comes, and is not sent again.
    if (m_state == 0) w.tx_sent = 0;
    w.TxWindow->setSentLength(w.tx_sent);
    w.MMVARI->setTxOn(true);
  } else {
    w.MMVARI->setRxRequest(true);
  }
}

void TxKeying::removeSentText() {
  TextBox& box = *w.TxWindow;
  // What the modem never put on the air (TXOFF cut it off) stays, to go in the next over.
  int n = std::clamp(int(w.tx_sent) - std::max(0, w.MMVARI->TxUnsent()), 0, box.length());
  // A line break whose CR went but not its LF leaves with it: the far end has the break already.
  if (n > 0 && box.charAt(n - 1) == QChar(13) && box.charAt(n) == QChar(10)) ++n;
  if (n == 0) return;
  const int caret = box.selStart();
  box.setSelStart(0);
  box.setSelLength(n);
  box.setSelText(QString());
  box.setSelStart(std::max(0, caret - n));
}

void TxKeying::BtnTX_AltClick() { w.MMVARI->TxStart(4); }

void TxKeying::BtnTXOFF_Click() { w.MMVARI->setTxOn(false); }

void TxKeying::BtnCW_Click() {
  w.MMVARI->SendCw(QStringLiteral("73:"));
  w.MMVARI->setRxRequest(true);
  if (!w.MMVARI->TxOn()) w.MMVARI->TxStart(3);
}
