// The real program on an X server of its own (Xvfb), keyed by a click on TX, and the ways its end
// comes while it transmits: the X server dies, the X connection is killed, SIGTERM with the view's
// menu open, a crash, another program destroying the window. Every time the SDR program hears "Stop" once and nothing
// after it.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

#include "link/ptt_link.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"
#include "support/x_server.h"

namespace {

/// A visible window of the station other than `besides`, waiting up to `ms`; empty if none.
QString findWindow(const QString& display, const QString& besides, int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QString ids;
    if (xdo(display, {"search", "--onlyvisible", "--class", "keyline"}, &ids)) {
      for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (id.trimmed() != besides) return id.trimmed();
    }
    QTest::qWait(100);
  } while (t.elapsed() < ms);
  return QString();
}

bool clickAt(const QString& display, const QString& window, int x, int y) {
  return xdo(display,
             {"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y), "click", "1"});
}

/// Why the real session cannot run here (Xvfb or xdotool not installed), or empty.
QString missingTool() {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
  return QString();
}

/// The last PTT command among `heard`, or empty.
QByteArray lastPtt(const QList<QByteArray>& heard) {
  for (qsizetype i = heard.size() - 1; i >= 0; --i)
    if (heard[i].startsWith("PTT")) return heard[i];
  return QByteArray();
}

/// The station, started on `x` with the simulated band, its window found.
struct Station {
  QProcess process;
  QString window;

  bool start(const XServer& x) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/keyline-test/native"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([] {
      // Between fork and exec: default dispositions whatever this test inherited, no core files.
      for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGPIPE}) ::signal(s, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
    });
    process.start(QStringLiteral(KEYLINE_BINARY), {QStringLiteral("--simulate")});
    if (!process.waitForStarted(5000)) return false;
    window = findWindow(x.display, QString(), 10000);
    return !window.isEmpty();
  }
};

}  // namespace

class XSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void endWhileTransmittingSaysStopOnce_data();
  void endWhileTransmittingSaysStopOnce();
  void quickClicksOnTxEndTheOver_data();
  void quickClicksOnTxEndTheOver();
};

void XSessionTest::quickClicksOnTxEndTheOver_data() {
  QTest::addColumn<QList<int>>("clicksMs");  // after the over is under way
  QTest::addColumn<bool>("keyedAfter");      // what the last click asks for: go on transmitting
  // Return, release (asks again), carry on, return.
  QTest::newRow("four in 0.4 s") << QList<int>{0, 150, 300, 400} << false;
  QTest::newRow("three return-and-carry-on") << QList<int>{0, 400, 660, 1060, 1470, 1720, 2120, 2530, 2780} << true;
}

void XSessionTest::quickClicksOnTxEndTheOver() {
  // Real clicks on TX of the real program, its transmit window empty: after the last click the
  // SDR program is keyed as the click asked, and a click that asks for receive ends the over.
  QFETCH(QList<int>, clicksMs);
  QFETCH(bool, keyedAfter);
  const QString missing = missingTool();
  if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  XServer x;
  QVERIFY2(x.start(), "Xvfb did not start");
  Station station;
  QVERIFY2(station.start(x), "the station's window never showed");
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStart), 10000);

  // TX, in the window's upper left corner; the over under way, past its preamble.
  QVERIFY(clickAt(x.display, station.window, 34, 14));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 5000);
  sdr.receive(1500);
  QElapsedTimer t;
  t.start();
  for (int ms : clicksMs) {
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QVERIFY(xdo(x.display, {"click", "1"}));
  }
  // The closing carrier is a second; the modem has had three more.
  QList<QByteArray> heard = sdr.receive(4000);
  if (keyedAfter) {
    QCOMPARE(lastPtt(heard), wire::kPttTrue);
    QVERIFY(xdo(x.display, {"click", "1"}));
    heard += sdr.receive(4000);
  }
  QCOMPARE(lastPtt(heard), wire::kPttFalse);

  ::kill(pid_t(station.process.processId()), SIGTERM);
  QVERIFY(station.process.waitForFinished(10000));
}

void XSessionTest::endWhileTransmittingSaysStopOnce_data() {
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("cleanExit");  // exit status 0, as from a close
  QTest::newRow("the X server dies") << "kill-server" << false;
  QTest::newRow("the X connection is killed (xkill)") << "kill-client" << false;
  QTest::newRow("another program destroys the window") << "window-close" << true;
  QTest::newRow("SIGTERM with the view's menu open") << "menu-sigterm" << true;
  QTest::newRow("a crash (SIGSEGV)") << "sigsegv" << false;
}

void XSessionTest::endWhileTransmittingSaysStopOnce() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer takes crashes and exit() for its own reports (and its exit status): what the
  // program does on its way out is not what it does without it.
  QSKIP("the program's ways out are the sanitizer's in this build");
#endif
  QFETCH(QString, end);
  QFETCH(bool, cleanExit);
  const QString missing = missingTool();
  if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  XServer x;
  QVERIFY2(x.start(), "Xvfb did not start");

  Station st;
  QVERIFY2(st.start(x), "the station's window never showed");
  QProcess& station = st.process;
  const QString window = st.window;
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStart), 10000);

  // TX, in the window's upper left corner.
  QVERIFY(clickAt(x.display, window, 34, 14));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 5000);
  QTest::qWait(300);

  const auto pid = pid_t(station.processId());
  if (end == QLatin1String("kill-server")) {
    x.process.kill();
  } else if (end == QLatin1String("kill-client")) {
    QVERIFY(xdo(x.display, {"windowkill", window}));
  } else if (end == QLatin1String("window-close")) {
    // A session manager or a tool takes the window away without asking (no WM_DELETE_WINDOW).
    QVERIFY(xdo(x.display, {"windowclose", window}));
  } else if (end == QLatin1String("menu-sigterm")) {
    // A left click on the spectrum view away from any notch opens its menu, which waits.
    QVERIFY(clickAt(x.display, window, 400, 50));
    QVERIFY2(!findWindow(x.display, window, 5000).isEmpty(), "the menu did not open");
    ::kill(pid, SIGTERM);
  } else {
    ::kill(pid, SIGSEGV);
  }

  QVERIFY2(station.waitForFinished(10000), "the station did not end");
  if (cleanExit) {
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
  }
  const QList<QByteArray> heard = sdr.receive(300);  // with anything still on its way
  QCOMPARE(heard.count(wire::kStop), 1);
  QCOMPARE(heard.last(), wire::kStop);
  QVERIFY(heard.indexOf(wire::kPttTrue) < heard.indexOf(wire::kStop));
}

QTEST_GUILESS_MAIN(XSessionTest)
#include "x_session_test.moc"
