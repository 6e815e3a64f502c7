// A modem that keeps its settings but neither modulates nor demodulates.
#include "modem/offline_modem.h"

#include <cstdio>

void OfflineModem::setViewSelect(int select) {
  if (select >= 0 && select <= 2) m_viewSelect = select;
}

void OfflineModem::setTxCarrier(qint16 hz) { emit OnTxCarrierChange(hz); }

void OfflineModem::setTxCarrier(const QString& hzText) {
  bool ok = false;
  const double hz = hzText.trimmed().toDouble(&ok);
  if (ok && hz >= 0 && hz <= 4000) emit OnTxCarrierChange(qint16(hz + 0.5));
}

void OfflineModem::setRunning(bool running) {
  if (!running || m_announced) return;
  m_announced = true;
  std::fprintf(stderr, "keyline: no modem: nothing is received or transmitted\n");
  emit OnModeChange(0, 0, ModeName(0));
  emit OnSpeedChange(0, 31.25);
  emit OnRxCarrierChange(0, 1500);
  emit OnTxCarrierChange(1500);
}

void OfflineModem::setNet(bool on) { emit OnNetChange(on ? 1 : 0); }

QString OfflineModem::ModeName(int i) const { return i == 0 ? QStringLiteral("BPSK") : QString(); }

void OfflineModem::setBpfIndex(int index) {
  if (index >= 0 && index <= 3) m_bpf = index;
}

void OfflineModem::setMode(qint16 ch, const QString& name) {
  if (name == ModeName(0)) emit OnModeChange(ch, 0, name);
}

void OfflineModem::setSpeed(qint16 ch, double baud) {
  if (baud >= 10 && baud <= 300) emit OnSpeedChange(ch, baud);
}

void OfflineModem::setRxCarrier(qint16 ch, qint16 hz) { emit OnRxCarrierChange(ch, hz); }
