// The window with the rig path wired as the program wires it: the modem's transmit reports key the
// rig beside the PTT link, every way the window closes releases it, and a rig that never answers
// holds up neither the window's event loop nor the link.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "link/ptt_link.h"
#include "rig/rig_ptt.h"
#include "rig/rigctld_peer.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"
#include "support/recording_modem.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

namespace {

RigTarget rigctldAt(quint16 port) {
  RigTarget t;
  t.kind = RigTarget::Kind::Rigctld;
  t.host = "127.0.0.1";
  t.port = port;
  return t;
}

/// Sets one signal to its default action while a test runs and puts back what was there.
struct DefaultDisposition {
  int number;
  struct sigaction before {};
  explicit DefaultDisposition(int n) : number(n) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(number, &dfl, &before);
  }
  ~DefaultDisposition() { ::sigaction(number, &before, nullptr); }
};

}  // namespace

class RigWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void modemReportsKeyAndReleaseTheRigBesideTheLink();
  void everyCloseReleasesTheRig_data();
  void everyCloseReleasesTheRig();
  void silentRigctldHoldsUpNeitherWindowNorLink();
};

void RigWindowTest::modemReportsKeyAndReleaseTheRigBesideTheLink() {
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  RigctldPeer rig;
  QVERIFY(rig.start());
  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink());
  w.setRig(new RigPtt(rigctldAt(rig.port())));
  w.Form_Load();
  w.show();
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStart), 5000);

  emit modem->OnTxState(1);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 2000);
  emit modem->OnTxState(2);  // the return to receive requested: still on the air
  QTest::qWait(100);
  QCOMPARE(rig.ptt(), 1);
  emit modem->OnTxState(0);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttFalse), 2000);
  w.close();
}

void RigWindowTest::everyCloseReleasesTheRig_data() {
  QTest::addColumn<int>("signalNumber");  // 0: the window's close button
  QTest::newRow("the window closed") << 0;
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
  QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
  QTest::newRow("SIGQUIT (Ctrl-\\)") << int(SIGQUIT);
}

void RigWindowTest::everyCloseReleasesTheRig() {
  // The signal bridge wired as the program wires it, the signal raised while the rig is keyed;
  // when the close has run, the rig is already released: nothing is left for after the window.
  QFETCH(int, signalNumber);
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  RigctldPeer rig;
  QVERIFY(rig.start());
  DefaultDisposition disposition(signalNumber == 0 ? SIGTERM : signalNumber);

  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink());
  w.setRig(new RigPtt(rigctldAt(rig.port())));
  SignalBridge terminal;
  connect(&terminal, &SignalBridge::terminationRequested, &w, [&w] { w.close(); });
  w.Form_Load();
  w.show();
  emit modem->OnTxState(1);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);

  QElapsedTimer t;
  t.start();
  if (signalNumber == 0) {
    w.close();
  } else {
    QCOMPARE(::raise(signalNumber), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
  }
  QVERIFY(t.elapsed() < MainWindow::kRigReleaseBoundMs + 500);
  QCOMPARE(rig.ptt(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStop), 2000);
  emit modem->OnTxState(1);  // a late report after the close keys nothing
  QTest::qWait(200);
  QCOMPARE(rig.ptt(), 0);
}

void RigWindowTest::silentRigctldHoldsUpNeitherWindowNorLink() {
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  SilentRigctld silent;
  QVERIFY(silent.listening);
  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink());
  w.setRig(new RigPtt(rigctldAt(silent.port())));
  w.Form_Load();
  w.show();

  // A 10 ms timer on the window's thread: the longest gap between its ticks is how long the
  // event loop was held up.
  QElapsedTimer sinceTick;
  sinceTick.start();
  qint64 longestGap = 0;
  int ticks = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, &w, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
    ++ticks;
  });
  timer.start(10);
  for (int over = 0; over < 3; ++over) {
    emit modem->OnTxState(1);
    QTest::qWait(500);  // hamlib waits 500 ms for each answer the silent rigctld never gives
    emit modem->OnTxState(0);
    QTest::qWait(500);
  }
  timer.stop();
  QVERIFY2(longestGap < 200, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));
  QVERIFY(ticks > 100);
  QCOMPARE(sdr.heard.count(wire::kPttTrue), 3);
  QVERIFY(sdr.heard.count(wire::kPttFalse) >= 3);  // resent until acknowledged

  QElapsedTimer t;
  t.start();
  w.close();
  QVERIFY2(t.elapsed() < MainWindow::kRigReleaseBoundMs + 500, qPrintable(QString::number(t.elapsed())));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStop), 2000);
}

QTEST_MAIN(RigWindowTest)
#include "rig_window_test.moc"
