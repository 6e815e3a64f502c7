// Turns the terminal's signals (SIGHUP, SIGINT, SIGQUIT) and SIGTERM into a normal close of the main
// window, and makes sure every other way the program ends still ends the PTT link with "Stop".
#pragma once

#include <QObject>

class MainWindow;
class PttLink;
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
/// The program can also end without any close: the X connection breaks (the display server dies,
/// the session is logged out) and Qt's X plugin calls exit(1); a library calls exit() or
/// quick_exit(); an uncaught exception or a failed check aborts; the program crashes; a signal
/// nobody handles (SIGUSR1, SIGALRM, SIGPIPE, ...) arrives. For a link handed to `guard()`, each of
/// these still sends its "Stop" once, from an exit handler or a signal handler, on a socket of its
/// own to the SDR program the link talks to. The program then ends as it would have (same exit
/// status, same signal, core dump and all). A signal that another handler already holds, or that
/// was ignored at start, is left alone.
///
/// What cannot be caught: SIGKILL (and so the kernel's out-of-memory killer) and _exit().
///
/// One bridge at a time; its destructor puts back the handlers it replaced and forgets the link.
class SignalBridge : public QObject {
  Q_OBJECT

 public:
  explicit SignalBridge(QObject* parent = nullptr);
  ~SignalBridge() override;

  /// Wires `window` up as the program runs it: a caught signal closes it, and so does another
  /// program destroying it on the X server (WindowWatch); the application's quit
  /// shuts it down, and every way out that passes neither has its link say "Stop" (see above).
  /// The window must outlive the bridge or be deleted through its own close.
  void guard(MainWindow* window);

  /// For the link's own shutdown, on the Qt thread: true when `link` is still to say its "Stop"
  /// itself (it was never guarded, or its guard has not spoken). From then on the guard is off
  /// for it, so that a later way out sends no second "Stop". False only when the guard already
  /// sent it (the program is on its way out).
  static bool takeLastWord(const PttLink* link);

 signals:
  void terminationRequested(int signalNumber);

 private:
  void readSignal();
  QSocketNotifier* m_notifier = nullptr;
};
