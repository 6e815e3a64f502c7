// Receive text display: decoded text at the end of RxWindow, line breaks, received backspaces.
#include <QScrollBar>
#include <QTest>

#include "text_panel_fixture.h"

using RxEvents = QList<QPair<qint16, QString>>;  // channel and text of each OnRxText, in order
Q_DECLARE_METATYPE(RxEvents)

class RxDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void receive_data();
  void receive();
  void longReceptionKeepsEverything();
  void viewFollowsTheEnd();
};

void RxDisplayTest::receive_data() {
  QTest::addColumn<QString>("before");  // the window's text before the events
  QTest::addColumn<int>("selStart");    // the operator's caret and selection before the events
  QTest::addColumn<int>("selLength");
  QTest::addColumn<RxEvents>("events");
  QTest::addColumn<QString>("after");

  const QString bs(QChar(8));
  auto on0 = [](std::initializer_list<QString> texts) {
    RxEvents e;
    for (const QString& t : texts) e << qMakePair(qint16(0), t);
    return e;
  };

  QTest::newRow("letters") << "" << 0 << 0 << on0({"C", "Q"}) << "CQ";
  QTest::newRow("channel 1 not shown") << "ab" << 2 << 0 << RxEvents{{1, "x"}, {1, "\r"}, {1, bs}} << "ab";
  QTest::newRow("channel -1 not shown") << "ab" << 2 << 0 << RxEvents{{-1, "x"}} << "ab";
  QTest::newRow("lone LF dropped") << "ab" << 2 << 0 << on0({"\n"}) << "ab";
  QTest::newRow("lone CR is a line break") << "ab" << 2 << 0 << on0({"\r"}) << "ab\r\n";
  QTest::newRow("CR then LF: one line break") << "ab" << 2 << 0 << on0({"\r", "\n", "c"}) << "ab\r\nc";
  QTest::newRow("CR LF in one event, as it came") << "ab" << 2 << 0 << on0({"\r\n"}) << "ab\r\n";
  QTest::newRow("longer text unchanged") << "" << 0 << 0 << on0({"a\rb\nc" + bs + "d"}) << "a\rb\nc" + bs + "d";
  QTest::newRow("empty text adds nothing") << "abc" << 1 << 0 << on0({""}) << "abc";
  QTest::newRow("backspace") << "abc" << 3 << 0 << on0({bs}) << "ab";
  QTest::newRow("backspace after a line break takes it whole") << "" << 0 << 0 << on0({"a", "b", "\r", "\n", bs})
                                                               << "ab";
  QTest::newRow("backspace after LF that follows a letter") << "" << 0 << 0 << on0({"ab\n", bs}) << "a";
  QTest::newRow("backspace after a lone CR") << "" << 0 << 0 << on0({"ab\r", bs}) << "ab";
  QTest::newRow("backspace on an empty window") << "" << 0 << 0 << on0({bs, "x"}) << "x";
  QTest::newRow("backspace on a lone LF") << "\n" << 0 << 0 << on0({bs}) << "";
  QTest::newRow("backspace on a lone line break") << "\r\n" << 0 << 0 << on0({bs}) << "";
  QTest::newRow("more backspaces than text") << "ab" << 0 << 0 << on0({bs, bs, bs, bs, "k"}) << "k";
  QTest::newRow("selection dropped, text at the end") << "hello world" << 3 << 4 << on0({"!"}) << "hello world!";
  QTest::newRow("selection dropped, backspace at the end") << "hello world" << 3 << 4 << on0({bs}) << "hello worl";
}

void RxDisplayTest::receive() {
  QFETCH(QString, before);
  QFETCH(int, selStart);
  QFETCH(int, selLength);
  QFETCH(RxEvents, events);
  QFETCH(QString, after);
  Station s;
  s.w.RxWindow->setText(before);
  s.w.RxWindow->setSelStart(selStart);
  s.w.RxWindow->setSelLength(selLength);

  for (const auto& [ch, text] : events) emit s.modem->OnRxText(ch, text, 0);

  QCOMPARE(s.w.RxWindow->text(), after);
  const bool shown = std::any_of(events.begin(), events.end(), [](const auto& e) { return e.first == 0; });
  if (shown) {
    QCOMPARE(s.w.RxWindow->selStart(), s.w.RxWindow->length());  // the caret follows the text
    QCOMPARE(s.w.RxWindow->selLength(), 0);
  } else {
    QCOMPARE(s.w.RxWindow->selStart(), selStart);  // other channels touch nothing
  }
  QVERIFY(s.w.TxWindow->text().isEmpty());
}

void RxDisplayTest::longReceptionKeepsEverything() {
  Station s;
  QString expected;
  for (int i = 0; i < 20000; ++i) {
    const QString c = i % 50 == 49 ? QStringLiteral("\r") : QString(QChar('A' + i % 26));
    emit s.modem->OnRxText(0, c, 0);
    expected += c == "\r" ? QStringLiteral("\r\n") : c;
    if (i % 50 == 49) emit s.modem->OnRxText(0, QStringLiteral("\n"), 0);
  }
  QCOMPARE(s.w.RxWindow->length(), int(expected.size()));
  QCOMPARE(s.w.RxWindow->text(), expected);
}

void RxDisplayTest::viewFollowsTheEnd() {
  Station s;
  QScrollBar* bar = s.w.RxWindow->verticalScrollBar();
  for (int line = 0; line < 100; ++line) {
    for (const QString& c : {QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("\r"), QStringLiteral("\n")})
      emit s.modem->OnRxText(0, c, 0);
  }
  QCoreApplication::processEvents();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
  // The operator scrolls back to read; the next character brings the end into view again.
  bar->setValue(0);
  emit s.modem->OnRxText(0, QStringLiteral("k"), 0);
  QCoreApplication::processEvents();
  QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(RxDisplayTest)
#include "rx_display_test.moc"
