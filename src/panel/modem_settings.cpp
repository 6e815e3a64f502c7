// The mode, speed, carrier, AFC and NET controls of the front panel.
#include "panel/modem_settings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "modem/controls/xmmv_btn.h"
#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/number_text.h"
#include "panel/text_box.h"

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
  m_combos = {w.CBMode, w.CBSpeed, w.CBRX, w.CBTX};
  for (std::size_t i = 0; i < m_combos.size(); ++i) {
    // Tab and a click give a box the focus, the wheel does not (a combo box takes it by default,
    // and with it the wheel's steps).
    m_combos[i]->setFocusPolicy(Qt::StrongFocus);
    m_combos[i]->installEventFilter(this);
    if (QLineEdit* line = m_combos[i]->lineEdit()) line->installEventFilter(this);
    // The list's own window (the combo box makes it with its view): its closing marks a pick
    // from the list.
    m_lists[i] = m_combos[i]->view()->window();
    m_lists[i]->installEventFilter(this);
  }
  for (std::size_t i = 1; i < m_combos.size(); ++i) m_applied[i - 1] = m_combos[i]->currentText();
}

int ModemSettings::editableIndex(const QObject* combo) const {
  for (std::size_t i = 1; i < m_combos.size(); ++i)
    if (m_combos[i] == combo) return int(i) - 1;
  return -1;
}

bool ModemSettings::eventFilter(QObject* watched, QEvent* event) {
  QComboBox* combo = nullptr;
  for (std::size_t i = 0; i < m_combos.size(); ++i) {
    if (watched == m_lists[i]) {
      if (event->type() == QEvent::Hide) m_listClosed = m_combos[i];
      return false;
    }
    if (watched == m_combos[i] || (m_combos[i]->lineEdit() && watched == m_combos[i]->lineEdit())) combo = m_combos[i];
  }
  if (!combo) return false;
  switch (event->type()) {
    case QEvent::Wheel:
      m_listClosed = nullptr;
      // Over a box the operator is not working in, the wheel is on its way somewhere else (the
      // pointer passing over the panel): it must not retune the receiver or change the mode.
      if (!combo->hasFocus()) {
        event->ignore();
        return true;
      }
      return false;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
      m_listClosed = nullptr;  // a row the keys step to on the closed box is no pick from the list
      return false;
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // The list opening, or the window losing the desktop's focus, is no leaving of the box.
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
      const int e = editableIndex(combo);
      if (watched == combo && e >= 0 && combo->currentText() != m_applied[std::size_t(e)])
        combo->setEditText(m_applied[std::size_t(e)]);
      return false;
    }
    default:
      return false;
  }
}

void ModemSettings::picked(QComboBox* combo, bool handedOver) {
  const int e = editableIndex(combo);
  if (e >= 0 && handedOver) m_applied[std::size_t(e)] = combo->currentText();
  const bool fromList = m_listClosed == combo;
  m_listClosed = nullptr;
  if (fromList) w.TxWindow->setFocus(Qt::OtherFocusReason);
}

void ModemSettings::reported(QComboBox* combo, const QString& text) {
  const int e = editableIndex(combo);
  if (e >= 0) m_applied[std::size_t(e)] = text;
  combo->setEditText(text);
}

QString ModemSettings::speedRow(double baud) {
  QString text = QString::fromStdString(NumberText::fromDouble(baud));
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

void ModemSettings::CBMode_Click() {
  w.MMVARI->setMode(0, w.CBMode->currentText());
  picked(w.CBMode, true);
}

void ModemSettings::CBSpeed_Click() {
  const auto baud = NumberText::toDouble(utf8(w.CBSpeed->currentText()));
  if (baud) w.MMVARI->setSpeed(0, *baud);
  picked(w.CBSpeed, baud.has_value());
}

void ModemSettings::CBRX_Click() {
  const auto hz = NumberText::toInt16(utf8(w.CBRX->currentText()));
  if (hz) w.MMVARI->setRxCarrier(0, *hz);
  picked(w.CBRX, hz.has_value());
}

void ModemSettings::CBTX_Click() {
  // The modem takes the transmit carrier as text and reads it itself. It gets only text that the
  // receive carrier would accept too, so both carriers take the same texts.
  const QString text = w.CBTX->currentText().trimmed();
  const bool number = NumberText::toInt16(utf8(text)).has_value();
  if (number) w.MMVARI->setTxCarrier(text);
  picked(w.CBTX, number);
}

void ModemSettings::BtnAFC_Click() { w.MMVARI->setAfc(0, w.BtnAFC->Value() != 0); }

void ModemSettings::BtnNET_Click() { w.MMVARI->setNet(w.BtnNET->Value() != 0); }

void ModemSettings::MMVARI_OnModeChange(qint16 ch, qint16 mode, const QString&) {
  if (ch != 0) return;
  // A mode the list does not hold (a modem with more modes than it reported at start-up) selects
  // no row rather than a wrong one; the coding name below is still the modem's and is shown.
  w.CBMode->setCurrentIndex(mode >= 0 && mode < w.CBMode->count() ? mode : -1);
  w.LLang->setText(w.MMVARI->LangName(0));
  // The speeds of the mode in force; the text stays the speed the modem reports.
  const QList<double> speeds = w.MMVARI->ModeSpeeds(mode);
  QStringList rows;
  for (double baud : speeds)
    if (std::isfinite(baud)) rows << speedRow(baud);
  QStringList now;
  for (int i = 0; i < w.CBSpeed->count(); ++i) now << w.CBSpeed->itemText(i);
  if (rows.isEmpty() || rows == now) return;
  const QString text = w.CBSpeed->currentText();
  w.CBSpeed->clear();
  w.CBSpeed->addItems(rows);
  w.CBSpeed->setCurrentIndex(-1);
  w.CBSpeed->setEditText(text);
}

void ModemSettings::MMVARI_OnSpeedChange(qint16 ch, double baud) {
  if (ch != 0 || !std::isfinite(baud)) return;
  reported(w.CBSpeed, QString::fromStdString(NumberText::fromDouble(baud)));
}

void ModemSettings::MMVARI_OnRxCarrierChange(qint16 ch, qint16 hz) {
  if (ch != 0) return;
  reported(w.CBRX, QString::fromStdString(NumberText::fromInt(hz)));
}

void ModemSettings::MMVARI_OnTxCarrierChange(qint16 hz) {
  reported(w.CBTX, QString::fromStdString(NumberText::fromInt(hz)));
}

void ModemSettings::MMVARI_OnNetChange(qint16 state) { w.BtnNET->setValue(state); }
