// The window on a real X server, driven by real key and mouse events (xdotool): what the keyboard
// focus does after a click on a panel button, what typing into the editable combo boxes does, and
// what the transmit window takes from the keyboard in RTTY.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "panel/text/text_panel_fixture.h"
#include "support/x_input.h"

namespace {

/// Lets the events of an action arrive: what must not happen has had time to happen.
void settle() { QTest::qWait(300); }

}  // namespace

class RealWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void clickOnAPanelButtonLeavesTheFocusWhereItWas();
  void typingIntoTheCombosRunsNothing();
  void rttyShowsTheTextAsItWillGo();

 private:
  RecordingModem* modem = nullptr;
  MainWindow* w = nullptr;
  QStringList callsNamed(const QString& prefix) const { return modem->callsStartingWith(prefix); }
};

void RealWindowTest::init() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs a real X server (run under with_xvfb.sh)");
  modem = new RecordingModem;
  w = new MainWindow(modem, new RecordingLink);
  w->move(0, 0);
  w->show();
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QVERIFY(QTest::qWaitForWindowActive(w));
  w->TxWindow->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
  modem->calls.clear();
}

void RealWindowTest::cleanup() {
  delete w;
  w = nullptr;
}

void RealWindowTest::clickOnAPanelButtonLeavesTheFocusWhereItWas() {
  QVERIFY(type("HELLO"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO"));

  // TX, then the operator goes on typing: the space is text, not a second click on TX.
  QVERIFY(click(w->BtnTX));
  QTRY_COMPARE(callsNamed("TxOn="), QStringList{"TxOn=true"});
  QVERIFY(type(" WORLD"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD"));
  settle();
  QCOMPARE(callsNamed("TxOn="), QStringList{"TxOn=true"});
  QCOMPARE(callsNamed("RxRequest"), QStringList{});
  QCOMPARE(w->BtnTX->Value(), 1);

  // TXOFF and 73 likewise; Enter after them is a line break in the text.
  QVERIFY(click(w->BtnTXOFF));
  QVERIFY(key("Return"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD\r\n"));
  QVERIFY(click(w->BtnCW));
  QVERIFY(type(" K"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD\r\n K"));
  settle();
  QCOMPARE(callsNamed("TxOn="), (QStringList{"TxOn=true", "TxOn=false"}));
  QCOMPARE(callsNamed("SendCw"), QStringList{"SendCw(73:)"});

  // The filter, view and SDR-number buttons and the scale bar do not take it either.
  for (QWidget* b : std::initializer_list<QWidget*>{w->BtnBPF[1], w->BtnFFT[1], w->BtnAFC, w->Option[1], w->HSW}) {
    QVERIFY(click(b));
    settle();
    QVERIFY2(QApplication::focusWidget() == w->TxWindow, qPrintable(b->objectName()));
  }
  QVERIFY(type("X"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD\r\n KX"));

  // The keyboard still reaches the buttons: Tab from the transmit window goes to CBMode, then TX,
  // where Space clicks it.
  QVERIFY(key("Tab"));
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->CBMode));
  QVERIFY(key("Tab"));
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->BtnTX));
  const int before = w->BtnTX->Value();
  QVERIFY(key("space"));
  QTRY_VERIFY(w->BtnTX->Value() != before);
}

void RealWindowTest::typingIntoTheCombosRunsNothing() {
  struct Combo {
    QComboBox* box;
    const char* typed;
    const char* member;  // the modem member a picked row sets
  };
  for (const Combo& c :
       {Combo{w->CBRX, "2", "RxCarrier"}, Combo{w->CBTX, "1200", "TxCarrier"}, Combo{w->CBSpeed, "45.45", "Speed"}}) {
    // Typing, then Enter: no completion, nothing picked.
    QVERIFY(clickAt(c.box, QPoint(c.box->width() / 3, c.box->height() / 2)));
    QTRY_VERIFY(c.box->hasFocus());
    QVERIFY(key("ctrl+a"));
    QVERIFY(type(QString::fromLatin1(c.typed)));
    QVERIFY(key("Return"));
    QTRY_COMPARE(c.box->currentText(), QString::fromLatin1(c.typed));
    // Typing, then a click elsewhere: nothing picked either, and the box shows again what the
    // modem runs (here nothing yet: it has not reported).
    QVERIFY(type("0"));
    QTRY_COMPARE(c.box->currentText(), QString::fromLatin1(c.typed) + "0");
    QVERIFY(click(w->RxWindow));
    QTRY_COMPARE(c.box->currentText(), QString());
    settle();
    QVERIFY2(callsNamed(c.member).isEmpty(), qPrintable(callsNamed(c.member).join(", ")));
  }

  // A row picked with the arrow keys reaches the modem, and so does one picked with the pointer.
  QVERIFY(clickAt(w->CBRX, QPoint(w->CBRX->width() / 3, w->CBRX->height() / 2)));
  QTRY_VERIFY(w->CBRX->hasFocus());
  QVERIFY(key("Down"));
  QTRY_COMPARE(callsNamed("RxCarrier").size(), 1);
  QVERIFY(clickAt(w->CBTX, QPoint(w->CBTX->width() - 5, w->CBTX->height() / 2)));  // the arrow
  QAbstractItemView* list = w->CBTX->view();
  QTRY_VERIFY(list->isVisible());
  QTest::qWait(200);
  const QRect row = list->visualRect(list->model()->index(1, 0));
  QVERIFY(clickAt(list->viewport(), row.center()));
  QTRY_COMPARE(callsNamed("TxCarrier"), QStringList{"TxCarrier='1500'"});
}

void RealWindowTest::rttyShowsTheTextAsItWillGo() {
  // RTTY sends letters in upper case and has no code for "@", for the tab or for a backspace.
  modem->air = [](quint8 c) {
    if (c == '@' || c == '\t' || c == 8) return -1;
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int(c);
  };
  emit modem->OnModeChange(0, 2, QStringLiteral("RTTY"));
  QVERIFY(type("cq de dq9xkl @home"));
  QTRY_COMPARE(w->TxWindow->text(), QString("CQ DE DQ9XKL HOME"));
  QVERIFY(key("Tab"));  // Tab moves the focus on, as ever; it types nothing
  settle();
  QCOMPARE(w->TxWindow->text(), QString("CQ DE DQ9XKL HOME"));
  // The over: what the modem is handed is what the window shows; Backspace cannot take it back.
  w->TxWindow->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
  modem->txOn = true;
  for (int i = 0; i < 17; ++i) emit modem->OnTxCharRequest(0);
  QStringList sent;
  for (const QString& c : callsNamed("SendChar(")) sent << c.mid(9, c.size() - 10);
  QCOMPARE(sent.join(""), QString("CQ DE DQ9XKL HOME"));
  QVERIFY(key("BackSpace"));
  QVERIFY(key("BackSpace"));
  settle();
  QCOMPARE(w->TxWindow->text(), QString("CQ DE DQ9XKL HOME"));
  QCOMPARE(w->tx_sent, 17);
  QVERIFY(type(" k"));
  QTRY_COMPARE(w->TxWindow->text(), QString("CQ DE DQ9XKL HOME K"));
}

QTEST_MAIN(RealWindowTest)
#include "real_window_test.moc"
