// The mode, speed, carrier, AFC and NET controls of the front panel.
#include "panel/modem_settings.h"

#include <QComboBox>
#include <QLabel>
#include <cmath>

#include "modem/controls/xmmv_btn.h"
#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/number_text.h"

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

ModemSettings::ModemSettings(FrontPanel& window) : w(window) {
  connect(w.CBMode, &QComboBox::activated, this, &ModemSettings::CBMode_Click);
  connect(w.CBSpeed, &QComboBox::activated, this, &ModemSettings::CBSpeed_Click);
  connect(w.CBRX, &QComboBox::activated, this, &ModemSettings::CBRX_Click);
  connect(w.CBTX, &QComboBox::activated, this, &ModemSettings::CBTX_Click);
  connect(w.BtnAFC, &XMMVBtn::Click, this, &ModemSettings::BtnAFC_Click);
  connect(w.BtnNET, &XMMVBtn::Click, this, &ModemSettings::BtnNET_Click);
  connect(w.MMVARI, &Modem::OnModeChange, this, &ModemSettings::MMVARI_OnModeChange);
  connect(w.MMVARI, &Modem::OnSpeedChange, this, &ModemSettings::MMVARI_OnSpeedChange);
  connect(w.MMVARI, &Modem::OnRxCarrierChange, this, &ModemSettings::MMVARI_OnRxCarrierChange);
  connect(w.MMVARI, &Modem::OnTxCarrierChange, this, &ModemSettings::MMVARI_OnTxCarrierChange);
  connect(w.MMVARI, &Modem::OnNetChange, this, &ModemSettings::MMVARI_OnNetChange);
}

void ModemSettings::CBMode_Click() { w.MMVARI->setMode(0, w.CBMode->currentText()); }

void ModemSettings::CBSpeed_Click() {
  if (const auto baud = NumberText::toDouble(utf8(w.CBSpeed->currentText()))) w.MMVARI->setSpeed(0, *baud);
}

void ModemSettings::CBRX_Click() {
  if (const auto hz = NumberText::toInt16(utf8(w.CBRX->currentText()))) w.MMVARI->setRxCarrier(0, *hz);
}

void ModemSettings::CBTX_Click() {
  // The modem takes the transmit carrier as text and reads it itself. It gets only text that the
  // receive carrier would accept too, so both carriers take the same texts.
  const QString text = w.CBTX->currentText().trimmed();
  if (NumberText::toInt16(utf8(text))) w.MMVARI->setTxCarrier(text);
}

void ModemSettings::BtnAFC_Click() { w.MMVARI->setAfc(0, w.BtnAFC->Value() != 0); }

void ModemSettings::BtnNET_Click() { w.MMVARI->setNet(w.BtnNET->Value() != 0); }

void ModemSettings::MMVARI_OnModeChange(qint16 ch, qint16 mode, const QString&) {
  if (ch != 0) return;
  // A mode the list does not hold (a modem with more modes than it reported at start-up) selects
  // no row rather than a wrong one; the coding name below is still the modem's and is shown.
  w.CBMode->setCurrentIndex(mode >= 0 && mode < w.CBMode->count() ? mode : -1);
  w.LLang->setText(w.MMVARI->LangName(0));
}

void ModemSettings::MMVARI_OnSpeedChange(qint16 ch, double baud) {
  if (ch != 0 || !std::isfinite(baud)) return;
  w.CBSpeed->setEditText(QString::fromStdString(NumberText::fromDouble(baud)));
}

void ModemSettings::MMVARI_OnRxCarrierChange(qint16 ch, qint16 hz) {
  if (ch != 0) return;
  w.CBRX->setEditText(QString::fromStdString(NumberText::fromInt(hz)));
}

void ModemSettings::MMVARI_OnTxCarrierChange(qint16 hz) {
  w.CBTX->setEditText(QString::fromStdString(NumberText::fromInt(hz)));
}

void ModemSettings::MMVARI_OnNetChange(qint16 state) { w.BtnNET->setValue(state); }
