// Tests of the PTT link against a real UDP peer on loopback that plays the SDR program.
#include "link/ptt_link.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSet>
#include <QTest>
#include <QUdpSocket>

#include <ctime>
#include <functional>
#include <memory>

namespace {

const QByteArray kStart = QByteArrayLiteral("Start\r");
const QByteArray kStop = QByteArrayLiteral("Stop\r");
const QByteArray kPttTrue = QByteArrayLiteral("PTT True\r");
const QByteArray kPttFalse = QByteArrayLiteral("PTT False\r");
const QByteArray kPing = QByteArrayLiteral("PING\r");
const QByteArray kAck = QByteArrayLiteral("ACK\r");

/// One datagram as the peer saw it.
struct Received {
  QByteArray data;
  quint16 toPort = 0;  // the peer's port it arrived on
  qint64 atMs = 0;     // since the test's clock started
  QString label1;      // what Label1 showed when it arrived
};

/// Everything all peers of one test received, in arrival order.
struct WireLog {
  QElapsedTimer clock;
  QList<Received> all;
  WireLog() { clock.start(); }
  int count(const QByteArray& data) const {
    int n = 0;
    for (const Received& r : all) n += (r.data == data);
    return n;
  }
  QList<qint64> times(const QByteArray& data) const {
    QList<qint64> t;
    for (const Received& r : all) {
      if (r.data == data) t.append(r.atMs);
    }
    return t;
  }
};

/// The link, with every datagram it hands to its socket noted: the peers below only see the
/// datagrams of sockets that are still open when they read.
class TappedLink : public PttLink {
 public:
  using PttLink::PttLink;
  QList<QByteArray> sent;

 protected:
  bool sendDatagram(const QByteArray& payload) override {
    sent.append(payload);
    return PttLink::sendDatagram(payload);
  }
};

/// The link with the window's three labels; Label2 starts with a marker so that "nothing arrived"
/// and "an empty datagram arrived" differ.
struct Rig {
  explicit Rig(PttLinkTiming timing) : link(timing) {
    label2.setText(QStringLiteral("(marker)"));
    link.setLabels(&label1, &label2, &label6);
  }
  QLabel label1, label2, label6;
  TappedLink link;
};

/// A UDP socket on an SDR program's port that records what the rig's link sends and can answer it.
///
/// Datagrams from other senders are dropped: other programs on this computer (another test run,
/// a real SDR program's peer) may send "Start" to the same ports.
class SdrPeer : public QObject {
 public:
  SdrPeer(WireLog& log, const Rig& rig) : m_log(log), m_rig(rig) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &SdrPeer::read);
  }

  /// Binds exclusively (no address sharing), so a busy port is noticed instead of shared.
  bool bind(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost)) {
    m_socket.setProxy(QNetworkProxy::NoProxy);
    return m_socket.bind(address, port, QAbstractSocket::DontShareAddress);
  }

  /// Called for every datagram; the answer (if not empty) goes back to where the datagram came from.
  std::function<QByteArray(const QByteArray&)> answer;

  qint64 send(const QByteArray& payload, const QHostAddress& to, quint16 port) {
    return m_socket.writeDatagram(payload, to, port);
  }

 private:
  void read() {
    while (m_socket.hasPendingDatagrams()) {
      const QNetworkDatagram d = m_socket.receiveDatagram();
      // The link's port changes when it closes its socket; remember every port it has had.
      if (m_rig.link.localPort() != 0) m_linkPorts.insert(m_rig.link.localPort());
      if (!m_linkPorts.contains(static_cast<quint16>(d.senderPort()))) continue;
      m_log.all.append({d.data(), m_socket.localPort(), m_log.clock.elapsed(), m_rig.label1.text()});
      if (answer) {
        const QByteArray reply = answer(d.data());
        if (!reply.isEmpty()) m_socket.writeDatagram(reply, d.senderAddress(), d.senderPort());
      }
    }
  }

  QUdpSocket m_socket;
  WireLog& m_log;
  const Rig& m_rig;
  QSet<quint16> m_linkPorts;
};

/// A link whose every send fails, as when the network stack refuses.
class FailingLink : public PttLink {
 public:
  using PttLink::PttLink;
  int attempts = 0;

 protected:
  bool sendDatagram(const QByteArray&) override {
    ++attempts;
    return false;
  }
};

quint16 sdrPort(int n) { return static_cast<quint16>(8061 + n); }

/// True when nothing else on this computer holds the port (checked by binding it briefly).
bool portFree(quint16 port) {
  QUdpSocket probe;
  return probe.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

/// Process CPU time [ms].
double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

// QSKIP must stand in the test function itself.
#define BIND_OR_SKIP(peer, port)                                                                     \
  do {                                                                                               \
    if (!(peer).bind(port))                                                                          \
      QSKIP(qPrintable(QStringLiteral("UDP port %1 on 127.0.0.1 is busy (an SDR program or another " \
                                      "test holds it); cannot play the SDR program there")           \
                           .arg(port)));                                                             \
  } while (0)

class PttLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void noAnswerGivesElevenStartsInAboutASecond();
  void ackStopsResendingAndStartsPing();
  void replies_data();
  void replies();
  void pttTrueGoesOutOnceThenTicksCountSilently();
  void pttFalseResentUntilAcknowledged_data();
  void pttFalseResentUntilAcknowledged();
  void replacedCommandContinuesTheRun();
  void pingAnswerEndsPttFalse();
  void selectSdr_data();
  void selectSdr();
  void selectSdrOutsideOneToFourDoesNothing_data();
  void selectSdrOutsideOneToFourDoesNothing();
  void shutdownSendsOneStopAndNothingAfter();
  void nothingAfterShutdown_data();
  void nothingAfterShutdown();
  void socketErrorQueuedAtShutdownOpensNothing();
  void socketErrorMidRunKeepsTheRunGoing();
  void boundToLoopbackOnly();
  void proxyNeverCarriesTheLink();
  void foreignSender_data();
  void foreignSender();
  void failingSendStillArmsTheRetry();
  void timersArePrecise();
};

void PttLinkTest::noAnswerGivesElevenStartsInAboutASecond() {
  WireLog log;
  Rig rig(PttLinkTiming{});  // the real 100 ms and 10 s
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));

  rig.link.LinkStart();
  QCOMPARE(rig.link.remotePort(), sdrPort(1));
  QTRY_VERIFY_WITH_TIMEOUT(!rig.link.ackTimerActive(), 3000);
  QTest::qWait(300);  // a run that went on would show now

  QCOMPARE(log.all.size(), 11);
  QCOMPARE(log.count(kStart), 11);
  const QList<qint64> t = log.times(kStart);
  const qint64 spanMs = t.last() - t.first();
  QVERIFY2(spanMs >= 900 && spanMs <= 1600, qPrintable(QStringLiteral("span %1 ms").arg(spanMs)));
  // The first copy is the send itself; each resend follows the tick that counted it.
  QStringList shown;
  for (const Received& r : log.all) shown << r.label1;
  QCOMPARE(shown, (QStringList{"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  QCOMPARE(rig.label1.text(), QStringLiteral("10"));
  QCOMPARE(rig.link.counter(), qint16(0));
  QVERIFY(!rig.link.keepaliveActive());
  QCOMPARE(log.count(kPing), 0);
  QCOMPARE(rig.label2.text(), QStringLiteral("(marker)"));
}

void PttLinkTest::ackStopsResendingAndStartsPing() {
  WireLog log;
  Rig rig(PttLinkTiming{100, 200});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };

  rig.link.LinkStart();
  QTRY_VERIFY_WITH_TIMEOUT(log.count(kPing) >= 3, 2000);

  QCOMPARE(log.count(kStart), 1);
  QCOMPARE(rig.link.counter(), qint16(0));
  QVERIFY(rig.link.is_data().isEmpty());
  QVERIFY(!rig.link.ackTimerActive());
  QCOMPARE(rig.label1.text(), QString());  // no tick ever ran
  QCOMPARE(rig.label2.text(), QString::fromLatin1(kAck));
  QCOMPARE(rig.label6.text(), QStringLiteral("PING"));
  // PING is periodic and not resent, although the SDR program never answers it.
  const QList<qint64> pings = log.times(kPing);
  for (int i = 1; i < pings.size(); ++i) {
    const qint64 gap = pings[i] - pings[i - 1];
    QVERIFY2(gap >= 150 && gap <= 400, qPrintable(QStringLiteral("PING gap %1 ms").arg(gap)));
  }
  QVERIFY(rig.link.keepaliveActive());
}

void PttLinkTest::replies_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("acknowledges");

  QTest::newRow("ACK CR") << kAck << true;
  QTest::newRow("ends a word") << QByteArray("ROGERACK") << true;
  QTest::newRow("inside a word") << QByteArray("NACKED") << true;
  QTest::newRow("small letters") << QByteArray("ack\r") << false;
  QTest::newRow("split") << QByteArray("AC K") << false;
  QTest::newRow("other text") << QByteArray("OK\r") << false;
  QTest::newRow("empty datagram") << QByteArray() << false;
  QTest::newRow("NUL before ACK") << QByteArray("\0\0ACK\0", 6) << true;
  QTest::newRow("binary") << QByteArray("\x01\0\xFF\x80\x1B[2J", 8) << false;
  QTest::newRow("bold markup") << QByteArray("<b>ACK</b>") << true;
  QTest::newRow("image markup") << QByteArray("<img src=x>") << false;
  QTest::newRow("rich text head") << QByteArray("<html><body><h1>big</h1>") << false;
  QByteArray largest(65507, 'A');
  QTest::newRow("largest, no ACK") << largest << false;
  largest.replace(65504, 3, "ACK");
  QTest::newRow("largest, ACK at the end") << largest << true;
}

void PttLinkTest::replies() {
  QFETCH(QByteArray, reply);
  QFETCH(bool, acknowledges);

  // A long resend period: no tick comes between the reply and the checks.
  WireLog log;
  Rig rig(PttLinkTiming{5000, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));

  rig.link.LinkStart();
  QTRY_COMPARE(log.count(kStart), 1);
  QCOMPARE(sdr.send(reply, QHostAddress(QHostAddress::LocalHost), rig.link.localPort()), qint64(reply.size()));
  QTRY_VERIFY(rig.label2.text() != QStringLiteral("(marker)"));

  QCOMPARE(rig.label2.textFormat(), Qt::PlainText);
  QCOMPARE(rig.label2.text(), QString::fromLatin1(reply));  // every byte, as one character each
  QCOMPARE(rig.link.ackTimerActive(), !acknowledges);
  QCOMPARE(rig.link.keepaliveActive(), acknowledges);
  QCOMPARE(rig.link.is_data(), acknowledges ? QByteArray() : kStart);
  QCOMPARE(rig.link.counter(), qint16(0));
  QCOMPARE(rig.label1.text(), QString());
  QCOMPARE(rig.label6.text(), QString());
  // The label was laid out with the text (markup would have been parsed here) without trouble.
  QVERIFY(rig.label2.sizeHint().isValid());
}

void PttLinkTest::pttTrueGoesOutOnceThenTicksCountSilently() {
  constexpr int kTickMs = 40;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };
  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  sdr.answer = nullptr;  // from now on the SDR program is slow
  log.all.clear();

  QElapsedTimer run;
  run.start();
  rig.link.ReportPtt(true);
  QCOMPARE(rig.label6.text(), QStringLiteral("PTT True"));
  QVERIFY(rig.link.is_data().isEmpty());
  QVERIFY(rig.link.ackTimerActive());

  // Watch Label1 while the run goes on; the ticks have nothing to send.
  QStringList shown;
  while (rig.link.ackTimerActive() && run.elapsed() < 3000) {
    QTest::qWait(5);
    const QString now = rig.label1.text();
    if (!now.isEmpty() && (shown.isEmpty() || shown.last() != now)) shown << now;
  }
  const qint64 runMs = run.elapsed();
  QTest::qWait(3 * kTickMs);

  QCOMPARE(log.all.size(), 1);  // "PTT True" once, and no empty datagram
  QCOMPARE(log.all.first().data, kPttTrue);
  QCOMPARE(rig.label1.text(), QStringLiteral("10"));
  QCOMPARE(rig.link.counter(), qint16(0));
  QVERIFY2(runMs >= 9 * kTickMs, qPrintable(QStringLiteral("run ended after %1 ms").arg(runMs)));
  // Counting up, in order (a busy machine may hide a value, never swap two).
  QVERIFY(!shown.isEmpty());
  int last = 0;
  for (const QString& s : shown) {
    const int v = s.toInt();
    QVERIFY2(v > last && v <= 10, qPrintable(shown.join(',')));
    last = v;
  }
  QVERIFY(rig.link.keepaliveActive());  // the keep-alive went on while the PTT command waited
}

void PttLinkTest::pttFalseResentUntilAcknowledged_data() {
  QTest::addColumn<int>("answerCopy");  // which copy of "PTT False" the SDR program answers; 0: none
  QTest::addColumn<int>("expectCopies");
  QTest::addColumn<QString>("expectLabel1");

  QTest::newRow("no answer") << 0 << 11 << "10";
  QTest::newRow("answers the first") << 1 << 1 << "";
  QTest::newRow("answers the third") << 3 << 3 << "2";  // an acknowledgement leaves the count shown
}

void PttLinkTest::pttFalseResentUntilAcknowledged() {
  QFETCH(int, answerCopy);
  QFETCH(int, expectCopies);
  QFETCH(QString, expectLabel1);
  constexpr int kTickMs = 50;

  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };
  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  int copies = 0;
  sdr.answer = [&](const QByteArray& d) {
    if (d != kPttFalse) return QByteArray();
    return ++copies == answerCopy ? kAck : QByteArray();
  };

  rig.link.ReportPtt(false);
  QCOMPARE(rig.label6.text(), QStringLiteral("PTT False"));
  QCOMPARE(rig.link.is_data(), kPttFalse);
  QTRY_VERIFY_WITH_TIMEOUT(!rig.link.ackTimerActive(), 3000);
  QTest::qWait(3 * kTickMs);

  QCOMPARE(log.count(kPttFalse), expectCopies);
  QCOMPARE(rig.label1.text(), expectLabel1);
  QCOMPARE(rig.label6.text(), QStringLiteral("PTT False"));
  QCOMPARE(rig.link.counter(), qint16(0));
  QCOMPARE(rig.link.is_data(), answerCopy ? QByteArray() : kPttFalse);
}

void PttLinkTest::replacedCommandContinuesTheRun() {
  constexpr int kTickMs = 40;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  // After the fourth tick (the fifth "Start") the modem reports receive: "PTT False" replaces "Start".
  qint16 counterAtReplace = -1;
  sdr.answer = [&](const QByteArray& d) {
    if (d == kStart && log.count(kStart) == 5) {
      counterAtReplace = rig.link.counter();
      rig.link.ReportPtt(false);
    }
    return QByteArray();
  };

  rig.link.LinkStart();
  QTRY_VERIFY_WITH_TIMEOUT(!rig.link.ackTimerActive() && counterAtReplace >= 0, 3000);
  QTest::qWait(3 * kTickMs);

  QCOMPARE(counterAtReplace, qint16(4));
  QCOMPARE(log.count(kStart), 5);
  QCOMPARE(log.count(kPttFalse), 1 + 6);  // its own send and the six ticks left in the run
  QCOMPARE(rig.label1.text(), QStringLiteral("10"));
  QCOMPARE(rig.link.counter(), qint16(0));
}

void PttLinkTest::pingAnswerEndsPttFalse() {
  constexpr int kTickMs = 50;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 275});  // a PING between two ticks
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  // This SDR program answers "Start" and "PING" but never a PTT command.
  sdr.answer = [](const QByteArray& d) { return (d == kStart || d == kPing) ? kAck : QByteArray(); };

  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  rig.link.ReportPtt(false);
  QTRY_VERIFY_WITH_TIMEOUT(log.count(kPing) >= 1, 2000);
  QTRY_VERIFY(!rig.link.ackTimerActive());
  const int copies = log.count(kPttFalse);
  QTest::qWait(4 * kTickMs);

  QVERIFY2(copies >= 1 && copies < 11, qPrintable(QString::number(copies)));  // ended before its run did
  QCOMPARE(log.count(kPttFalse), copies);                                     // and stays ended
  // At most the tick that was due while the answer travelled follows the PING.
  int afterPing = 0;
  bool pingSeen = false;
  for (const Received& r : log.all) {
    pingSeen = pingSeen || r.data == kPing;
    afterPing += pingSeen && r.data == kPttFalse;
  }
  QVERIFY2(afterPing <= 1, qPrintable(QString::number(afterPing)));
  QVERIFY(rig.link.is_data().isEmpty());
  QCOMPARE(rig.link.counter(), qint16(0));
  QCOMPARE(rig.label6.text(), QStringLiteral("PING"));
}

void PttLinkTest::selectSdr_data() {
  QTest::addColumn<int>("n");
  for (int n = 1; n <= 4; ++n) QTest::newRow(qPrintable(QStringLiteral("SDR %1").arg(n))) << n;
}

void PttLinkTest::selectSdr() {
  QFETCH(int, n);
  constexpr int kTickMs = 50;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 200});
  SdrPeer first(log, rig);
  BIND_OR_SKIP(first, sdrPort(1));
  first.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };
  std::unique_ptr<SdrPeer> other;
  SdrPeer* target = &first;
  if (n != 1) {
    other = std::make_unique<SdrPeer>(log, rig);
    BIND_OR_SKIP(*other, sdrPort(n));
    target = other.get();
  }

  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  first.answer = nullptr;
  log.all.clear();

  rig.link.LinkSelectSdr(n);
  QCOMPARE(rig.link.remotePort(), sdrPort(n));
  QVERIFY(!rig.link.keepaliveActive());
  QVERIFY(rig.link.ackTimerActive());
  QCOMPARE(rig.link.is_data(), kStart);  // the "Stop" is never the pending command
  QCOMPARE(rig.link.localAddress(), QHostAddress(QHostAddress::LocalHost));
  // The new SDR program is silent for a while: "Start" is resent, no "PING" goes anywhere.
  QTest::qWait(4 * kTickMs + 200);
  QByteArrayList toOld, toNew;  // what each port got after the switch, in its own arrival order
  for (const Received& r : log.all) {
    if (r.toPort == sdrPort(1)) toOld << r.data;
    if (r.toPort == sdrPort(n)) toNew << r.data;
  }
  if (n == 1) {
    // One socket receives both, so the order is the order of sending.
    QVERIFY(toOld.size() >= 4);
    QCOMPARE(toOld.first(), kStop);
    toNew.removeFirst();
  } else {
    QCOMPARE(toOld, QByteArrayList{kStop});
  }
  QVERIFY(toNew.size() >= 3);
  for (const QByteArray& d : toNew) QCOMPARE(d, kStart);
  QCOMPARE(log.count(kPing), 0);

  // It answers from its own port; then the keep-alive runs, to it.
  const QHostAddress loopback(QHostAddress::LocalHost);
  target->send(kAck, loopback, rig.link.localPort());
  QTRY_VERIFY(rig.link.keepaliveActive());
  QTRY_VERIFY_WITH_TIMEOUT(log.count(kPing) >= 1, 2000);
  QCOMPARE(log.all.last().toPort, sdrPort(n));
}

void PttLinkTest::selectSdrOutsideOneToFourDoesNothing_data() {
  QTest::addColumn<int>("n");
  QTest::newRow("0") << 0;
  QTest::newRow("5") << 5;
  QTest::newRow("-1") << -1;
  QTest::newRow("8063") << 8063;
}

void PttLinkTest::selectSdrOutsideOneToFourDoesNothing() {
  QFETCH(int, n);
  WireLog log;
  Rig rig(PttLinkTiming{5000, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  rig.link.LinkStart();
  QTRY_COMPARE(log.count(kStart), 1);
  const quint16 localPort = rig.link.localPort();

  rig.link.LinkSelectSdr(n);
  QTest::qWait(50);

  QCOMPARE(log.all.size(), 1);
  QCOMPARE(rig.link.remotePort(), sdrPort(1));
  QCOMPARE(rig.link.localPort(), localPort);  // not closed
  QCOMPARE(rig.link.is_data(), kStart);
  QVERIFY(rig.link.ackTimerActive());
}

void PttLinkTest::shutdownSendsOneStopAndNothingAfter() {
  constexpr int kTickMs = 30;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 100});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };
  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  sdr.answer = nullptr;
  rig.link.ReportPtt(false);  // pending, and the keep-alive runs too
  QTRY_VERIFY(log.count(kPttFalse) >= 2);

  rig.link.LinkShutdown();
  QVERIFY(!rig.link.ackTimerActive());
  QVERIFY(!rig.link.keepaliveActive());
  QCOMPARE(rig.link.localPort(), quint16(0));
  QTRY_COMPARE(log.all.isEmpty() ? QByteArray() : log.all.last().data, kStop);
  const int total = log.all.size();
  QTest::qWait(4 * kTickMs + 150);

  QCOMPARE(log.all.size(), total);
  QCOMPARE(log.count(kStop), 1);
  QCOMPARE(rig.link.localPort(), quint16(0));
}

namespace {
/// What reaches the link after its shutdown.
enum class LateEvent { PttFalse, PttTrue, SdrClick, SameSdrClick, SecondShutdown };
}  // namespace
Q_DECLARE_METATYPE(LateEvent)

void PttLinkTest::nothingAfterShutdown_data() {
  QTest::addColumn<LateEvent>("event");
  // The modem winds down after the window has shut the link: its last transmit report comes late.
  QTest::newRow("late receive report") << LateEvent::PttFalse;
  QTest::newRow("late transmit report") << LateEvent::PttTrue;
  QTest::newRow("click on another SDR number") << LateEvent::SdrClick;
  QTest::newRow("click on the same SDR number") << LateEvent::SameSdrClick;
  QTest::newRow("second shutdown") << LateEvent::SecondShutdown;
}

void PttLinkTest::nothingAfterShutdown() {
  QFETCH(LateEvent, event);
  constexpr int kTickMs = 30;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 100});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  SdrPeer other(log, rig);  // hears a "Start" that a click after shutdown would send
  BIND_OR_SKIP(other, sdrPort(2));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };
  rig.link.LinkStart();
  QTRY_VERIFY(rig.link.keepaliveActive());
  sdr.answer = nullptr;
  rig.link.ReportPtt(true);  // transmitting when the station closes
  QTRY_COMPARE(log.count(kPttTrue), 1);
  rig.link.LinkShutdown();
  QTRY_COMPARE(log.all.isEmpty() ? QByteArray() : log.all.last().data, kStop);
  const QString label6 = rig.label6.text();

  switch (event) {
    case LateEvent::PttFalse:
      rig.link.ReportPtt(false);
      break;
    case LateEvent::PttTrue:
      rig.link.ReportPtt(true);
      break;
    case LateEvent::SdrClick:
      rig.link.LinkSelectSdr(2);
      break;
    case LateEvent::SameSdrClick:
      rig.link.LinkSelectSdr(1);
      break;
    case LateEvent::SecondShutdown:
      rig.link.LinkShutdown();
      break;
  }
  QCOMPARE(rig.link.localPort(), quint16(0));  // the socket was not opened again
  QVERIFY(!rig.link.ackTimerActive());
  QVERIFY(!rig.link.keepaliveActive());
  QTest::qWait(4 * kTickMs + 150);  // ticks, keep-alive and resends would show now

  QCOMPARE(rig.link.sent.last(), kStop);  // nothing was even handed to a socket after it
  QCOMPARE(rig.link.sent.count(kStop), 1);
  QCOMPARE(log.all.last().data, kStop);
  QCOMPARE(log.count(kStop), 1);
  QCOMPARE(log.count(kPttTrue), 1);
  QCOMPARE(log.count(kPttFalse), 0);
  QCOMPARE(log.count(kStart), 1);
  QCOMPARE(rig.link.localPort(), quint16(0));
  QCOMPARE(rig.link.remotePort(), sdrPort(1));
  QVERIFY(rig.link.is_data().isEmpty());  // nothing waits for an answer
  QCOMPARE(rig.label6.text(), label6);    // and the window is not told of a command never sent
}

void PttLinkTest::socketErrorQueuedAtShutdownOpensNothing() {
  // No SDR program on port 8062: a send there brings an ICMP "port unreachable", and the next send
  // fails with it; the socket error this raises runs as its own event, after the shutdown.
  if (!portFree(sdrPort(1))) QSKIP("UDP port 8062 on 127.0.0.1 is busy; the no-listener case needs it free");
  WireLog log;
  Rig rig(PttLinkTiming{5000, 10000});
  rig.link.LinkStart();
  QTRY_COMPARE_WITH_TIMEOUT(rig.label2.text(), QStringLiteral("Listening..."), 2000);
  rig.label2.setText(QStringLiteral("(marker)"));
  rig.link.ReportPtt(false);
  rig.link.ReportPtt(false);
  rig.link.LinkShutdown();
  // The SDR program comes up now; anything the link still sent would reach it.
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  QTest::qWait(200);

  QCOMPARE(rig.link.localPort(), quint16(0));
  QCOMPARE(rig.label2.text(), QStringLiteral("(marker)"));
  QCOMPARE(rig.link.sent.last(), kStop);
  QVERIFY(log.all.isEmpty());
}

void PttLinkTest::socketErrorMidRunKeepsTheRunGoing() {
  // No SDR program on port 8062: every "Start" comes back as ICMP "port unreachable".
  if (!portFree(sdrPort(1))) QSKIP("UDP port 8062 on 127.0.0.1 is busy; the no-listener case needs it free");
  constexpr int kTickMs = 40;
  WireLog log;
  Rig rig(PttLinkTiming{kTickMs, 10000});

  QElapsedTimer run;
  run.start();
  rig.link.LinkStart();
  QTRY_COMPARE_WITH_TIMEOUT(rig.label2.text(), QStringLiteral("Listening..."), 2000);
  QVERIFY(rig.link.ackTimerActive());  // the error did not end the run
  QTRY_VERIFY_WITH_TIMEOUT(!rig.link.ackTimerActive(), 3000);
  const qint64 runMs = run.elapsed();

  QCOMPARE(rig.label1.text(), QStringLiteral("10"));
  QVERIFY2(runMs >= 9 * kTickMs, qPrintable(QStringLiteral("run ended after %1 ms").arg(runMs)));
  QCOMPARE(rig.link.counter(), qint16(0));
  QCOMPARE(rig.link.is_data(), kStart);
  QCOMPARE(rig.label2.text(), QStringLiteral("Listening..."));
  // Listening again, on loopback only.
  QCOMPARE(rig.link.localAddress(), QHostAddress(QHostAddress::LocalHost));
  QVERIFY(rig.link.localPort() != 0);

  // Quiet now: the error reports must not keep the event loop spinning.
  const double cpuBefore = cpuMs();
  QTest::qWait(300);
  const double idleCpuMs = cpuMs() - cpuBefore;
  QVERIFY2(idleCpuMs < 100, qPrintable(QStringLiteral("%1 ms CPU in 300 ms of quiet").arg(idleCpuMs)));

  // The SDR program comes up; the reopened socket sends to it and hears its answer.
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kPttFalse ? kAck : QByteArray(); };
  rig.link.ReportPtt(false);
  QTRY_VERIFY(rig.link.keepaliveActive());
  QCOMPARE(log.count(kPttFalse), 1);
  QCOMPARE(rig.label2.text(), QString::fromLatin1(kAck));
  QVERIFY(rig.link.is_data().isEmpty());
}

void PttLinkTest::boundToLoopbackOnly() {
  WireLog log;
  Rig rig(PttLinkTiming{5000, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  QCOMPARE(rig.link.localPort(), quint16(0));  // nothing opened before the link starts

  rig.link.LinkStart();
  QCOMPARE(rig.link.localAddress(), QHostAddress(QHostAddress::LocalHost));
  QVERIFY(rig.link.localPort() != 0);
  QTRY_COMPARE(log.count(kStart), 1);

  // Closed by a switch and bound again: still loopback only.
  rig.link.LinkSelectSdr(1);
  QCOMPARE(rig.link.localAddress(), QHostAddress(QHostAddress::LocalHost));
  QVERIFY(rig.link.localPort() != 0);
  QTRY_COMPARE(log.count(kStart), 2);
}

void PttLinkTest::proxyNeverCarriesTheLink() {
  // A proxy set for the whole program (or found in the desktop's settings) must not carry the
  // datagrams to the SDR program on this computer: here it is a SOCKS server that is not there.
  struct ProxyGuard {
    ProxyGuard() {
      QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9));
    }
    ~ProxyGuard() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }
  } proxy;
  WireLog log;
  Rig rig(PttLinkTiming{100, 200});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  sdr.answer = [](const QByteArray& d) { return d == kStart ? kAck : QByteArray(); };

  rig.link.LinkStart();
  QTRY_COMPARE(rig.label2.text(), QString::fromLatin1(kAck));
  QCOMPARE(log.count(kStart), 1);
  QCOMPARE(rig.link.localAddress(), QHostAddress(QHostAddress::LocalHost));
}

void PttLinkTest::foreignSender_data() {
  QTest::addColumn<QString>("from");  // address the "SDR program" sends from
  QTest::addColumn<QString>("to");    // address it sends the link's port to
  QTest::addColumn<bool>("counted");

  QTest::newRow("127.0.0.1, another port") << "127.0.0.1"
                                           << "127.0.0.1" << true;
  QTest::newRow("127.0.0.2") << "127.0.0.2"
                             << "127.0.0.1" << false;
  QTest::newRow("::1") << "::1"
                       << "::1" << false;
  QString lan;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
      lan = a.toString();
      break;
    }
  }
  QTest::newRow("this computer's network address, to it") << lan << lan << false;
  QTest::newRow("this computer's network address, to 127.0.0.1") << lan << "127.0.0.1" << false;
}

void PttLinkTest::foreignSender() {
  QFETCH(QString, from);
  QFETCH(QString, to);
  QFETCH(bool, counted);
  if (from.isEmpty()) QSKIP("this computer has no IPv4 address besides loopback");

  WireLog log;
  Rig rig(PttLinkTiming{5000, 10000});
  SdrPeer sdr(log, rig);
  BIND_OR_SKIP(sdr, sdrPort(1));
  rig.link.LinkStart();
  QTRY_COMPARE(log.count(kStart), 1);

  QUdpSocket stranger;
  if (!stranger.bind(QHostAddress(from), 0, QAbstractSocket::DontShareAddress))
    QSKIP(qPrintable(QStringLiteral("cannot bind a socket to %1 here").arg(from)));
  // Whether the system refuses the send or delivers it, the link must not take it as an answer.
  stranger.writeDatagram(QByteArrayLiteral("<b>ACK</b>\r"), QHostAddress(to), rig.link.localPort());
  if (counted) {
    QTRY_VERIFY(rig.link.keepaliveActive());
  } else {
    QTest::qWait(150);
  }

  QCOMPARE(rig.link.keepaliveActive(), counted);
  QCOMPARE(rig.link.ackTimerActive(), !counted);
  QCOMPARE(rig.link.is_data(), counted ? QByteArray() : kStart);
  QCOMPARE(rig.label2.text(), counted ? QStringLiteral("<b>ACK</b>\r") : QStringLiteral("(marker)"));
}

void PttLinkTest::failingSendStillArmsTheRetry() {
  QLabel label1, label2, label6;
  FailingLink link(PttLinkTiming{30, 10000});
  link.setLabels(&label1, &label2, &label6);
  link.LinkStart();
  QCOMPARE(link.attempts, 1);

  link.ReportPtt(true);
  QCOMPARE(link.attempts, 2);
  QCOMPARE(label6.text(), QStringLiteral("PTT True"));
  QVERIFY(link.ackTimerActive());
  QVERIFY(link.is_data().isEmpty());

  link.ReportPtt(false);
  QCOMPARE(label6.text(), QStringLiteral("PTT False"));
  QVERIFY(link.ackTimerActive());
  QCOMPARE(link.is_data(), kPttFalse);
  // The retry run goes on although nothing could be sent.
  QTRY_VERIFY_WITH_TIMEOUT(!link.ackTimerActive(), 2000);
  QCOMPARE(label1.text(), QStringLiteral("10"));
  QCOMPARE(link.attempts, 3 + 10);
}

void PttLinkTest::timersArePrecise() {
  // A coarse timer may be 5 % off: the first PING could come half a second early or late.
  // The spacing itself is measured by bench/link.
  PttLink link;
  QCOMPARE(link.ackTimerType(), Qt::PreciseTimer);
  QCOMPARE(link.keepaliveTimerType(), Qt::PreciseTimer);
}

QTEST_MAIN(PttLinkTest)
#include "ptt_link_test.moc"
