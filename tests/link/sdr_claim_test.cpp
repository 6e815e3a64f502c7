// Two stations on one SDR number: the second one says so on the terminal, and a claim dies with its station.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "link/ptt_link.h"
#include "link/sdr_claim.h"

namespace {

/// A link that sends nothing: these cases are about the claim, and the SDR ports may be in use.
class QuietLink : public PttLink {
 public:
  using PttLink::PttLink;

 protected:
  bool sendDatagram(const QByteArray&) override { return true; }
};

/// What the program writes to standard error while `run` runs.
template <typename Run>
QByteArray stderrOf(const QString& file, Run run) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  QFile f(file);
  f.open(QIODevice::ReadOnly);
  const QByteArray text = f.readAll();
  f.remove();
  return text;
}

// Steps of one station: 0 LinkStart (SDR 1), 1..4 LinkSelectSdr, -1 LinkShutdown, -2 the station ends.
void step(std::unique_ptr<QuietLink>& link, int s) {
  if (s == 0) {
    link = std::make_unique<QuietLink>();
    link->LinkStart();
  } else if (s > 0) {
    link->LinkSelectSdr(s);
  } else if (s == -1) {
    link->LinkShutdown();
  } else {
    link.reset();
  }
}

}  // namespace

class SdrClaimTest : public QObject {
  Q_OBJECT

 private:
  // Made in initTestCase: a listing of the cases (-functions) runs none and must leave nothing.
  std::unique_ptr<QTemporaryDir> dir;
  QString runtime() const { return dir->path(); }

 private slots:
  void initTestCase() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // A session of its own: this user's other stations (and other test runs) stay out of it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
  }
  void cleanupTestCase() { dir.reset(); }

  void secondStationOnOneSdrNumber_data() {
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("second");
    QTest::addColumn<int>("warnedSdr");  // 0: no warning after the second's last step
    QTest::addColumn<int>("warnings");   // lines the second station wrote
    QTest::newRow("both start on 1") << QList<int>{0} << QList<int>{0} << 1 << 1;
    QTest::newRow("the second moves on to 2") << QList<int>{0} << QList<int>{0, 2} << 0 << 1;
    QTest::newRow("the first moved to 3, the second follows") << QList<int>{0, 3} << QList<int>{0, 3} << 3 << 1;
    QTest::newRow("the first moved to 4, the second stays on 1") << QList<int>{0, 4} << QList<int>{0} << 0 << 0;
    QTest::newRow("the first was shut down") << QList<int>{0, -1} << QList<int>{0} << 0 << 0;
    QTest::newRow("the first has ended") << QList<int>{0, -2} << QList<int>{0} << 0 << 0;
    QTest::newRow("the first left 2 for 3, the second takes 2") << QList<int>{0, 2, 3} << QList<int>{0, 2} << 0 << 0;
    QTest::newRow("the second moves on to the first's 2") << QList<int>{0, 2} << QList<int>{0, 2} << 2 << 1;
  }

  void secondStationOnOneSdrNumber() {
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    QFETCH(int, warnedSdr);
    QFETCH(int, warnings);
    std::unique_ptr<QuietLink> a;
    std::unique_ptr<QuietLink> b;
    for (int s : first) step(a, s);
    const QByteArray said = stderrOf(runtime() + QStringLiteral("/stderr.txt"), [&] {
      for (int s : second) step(b, s);
    });
    QCOMPARE(said.count("keyline: another Keyline station is on SDR number"), warnings);
    if (warnedSdr == 0) {
      QCOMPARE(b->sharedSdrWarning(), QString());
    } else {
      const QString number = QStringLiteral("SDR number %1 (port %2)").arg(warnedSdr).arg(8061 + warnedSdr);
      QVERIFY2(b->sharedSdrWarning().contains(number), qPrintable(b->sharedSdrWarning()));
      QVERIFY2(b->sharedSdrWarning().contains(QStringLiteral("pick another SDR number")),
               qPrintable(b->sharedSdrWarning()));
      QVERIFY(said.contains(number.toUtf8()));
    }
    // The first station was told nothing.
    if (a) QCOMPARE(a->sharedSdrWarning(), QString());
  }

  // A station killed while it holds its number leaves nothing that stops the next one.
  void aKilledStationBlocksNoLaterOne() {
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      SdrClaim claim;
      const char held = claim.claim(2) ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      ::pause();
      ::_exit(0);
    }
    QVERIFY(child > 0);
    char held = 0;
    QCOMPARE(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    QCOMPARE(held, 'y');
    {
      SdrClaim meanwhile;
      QVERIFY(!meanwhile.claim(2));
      QCOMPARE(meanwhile.number(), 0);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    SdrClaim after;
    QVERIFY(after.claim(2));
    QCOMPARE(after.number(), 2);
  }
};

QTEST_GUILESS_MAIN(SdrClaimTest)
#include "sdr_claim_test.moc"
