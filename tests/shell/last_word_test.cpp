// Every way out of the program, short of SIGKILL, ends the PTT link as the window's shutdown does:
// "Stop" once, nothing after it, while the transmitter is keyed. The program still ends as it would.
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

#include "link/ptt_link.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

class LastWordTest : public QObject {
  Q_OBJECT

 private slots:
  void everyWayOutSaysStopOnce_data();
  void everyWayOutSaysStopOnce();
};

void LastWordTest::everyWayOutSaysStopOnce_data() {
  QTest::addColumn<QString>("way");
  QTest::addColumn<int>("status");  // the shell's $?: the exit status, or 128 + the signal
  QTest::newRow("exit() on the Qt thread (the X plugin's way)") << "exit" << 3;
  QTest::newRow("exit() on another thread") << "exit-other-thread" << 3;
  QTest::newRow("quick_exit()") << "quick_exit" << 4;
  QTest::newRow("uncaught exception") << "uncaught-exception" << 128 + SIGABRT;
  QTest::newRow("abort()") << "abort" << 128 + SIGABRT;
  QTest::newRow("segmentation fault") << "segfault" << 128 + SIGSEGV;
  QTest::newRow("stack overflow") << "stack-overflow" << 128 + SIGSEGV;
  QTest::newRow("SIGUSR1, which nobody handles") << "sigusr1" << 128 + SIGUSR1;
  QTest::newRow("broken pipe") << "broken-pipe" << 128 + SIGPIPE;
  QTest::newRow("quit with the window open") << "quit" << 0;
  QTest::newRow("window closed") << "close" << 0;
}

void LastWordTest::everyWayOutSaysStopOnce() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer takes crashes and exit() for its own reports (and its exit status): what the
  // program does on its way out is not what it does without it.
  QSKIP("the program's ways out are the sanitizer's in this build");
#endif
  QFETCH(QString, way);
  QFETCH(int, status);
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");

  QProcess station;
  station.setProcessChannelMode(QProcess::SeparateChannels);
  station.setChildProcessModifier([] {
    // Between fork and exec: the signals at their default action whatever this test inherited
    // (an ignored SIGPIPE would keep the broken pipe from ending anything), and no core files.
    for (int s : {SIGPIPE, SIGUSR1, SIGABRT, SIGSEGV, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(s, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
  });
  // The shell reports how the station ended the way a terminal user would see it.
  station.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\"; echo \"status $?\""),
                                            QStringLiteral(KEYLINE_LAST_WORD_STATION), way});
  QVERIFY(station.waitForStarted(5000));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 10000);
  QVERIFY(station.waitForFinished(10000));
  const QList<QByteArray> heard = sdr.receive(300);  // with anything still on its way

  const QString out = QString::fromLocal8Bit(station.readAllStandardOutput());
  QVERIFY2(out.contains(QStringLiteral("status %1\n").arg(status)), qPrintable(out));
  QVERIFY(heard.contains(wire::kStart));
  QCOMPARE(heard.count(wire::kStop), 1);
  QCOMPARE(heard.last(), wire::kStop);
  QVERIFY(heard.indexOf(wire::kPttTrue) < heard.indexOf(wire::kStop));
}

QTEST_MAIN(LastWordTest)
#include "last_word_test.moc"
