// A modem that keeps its settings and reports them, but neither modulates nor demodulates.
#pragma once

#include "modem/modem.h"

/// Stands in for a sound-card modem where none can run: the window and the PTT link work, the
/// settings are kept and reported back, and nothing is received or sent. It says so once on
/// standard error when it is set running.
class OfflineModem : public Modem {
  Q_OBJECT

 public:
  explicit OfflineModem(QObject* parent = nullptr) : Modem(parent) {}

  int ViewSelect() const override { return m_viewSelect; }
  void setViewSelect(int select) override;
  void setTxCarrier(qint16 hz) override;
  void setTxCarrier(const QString& hzText) override;
  void setRunning(bool running) override;
  void setNet(bool on) override;
  bool TxOn() const override { return false; }
  void setTxOn(bool) override {}
  int ModeCount() const override { return 1; }
  QString ModeName(int i) const override;
  void setRxRequest(bool) override {}
  int BpfIndex() const override { return m_bpf; }
  void setBpfIndex(int index) override;
  qint32 DisplayHandle() const override { return 0; }
  int TextCharset() const override { return 0; }
  int NotchCount() const override { return 0; }
  void AddNotch(qint16) override {}
  void DeleteNotch(qint16) override {}
  void TxStart(qint16) override {}
  void SendChar(const QString&) override {}
  void SendCw(const QString&) override {}
  QString LangName(qint16) const override { return QStringLiteral("no modem"); }
  void setMode(qint16 ch, const QString& name) override;
  void setSpeed(qint16 ch, double baud) override;
  void setRxCarrier(qint16 ch, qint16 hz) override;
  double SignalNoise(qint16) const override { return 0.0; }
  void setRxCharset(qint16, qint16) override {}
  void setAfc(qint16, bool) override {}

 private:
  int m_viewSelect = 0;
  int m_bpf = 1;
  bool m_announced = false;
};
