// Turns SIGINT and SIGTERM from the terminal into a normal close of the main window.
#pragma once

#include <QObject>

class QSocketNotifier;

/// Catches SIGINT and SIGTERM and raises `terminationRequested` on the Qt thread, so that the
/// window closes the normal way and its shutdown ("Stop" to the SDR program) runs.
class SignalBridge : public QObject {
  Q_OBJECT

 public:
  explicit SignalBridge(QObject* parent = nullptr);
  ~SignalBridge() override;

 signals:
  void terminationRequested(int signalNumber);

 private:
  void readSignal();
  QSocketNotifier* m_notifier = nullptr;
};
