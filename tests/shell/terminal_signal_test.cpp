// Closing the terminal, Ctrl-C, Ctrl-\ or SIGTERM closes the station the normal way: "Stop" reaches
// the SDR program, once, and nothing follows it.
#include <QProcess>
#include <QTest>
#include <csignal>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"
#include "support/recording_modem.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

namespace {

const int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void addSignalRows() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
  QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
  QTest::newRow("SIGQUIT (Ctrl-\\)") << int(SIGQUIT);
  QTest::newRow("SIGTERM") << int(SIGTERM);
}

/// Starts the station on the simulated band with the four signals at their default action and
/// unblocked, whatever this test inherited (a script's `cmd &` ignores SIGINT and SIGQUIT);
/// `ignoreHangup` then ignores SIGHUP, as `nohup` does.
void startStation(QProcess& station, bool ignoreHangup) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  station.setProcessEnvironment(env);
  station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  station.setChildProcessModifier([ignoreHangup] {
    // Between fork and exec: async-signal-safe calls only.
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) {
      ::signal(s, SIG_DFL);
      sigaddset(&set, s);
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    if (ignoreHangup) ::signal(SIGHUP, SIG_IGN);
  });
  station.start(QStringLiteral(KEYLINE_BINARY), {QStringLiteral("--simulate")});
}

/// Sets the four signals to their default action while a test runs and puts back what was there.
struct DefaultDispositions {
  struct sigaction before[std::size(kSignals)];
  DefaultDispositions() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(kSignals[i], &dfl, &before[i]);
    }
  }
  ~DefaultDispositions() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &before[i], nullptr);
  }
};

}  // namespace

class TerminalSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void signalClosesTheWindowAndSendsStop_data();
  void signalClosesTheWindowAndSendsStop();
  void signalWhileTransmittingEndsWithStop_data();
  void signalWhileTransmittingEndsWithStop();
  void hangupIgnoredAtStartStaysIgnored();
};

void TerminalSignalTest::signalClosesTheWindowAndSendsStop_data() { addSignalRows(); }

void TerminalSignalTest::signalClosesTheWindowAndSendsStop() {
  QFETCH(int, signalNumber);
  SdrPeer sdr(PttLink::kFirstSdrPort, true);  // SDR program number 1: answers every command
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  const QList<QByteArray>& heard = sdr.heard;

  QProcess station;
  startStation(station, false);
  QVERIFY(station.waitForStarted(5000));
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStart), 10000);
  ::kill(pid_t(station.processId()), signalNumber);
  QVERIFY(station.waitForFinished(5000));
  QCOMPARE(station.exitStatus(), QProcess::NormalExit);  // not killed by the signal
  QCOMPARE(station.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStop), 2000);
  QCOMPARE(heard.count(wire::kStop), 1);
  QCOMPARE(heard.last(), wire::kStop);
}

void TerminalSignalTest::signalWhileTransmittingEndsWithStop_data() { addSignalRows(); }

void TerminalSignalTest::signalWhileTransmittingEndsWithStop() {
  // The window as the program builds it, with the bridge wired as the program wires it. The signal
  // comes while the transmitter is keyed, and the modem's report that it went back to receive
  // comes after the window has closed, as it does when the modem winds down at the end.
  QFETCH(int, signalNumber);
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  const QList<QByteArray>& heard = sdr.heard;
  DefaultDispositions dispositions;

  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink());
  SignalBridge terminal;
  connect(&terminal, &SignalBridge::terminationRequested, &w, [&w] { w.close(); });
  w.Form_Load();
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStart), 5000);
  emit modem->OnTxState(1);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kPttTrue), 2000);

  QCOMPARE(::raise(signalNumber), 0);
  QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 2000);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStop), 2000);
  emit modem->OnTxState(0);
  QTest::qWait(300);  // a resend run would have shown by now (100 ms ticks)

  QCOMPARE(heard.count(wire::kStop), 1);
  QCOMPARE(heard.last(), wire::kStop);  // the SDR program's last word from the station
  QCOMPARE(heard.count(wire::kPttFalse), 0);
  QCOMPARE(w.link().localPort(), quint16(0));
}

void TerminalSignalTest::hangupIgnoredAtStartStaysIgnored() {
  // Started under nohup: the terminal closing does not end the station; SIGTERM still does.
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  const QList<QByteArray>& heard = sdr.heard;

  QProcess station;
  startStation(station, true);
  QVERIFY(station.waitForStarted(5000));
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStart), 10000);
  ::kill(pid_t(station.processId()), SIGHUP);
  QVERIFY(!station.waitForFinished(500));
  QCOMPARE(station.state(), QProcess::Running);
  QVERIFY(!heard.contains(wire::kStop));

  ::kill(pid_t(station.processId()), SIGTERM);
  QVERIFY(station.waitForFinished(5000));
  QCOMPARE(station.exitStatus(), QProcess::NormalExit);
  QCOMPARE(station.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStop), 2000);
  QCOMPARE(heard.last(), wire::kStop);
}

QTEST_MAIN(TerminalSignalTest)
#include "terminal_signal_test.moc"
