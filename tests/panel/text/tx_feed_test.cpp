// Transmit text feed: the boundary tx_sent, character requests, and the operator's keys around it.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <random>

#include "text_panel_fixture.h"

namespace {

/// What a receiving station shows of a character stream: a CR makes a line break, an LF alone
/// adds nothing, a backspace takes back the last character, or the whole line break after an LF.
QString farEnd(const QStringList& stream) {
  QString screen;
  for (const QString& c : stream) {
    if (c == "#13") screen += "\r\n";
    else if (c == "#10") continue;
    else if (c == "#8") screen.chop(screen.endsWith('\n') ? 2 : qMin<qsizetype>(1, screen.size()));
    else screen += c;
  }
  return screen;
}

/// `text` with its line breaks and backspaces spelled out, for a failure message.
QString visible(QString text) { return text.replace("\r", "\\r").replace("\n", "\\n").replace(QChar(8), "\\b"); }

}  // namespace

class TxFeedTest : public QObject {
  Q_OBJECT

 private slots:
  void requestOnEmptyWindowHandsNothing();
  void requestAtTheEndWaitsForTyping();
  void lineBreakGoesAsCrThenLf();
  void requestCollapsesSelectionToItsStart();
  void requestLeavesCaretWhereTheOperatorHasIt();
  void typingWhileTransmitting_data();
  void typingWhileTransmitting();
  void typingInReceiveStaysAtTheCaret();
  void backspace_data();
  void backspace();
  void editsNeverChangeWhatWentOut_data();
  void editsNeverChangeWhatWentOut();
  void textTheModemCannotSendShowsAsItWillGo_data();
  void textTheModemCannotSendShowsAsItWillGo();
  void typedSessionReachesTheFarEndIntact();
  void theModeDecidesWhatTheWindowTakes();
  void modeChangeShowsUnsentTextAsTheNewModeSendsIt();
  void backspaceCannotTakeBackWhatRttySent();
};

namespace {
// As RTTY sends: letters in upper case; no code for "@" or tab.
int rttyLike(quint8 c) {
  if (c == '@' || c == '\t') return -1;
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
}  // namespace

void TxFeedTest::requestOnEmptyWindowHandsNothing() {
  Station s;
  s.modem->txOn = true;
  QCOMPARE(s.request(3), QStringList{});
  QCOMPARE(s.w.tx_sent, 0);
  QCOMPARE(s.w.TxWindow->selStart(), 0);
}

void TxFeedTest::requestAtTheEndWaitsForTyping() {
  Station s;
  s.type("AB");
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);  // transmit: the boundary starts at 0
  QCOMPARE(s.request(2), (QStringList{"A", "B"}));
  QCOMPARE(s.w.tx_sent, 2);
  QCOMPARE(s.request(), QStringList{});  // nothing waits: the modem idles
  QCOMPARE(s.w.tx_sent, 2);
  s.type("C");
  QCOMPARE(s.request(), QStringList{"C"});
  QCOMPARE(s.w.tx_sent, 3);
}

void TxFeedTest::lineBreakGoesAsCrThenLf() {
  Station s;
  s.type("A\rB");
  QCOMPARE(s.w.TxWindow->text(), QString("A\r\nB"));
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  QCOMPARE(s.request(), QStringList{"A"});
  QCOMPARE(s.request(), QStringList{"#13"});
  QCOMPARE(s.request(), QStringList{"#10"});
  QCOMPARE(s.request(), QStringList{"B"});
  QCOMPARE(s.request(), QStringList{});
  QCOMPARE(s.w.tx_sent, 4);
}

void TxFeedTest::requestCollapsesSelectionToItsStart() {
  Station s;
  s.w.TxWindow->setText("HELLO");
  s.modem->txOn = true;
  s.w.tx_sent = 0;
  s.w.TxWindow->setSelStart(1);
  s.w.TxWindow->setSelLength(3);
  QCOMPARE(s.request(), QStringList{"H"});
  QCOMPARE(s.w.TxWindow->selStart(), 1);
  QCOMPARE(s.w.TxWindow->selLength(), 0);
  QCOMPARE(s.w.TxWindow->text(), QString("HELLO"));
  // A request with nothing to hand over drops the selection all the same.
  s.w.tx_sent = 5;
  s.w.TxWindow->setSelStart(2);
  s.w.TxWindow->setSelLength(2);
  QCOMPARE(s.request(), QStringList{});
  QCOMPARE(s.w.TxWindow->selStart(), 2);
  QCOMPARE(s.w.TxWindow->selLength(), 0);
}

void TxFeedTest::requestLeavesCaretWhereTheOperatorHasIt() {
  Station s;
  s.type("KEYLINE");
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  s.w.TxWindow->setSelStart(2);
  QCOMPARE(s.request(5), (QStringList{"K", "E", "Y", "L", "I"}));
  QCOMPARE(s.w.TxWindow->selStart(), 2);
  QCOMPARE(s.w.TxWindow->selLength(), 0);
}

void TxFeedTest::typingWhileTransmitting_data() {
  QTest::addColumn<int>("caret");
  QTest::addColumn<QString>("text");      // after typing 'x'
  QTest::addColumn<QStringList>("next");  // what the following requests hand over
  // "ABCDE" with A..D sent (tx_sent 4).
  QTest::newRow("left of the boundary: typed at the end") << 1 << "ABCDEx" << QStringList{"E", "x"};
  QTest::newRow("at the start: typed at the end") << 0 << "ABCDEx" << QStringList{"E", "x"};
  QTest::newRow("at the boundary: typed there, next out") << 4 << "ABCDxE" << QStringList{"x", "E"};
  QTest::newRow("right of the boundary: typed there") << 5 << "ABCDEx" << QStringList{"E", "x"};
}

void TxFeedTest::typingWhileTransmitting() {
  QFETCH(int, caret);
  QFETCH(QString, text);
  QFETCH(QStringList, next);
  Station s;
  s.type("ABCDE");
  QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
  QCOMPARE(s.request(4), (QStringList{"A", "B", "C", "D"}));
  s.w.TxWindow->setSelStart(caret);

  s.type("x");

  QCOMPARE(s.w.TxWindow->text(), text);
  QCOMPARE(s.w.tx_sent, 4);
  QCOMPARE(s.w.TxWindow->selStart(), text.indexOf('x') + 1);
  QCOMPARE(s.request(3), next);
}

void TxFeedTest::typingInReceiveStaysAtTheCaret() {
  // Typing ahead in receive goes where the caret is.
  Station s;
  s.w.TxWindow->setText("ABCDE");
  s.w.TxWindow->setSelStart(1);
  s.type("x");
  QCOMPARE(s.w.TxWindow->text(), QString("AxBCDE"));
  QCOMPARE(s.modem->callsStartingWith("SendChar"), QStringList{});

  // Stopped, the report of receive not yet in: "ABC" went out and is about to leave the window.
  // A letter typed inside it would leave with it and never be sent: it goes to the end instead.
  s.w.TxWindow->setText("ABCDE");
  s.w.tx_sent = 3;
  s.w.TxWindow->setSelStart(1);
  s.type("x");
  QCOMPARE(s.w.TxWindow->text(), QString("ABCDEx"));
  QCOMPARE(s.w.tx_sent, 3);
  emit s.modem->OnTxState(0);
  QCOMPARE(s.w.TxWindow->text(), QString("DEx"));
}

void TxFeedTest::backspace_data() {
  QTest::addColumn<bool>("transmitting");
  QTest::addColumn<QString>("text");
  QTest::addColumn<qint32>("txSent");
  QTest::addColumn<int>("caret");
  QTest::addColumn<bool>("handsBackspace");
  QTest::addColumn<qint32>("txSentAfter");
  QTest::addColumn<QString>("textAfter");

  // Transmitting.
  QTest::newRow("tx, at the boundary, all sent") << true << "ABCDE" << 5 << 5 << true << 4 << "ABCD";
  QTest::newRow("tx, at the boundary, some unsent") << true << "ABCDE" << 3 << 3 << true << 2 << "ABDE";
  QTest::newRow("tx, right of the boundary") << true << "ABCDE" << 3 << 5 << false << 3 << "ABCD";
  QTest::newRow("tx, left of the boundary, all sent: judged at the end")
      << true << "ABCDE" << 5 << 2 << true << 4 << "ABCD";
  QTest::newRow("tx, left of the boundary, some unsent: judged at the end")
      << true << "ABCDE" << 3 << 1 << false << 3 << "ABCD";
  // Nothing handed over in this over: nothing to take back (the far end's last over stays).
  QTest::newRow("tx, empty window") << true << "" << 0 << 0 << false << 0 << "";
  QTest::newRow("tx, nothing sent yet, at the start") << true << "ABC" << 0 << 0 << false << 0 << "ABC";
  // A line break is taken back whole; the boundary moves back over both of its characters.
  QTest::newRow("tx, after a sent line break") << true << "A\r\n" << 3 << 3 << true << 1 << "A";
  QTest::newRow("tx, after a line break whose CR is sent") << true << "A\r\n" << 2 << 3 << true << 1 << "A";
  QTest::newRow("tx, after an unsent line break") << true << "A\r\n" << 1 << 3 << false << 1 << "A";
  QTest::newRow("tx, after a sent line break, text after it") << true << "A\r\nBC" << 3 << 3 << true << 1 << "ABC";
  // Receiving.
  QTest::newRow("rx, at the start") << false << "ABCDE" << 0 << 0 << false << 0 << "ABCDE";
  QTest::newRow("rx, empty window") << false << "" << 0 << 0 << false << 0 << "";
  QTest::newRow("rx, right of the boundary") << false << "ABCDE" << 0 << 3 << false << 0 << "ABDE";
  QTest::newRow("rx, left of the boundary: caret stays") << false << "ABCDE" << 4 << 2 << true << 1 << "ACDE";
  QTest::newRow("rx, at the boundary") << false << "ABCDE" << 4 << 4 << true << 3 << "ABCE";
}

void TxFeedTest::backspace() {
  QFETCH(bool, transmitting);
  QFETCH(QString, text);
  QFETCH(qint32, txSent);
  QFETCH(int, caret);
  QFETCH(bool, handsBackspace);
  QFETCH(qint32, txSentAfter);
  QFETCH(QString, textAfter);
  Station s;
  s.w.TxWindow->setText(text);
  s.w.tx_sent = txSent;
  s.w.TxWindow->setSelStart(caret);
  s.modem->txOn = transmitting;
  s.modem->calls.clear();

  s.type("\b");

  QCOMPARE(s.modem->callsStartingWith("SendChar"), handsBackspace ? QStringList{"SendChar(#8)"} : QStringList{});
  QCOMPARE(s.w.tx_sent, txSentAfter);
  QCOMPARE(s.w.TxWindow->text(), textAfter);
  if (transmitting) {
    // Window and boundary stay in step: what follows the boundary, and only that, goes out next,
    // the letter typed after the backspace included.
    s.modem->calls.clear();
    s.type("z");
    QStringList pending;
    for (const QChar c : s.w.TxWindow->text().mid(txSentAfter)) pending << RecordingModem::describeChar(QString(c));
    QVERIFY(pending.contains("z"));
    QCOMPARE(s.request(int(pending.size()) + 1), pending);
  }
}

void TxFeedTest::editsNeverChangeWhatWentOut_data() {
  // "ABCD" of "ABCDEFG" has gone to the modem. Whatever the key, the window keeps it as it went:
  // only a backspace takes a character back (and tells the modem); the rest acts on unsent text.
  QTest::addColumn<int>("caret");
  QTest::addColumn<int>("selection");
  QTest::addColumn<QKeySequence>("keys");
  QTest::addColumn<QString>("textAfter");
  QTest::addColumn<QString>("clipboardAfter");
  QTest::addColumn<QStringList>("handed");
  const QKeySequence del(Qt::Key_Delete), ctrlDel(Qt::CTRL | Qt::Key_Delete);
  const QKeySequence bs(Qt::Key_Backspace), ctrlBs(Qt::CTRL | Qt::Key_Backspace);
  const QKeySequence cut(Qt::CTRL | Qt::Key_X), shiftDel(Qt::SHIFT | Qt::Key_Delete);
  const QKeySequence paste(Qt::CTRL | Qt::Key_V), killLine(Qt::CTRL | Qt::Key_K), killAll(Qt::CTRL | Qt::Key_U);
  QTest::newRow("delete in sent text") << 1 << 0 << del << "ABCDEFG"
                                       << "" << QStringList{};
  QTest::newRow("delete at the boundary") << 4 << 0 << del << "ABCDFG"
                                          << "" << QStringList{};
  QTest::newRow("ctrl+delete takes one character") << 4 << 0 << ctrlDel << "ABCDFG"
                                                   << "" << QStringList{};
  QTest::newRow("ctrl+delete in sent text") << 2 << 0 << ctrlDel << "ABCDEFG"
                                            << "" << QStringList{};
  QTest::newRow("ctrl+backspace at the end") << 7 << 0 << ctrlBs << "ABCDEF"
                                             << "" << QStringList{};
  QTest::newRow("ctrl+backspace at the boundary") << 4 << 0 << ctrlBs << "ABCEFG"
                                                  << "" << QStringList{"#8"};
  QTest::newRow("backspace over an unsent selection") << 4 << 2 << bs << "ABCDG"
                                                      << "" << QStringList{};
  QTest::newRow("cut of sent text copies only") << 1 << 2 << cut << "ABCDEFG"
                                                << "BC" << QStringList{};
  QTest::newRow("cut across the boundary copies only") << 3 << 3 << shiftDel << "ABCDEFG"
                                                       << "DEF" << QStringList{};
  QTest::newRow("cut of unsent text") << 5 << 2 << cut << "ABCDE"
                                      << "FG" << QStringList{};
  QTest::newRow("paste in sent text goes to the end") << 1 << 0 << paste << "ABCDEFGxy"
                                                      << "xy" << QStringList{};
  QTest::newRow("paste over sent text goes to the end") << 2 << 3 << paste << "ABCDEFGxy"
                                                        << "xy" << QStringList{};
  QTest::newRow("paste in unsent text") << 5 << 0 << paste << "ABCDExyFG"
                                        << "xy" << QStringList{};
  QTest::newRow("ctrl+k does nothing") << 1 << 0 << killLine << "ABCDEFG"
                                       << "xy" << QStringList{};
  QTest::newRow("ctrl+u does nothing") << 6 << 0 << killAll << "ABCDEFG"
                                       << "xy" << QStringList{};
}

void TxFeedTest::editsNeverChangeWhatWentOut() {
  QFETCH(int, caret);
  QFETCH(int, selection);
  QFETCH(QKeySequence, keys);
  QFETCH(QString, textAfter);
  QFETCH(QString, clipboardAfter);
  QFETCH(QStringList, handed);
  Station s;
  s.w.TxWindow->setFocus();
  s.w.TxWindow->setText("ABCDEFG");
  s.modem->txOn = true;
  s.w.tx_sent = 4;
  s.w.TxWindow->setSelStart(caret);
  s.w.TxWindow->setSelLength(selection);
  QApplication::clipboard()->setText("xy");
  s.modem->calls.clear();

  QTest::keySequence(s.w.TxWindow, keys);

  QCOMPARE(s.w.TxWindow->text(), textAfter);
  QCOMPARE(QApplication::clipboard()->text(), clipboardAfter.isEmpty() ? QString("xy") : clipboardAfter);
  QCOMPARE(s.request(0), handed);
  const int sentAfter = 4 - int(handed.size());
  QCOMPARE(s.w.tx_sent, sentAfter);
  // The window still holds what went out, and what follows it is exactly what goes next.
  QCOMPARE(s.w.TxWindow->text().left(sentAfter), QString("ABCDEFG").left(sentAfter));
}

void TxFeedTest::textTheModemCannotSendShowsAsItWillGo_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("latin-1 as it is") << QString::fromUtf8("caf\u00e9 \u00a9") << QString::fromUtf8("caf\u00e9 \u00a9");
  QTest::newRow("outside latin-1") << QString::fromUtf8("\u20ac5 \u0416") << "?5 ?";
  QTest::newRow("outside the basic plane: one ? each") << QString::fromUtf8("a\U0001F600b\U0001D11E") << "a?b?";
}

void TxFeedTest::textTheModemCannotSendShowsAsItWillGo() {
  // Typed (a key that produces the text) and pasted (with control characters) alike: the window
  // shows before anything goes out what the modem will send, one position per character.
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  for (const bool paste : {false, true}) {
    Station s;
    s.w.TxWindow->setFocus();
    s.modem->txOn = true;
    if (paste) {
      QApplication::clipboard()->setText(typed + QString(QChar(8)) + "\t\x01");
      s.w.TxWindow->paste();
    } else {
      for (qsizetype i = 0; i < typed.size(); ++i) {
        // One key per character the operator sees (a surrogate pair is one key).
        const qsizetype n = typed[i].isHighSurrogate() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed.mid(i, n));
        QApplication::sendEvent(s.w.TxWindow, &press);
        i += n - 1;
      }
    }
    const QString expected = paste ? shown + "?\t?" : shown;
    QCOMPARE(s.w.TxWindow->text(), expected);
    QStringList going;
    for (const QChar c : expected) going << RecordingModem::describeChar(QString(c));
    QCOMPARE(s.request(int(expected.size()) + 1), going);
    // A backspace takes one character back in the window and one at the modem.
    s.type("\b");
    QCOMPARE(s.w.TxWindow->text(), expected.chopped(1));
    QCOMPARE(s.w.tx_sent, int(expected.size()) - 1);
    s.type("Z");
    QCOMPARE(s.request(2), (QStringList{"#8", "Z"}));
  }
}

void TxFeedTest::typedSessionReachesTheFarEndIntact() {
  // An operator types, corrects, moves the caret about and presses Enter while the modem pulls
  // characters at its own pace. Whatever happens, what the modem was handed must come out at the far
  // end as exactly the text in the window.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Station s;
    std::mt19937 rng(seed);
    QTest::mouseClick(s.w.BtnTX, Qt::LeftButton);
    QStringList stream;
    for (int step = 0; step < 300; ++step) {
      const int r = int(rng() % 100);
      if (r < 40) s.type(QString(QChar('a' + int(rng() % 26))));
      else if (r < 48) s.type("\r");
      else if (r < 63) s.type("\b");
      else if (r < 68) QTest::keyClick(s.w.TxWindow, Qt::Key_Left);
      else if (r < 71) QTest::keyClick(s.w.TxWindow, Qt::Key_Home);
      else if (r < 73) QTest::keyClick(s.w.TxWindow, Qt::Key_Up);
      else stream << s.request(1 + int(rng() % 2));
      // Backspaces go to the modem from the key handler, not from a request.
      stream << s.request(0);
    }
    stream << s.request(s.w.TxWindow->length() + 1);
    QCOMPARE(s.w.tx_sent, s.w.TxWindow->length());
    QVERIFY2(farEnd(stream) == s.w.TxWindow->text(),
             qPrintable(QStringLiteral("seed %1: far end '%2', window '%3'")
                            .arg(seed)
                            .arg(visible(farEnd(stream)), visible(s.w.TxWindow->text()))));
  }
}

void TxFeedTest::theModeDecidesWhatTheWindowTakes() {
  // Typed and pasted alike: the window takes each character as the mode will send it, and
  // nothing of one it has no code for; what the modem is handed is what the window shows.
  for (const bool paste : {false, true}) {
    Station s;
    s.modem->air = rttyLike;
    s.w.TxWindow->setFocus();
    s.modem->txOn = true;
    const QString typed = QStringLiteral("cq@ de\tk1abc");
    if (paste) {
      QApplication::clipboard()->setText(typed);
      s.w.TxWindow->paste();
    } else {
      s.type(typed);
    }
    QCOMPARE(s.w.TxWindow->text(), QStringLiteral("CQ DEK1ABC"));
    QStringList going;
    for (const QChar c : QStringLiteral("CQ DEK1ABC")) going << QString(c);
    QCOMPARE(s.request(11), going);
  }
}

void TxFeedTest::modeChangeShowsUnsentTextAsTheNewModeSendsIt() {
  Station s;
  s.w.TxWindow->setFocus();
  s.modem->txOn = true;
  s.type(QStringLiteral("hello @ all"));
  QCOMPARE(s.request(2), (QStringList{"h", "e"}));
  s.w.TxWindow->setSelStart(7);  // after "hello @"
  s.modem->air = rttyLike;
  emit s.modem->OnModeChange(0, 2, QStringLiteral("RTTY"));
  // What went out stays as it went; the rest shows as RTTY will send it, the caret among it.
  QCOMPARE(s.w.TxWindow->text(), QStringLiteral("heLLO  ALL"));
  QCOMPARE(s.w.tx_sent, 2);
  QCOMPARE(s.w.TxWindow->selStart(), 6);
  QCOMPARE(s.request(8), (QStringList{"L", "L", "O", " ", " ", "A", "L", "L"}));
  // A mode that sends it all as it is changes nothing.
  s.modem->air = nullptr;
  s.type(QStringLiteral("ok"));
  emit s.modem->OnModeChange(0, 0, QStringLiteral("BPSK"));
  QCOMPARE(s.w.TxWindow->text(), QStringLiteral("heLLO  ALLok"));
}

void TxFeedTest::backspaceCannotTakeBackWhatRttySent() {
  // RTTY has no code for a backspace: what went out stays in the window as it stays at the far
  // end, and nothing goes to the modem. Unsent text still takes the key.
  Station s;
  s.modem->air = [](quint8 c) { return c == 8 ? -1 : rttyLike(c); };
  s.w.TxWindow->setFocus();
  s.modem->txOn = true;
  s.type(QStringLiteral("abc"));
  QCOMPARE(s.request(2), (QStringList{"A", "B"}));
  s.type(QStringLiteral("\b"));
  QCOMPARE(s.w.TxWindow->text(), QStringLiteral("AB"));
  s.type(QStringLiteral("\b\b"));
  QCOMPARE(s.w.TxWindow->text(), QStringLiteral("AB"));
  QCOMPARE(s.w.tx_sent, 2);
  QCOMPARE(s.request(1), QStringList{});
  s.type(QStringLiteral("d"));
  QCOMPARE(s.request(1), QStringList{"D"});
}

QTEST_MAIN(TxFeedTest)
#include "tx_feed_test.moc"
