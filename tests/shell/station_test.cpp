// The whole station: the real window on our modem (simulated band, worker thread) and a UDP peer
// playing the SDR program. What the operator types goes out between "PTT True" and "PTT False"
// and is heard back in the receive window.
#include <QTest>

#include "link/ptt_link.h"
#include "modem/keyline_modem.h"
#include "modem/audio/modem_options.h"
#include "shell/main_window.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

class StationTest : public QObject {
  Q_OBJECT

 private slots:
  void typedTextGoesOutKeyedAndIsHeardBack();
};

void StationTest::typedTextGoesOutKeyedAndIsHeardBack() {
  SdrPeer sdr(PttLink::kFirstSdrPort, true);  // SDR program number 1: answers every command
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  const QList<QByteArray>& heard = sdr.heard;

  ModemOptions options;
  options.simulate = true;
  auto* modem = new KeylineModem(options);
  MainWindow w(modem, new PttLink());
  w.Form_Load();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStart), 5000);

  // A clear spot away from the simulated stations; NET brings the transmitter along.
  QTest::mouseClick(w.BtnAFC, Qt::LeftButton);
  QCOMPARE(w.BtnAFC->Value(), 0);
  w.CBRX->setEditText(QStringLiteral("1200"));
  const int row = w.CBRX->findText(QStringLiteral("1200"));
  w.CBRX->setCurrentIndex(row);
  emit w.CBRX->activated(row);
  QTRY_COMPARE_WITH_TIMEOUT(w.CBTX->currentText(), QString("1200"), 3000);

  const QString message = QStringLiteral("cq cq de gx9kl k");
  w.TxWindow->setFocus();
  QTest::keyClicks(w.TxWindow, message);
  const int rxBefore = w.RxWindow->length();
  QTest::mouseClick(w.BtnTX, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kPttTrue), 3000);
  QCOMPARE(w.BtnTX->Caption(), QString("RX"));
  // Every typed character is handed over as the transmitter asks for it.
  QTRY_COMPARE_WITH_TIMEOUT(w.tx_sent, int(message.size()), 15000);
  QTest::mouseClick(w.BtnTX, Qt::LeftButton);  // back to receive after the text
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kPttFalse), 10000);
  QCOMPARE(w.BtnTX->Caption(), QString("TX"));
  QCOMPARE(w.TxWindow->length(), 0);
  QVERIFY(heard.indexOf(wire::kPttTrue) < heard.indexOf(wire::kPttFalse));

  // The monitor lets us hear our own signal; the receiver on our carrier copied it.
  QTRY_VERIFY_WITH_TIMEOUT(w.RxWindow->text().mid(rxBefore).contains(message), 3000);

  w.close();
  QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wire::kStop), 2000);
}

QTEST_MAIN(StationTest)
#include "station_test.moc"
