// The text box: line breaks as CR LF, positions, selection, and the keys the operator types.
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "panel/text_box.h"

// Checks that the text box counts a CR LF pair as two characters in positions and lengths, yet
// treats it as one line break for the caret and the keys. Each test builds its own box, fills it
// by call, by key or from the clipboard, and compares text, caret and selection. The clipboard is
// shared by the whole application, so the tests that use it put their own content there before
// reading it.
class TextBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void positionsCountLineBreaksAsTwo();
  void selectionAtAndAcrossLineBreaks();
  void loneCrAndLfAreKeptExactly();
  void typingEnterBackspaceAndDelete();
  void keyPressSeesCodesBeforeTheBoxActs();
  void caretNeverRestsBetweenCrAndLf();
  void pasteTurnsAnyLineBreakIntoCrLf();
  void outOfRangeIsClamped();
  void leftKeysCrossLineBreaks_data();
  void leftKeysCrossLineBreaks();
  void copyIsPlainText();
};

void TextBoxTest::positionsCountLineBreaksAsTwo() {
  TextBox t;
  t.setText("A\r\nB");
  QCOMPARE(t.length(), 4);
  QCOMPARE(t.text(), QString("A\r\nB"));
  const QString expected("A\r\nB");
  for (int i = 0; i < 4; ++i) QCOMPARE(t.charAt(i), expected[i]);
  QCOMPARE(t.selStart(), 4);  // setText leaves the caret at the end
}

void TextBoxTest::selectionAtAndAcrossLineBreaks() {
  TextBox t;
  t.setText("ab\r\ncd");
  // In "ab", CR, LF, "cd" the positions run from 0 to 5. Start 1 with length 4 therefore takes b,
  // CR, LF and c, start 6 is the end and selects nothing, and length 9 from 5 is cut to the single
  // "d".
  struct Case {
    int start, length;
    QString selected;
  } cases[] = {{1, 1, "b"}, {2, 1, "\r"}, {3, 1, "\n"}, {2, 2, "\r\n"}, {1, 4, "b\r\nc"}, {6, 1, ""}, {5, 9, "d"}};
  for (const Case& c : cases) {
    // The start goes first because the length is measured from it.
    t.setSelStart(c.start);
    t.setSelLength(c.length);
    QCOMPARE(t.selStart(), c.start);
    QCOMPARE(t.selText(), c.selected);
    // Compared with the text really selected, not with the length asked for, since a request past
    // the end is shortened.
    QCOMPARE(t.selLength(), int(c.selected.size()));
  }
  // Replacing a selection that holds the line break leaves no half of it behind.
  t.setSelStart(2);
  t.setSelLength(2);
  t.setSelText("-");
  QCOMPARE(t.text(), QString("ab-cd"));
  QCOMPARE(t.selStart(), 3);
  QCOMPARE(t.selLength(), 0);
}

void TextBoxTest::loneCrAndLfAreKeptExactly() {
  TextBox t;
  // A lone LF or CR counts as one character, which makes five here. The CR LF added below brings
  // the length to seven, with its LF at index 6.
  t.setText("x\ny\rz");
  QCOMPARE(t.text(), QString("x\ny\rz"));
  QCOMPARE(t.length(), 5);
  t.setSelStart(t.length());
  t.setSelText("\r\n");
  QCOMPARE(t.text(), QString("x\ny\rz\r\n"));
  QCOMPARE(t.charAt(6), QChar('\n'));
}

void TextBoxTest::typingEnterBackspaceAndDelete() {
  TextBox t;
  t.show();
  QTest::keyClicks(&t, "ab");
  QTest::keyClick(&t, Qt::Key_Return);
  QTest::keyClicks(&t, "c");
  QCOMPARE(t.text(), QString("ab\r\nc"));
  // Takes only the "c" and leaves the caret right behind the line break.
  QTest::keyClick(&t, Qt::Key_Backspace);
  QTest::keyClick(&t, Qt::Key_Backspace);  // the whole line break goes at once
  QCOMPARE(t.text(), QString("ab"));
  QTest::keyClick(&t, Qt::Key_Return);
  QTest::keyClicks(&t, "d");
  t.setSelStart(2);
  QTest::keyClick(&t, Qt::Key_Delete);  // so does delete in front of it
  QCOMPARE(t.text(), QString("abd"));
}

void TextBoxTest::keyPressSeesCodesBeforeTheBoxActs() {
  TextBox t;
  t.show();
  QList<int> codes;
  QList<int> lengths;
  connect(&t, &TextBox::keyPress, &t, [&](int& code) {
    codes << code;
    lengths << t.length();  // the key has not taken effect yet
  });
  QTest::keyClicks(&t, "a");
  QTest::keyClick(&t, Qt::Key_Return);
  QTest::keyClick(&t, Qt::Key_Backspace);
  QTest::keyClick(&t, Qt::Key_Left);                    // no character: no event
  QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);  // copy: no character typed
  QCOMPARE(codes, (QList<int>{'a', 13, 8}));
  // Return still sees length 1, from the "a"; Backspace sees 3 because the line break added two.
  QCOMPARE(lengths, (QList<int>{0, 1, 3}));
}

void TextBoxTest::caretNeverRestsBetweenCrAndLf() {
  TextBox t;
  t.show();
  t.setText("ab\r\ncd");
  t.setSelStart(5);
  QTest::keyClick(&t, Qt::Key_Left);  // 4
  QTest::keyClick(&t, Qt::Key_Left);  // would be 3, between CR and LF
  QVERIFY(t.selStart() != 3);
  QTest::keyClicks(&t, "x");
  // Either side of the break is accepted for the caret; what must not happen is the "x" splitting
  // CR from LF.
  QVERIFY(t.text() == QString("ab\r\nxcd") || t.text() == QString("abx\r\ncd"));
}

void TextBoxTest::pasteTurnsAnyLineBreakIntoCrLf() {
  TextBox t;
  t.show();
  // Mixes all three kinds of line break. The CR LF in the middle must stay one break and not turn
  // into two.
  QGuiApplication::clipboard()->setText("one\ntwo\r\nthree\rfour");
  t.paste();
  QCOMPARE(t.text(), QString("one\r\ntwo\r\nthree\r\nfour"));
}

void TextBoxTest::outOfRangeIsClamped() {
  TextBox t;
  t.setText("abc");
  t.setSelStart(-5);
  QCOMPARE(t.selStart(), 0);
  t.setSelStart(99);
  QCOMPARE(t.selStart(), 3);
  t.setSelLength(5);
  // The caret stands at 3, the end of "abc", so nothing is left to select.
  QCOMPARE(t.selLength(), 0);
  QCOMPARE(t.charAt(-1), QChar());
  QCOMPARE(t.charAt(3), QChar());
}

void TextBoxTest::leftKeysCrossLineBreaks_data() {
  // "ab cd" CR LF "ef": the caret starts at the start of the second line (after the LF, 7).
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("caret");
  QTest::addColumn<QString>("selected");
  // The break occupies positions 5 and 6, so one step left from 7 lands on 5, in front of the CR.
  QTest::newRow("left") << 7 << int(Qt::Key_Left) << int(Qt::NoModifier) << 5 << "";
  QTest::newRow("shift+left") << 7 << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 5 << "\r\n";
  // Crosses the break and the word before it in one go, ending at 3, the start of "cd".
  QTest::newRow("ctrl+left") << 7 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 3 << "";
  QTest::newRow("ctrl+shift+left") << 7 << int(Qt::Key_Left) << int(Qt::ControlModifier | Qt::ShiftModifier) << 3
                                   << "cd\r\n";
  QTest::newRow("left inside the line") << 8 << int(Qt::Key_Left) << int(Qt::NoModifier) << 7 << "";
  QTest::newRow("ctrl+left inside the line") << 9 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 7 << "";
  QTest::newRow("right at the end of a line") << 5 << int(Qt::Key_Right) << int(Qt::NoModifier) << 7 << "";
  QTest::newRow("shift+right at the end of a line") << 5 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 7 << "\r\n";
}

void TextBoxTest::leftKeysCrossLineBreaks() {
  QFETCH(int, start);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, caret);
  QFETCH(QString, selected);
  TextBox t;
  t.show();
  t.setText("ab cd\r\nef");
  t.setSelStart(start);
  QTest::keyClick(&t, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  // Reads the cursor itself, because selStart gives the left edge of a selection: after
  // Shift+Right from 5 that is still 5, while the caret is at 7.
  QCOMPARE(t.textCursor().position(), caret);
  QCOMPARE(t.selText(), selected);
}

void TextBoxTest::copyIsPlainText() {
  // The document's own line marks never reach the clipboard: other programs get plain lines.
  TextBox t;
  t.show();
  t.setText("CQ CQ\r\nde K1ABC\r\nK");
  t.setSelStart(0);
  t.setSelLength(t.length());
  t.copy();
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("CQ CQ\nde K1ABC\nK"));
  // Positions 3 to 8 hold the second "CQ", CR, LF and "de", so a partial copy across a break is
  // covered as well; the pair reaches the clipboard as one LF.
  t.setSelStart(3);
  t.setSelLength(6);
  t.copy();
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("CQ\nde"));
  // U+2060 is the word joiner, which is invisible, so a stray one would be hard to notice after
  // pasting elsewhere.
  QVERIFY(!QGuiApplication::clipboard()->text().contains(QChar(0x2060)));
}

QTEST_MAIN(TextBoxTest)
#include "text_box_test.moc"
