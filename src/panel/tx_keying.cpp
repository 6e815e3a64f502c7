// Transmit state and keying: the transmit button follows the modem, the SDR program is keyed on its reports.
#include "panel/tx_keying.h"

#include "link/ptt_link.h"
#include "modem/modem.h"
#include "shell/main_window.h"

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

TxKeying::TxKeying(MainWindow& window) : w(window) {
  connect(w.MMVARI, &Modem::OnTxState, this, &TxKeying::MMVARI_OnTxState);
  connect(w.BtnTX, &XMMVBtn::Click, this, &TxKeying::BtnTX_Click);
  connect(w.BtnTX, &XMMVBtn::AltClick, this, &TxKeying::BtnTX_AltClick);
  connect(w.BtnTXOFF, &XMMVBtn::Click, this, &TxKeying::BtnTXOFF_Click);
  connect(w.BtnCW, &XMMVBtn::Click, this, &TxKeying::BtnCW_Click);
}

void TxKeying::MMVARI_OnTxState(qint16 state) {
  // No memory of the state before: a repeated report repeats its steps, PTT command included.
  switch (state) {
    case 0:
      attempt([&] { w.tx_sent = 0; });
      attempt([&] { w.TxWindow->setText(QString()); });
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
    w.tx_sent = 0;  // before TxOn: the modem may ask for the first character at once
    w.MMVARI->setTxOn(true);
  } else {
    w.MMVARI->setRxRequest(true);
  }
}

void TxKeying::BtnTX_AltClick() { w.MMVARI->TxStart(4); }

void TxKeying::BtnTXOFF_Click() { w.MMVARI->setTxOn(false); }

void TxKeying::BtnCW_Click() {
  w.MMVARI->SendCw(QStringLiteral("73:"));
  w.MMVARI->setRxRequest(true);
  if (!w.MMVARI->TxOn()) w.MMVARI->TxStart(3);
}
