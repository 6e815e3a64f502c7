// One whole transmission through the real window and PTT link, with a UDP peer playing the SDR program.
#include <QLabel>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"
#include "support/wire_bytes.h"

namespace {

/// The SDR program: listens on the port of SDR number 1, logs every datagram and answers "ACK".
class SdrProgram : public QObject {
 public:
  SdrProgram() { connect(&m_socket, &QUdpSocket::readyRead, this, &SdrProgram::read); }
  bool listen() {
    return m_socket.bind(QHostAddress(QHostAddress::LocalHost), PttLink::kFirstSdrPort,
                         QAbstractSocket::DontShareAddress);
  }
  QList<QByteArray> received;

 private:
  void read() {
    while (m_socket.hasPendingDatagrams()) {
      const QNetworkDatagram d = m_socket.receiveDatagram();
      received << d.data();
      if (!d.data().isEmpty()) m_socket.writeDatagram(QByteArrayLiteral("ACK\r"), d.senderAddress(), d.senderPort());
    }
  }
  QUdpSocket m_socket;
};

}  // namespace

class TransmissionTest : public QObject {
  Q_OBJECT

 private slots:
  void typedTextGoesOutBetweenPttTrueAndPttFalse();
};

void TransmissionTest::typedTextGoesOutBetweenPttTrueAndPttFalse() {
  SdrProgram sdr;
  if (!sdr.listen()) QSKIP("UDP port 8062 on 127.0.0.1 is busy (an SDR program or another test holds it)");

  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink({50, 5000}));
  w.Form_Load();  // start-up opens the link: "Start" to SDR number 1
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.received.contains(wire::kStart), 3000);
  QTRY_COMPARE_WITH_TIMEOUT(w.Label2->text(), QString("ACK\r"), 3000);

  // The operator types ahead in receive, then presses TX.
  QTest::keyClicks(w.TxWindow, "CQ DE");
  QTest::keyClick(w.TxWindow, Qt::Key_Return);
  QTest::keyClicks(w.TxWindow, "K1");
  modem->calls.clear();
  QTest::mouseClick(w.BtnTX, Qt::LeftButton);
  QCOMPARE(modem->calls, (QStringList{"TxOn=true"}));
  QCOMPARE(w.BtnTX->Value(), 1);

  // The modem goes to transmit: the SDR program is keyed before the first character is asked for.
  emit modem->OnTxState(1);
  QCOMPARE(w.BtnTX->Caption(), QString("RX"));
  QTRY_VERIFY_WITH_TIMEOUT(sdr.received.contains(wire::kPttTrue), 3000);

  // The modem asks for characters until nothing waits, then idles, asking again now and then.
  auto pull = [&] {
    modem->calls.clear();
    for (int i = 0; i < 40; ++i) emit modem->OnTxCharRequest(0);
    const QStringList handed = modem->callsStartingWith("SendChar(");
    modem->calls.clear();
    return handed;
  };
  QCOMPARE(pull(), (QStringList{"SendChar(C)", "SendChar(Q)", "SendChar( )", "SendChar(D)", "SendChar(E)",
                                "SendChar(#13)", "SendChar(#10)", "SendChar(K)", "SendChar(1)"}));
  // Typed while transmitting: queued behind what went out.
  QTest::keyClicks(w.TxWindow, "AB");
  QCOMPARE(pull(), (QStringList{"SendChar(A)", "SendChar(B)"}));
  QCOMPARE(w.tx_sent, w.TxWindow->length());

  // The operator releases TX; the modem sends the rest and returns to receive.
  modem->calls.clear();
  QTest::mouseClick(w.BtnTX, Qt::LeftButton);
  QCOMPARE(modem->calls, QStringList{"RxRequest=true"});
  emit modem->OnTxState(2);
  QCOMPARE(w.BtnTX->Caption(), QString("ReqRX"));
  modem->txOn = false;
  emit modem->OnTxState(0);

  QCOMPARE(w.TxWindow->text(), QString());
  QCOMPARE(w.tx_sent, 0);
  QCOMPARE(w.BtnTX->Caption(), QString("TX"));
  QCOMPARE(w.BtnTX->Value(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(sdr.received.contains(wire::kPttFalse), 3000);
  // Acknowledged: the link stops resending "PTT False".
  QTRY_VERIFY_WITH_TIMEOUT(!w.link().ackTimerActive(), 3000);
  QCOMPARE(sdr.received.count(wire::kPttTrue), 1);
  QVERIFY(sdr.received.indexOf(wire::kPttTrue) < sdr.received.indexOf(wire::kPttFalse));
  QCOMPARE(w.Label6->text(), QString("PTT False"));

  w.close();  // shutdown: "Stop" once
  QTRY_VERIFY_WITH_TIMEOUT(sdr.received.contains(wire::kStop), 3000);
}

QTEST_MAIN(TransmissionTest)
#include "transmission_test.moc"
