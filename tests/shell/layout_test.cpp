// The main window as it is created: every control with its place, size, caption, state and tab order.
#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <set>

#include "link/ptt_link.h"
#include "shell/fit_label.h"
#include "shell/layout.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"

namespace {

QString captionOf(QWidget* w) {
  if (auto* b = qobject_cast<XMMVBtn*>(w)) return b->Caption();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* r = qobject_cast<QRadioButton*>(w)) return r->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* t = qobject_cast<TextBox*>(w)) return t->text();
  return QString();
}

QStringList rows(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void everyControlHasItsPlaceSizeCaptionAndTab();
  void windowIsFixedWithoutMinMax();
  void initialStates();
  void fonts();
  void tabMovesThroughFocusableControlsInOrder();
  void popupMenu();
  void scaleBarTakesTheKeyboard();
  void readingsShowInFull();
  void labelsShowPlainText();
  void screenshot();

 private:
  MainWindow* w = nullptr;
};

void LayoutTest::init() { w = new MainWindow(new RecordingModem, new PttLink({20, 200})); }
void LayoutTest::cleanup() {
  delete w;
  w = nullptr;
}

void LayoutTest::everyControlHasItsPlaceSizeCaptionAndTab() {
  for (std::size_t i = 0; i < layout::kControlCount; ++i) {
    const layout::Place& e = layout::kControls[i];
    auto* c = w->findChild<QWidget*>(QString::fromLatin1(e.name));
    QVERIFY2(c, e.name);
    const QRect expected(e.left / 15, e.top / 15, e.width / 15, e.height / 15);
    QVERIFY2(
        c->geometry() == expected,
        qPrintable(
            QStringLiteral("%1 at %2,%3 %4x%5").arg(e.name).arg(c->x()).arg(c->y()).arg(c->width()).arg(c->height())));
    QCOMPARE(c->property("tabIndex").toInt(), e.tab);
    if (e.caption) QCOMPARE(captionOf(c), QString::fromLatin1(e.caption));
  }
  for (int i = 0; i < 4; ++i) QCOMPARE(w->Option[i]->parentWidget(), w->Frame1);
  QCOMPARE(int(w->controls().size()), int(layout::kControlCount));
  // The table itself: every control inside its container, no two on one tab position.
  std::set<int> tabs;
  for (const auto& c : w->controls()) {
    const QRect container = c.widget->parentWidget() == w->Frame1
                                ? w->Frame1->rect()
                                : QRect(0, 0, MainWindow::kClientWidth, MainWindow::kClientHeight);
    QVERIFY2(container.contains(c.widget->geometry()), qPrintable(c.widget->objectName()));
    QVERIFY2(tabs.insert(c.tabIndex).second, qPrintable(c.widget->objectName()));
  }
}

void LayoutTest::windowIsFixedWithoutMinMax() {
  QCOMPARE(w->size(), QSize(652, 389));
  QCOMPARE(w->minimumSize(), w->maximumSize());
  QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!w->findChild<QMenuBar*>());  // no menu bar: the only menu is the popup
}

void LayoutTest::initialStates() {
  QVERIFY(!w->CBMode->isEditable());
  QCOMPARE(w->CBMode->count(), 0);
  QCOMPARE(w->CBMode->currentIndex(), -1);
  for (QComboBox* c : {w->CBRX, w->CBTX, w->CBSpeed}) {
    QVERIFY(c->isEditable());
    QCOMPARE(c->currentText(), QString());
  }
  QCOMPARE(rows(w->CBRX), (QStringList{"1200", "1500", "1750", "2000"}));
  QCOMPARE(rows(w->CBTX), (QStringList{"1200", "1500", "1750", "2000"}));
  QCOMPARE(rows(w->CBSpeed), (QStringList{"15.625", "31.25", "45.45", "62.5", "125.0", "250.0"}));
  QCOMPARE(w->BtnAFC->Value(), 1);
  QCOMPARE(w->BtnNET->Value(), 1);
  for (XMMVBtn* b : {w->BtnTX, w->BtnTXOFF, w->BtnCW}) QCOMPARE(b->Value(), 0);
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(w->BtnBPF[i]->Value(), 0);
    QCOMPARE(w->BtnFFT[i]->Value(), 0);
  }
  QCOMPARE(w->BtnTX->kind(), XMMVBtn::Kind::Latching);
  QCOMPARE(w->BtnTXOFF->kind(), XMMVBtn::Kind::Push);
  QCOMPARE(w->BtnCW->kind(), XMMVBtn::Kind::Push);
  QCOMPARE(w->HSW->minimum(), 1000);
  QCOMPARE(w->HSW->maximum(), 3000);
  QCOMPARE(w->HSW->singleStep(), 1000);
  QCOMPARE(w->HSW->pageStep(), 1000);
  QCOMPARE(w->HSW->value(), 3000);
  QVERIFY(w->Option[0]->isChecked());
  for (int i = 1; i < 4; ++i) QVERIFY(!w->Option[i]->isChecked());
  // The receive window is the receiver's: the operator selects and copies there, types nothing.
  QVERIFY(w->RxWindow->isReadOnly());
  QVERIFY(w->RxWindow->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  QVERIFY(!w->TxWindow->isReadOnly());
  QCOMPARE(w->TxWindow->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(w->RxWindow->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(w->view_handle, 0);
  QCOMPARE(w->tx_sent, 0);
  QCOMPARE(w->popup_freq, qint16(0));
}

void LayoutTest::fonts() {
  QCOMPARE(w->font().family(), QString("Arial"));
  QCOMPARE(w->font().pointSizeF(), 9.0);
  for (XMMVBtn* b : {w->BtnTX, w->BtnTXOFF, w->BtnCW}) QVERIFY(b->font().bold());
  QVERIFY(!w->BtnAFC->font().bold());
  for (QLabel* l : {w->LLang, w->Label, w->LTiming}) QCOMPARE(l->font().pointSizeF(), 8.25);
  QCOMPARE(w->Label5->font().pointSizeF(), 9.0);
}

void LayoutTest::tabMovesThroughFocusableControlsInOrder() {
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  std::vector<QWidget*> focusable;
  for (const auto& c : w->controls())
    if (c.widget->focusPolicy() & Qt::TabFocus) focusable.push_back(c.widget);
  QVERIFY(focusable.size() > 10);
  focusable.front()->setFocus(Qt::TabFocusReason);
  for (std::size_t i = 1; i < focusable.size(); ++i) {
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    // The option buttons form one exclusive group; Qt keeps one of them in the chain.
    if (qobject_cast<QRadioButton*>(focusable[i])) break;
    QVERIFY2(now == focusable[i],
             qPrintable(QStringLiteral("after %1 came %2, expected %3")
                            .arg(before->objectName(), now ? now->objectName() : "none", focusable[i]->objectName())));
  }
  // The transmit window (tab 1) is first: Tab in the text box moves on instead of typing a tab.
  QCOMPARE(focusable.front(), static_cast<QWidget*>(w->TxWindow));
  // The scale bar (tab 17) is in the chain, between TXOFF (16) and 73 (18).
  const auto at = std::find(focusable.begin(), focusable.end(), static_cast<QWidget*>(w->HSW));
  QVERIFY(at != focusable.end());
  QCOMPARE(*(at - 1), static_cast<QWidget*>(w->BtnTXOFF));
  QCOMPARE(*(at + 1), static_cast<QWidget*>(w->BtnCW));
  // A click leaves the focus where the operator types; Tab still reaches every button.
  for (QWidget* b : std::initializer_list<QWidget*>{w->BtnTX, w->BtnTXOFF, w->BtnCW, w->BtnAFC, w->BtnBPF[2],
                                                    w->BtnFFT[1], w->HSW, w->Option[0]})
    QVERIFY2(b->focusPolicy() == Qt::TabFocus, qPrintable(b->objectName()));
}

void LayoutTest::scaleBarTakesTheKeyboard() {
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  w->HSW->setFocus(Qt::TabFocusReason);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->HSW));
  QTest::keyClick(w->HSW, Qt::Key_Left);
  QCOMPARE(w->HSW->value(), 2000);
  QCOMPARE(w->XMMVView_->ViewScale(), 2000);
  QTest::keyClick(w->HSW, Qt::Key_Left);
  QCOMPARE(w->XMMVView_->ViewScale(), 1000);
  QTest::keyClick(w->HSW, Qt::Key_Right);
  QCOMPARE(w->XMMVView_->ViewScale(), 2000);
}

void LayoutTest::readingsShowInFull() {
  // Every S/N the label can show, and the widest timing readings, fit the 49-pixel labels: the
  // font shrinks when it must, and only then.
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  auto* sn = qobject_cast<FitLabel*>(w->Label);
  auto* timing = qobject_cast<FitLabel*>(w->LTiming);
  QVERIFY(sn && timing);
  QStringList texts;
  for (int db = -30; db <= 99; ++db) texts << QStringLiteral("S/N=%1dB").arg(db);
  QStringList timings{" -12.34ms", "-123.45ms", " 123.45ms", "-117ppm", " 1234ppm"};
  for (FitLabel* l : {sn, timing}) {
    for (const QString& t : l == sn ? texts : timings) {
      l->setText(t);
      const QFont f = l->fittedFont();
      QVERIFY2(QFontMetricsF(f).horizontalAdvance(t) <= l->contentsRect().width(),
               qPrintable(QStringLiteral("'%1' at %2 pt").arg(t).arg(f.pointSizeF())));
      QVERIFY(f.pointSizeF() >= FitLabel::kMinPoints);
    }
  }
  sn->setText("S/N=7dB");
  QCOMPARE(sn->fittedFont().pointSizeF(), 8.25);
  QImage shot = sn->grab().toImage();
  QVERIFY(!shot.isNull());
}

void LayoutTest::popupMenu() {
  QCOMPARE(w->mnuPopup->title(), QString("Popup"));
  const QList<QAction*> items = w->mnuPopup->actions();
  QCOMPARE(items.size(), 4);
  QCOMPARE(items[0]->text(), QString("&Set notch on here"));
  QCOMPARE(items[1]->text(), QString("&Delete all notches"));
  QVERIFY(items[2]->isSeparator());
  QCOMPARE(items[3]->text(), QString("Set &TX Carrier on here"));
  for (QAction* a : items) QVERIFY(a->isEnabled());
  QVERIFY(!w->mnuPopup->isVisible());
}

void LayoutTest::labelsShowPlainText() {
  for (QLabel* l : w->findChildren<QLabel*>()) QCOMPARE(l->textFormat(), Qt::PlainText);
}

void LayoutTest::screenshot() {
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  const QImage image = w->grab().toImage();
  QCOMPARE(image.size() / image.devicePixelRatio(), QSize(652, 389));
  const QString path = QDir(QStringLiteral(KEYLINE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("window.png"));
  QVERIFY(image.save(path));
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
