// Ctrl-C or SIGTERM in the terminal closes the station the normal way: "Stop" reaches the SDR program.
#include <QProcess>
#include <QTest>
#include <csignal>

#include "support/sdr_peer.h"

class TerminalSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void signalClosesTheWindowAndSendsStop_data();
  void signalClosesTheWindowAndSendsStop();
};

void TerminalSignalTest::signalClosesTheWindowAndSendsStop_data() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGINT") << int(SIGINT);
  QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TerminalSignalTest::signalClosesTheWindowAndSendsStop() {
  QFETCH(int, signalNumber);
  SdrPeer sdr(8062, true);  // SDR program number 1: answers every command
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  const QList<QByteArray>& heard = sdr.heard;

  QProcess station;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  station.setProcessEnvironment(env);
  station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  station.start(QStringLiteral(KEYLINE_BINARY), {QStringLiteral("--simulate")});
  QVERIFY(station.waitForStarted(5000));
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains("Start\r"), 10000);
  ::kill(pid_t(station.processId()), signalNumber);
  QVERIFY(station.waitForFinished(5000));
  QCOMPARE(station.exitStatus(), QProcess::NormalExit);
  QCOMPARE(station.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains("Stop\r"), 2000);
  QCOMPARE(heard.count("Stop\r"), 1);
  QCOMPARE(heard.last(), QByteArray("Stop\r"));
}

QTEST_MAIN(TerminalSignalTest)
#include "terminal_signal_test.moc"
