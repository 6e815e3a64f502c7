// Turns the terminal's signals (SIGHUP, SIGINT, SIGQUIT) and SIGTERM into a normal close of the main window.
#pragma once

#include <QObject>

class QSocketNotifier;

/// Catches SIGHUP (the terminal closed), SIGINT (Ctrl-C), SIGQUIT (Ctrl-\) and SIGTERM and raises
/// `terminationRequested` on the Qt thread, so that the window closes the normal way and its
/// shutdown ("Stop" to the SDR program) runs; left to their default action they would end the
/// program on the spot and leave the SDR program's transmitter keyed.
///
/// A terminal signal that the program was started with ignored stays ignored: `nohup` ignores
/// SIGHUP so that the station outlives its terminal, and a shell's `cmd &` ignores SIGINT and
/// SIGQUIT so that Ctrl-C in that terminal is not for the background job. SIGTERM is always caught.
///
/// One bridge at a time; its destructor puts back the handlers it replaced.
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
