// The window on a real X server, driven by real key and mouse events (xdotool): where the keyboard
// goes after a row is picked, what the wheel does over the combo boxes, the receive window that
// takes no typing, the sent and waiting text of the transmit window, and the names a screen
// reader gets for the panel's controls.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "panel/text/text_panel_fixture.h"
#include "support/x_input.h"

namespace {

/// Lets the events of an action arrive: what must not happen has had time to happen.
void settle() { QTest::qWait(300); }

/// Opens `combo`'s list with a click on its arrow and clicks row `row` in it.
bool pickWithThePointer(QComboBox* combo, int row) {
  if (!clickAt(combo, QPoint(combo->width() - 5, combo->height() / 2))) return false;
  QAbstractItemView* list = combo->view();
  if (!QTest::qWaitFor([list] { return list->isVisible(); }, 3000)) return false;
  QTest::qWait(200);  // an operator's pick comes after the list has settled
  const QRect r = list->visualRect(list->model()->index(row, 0));
  return clickAt(list->viewport(), r.center()) && QTest::qWaitFor([list] { return !list->isVisible(); }, 3000);
}

/// The characters drawn in a colour other than the text's, from the transmit window's formats
/// (the ranges its painting lays over the text).
QString drawnInSentColour(TextBox* box) {
  QString out;
  const QColor text = box->palette().color(QPalette::Text);
  for (const QTextEdit::ExtraSelection& s : box->extraSelections()) {
    if (!s.format.hasProperty(QTextFormat::ForegroundBrush) || s.format.foreground().color() == text) continue;
    out += TextBox::fromDocument(s.cursor.selectedText());
  }
  return out;
}

/// Pixels of written text (darker than the base) in one character cell of the screen shot, split
/// into those in the sent colour (blue over red and green) and the others.
struct Ink {
  int blue = 0, black = 0;
};
Ink inkIn(const QImage& shot, const QRect& cell) {
  Ink ink;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() + c.green() + c.blue() > 3 * 150) continue;  // background or faint edges
      if (c.blue() > c.red() + 50 && c.blue() > c.green() + 30) ++ink.blue;
      else if (std::max({c.red(), c.green(), c.blue()}) < 90) ++ink.black;
    }
  return ink;
}

}  // namespace

class RealPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void pickedRowSendsTheKeyboardBackToTheTransmitWindow_data();
  void pickedRowSendsTheKeyboardBackToTheTransmitWindow();
  void typedTextNeverAppliedGoesBackOnLeaving();
  void wheelOverAComboWithoutTheFocusChangesNothing();
  void receiveWindowTakesNoTyping();
  void sentTextShowsApartFromWaitingText();
  void panelControlsHaveNamesForScreenReaders();

 private:
  RecordingModem* modem = nullptr;
  MainWindow* w = nullptr;
  QStringList callsNamed(const QString& prefix) const { return modem->callsStartingWith(prefix); }
};

void RealPanelTest::init() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs a real X server (run under with_xvfb.sh)");
  modem = new RecordingModem;
  modem->modeNames = {"BPSK", "QPSK", "RTTY"};
  w = new MainWindow(modem, new RecordingLink);
  w->CBMode->addItems(modem->modeNames);  // the rows start-up takes from the modem
  w->CBMode->setCurrentIndex(0);
  // What the modem runs, as it reports it when it starts.
  emit modem->OnSpeedChange(0, 31.25);
  emit modem->OnRxCarrierChange(0, 1000);
  emit modem->OnTxCarrierChange(1000);
  w->move(0, 0);
  w->show();
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  QVERIFY(QTest::qWaitForWindowActive(w));
  w->TxWindow->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
  modem->calls.clear();
}

void RealPanelTest::cleanup() {
  delete w;
  w = nullptr;
}

void RealPanelTest::pickedRowSendsTheKeyboardBackToTheTransmitWindow_data() {
  QTest::addColumn<QString>("combo");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("call");  // what the pick hands the modem
  QTest::addColumn<QString>("shows");
  QTest::newRow("CBMode") << "CBMode" << 2 << "Mode(0)=RTTY"
                          << "RTTY";
  QTest::newRow("CBRX") << "CBRX" << 1 << "RxCarrier(0)=1500"
                        << "1500";
  QTest::newRow("CBTX") << "CBTX" << 1 << "TxCarrier='1500'"
                        << "1500";
  QTest::newRow("CBSpeed") << "CBSpeed" << 2 << "Speed(0)=45.45"
                           << "45.45";
}

// The operator picks a row and goes on typing: the letters are text to send, not a search in
// the mode list or digits after the carrier ("1500CD").
void RealPanelTest::pickedRowSendsTheKeyboardBackToTheTransmitWindow() {
  QFETCH(QString, combo);
  QFETCH(int, row);
  QFETCH(QString, call);
  QFETCH(QString, shows);
  QComboBox* box = w->findChild<QComboBox*>(combo);
  QVERIFY(box);
  QVERIFY(type("CQ "));
  QTRY_COMPARE(w->TxWindow->text(), QString("CQ "));
  modem->calls.clear();  // the window's reads of TxOn at each key
  QVERIFY(pickWithThePointer(box, row));
  QTRY_COMPARE(modem->calls, QStringList{call});
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
  QVERIFY(type("CD"));
  QTRY_COMPARE(w->TxWindow->text(), QString("CQ CD"));
  settle();
  QCOMPARE(box->currentText(), shows);
  modem->calls.removeAll(QStringLiteral("TxOn"));
  QCOMPARE(modem->calls, QStringList{call});

  // Stepping with the arrow keys in a box the operator went to keeps the keyboard there.
  if (box != w->CBMode) {
    QVERIFY(clickAt(box, QPoint(box->width() / 3, box->height() / 2)));
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(key("Up"));
    QTRY_COMPARE(modem->calls.size(), 2);
    settle();
    QVERIFY(box->hasFocus());
  }
}

// Typed into a box and never applied: when the box loses the focus it shows again what the modem
// runs, so the window never shows a carrier or speed that is not in force.
void RealPanelTest::typedTextNeverAppliedGoesBackOnLeaving() {
  for (QComboBox* box : {w->CBRX, w->CBTX, w->CBSpeed}) {
    const QString running = box->currentText();
    QVERIFY(clickAt(box, QPoint(box->width() / 3, box->height() / 2)));
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(key("ctrl+a"));
    QVERIFY(type("1234"));
    QVERIFY(key("Return"));
    QTRY_COMPARE(box->currentText(), QString("1234"));
    QVERIFY(clickAt(w->TxWindow, QPoint(20, 10)));
    QTRY_COMPARE(box->currentText(), running);
    QVERIFY2(modem->calls.isEmpty(), qPrintable(modem->calls.join(", ")));
  }
  // A modem report while the operator types is what it runs from then on.
  QVERIFY(clickAt(w->CBRX, QPoint(w->CBRX->width() / 3, w->CBRX->height() / 2)));
  QTRY_VERIFY(w->CBRX->hasFocus());
  QVERIFY(key("ctrl+a"));
  QVERIFY(type("77"));
  QTRY_COMPARE(w->CBRX->currentText(), QString("77"));
  emit modem->OnRxCarrierChange(0, 1750);
  QCOMPARE(w->CBRX->currentText(), QString("1750"));
  QVERIFY(type("9"));
  QTRY_COMPARE(w->CBRX->currentText(), QString("17509"));
  QVERIFY(key("Tab"));
  QTRY_COMPARE(w->CBRX->currentText(), QString("1750"));
}

void RealPanelTest::wheelOverAComboWithoutTheFocusChangesNothing() {
  struct Case {
    QComboBox* box;
    const char* member;
  };
  for (const Case& c :
       {Case{w->CBMode, "Mode"}, Case{w->CBRX, "RxCarrier"}, Case{w->CBTX, "TxCarrier"}, Case{w->CBSpeed, "Speed"}}) {
    const QString before = c.box->currentText();
    const int row = c.box->currentIndex();
    QVERIFY(wheel(c.box, 2));
    QVERIFY(wheel(c.box, -3));
    settle();
    QVERIFY2(callsNamed(c.member).isEmpty(), qPrintable(callsNamed(c.member).join(", ")));
    QCOMPARE(c.box->currentText(), before);
    QCOMPARE(c.box->currentIndex(), row);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
  }
  // In the box the operator works in, the wheel steps the rows as ever.
  QVERIFY(clickAt(w->CBRX, QPoint(w->CBRX->width() / 3, w->CBRX->height() / 2)));
  QTRY_VERIFY(w->CBRX->hasFocus());
  QVERIFY(wheel(w->CBRX, 1));
  QTRY_COMPARE(callsNamed("RxCarrier").size(), 1);
}

void RealPanelTest::receiveWindowTakesNoTyping() {
  for (const char* c : {"a", "b", "c", "\r", "d"}) emit modem->OnRxText(0, QString::fromLatin1(c), 0);
  w->RxWindow->flush();
  const QString received = w->RxWindow->text();
  QCOMPARE(received, QString("abc\r\nd"));
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  QVERIFY(clickAt(w->RxWindow, QPoint(30, 8)));
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->RxWindow));
  QVERIFY(type("xyz"));
  QVERIFY(key("Return BackSpace Delete ctrl+v shift+Insert ctrl+x"));
  QVERIFY(xdo({"click", "2"}));  // the X selection's paste
  settle();
  QCOMPARE(w->RxWindow->text(), received);
  QVERIFY(modem->callsStartingWith("SendChar").isEmpty());
  // Selecting and copying still work, from the keyboard too.
  QVERIFY(key("ctrl+a ctrl+c"));
  QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("abc\nd"));
  QCOMPARE(w->RxWindow->text(), received);
  QCOMPARE(w->TxWindow->text(), QString());
}

// Sent text in blue, waiting text in black, following what the modem has been handed: read from
// the box's formats and from the screen's own pixels.
void RealPanelTest::sentTextShowsApartFromWaitingText() {
  QVERIFY(type("HELLO WORLD"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD"));
  QCOMPARE(drawnInSentColour(w->TxWindow), QString());
  QVERIFY(clickAt(w->BtnTX, QPoint(10, 10)));
  QTRY_COMPARE(callsNamed("TxOn="), QStringList{"TxOn=true"});
  modem->txOn = true;
  emit modem->OnTxState(1);
  for (int i = 0; i < 5; ++i) emit modem->OnTxCharRequest(0);
  QCOMPARE(w->tx_sent, 5);
  QTRY_COMPARE(drawnInSentColour(w->TxWindow), QString("HELLO"));

  // What the screen shows: each character's cell, through the X server.
  QTest::qWait(200);
  const auto cellOf = [this](int pos) {
    QTextCursor c(w->TxWindow->document());
    c.setPosition(pos);
    const QRect r = w->TxWindow->cursorRect(c);
    c.setPosition(pos + 1);
    const QRect next = w->TxWindow->cursorRect(c);
    const QPoint topLeft = w->TxWindow->viewport()->mapTo(w, r.topLeft());
    return QRect(topLeft.x() + 1, topLeft.y(), std::max(1, next.left() - r.left() - 1), r.height());
  };
  const auto shoot = [this] {
    QScreen* screen = w->screen();
    const QImage shot = screen->grabWindow(w->winId()).toImage();
    if (const QByteArray dir = qgetenv("KEYLINE_SCREENSHOT_DIR"); !dir.isEmpty())
      shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/sent_%1.png").arg(w->tx_sent));
    return shot;
  };
  auto check = [&](const QImage& shot, int sent) {
    const QString text = w->TxWindow->text();
    for (int i = 0; i < int(text.size()); ++i) {
      if (text[i] == QChar(' ')) continue;
      const Ink ink = inkIn(shot, cellOf(i));
      const bool isSent = i < sent;
      QVERIFY2(isSent ? ink.blue > 3 && ink.black == 0 : ink.black > 3 && ink.blue == 0,
               qPrintable(QStringLiteral("'%1' at %2 (%3): %4 blue, %5 black pixels")
                              .arg(text[i])
                              .arg(i)
                              .arg(isSent ? "sent" : "waiting")
                              .arg(ink.blue)
                              .arg(ink.black)));
    }
  };
  check(shoot(), 5);
  if (QTest::currentTestFailed()) return;

  // Typing goes on at the end, waiting; the boundary moves as the modem takes more.
  QVERIFY(type(" K"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WORLD K"));
  for (int i = 0; i < 4; ++i) emit modem->OnTxCharRequest(0);
  QTRY_COMPARE(drawnInSentColour(w->TxWindow), QString("HELLO WOR"));
  QTest::qWait(200);
  check(shoot(), 9);
  if (QTest::currentTestFailed()) return;

  // A backspace over sent text takes it back: it is no longer shown as sent.
  QVERIFY(key("BackSpace BackSpace BackSpace BackSpace BackSpace"));
  QTRY_COMPARE(w->TxWindow->text(), QString("HELLO WO"));
  QTRY_COMPARE(drawnInSentColour(w->TxWindow), QString("HELLO WO"));
  QVERIFY(key("BackSpace"));
  QTRY_COMPARE(drawnInSentColour(w->TxWindow), QString("HELLO W"));

  // Back in receive, what went out has left the window; nothing shows as sent.
  modem->txOn = false;
  emit modem->OnTxState(0);
  QCOMPARE(w->TxWindow->text(), QString());
  QCOMPARE(drawnInSentColour(w->TxWindow), QString());
}

// Each control of the panel tells a screen reader what it is: a button (a toggle button when it
// latches, pressed or not), with a name, and its caption as the description where the caption
// tells a state.
void RealPanelTest::panelControlsHaveNamesForScreenReaders() {
  QStringList names;
  for (const MainWindow::ControlInfo& c : w->controls()) {
    auto* button = qobject_cast<XMMVBtn*>(c.widget);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
    QVERIFY(a);
    const QString name = a->text(QAccessible::Name);
    if (button) {
      QVERIFY2(!name.isEmpty() && name != button->Caption() && !names.contains(name),
               qPrintable(c.widget->objectName() + ": '" + name + "'"));
      names << name;
      QCOMPARE(a->role(), QAccessible::Button);
      QCOMPARE(bool(a->state().checkable), button->kind() == XMMVBtn::Kind::Latching);
      QCOMPARE(bool(a->state().checked), button->kind() == XMMVBtn::Kind::Latching && button->Value() != 0);
      QCOMPARE(a->text(QAccessible::Description), button->Caption());
      QVERIFY(a->actionInterface());
    } else if (c.widget->focusPolicy() != Qt::NoFocus) {
      // Combos, text boxes and the scale bar have no caption of their own to be read by.
      QVERIFY2(!name.isEmpty(), qPrintable(c.widget->objectName()));
    }
  }
  QAccessibleInterface* tx = QAccessible::queryAccessibleInterface(w->BtnTX);
  QCOMPARE(tx->text(QAccessible::Name), QString("Transmit"));
  QCOMPARE(QAccessible::queryAccessibleInterface(w->BtnAFC)->text(QAccessible::Name),
           QString("Automatic frequency control"));
  QVERIFY(QAccessible::queryAccessibleInterface(w->BtnAFC)->state().checked);  // pressed at creation
  // The state follows the caption the modem's reports write.
  emit modem->OnTxState(1);
  QCOMPARE(tx->text(QAccessible::Description), QString("RX"));
  QVERIFY(tx->state().checked);
  // A screen reader's press is a click: TX asks the modem to transmit, the keyboard stays put.
  emit modem->OnTxState(0);
  modem->calls.clear();
  tx->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(callsNamed("TxOn="), QStringList{"TxOn=true"});
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TxWindow));
}

QTEST_MAIN(RealPanelTest)
#include "real_panel_test.moc"
