// Receive text display: decoded text at the end of RxWindow, line breaks, received backspaces.
#include <QClipboard>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextLayout>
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
  void endlessLineLooksAndReadsAsOne();
  void viewFollowsTheEnd_data();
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
  QTest::newRow("backspace after a line break takes it whole")
      << "" << 0 << 0 << on0({"a", "b", "\r", "\n", bs}) << "ab";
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

void RxDisplayTest::endlessLineLooksAndReadsAsOne() {
  // Hours of copy without a line break: the window splits its document where the line wraps
  // anyway, so that each character costs the same however long the line. The operator sees one
  // line wrapped as before, and every position, the text, a backspace and a copy ignore the splits.
  Station s;
  TextBox plain;  // the same text in a box that never splits, for the look
  plain.setFont(s.w.RxWindow->font());
  plain.setFixedSize(s.w.RxWindow->size());
  plain.show();
  QString expected;
  for (int i = 0; i < 6000; ++i) {
    const QString c = i % 7 == 6 ? QStringLiteral(" ") : QString(QChar('a' + i % 26));
    emit s.modem->OnRxText(0, c, 0);
    plain.setSelStart(plain.length());
    plain.setSelText(c);
    expected += c;
    if (i % 40 == 0) QCoreApplication::processEvents();  // the document takes the text, and splits
  }
  QCoreApplication::processEvents();
  plain.flush();
  TextBox& rx = *s.w.RxWindow;
  rx.flush();
  QVERIFY2(rx.document()->blockCount() > 5, "the long line was never split");
  QCOMPARE(rx.length(), int(expected.size()));
  QCOMPARE(rx.text(), expected);
  for (int pos : {0, 399, 400, 401, 2500, 5999}) QCOMPARE(rx.charAt(pos), expected[pos]);
  // The same visual lines as the box that never splits.
  auto visualLines = [](const TextBox& b) {
    int n = 0;
    for (QTextBlock k = b.document()->begin(); k.isValid(); k = k.next()) n += k.layout()->lineCount();
    return n;
  };
  QCOMPARE(visualLines(rx), visualLines(plain));
  // A selection across the splits reads, and copies, without a break.
  rx.setSelStart(100);
  rx.setSelLength(3000);
  QCOMPARE(rx.selStart(), 100);
  QCOMPARE(rx.selLength(), 3000);
  QCOMPARE(rx.selText(), expected.mid(100, 3000));
  rx.copy();
  QCOMPARE(QGuiApplication::clipboard()->text(), expected.mid(100, 3000));
  // Received backspaces take characters at the end, across a split too.
  for (int i = 0; i < 600; ++i) emit s.modem->OnRxText(0, QString(QChar(8)), 0);
  expected.chop(600);
  QCOMPARE(rx.text(), expected);
  emit s.modem->OnRxText(0, QStringLiteral("\r"), 0);
  emit s.modem->OnRxText(0, QStringLiteral("K"), 0);
  QCOMPARE(rx.text(), expected + "\r\nK");
  QCOMPARE(rx.length(), int(expected.size()) + 3);
}

void RxDisplayTest::viewFollowsTheEnd_data() {
  QTest::addColumn<QString>("family");  // empty: the font the system gives
  // A minimal system has the Liberation fonts only, a desktop DejaVu too; their line heights put
  // the end of the text at different places in the window.
  QTest::newRow("system font") << QString();
  QTest::newRow("Liberation Sans") << QStringLiteral("Liberation Sans");
  QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
  QTest::newRow("Liberation Mono") << QStringLiteral("Liberation Mono");
}

void RxDisplayTest::viewFollowsTheEnd() {
  QFETCH(QString, family);
  if (!family.isEmpty() && !QFontDatabase::families().contains(family))
    QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
  Station s;
  TextBox& box = *s.w.RxWindow;
  if (!family.isEmpty()) {
    QFont f = box.font();
    f.setFamily(family);
    box.setFont(f);
  }
  // The scroll bar is no measure: its range ends a document margin and a pixel beyond what the
  // window needs, so at many heights the end is in view one step short of its maximum. What counts
  // is what the operator sees: the line being received, whole, inside the window.
  auto lastLineShown = [&] { return box.viewport()->rect().contains(box.cursorRect()); };
  auto where = [&](int h) {
    return qPrintable(QStringLiteral("height %1: caret %2,%3 in a view of %4 px")
                          .arg(h)
                          .arg(box.cursorRect().top())
                          .arg(box.cursorRect().bottom())
                          .arg(box.viewport()->height()));
  };
  QScrollBar* bar = box.verticalScrollBar();
  int line = 0;
  for (int h = 90; h <= 230; h += 7) {
    box.setFixedHeight(h);
    QCoreApplication::processEvents();
    for (int n = 0; n < 30; ++n, ++line) {
      for (const QString& c : {QStringLiteral("de"), QString::number(line), QStringLiteral("\r"), QStringLiteral("\n")})
        emit s.modem->OnRxText(0, c, 0);
    }
    emit s.modem->OnRxText(0, QStringLiteral("gjpq"), 0);  // descenders on the last line
    QCoreApplication::processEvents();
    QVERIFY(bar->maximum() > 0);
    QVERIFY2(lastLineShown(), where(h));
    // The operator scrolls back to read; the next character brings the end into view again.
    bar->setValue(0);
    QVERIFY(!lastLineShown());
    emit s.modem->OnRxText(0, QStringLiteral("k"), 0);
    QCoreApplication::processEvents();
    QVERIFY2(lastLineShown(), where(h));
    QVERIFY(bar->value() >= bar->maximum() - 1);
  }
}

QTEST_MAIN(RxDisplayTest)
#include "rx_display_test.moc"
