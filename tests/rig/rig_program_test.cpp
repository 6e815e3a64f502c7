// The real program with --rigctld on an X server of its own (Xvfb), keyed by a click on TX: every
// way it is ended while transmitting leaves the rig released, and a rigctld killed and restarted
// mid-transmission leaves the station running and the rig released at the end of the over.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

#include "link/ptt_link.h"
#include "rig/rigctld_peer.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"
#include "support/x_server.h"

namespace {

QString findWindow(const QString& display, int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QString ids;
    if (xdo(display, {"search", "--onlyvisible", "--class", "keyline"}, &ids) && !ids.isEmpty())
      return ids.split(QLatin1Char('\n')).first().trimmed();
    QTest::qWait(100);
  } while (t.elapsed() < ms);
  return QString();
}

/// TX, in the window's upper left corner. The pointer leaves it first: a --sync move to where the
/// pointer already is would wait for a motion that never comes.
bool clickTx(const QString& display, const QString& window) {
  return xdo(display, {"mousemove", "--window", window, "300", "200"}) &&
         xdo(display, {"mousemove", "--window", window, "--sync", "34", "14", "click", "1"});
}

/// Kills the station if a test ends early, so that no program outlives its test.
struct Reaper {
  QProcess& process;
  ~Reaper() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }
};

/// The station on `x` with --rigctld, its signals at their default action whatever this test
/// inherited, its errors collected in `errors`.
void startStation(QProcess& station, const XServer& x, const RigctldPeer& rig) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/keyline-test/native"));
  station.setProcessEnvironment(env);
  station.setChildProcessModifier([] {
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(s, SIG_DFL);
  });
  station.start(QStringLiteral(KEYLINE_BINARY),
                {QStringLiteral("--simulate"), QStringLiteral("--rigctld"), rig.address()});
}

bool toolsMissing(QString* which) {
  for (const char* tool : {"Xvfb", "xdotool", "rigctld", "rigctl"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      *which = QString::fromLatin1(tool);
      return true;
    }
  return false;
}

/// rigctld, an X server and the real program on them, SDR program 1 answering; then a click on
/// TX. A failure is the calling test's (check QTest::currentTestFailed()).
void startKeyed(SdrPeer& sdr, RigctldPeer& rig, XServer& x, QProcess& station, QString* window) {
  QVERIFY(rig.start());
  QVERIFY2(x.start(), "Xvfb did not start");
  station.setProcessChannelMode(QProcess::MergedChannels);
  startStation(station, x, rig);
  QVERIFY(station.waitForStarted(5000));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStart), 10000);
  *window = findWindow(x.display, 10000);
  QVERIFY2(!window->isEmpty(), "the station's window never showed");
  QVERIFY(clickTx(x.display, *window));
}

}  // namespace

class RigProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void endWhileKeyedReleasesTheRig_data();
  void endWhileKeyedReleasesTheRig();
  void rigctldRestartedMidTransmission();
};

void RigProgramTest::endWhileKeyedReleasesTheRig_data() {
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("cleanExit");  // exit status 0, as from a close
  QTest::newRow("SIGTERM") << "SIGTERM" << true;
  QTest::newRow("SIGINT (Ctrl-C)") << "SIGINT" << true;
  QTest::newRow("SIGHUP (terminal closed)") << "SIGHUP" << true;
  QTest::newRow("the X server dies (exit from the X plugin)") << "kill-server" << false;
}

void RigProgramTest::endWhileKeyedReleasesTheRig() {
  QFETCH(QString, end);
  QFETCH(bool, cleanExit);
  QString missing;
  if (toolsMissing(&missing)) QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  RigctldPeer rig;
  XServer x;
  QProcess station;
  Reaper reaper{station};
  QString window;
  startKeyed(sdr, rig, x, station, &window);
  if (QTest::currentTestFailed()) return;
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);

  const auto pid = pid_t(station.processId());
  if (end == QLatin1String("kill-server")) x.process.kill();
  else if (end == QLatin1String("SIGTERM")) ::kill(pid, SIGTERM);
  else if (end == QLatin1String("SIGINT")) ::kill(pid, SIGINT);
  else ::kill(pid, SIGHUP);
  QElapsedTimer t;
  t.start();
  QVERIFY(station.waitForFinished(10000));
  const QString said = QString::fromLocal8Bit(station.readAll());
  QCOMPARE(rig.ptt(), 0);
  QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
  QVERIFY2(!said.contains(QLatin1String("could not confirm")), qPrintable(said));
  if (cleanExit) {
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
  }
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStop), 2000);
  QCOMPARE(sdr.heard.count(wire::kStop), 1);
}

void RigProgramTest::rigctldRestartedMidTransmission() {
  QString missing;
  if (toolsMissing(&missing)) QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  RigctldPeer rig;
  XServer x;
  QProcess station;
  Reaper reaper{station};
  QString window;
  startKeyed(sdr, rig, x, station, &window);
  if (QTest::currentTestFailed()) return;
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);

  rig.stop();
  QTRY_VERIFY_WITH_TIMEOUT(QString::fromLocal8Bit(station.peek(4096)).contains(QLatin1String("lost rigctld")), 5000);
  QVERIFY(rig.start());
  // Back within the 2 s retry, and keyed again: the transmission is still going.
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);
  QCOMPARE(station.state(), QProcess::Running);
  sdr.heard.clear();
  QVERIFY(clickTx(x.display, window));  // back to receive once the closing carrier has gone
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttFalse), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 5000);

  ::kill(pid_t(station.processId()), SIGTERM);
  QVERIFY(station.waitForFinished(10000));
  QCOMPARE(station.exitCode(), 0);
  const QString said = QString::fromLocal8Bit(station.readAll());
  QCOMPARE(said.count(QLatin1String("lost rigctld")), 1);
  QCOMPARE(said.count(QLatin1String("answers again")), 1);
}

QTEST_MAIN(RigProgramTest)
#include "rig_program_test.moc"
