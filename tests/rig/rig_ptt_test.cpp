// The rig path against a real rigctld (hamlib's dummy rig): keying, the latest wish winning, a
// rigctld absent at start, killed and restarted, refusing PTT, silent, slow or frozen, and the
// release at the end.
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rig/rig_ptt.h"
#include "rig/rigctld_peer.h"  // tests/rig

namespace {

/// Collects the rig path's notices (they come from its worker thread).
struct Notices {
  std::mutex mutex;
  std::vector<std::string> lines;
  RigPtt::NoticeSink sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  /// How many lines so far contain `part`.
  int count(const char* part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  QString all() {
    std::lock_guard<std::mutex> lock(mutex);
    QString s;
    for (const std::string& l : lines) s += QString::fromStdString(l) + QLatin1Char('\n');
    return s;
  }
};

RigTarget rigctldAt(quint16 port) {
  RigTarget t;
  t.kind = RigTarget::Kind::Rigctld;
  t.host = "127.0.0.1";
  t.port = port;
  return t;
}

/// The station's timing with a quicker retry, so that a test of coming back stays short.
RigPttTiming quick() {
  RigPttTiming t;
  t.retryMs = 400;
  return t;
}

}  // namespace

class RigPttTest : public QObject {
  Q_OBJECT

 private slots:
  void keysReleasesAndTheLatestWishWins();
  void absentAtStartIsToldOnceAndKeyedWhenItComes();
  void rigctldKilledAndRestarted_data();
  void rigctldKilledAndRestarted();
  void refusedPttOnIsToldAndTheStationGoesOn();
  void silentRigctldHoldsUpNeitherWishesNorShutdown();
  void shutdownBeforeTheRigEverAnswered();
  void slowRigctldIsKeyedAndToldOnce();
  void frozenRigctldAtShutdownReadsTheReleaseFirst_data();
  void frozenRigctldAtShutdownReadsTheReleaseFirst();
  void neverKeyedEndsAtOnce_data();
  void neverKeyedEndsAtOnce();
};

void RigPttTest::keysReleasesAndTheLatestWishWins() {
  RigctldPeer rig;
  QVERIFY(rig.start());
  Notices notices;
  RigPtt ptt(rigctldAt(rig.port()), {}, notices.sink());
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().connected, 5000);
  // On a loaded machine rigctld may answer its first call too late: a "cannot reach" and an
  // "answers again" on the way in are right, and not what is checked below.
  notices.clear();

  ptt.reportTxState(1);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);
  // Only 1 and 0 key and release; the states between (return requested, CW, tone) change nothing.
  for (qint16 state : {2, 3, 4}) ptt.reportTxState(state);
  QTest::qWait(100);
  QCOMPARE(rig.ptt(), 1);
  ptt.reportTxState(0);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 5000);

  // A burst: whatever the worker caught on the way, the rig ends in the last state asked for.
  for (int i = 0; i < 50; ++i) ptt.setPtt(i % 2 == 0);
  ptt.setPtt(true);
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().confirmed, 5000);
  QCOMPARE(rig.ptt(), 1);

  QElapsedTimer t;
  t.start();
  QVERIFY(ptt.shutdown());
  QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
  QCOMPARE(rig.ptt(), 0);
  ptt.setPtt(true);  // after shutdown: nothing
  QTest::qWait(200);
  QCOMPARE(rig.ptt(), 0);
  QCOMPARE(notices.all(), QString());
}

void RigPttTest::absentAtStartIsToldOnceAndKeyedWhenItComes() {
  RigctldPeer rig;
  Notices notices;
  RigPtt ptt(rigctldAt(rig.port()), quick(), notices.sink());
  ptt.setPtt(true);
  QTest::qWait(1500);  // several retries
  QCOMPARE(notices.count("cannot reach rigctld at 127.0.0.1:"), 1);
  QCOMPARE(int(notices.lines.size()), 1);

  QVERIFY(rig.start());
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);  // the wish of the moment, applied once it is back
  QCOMPARE(notices.count("answers again"), 1);
  QVERIFY(ptt.shutdown());
  QCOMPARE(rig.ptt(), 0);
}

void RigPttTest::rigctldKilledAndRestarted_data() {
  QTest::addColumn<bool>("releasedWhileGone");
  QTest::newRow("back while still transmitting") << false;
  QTest::newRow("released while it was gone") << true;
}

void RigPttTest::rigctldKilledAndRestarted() {
  QFETCH(bool, releasedWhileGone);
  RigctldPeer rig;
  QVERIFY(rig.start());
  Notices notices;
  RigPtt ptt(rigctldAt(rig.port()), quick(), notices.sink());
  ptt.setPtt(true);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);
  // On a loaded machine rigctld may answer its first call too late: a "cannot reach" and an
  // "answers again" before the kill are right, and not what is counted below.
  notices.clear();

  rig.stop();
  if (releasedWhileGone) ptt.setPtt(false);  // the try fails: the release waits for it to come back
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("lost rigctld at"), 1, 5000);
  QTest::qWait(1000);
  // One line, not one a try.
  QVERIFY2(notices.count("lost rigctld at") + notices.count("cannot reach") == 1, qPrintable(notices.all()));

  // A rigctld that comes back comes up unkeyed, so what it shows is what Keyline applied.
  QVERIFY(rig.start());
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("answers again"), 1, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().confirmed, 5000);
  QCOMPARE(rig.ptt(), releasedWhileGone ? 0 : 1);
  ptt.setPtt(false);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 5000);
  QVERIFY(ptt.shutdown());
}

void RigPttTest::refusedPttOnIsToldAndTheStationGoesOn() {
  RigctldPeer rig(freeTcpPort(), false);  // the dummy rig without -P RIG refuses to set PTT
  QVERIFY(rig.start());
  Notices notices;
  RigPtt ptt(rigctldAt(rig.port()), quick(), notices.sink());
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().connected, 5000);
  ptt.reportTxState(1);
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("refused PTT on"), 1, 5000);
  QVERIFY2(notices.count("the transmission goes on, unkeyed on the rig") == 1, qPrintable(notices.all()));
  QVERIFY(ptt.status().connected);
  QCOMPARE(rig.ptt(), 0);
  // The next transmission tries again and is told again: one line a transmission.
  ptt.reportTxState(0);
  ptt.reportTxState(1);
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("refused PTT on"), 2, 5000);
  ptt.reportTxState(0);
  QElapsedTimer t;
  t.start();
  // The rig says it stayed in receive: nothing to release, no wait at the end.
  QVERIFY2(ptt.shutdown(), qPrintable(notices.all()));
  QVERIFY(t.elapsed() < 1000);
}

void RigPttTest::silentRigctldHoldsUpNeitherWishesNorShutdown() {
  SilentRigctld silent;
  QVERIFY(silent.listening);
  Notices notices;
  RigPtt ptt(rigctldAt(silent.port()), {}, notices.sink());
  QElapsedTimer t;
  t.start();
  qint64 longest = 0;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer one;
    one.start();
    ptt.reportTxState(qint16(i % 2));
    longest = std::max(longest, one.elapsed());
    QTest::qWait(5);  // the silent server's accepts go on meanwhile
  }
  QVERIFY2(longest < 20, qPrintable(QStringLiteral("a report took %1 ms").arg(longest)));
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("Communication timed out"), 1, 5000);
  ptt.setPtt(true);
  t.restart();
  ptt.shutdown();
  QVERIFY2(t.elapsed() < 2000 + 300, qPrintable(QString::number(t.elapsed())));
}

void RigPttTest::shutdownBeforeTheRigEverAnswered() {
  // Nothing listens: Keyline never keyed anything, so the end does not wait for the rig.
  Notices notices;
  RigPtt ptt(rigctldAt(freeTcpPort()), {}, notices.sink());
  ptt.setPtt(true);
  QTest::qWait(100);
  QElapsedTimer t;
  t.start();
  QVERIFY(ptt.shutdown());
  QVERIFY(t.elapsed() < 500);
}

void RigPttTest::slowRigctldIsKeyedAndToldOnce() {
  // A rig behind a slow network link: every answer comes 0.8 s late.
  RigctldPeer rig;
  QVERIFY(rig.start());
  SlowRigctld slow(rig.port(), 800);
  QVERIFY(slow.listening);
  Notices notices;
  RigPtt ptt(rigctldAt(slow.port()), quick(), notices.sink());
  ptt.setPtt(true);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().confirmed, 10000);
  QVERIFY2(notices.count("answers slowly") == 1, qPrintable(notices.all()));
  QVERIFY2(notices.count("cannot reach") + notices.count("lost") == 0, qPrintable(notices.all()));
  ptt.setPtt(false);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 10000);
  ptt.setPtt(true);
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().confirmed, 10000);
  QCOMPARE(notices.count("answers slowly"), 1);  // one line, not one a call
  QVERIFY(ptt.shutdown(5000));
  QCOMPARE(rig.ptt(), 0);
}

void RigPttTest::frozenRigctldAtShutdownReadsTheReleaseFirst_data() {
  QTest::addColumn<int>("frozenMs");
  QTest::addColumn<bool>("queueFull");  // rigctld's queue of connections not yet accepted is full
  QTest::newRow("frozen just before the end") << 50 << false;
  // Long enough that the idle polls find it silent and give the connection up.
  QTest::newRow("frozen for a while before the end") << 1500 << false;
  // rigctld queues only a handful of new connections while it does not run (the station's own
  // tries to reopen fill it in a long freeze): a new connection at the end never gets through.
  QTest::newRow("frozen, taking no new connection") << 1500 << true;
}

void RigPttTest::frozenRigctldAtShutdownReadsTheReleaseFirst() {
  QFETCH(int, frozenMs);
  QFETCH(bool, queueFull);
  RigctldPeer rig;
  QVERIFY(rig.start());
  Notices notices;
  RigPtt ptt(rigctldAt(rig.port()), quick(), notices.sink());
  ptt.setPtt(true);
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 1, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(ptt.status().confirmed, 5000);
  QVERIFY(rig.freeze());
  std::vector<std::unique_ptr<QTcpSocket>> crowd;
  for (int i = 0; queueFull && i < 12; ++i) {
    crowd.push_back(std::make_unique<QTcpSocket>());
    crowd.back()->connectToHost(QHostAddress::LocalHost, rig.port());
  }
  QTest::qWait(frozenMs);
  QElapsedTimer t;
  t.start();
  const bool released = ptt.shutdown();
  const qint64 took = t.elapsed();
  QVERIFY2(rig.thaw(), "rigctld runs again");
  // It could not confirm: the end says so, within its bound.
  QVERIFY(!released);
  QVERIFY2(took < 2000 + 300, qPrintable(QString::number(took)));
  QCOMPARE(notices.count("could not confirm"), 1);
  // What rigctld reads first when it runs again is the release.
  QTRY_COMPARE_WITH_TIMEOUT(rig.ptt(), 0, 5000);
}

void RigPttTest::neverKeyedEndsAtOnce_data() {
  QTest::addColumn<int>("model");        // hamlib's rig model, driven directly; 0: rigctld without -P RIG
  QTest::addColumn<bool>("stillKeyed");  // the end comes during the transmission
  QTest::newRow("dummy rig (refuses PTT), after the transmission") << 1 << false;
  QTest::newRow("dummy rig (refuses PTT), during the transmission") << 1 << true;
  QTest::newRow("rigctld refusing PTT, during the transmission") << 0 << true;
}

void RigPttTest::neverKeyedEndsAtOnce() {
  QFETCH(int, model);
  QFETCH(bool, stillKeyed);
  RigctldPeer rig(freeTcpPort(), false);
  RigTarget target;
  if (model == 0) {
    QVERIFY(rig.start());
    target = rigctldAt(rig.port());
  } else {
    target.kind = RigTarget::Kind::Model;
    target.model = model;
  }
  Notices notices;
  RigPtt ptt(target, {}, notices.sink());
  ptt.setPtt(true);
  QTRY_COMPARE_WITH_TIMEOUT(notices.count("refused PTT on"), 1, 5000);
  if (!stillKeyed) ptt.setPtt(false);
  QTest::qWait(100);
  QElapsedTimer t;
  t.start();
  QVERIFY2(ptt.shutdown(), qPrintable(notices.all()));
  QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));
  QCOMPARE(notices.count("could not confirm"), 0);
  QCOMPARE(notices.count("did not confirm PTT off"), 0);
}

QTEST_GUILESS_MAIN(RigPttTest)
#include "rig_ptt_test.moc"
