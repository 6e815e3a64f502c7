// A modem for tests: records every member the window touches and answers with values a test sets.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "modem/modem.h"

/// Each call is appended to `calls` as one line: reads as their name ("ModeCount",
/// "ModeName(1)"), writes as "Name=value" ("Net=true", "Speed(0)=45.45", "TxCarrier=1500",
/// text as "TxCarrier='1500'"), methods as "Name(args)" ("SendChar(A)", control characters by
/// code: "SendChar(#8)"). Tests raise the modem's events by emitting its signals.
class RecordingModem : public Modem {
  Q_OBJECT

 public:
  explicit RecordingModem(QObject* parent = nullptr) : Modem(parent) {}

  // Values the modem answers with.
  qint32 displayHandle = 4711;
  int textCharset = 0;
  QStringList modeNames{QStringLiteral("BPSK")};
  int modeCountOverride = -1000000;  ///< if set (not -1000000), ModeCount answers this instead
  int viewSelect = 0;
  int bpfIndex = 0;
  bool refuseSettings = false;  ///< ViewSelect and BpfIndex writes are ignored (a modem that refuses)
  bool txOn = false;
  int notchCount = 0;
  double signalNoise = 0.0;
  QString langName = QStringLiteral("Varicode");
  /// What each character goes out as (airCharacter); unset: every byte as it is.
  std::function<int(quint8)> air;

  QStringList calls;
  /// Calls recorded since the last take, which clears them.
  QStringList take();
  /// Only the calls whose name starts with `prefix`.
  QStringList callsStartingWith(const QString& prefix) const;

  int ViewSelect() const override;
  void setViewSelect(int select) override;
  void setTxCarrier(qint16 hz) override;
  void setTxCarrier(const QString& hzText) override;
  void setRunning(bool running) override;
  void setNet(bool on) override;
  bool TxOn() const override;
  void setTxOn(bool on) override;
  int ModeCount() const override;
  QString ModeName(int i) const override;
  void setRxRequest(bool request) override;
  int BpfIndex() const override;
  void setBpfIndex(int index) override;
  qint32 DisplayHandle() const override;
  int TextCharset() const override;
  int NotchCount() const override;
  void AddNotch(qint16 hz) override;
  void DeleteNotch(qint16 index) override;
  void TxStart(qint16 kind) override;
  void SendChar(const QString& character) override;
  void SendCw(const QString& text) override;
  QString LangName(qint16 ch) const override;
  int airCharacter(quint8 c) const override { return air ? air(c) : c; }
  void setMode(qint16 ch, const QString& name) override;
  void setSpeed(qint16 ch, double baud) override;
  void setRxCarrier(qint16 ch, qint16 hz) override;
  double SignalNoise(qint16 ch) const override;
  void setRxCharset(qint16 ch, qint16 charset) override;
  void setAfc(qint16 ch, bool on) override;

  /// How a character handed to SendChar is written in `calls`.
  static QString describeChar(const QString& character);

 private:
  void record(const QString& call) const { const_cast<RecordingModem*>(this)->calls.append(call); }
};
