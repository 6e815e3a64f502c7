// Transmit state and keying: the state table on BtnTX, the PTT commands, the three transmit buttons.
#include <QLabel>
#include <QTest>

#include "support/wire_bytes.h"
#include "text_panel_fixture.h"

namespace {
using wire::kPttFalse;
using wire::kPttTrue;

/// What the window looked like at the moment a datagram left.
struct AtSend {
  QByteArray payload;
  QString txText;
  qint32 txSent;
  QString caption;
  int value;
};

/// A recording modem that also looks at `tx_sent` when `TxOn` is written.
class ProbingModem : public RecordingModem {
 public:
  const qint32* txSent = nullptr;
  QList<qint32> txSentAtTxOn;
  void setTxOn(bool on) override {
    if (txSent) txSentAtTxOn << *txSent;
    RecordingModem::setTxOn(on);
  }
};
}  // namespace

class TxKeyingTest : public QObject {
  Q_OBJECT

 private slots:
  void stateTable_data();
  void stateTable();
  void receiveReportEmptiesWindowBeforeReleasingThePtt();
  void repeatedReportsRepeatTheirSteps();
  void laterStatesLeaveTextAndBoundary();
  void linkThatCannotSendStillKeysTheWindow_data();
  void linkThatCannotSendStillKeysTheWindow();
  void btnTxClick_data();
  void btnTxClick();
  void btnTxClickCountsAnyNonZeroValueAsPressed();
  void btnTxPressKeepsTypedTextAndZeroesBoundaryFirst();
  void receiveReportKeepsWhatWasNeverHandedOver_data();
  void receiveReportKeepsWhatWasNeverHandedOver();
  void btnTxPressWhileReturningCarriesOnTheOver();
  void btnTxAltClickStartsTone();
  void btnTxOffStopsAtOnce();
  void btnCw_data();
  void btnCw();
};

void TxKeyingTest::stateTable_data() {
  QTest::addColumn<qint16>("state");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QByteArray>("ptt");  // empty: no PTT command
  QTest::addColumn<bool>("clears");     // TxWindow emptied and tx_sent reset

  QTest::newRow("0 receive") << qint16(0) << "TX" << kPttFalse << true;
  QTest::newRow("1 transmit") << qint16(1) << "RX" << kPttTrue << false;
  QTest::newRow("2 return requested") << qint16(2) << "ReqRX" << QByteArray() << false;
  QTest::newRow("3 CW") << qint16(3) << "Wait" << QByteArray() << false;
  QTest::newRow("4 tone") << qint16(4) << "Tone" << QByteArray() << false;
  QTest::newRow("5") << qint16(5) << "Tone" << QByteArray() << false;
  QTest::newRow("-1") << qint16(-1) << "Tone" << QByteArray() << false;
  QTest::newRow("32767") << qint16(32767) << "Tone" << QByteArray() << false;
  QTest::newRow("-32768") << qint16(-32768) << "Tone" << QByteArray() << false;
}

void TxKeyingTest::stateTable() {
  QFETCH(qint16, state);
  QFETCH(QString, caption);
  QFETCH(QByteArray, ptt);
  QFETCH(bool, clears);

  Station s;
  s.w.TxWindow->setText("CQ CQ");
  s.w.tx_sent = 3;
  s.w.BtnTX->setCaption("(before)");
  s.w.BtnTX->setValue(77);
  s.modem->calls.clear();

  emit s.modem->OnTxState(state);

  QCOMPARE(s.w.BtnTX->Caption(), caption);
  QCOMPARE(s.w.BtnTX->Value(), int(state));
  QCOMPARE(s.link->sent, ptt.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{ptt});
  QCOMPARE(s.w.Label6->text(), ptt.isEmpty() ? QString() : QString::fromLatin1(ptt.chopped(1)));
  // On the return to receive only what went out leaves the window ("CQ " of "CQ CQ").
  QCOMPARE(s.w.TxWindow->text(), clears ? QString("CQ") : QString("CQ CQ"));
  QCOMPARE(s.w.tx_sent, clears ? 0 : 3);
  QVERIFY2(s.modem->calls.isEmpty(), qPrintable(s.modem->calls.join(", ")));  // a report asks the modem nothing
}

void TxKeyingTest::receiveReportEmptiesWindowBeforeReleasingThePtt() {
  Station s;
  s.w.TxWindow->setText("73 de K1ABC");
  s.w.tx_sent = 11;
  s.w.BtnTX->setValue(1);
  QList<AtSend> seen;
  s.link->onSend = [&](const QByteArray& p) {
    seen << AtSend{p, s.w.TxWindow->text(), s.w.tx_sent, s.w.BtnTX->Caption(), s.w.BtnTX->Value()};
  };

  emit s.modem->OnTxState(0);

  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].payload, kPttFalse);
  QCOMPARE(seen[0].txText, QString());
  QCOMPARE(seen[0].txSent, 0);
  QCOMPARE(seen[0].caption, QString("TX"));
  QCOMPARE(seen[0].value, 1);  // the value comes last
  QCOMPARE(s.w.BtnTX->Value(), 0);
  QVERIFY(s.link->ackTimerActive());  // "PTT False" waits for the SDR program's answer
  QCOMPARE(s.link->is_data(), kPttFalse);
}

void TxKeyingTest::repeatedReportsRepeatTheirSteps() {
  Station s;
  emit s.modem->OnTxState(1);
  emit s.modem->OnTxState(1);
  QCOMPARE(s.link->sent, (QList<QByteArray>{kPttTrue, kPttTrue}));
  QCOMPARE(s.w.BtnTX->Caption(), QString("RX"));
  QCOMPARE(s.w.BtnTX->Value(), 1);
  QCOMPARE(s.link->is_data(), QByteArray());  // "PTT True" goes out once per report, never resent

  s.link->sent.clear();
  s.w.TxWindow->setText("again");
  s.w.tx_sent = 2;
  emit s.modem->OnTxState(0);
  s.w.TxWindow->setText("typed between");
  s.w.tx_sent = 4;
  emit s.modem->OnTxState(0);
  QCOMPARE(s.link->sent, (QList<QByteArray>{kPttFalse, kPttFalse}));
  QCOMPARE(s.w.TxWindow->text(), QString("d between"));
  QCOMPARE(s.w.tx_sent, 0);
  QCOMPARE(s.w.BtnTX->Caption(), QString("TX"));
}

void TxKeyingTest::laterStatesLeaveTextAndBoundary() {
  Station s;
  emit s.modem->OnTxState(1);
  s.w.TxWindow->setText("still going");
  s.w.tx_sent = 5;
  for (qint16 state : {qint16(2), qint16(3), qint16(4)}) {
    emit s.modem->OnTxState(state);
    QCOMPARE(s.w.TxWindow->text(), QString("still going"));
    QCOMPARE(s.w.tx_sent, 5);
  }
  QCOMPARE(s.link->sent, QList<QByteArray>{kPttTrue});  // the next command is the "PTT False" of state 0
  QCOMPARE(s.w.Label6->text(), QString("PTT True"));
  emit s.modem->OnTxState(0);
  QCOMPARE(s.link->sent, (QList<QByteArray>{kPttTrue, kPttFalse}));
}

void TxKeyingTest::linkThatCannotSendStillKeysTheWindow_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<qint16>("state");
  QTest::newRow("send fails, state 1") << int(RecordingLink::Mode::Fail) << qint16(1);
  QTest::newRow("send fails, state 0") << int(RecordingLink::Mode::Fail) << qint16(0);
  QTest::newRow("send throws, state 1") << int(RecordingLink::Mode::Raise) << qint16(1);
  QTest::newRow("send throws, state 0") << int(RecordingLink::Mode::Raise) << qint16(0);
}

void TxKeyingTest::linkThatCannotSendStillKeysTheWindow() {
  QFETCH(int, mode);
  QFETCH(qint16, state);
  Station s;
  s.link->mode = RecordingLink::Mode(mode);
  s.w.TxWindow->setText("abc");
  s.w.tx_sent = 2;
  s.w.BtnTX->setValue(state == 1 ? 0 : 1);

  emit s.modem->OnTxState(state);

  QCOMPARE(s.w.BtnTX->Caption(), QString(state == 1 ? "RX" : "TX"));
  QCOMPARE(s.w.BtnTX->Value(), int(state));
  if (state == 0) {
    QCOMPARE(s.w.TxWindow->text(), QString("c"));
    QCOMPARE(s.w.tx_sent, 0);
  }
  if (RecordingLink::Mode(mode) == RecordingLink::Mode::Fail) {
    // A send that fails is no reason to stop: the link still shows the command and retries.
    QCOMPARE(s.w.Label6->text(), QString(state == 1 ? "PTT True" : "PTT False"));
    QVERIFY(s.link->ackTimerActive());
  }
  // The window goes on working after the failure: the next report keys again.
  s.link->mode = RecordingLink::Mode::Send;
  emit s.modem->OnTxState(state == 1 ? 0 : 1);
  QCOMPARE(s.link->sent, QList<QByteArray>{state == 1 ? kPttFalse : kPttTrue});
}

void TxKeyingTest::btnTxClick_data() {
  QTest::addColumn<int>("valueBefore");  // as the last report left it
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<qint32>("txSent");
  // After the modem's report of receive a press starts a new over from the window's first character.
  QTest::newRow("released: transmit") << 0 << QStringList{"TxOn=true"} << 0;
  QTest::newRow("pressed: back to receive") << 1 << QStringList{"RxRequest=true"} << 9;
  QTest::newRow("tone (4): back to receive") << 4 << QStringList{"RxRequest=true"} << 9;
  QTest::newRow("-1: back to receive") << -1 << QStringList{"RxRequest=true"} << 9;
}

void TxKeyingTest::btnTxClick() {
  QFETCH(int, valueBefore);
  QFETCH(QStringList, calls);
  QFETCH(qint32, txSent);
  Station s;
  s.w.TxWindow->setText("0123456789");
  s.w.tx_sent = 9;
  s.w.BtnTX->setValue(valueBefore);
  s.modem->calls.clear();

  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);

  QCOMPARE(s.modem->calls, calls);
  QCOMPARE(s.w.tx_sent, txSent);
  QCOMPARE(s.w.TxWindow->text(), QString("0123456789"));  // a click never empties the window
  QVERIFY(s.link->sent.isEmpty());                        // the PTT follows the modem, not the button
}

void TxKeyingTest::btnTxClickCountsAnyNonZeroValueAsPressed() {
  Station s;
  s.w.tx_sent = 4;
  for (int value : {1, 2, 3, -7}) {
    s.w.BtnTX->setValue(value);
    s.modem->calls.clear();
    emit s.w.BtnTX->Click();  // the button reads `value` when its click arrives
    QCOMPARE(s.modem->calls, (QStringList{"TxOn=true"}));
    QCOMPARE(s.w.tx_sent, 0);
  }
}

void TxKeyingTest::btnTxPressKeepsTypedTextAndZeroesBoundaryFirst() {
  auto* modem = new ProbingModem;
  MainWindow w(modem, new RecordingLink);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  modem->txSent = &w.tx_sent;
  QTest::keyClicks(w.TxWindow, "CQ");
  w.tx_sent = 2;  // left over from an earlier transmission

  QTest::mouseClick(w.BtnTX, Qt::LeftButton);

  QCOMPARE(modem->txSentAtTxOn, QList<qint32>{0});  // zero before the modem can ask for a character
  QCOMPARE(w.BtnTX->Value(), 1);
  QCOMPARE(w.TxWindow->text(), QString("CQ"));
}

void TxKeyingTest::btnTxAltClickStartsTone() {
  Station s;
  s.modem->calls.clear();
  QTest::mouseClick(s.w.BtnTX, Qt::RightButton);
  QCOMPARE(s.modem->calls, QStringList{"TxStart(4)"});
  QCOMPARE(s.w.BtnTX->Value(), 0);
}

void TxKeyingTest::btnTxOffStopsAtOnce() {
  Station s;
  s.modem->txOn = true;
  s.w.tx_sent = 3;
  s.modem->calls.clear();
  QTest::mouseClick(s.w.BtnTXOFF, Qt::LeftButton);
  QCOMPARE(s.modem->calls, QStringList{"TxOn=false"});
  QCOMPARE(s.w.tx_sent, 3);  // the report of state 0 resets it
  QVERIFY(s.link->sent.isEmpty());
}

void TxKeyingTest::btnCw_data() {
  QTest::addColumn<bool>("transmitting");
  QTest::addColumn<QStringList>("calls");
  QTest::newRow("while transmitting") << true << QStringList{"SendCw(73:)", "RxRequest=true", "TxOn"};
  QTest::newRow("in receive") << false << QStringList{"SendCw(73:)", "RxRequest=true", "TxOn", "TxStart(3)"};
}

void TxKeyingTest::btnCw() {
  QFETCH(bool, transmitting);
  QFETCH(QStringList, calls);
  Station s;
  s.modem->txOn = transmitting;
  s.modem->calls.clear();
  QTest::mouseClick(s.w.BtnCW, Qt::LeftButton);
  QCOMPARE(s.modem->calls, calls);
  QVERIFY(s.link->sent.isEmpty());
}

void TxKeyingTest::receiveReportKeepsWhatWasNeverHandedOver_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<qint32>("txSent");
  QTest::addColumn<int>("caret");
  QTest::addColumn<QString>("kept");
  QTest::addColumn<int>("caretAfter");
  QTest::newRow("all sent") << "CQ CQ" << 5 << 5 << "" << 0;
  QTest::newRow("typed during the postamble") << "CQ CQ de K1" << 6 << 11 << "de K1" << 5;
  QTest::newRow("stopped with text unsent") << "ABC\r\nDEF" << 2 << 1 << "C\r\nDEF" << 0;
  QTest::newRow("the CR of a line break went, not its LF") << "AB\r\nCD" << 3 << 6 << "CD" << 2;
  QTest::newRow("nothing sent") << "ABC" << 0 << 2 << "ABC" << 2;
  QTest::newRow("boundary past the end") << "AB" << 7 << 2 << "" << 0;
}

void TxKeyingTest::receiveReportKeepsWhatWasNeverHandedOver() {
  // Text typed after the last request, or left unsent by TXOFF, is the operator's: it stays for the
  // next over, where the caret was. Only what the modem was handed leaves the window.
  QFETCH(QString, text);
  QFETCH(qint32, txSent);
  QFETCH(int, caret);
  QFETCH(QString, kept);
  QFETCH(int, caretAfter);
  Station s;
  s.w.TxWindow->setText(text);
  s.w.TxWindow->setSelStart(caret);
  s.w.tx_sent = txSent;
  emit s.modem->OnTxState(0);
  QCOMPARE(s.w.TxWindow->text(), kept);
  QCOMPARE(s.w.tx_sent, 0);
  QCOMPARE(s.w.TxWindow->selStart(), caretAfter);
  // The next over sends the kept text from its first character.
  s.w.BtnTX->setValue(0);
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  s.modem->txOn = true;
  s.modem->calls.clear();
  QStringList expected;
  for (const QChar c : kept) expected << RecordingModem::describeChar(QString(c));
  QCOMPARE(s.request(int(kept.size()) + 1), expected);
}

void TxKeyingTest::btnTxPressWhileReturningCarriesOnTheOver() {
  // "ReqRX": the modem is still on the air. A click releases the button (asks for receive again),
  // the next presses it: the over goes on from where it was, nothing is handed over twice.
  Station s;
  s.w.TxWindow->setText("CQ CQ");
  s.w.tx_sent = 5;
  s.modem->txOn = true;
  emit s.modem->OnTxState(2);
  QCOMPARE(s.w.BtnTX->Caption(), QString("ReqRX"));
  s.modem->calls.clear();
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  QCOMPARE(s.modem->calls, QStringList{"RxRequest=true"});
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  QCOMPARE(s.modem->calls, (QStringList{"RxRequest=true", "TxOn=true"}));
  QCOMPARE(s.w.tx_sent, 5);
  s.type(" K");
  QCOMPARE(s.request(3), (QStringList{" ", "K"}));
}

QTEST_MAIN(TxKeyingTest)
#include "tx_keying_test.moc"
