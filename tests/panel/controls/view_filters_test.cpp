// The view and filter button groups, the scale bar, the refresh events and the S/N and timing labels.
#include <QLocale>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include "comma_locale.h"
#include "panel_test_util.h"

namespace {

/// Also notes the view's ViewType at the moment the modem's ViewSelect is written.
class ViewModem : public RecordingModem {
 public:
  MainWindow* window = nullptr;
  void setViewSelect(int select) override {
    RecordingModem::setViewSelect(select);
    if (window) calls.append(QStringLiteral("(ViewType was %1)").arg(window->XMMVView_->ViewType()));
  }
};

struct ViewPanel : PanelWindow<ViewModem> {
  ViewPanel() { modem->window = window.get(); }
};

/// Indexes of the pressed members of a button group.
QList<int> pressed(const std::array<XMMVBtn*, 4>& group) {
  QList<int> out;
  for (int i = 0; i < 4; ++i)
    if (group[i]->Value() != 0) out.append(i);
  return out;
}

/// Where on the scroll bar the operator clicks to step one way or the other.
QPoint arrow(QScrollBar* bar, QStyle::SubControl which) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.subControls = QStyle::SC_All;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, which, bar).center();
}

}  // namespace

class ViewFiltersTest : public QObject {
  Q_OBJECT

 private slots:
  void viewButtons();
  void viewTypeGoesToTheViewBeforeViewSelect();
  void filterButtons();
  void refusedValuesShowInBothGroups();
  void scrollBarSetsTheScale();
  void refreshAllDrawsInOrder();
  void refreshViewDrawsOnlyTheView();
  void signalNoiseCaption_data();
  void signalNoiseCaption();
  void timingCaption_data();
  void timingCaption();
  void timingForChannelOneIgnored();
  void captionsUnderCommaLocale();
};

void ViewFiltersTest::viewButtons() {
  ViewPanel p;
  MainWindow& w = p.w();
  const struct {
    int click;
    int viewType, viewSelect;
  } steps[] = {{2, 2, 1}, {3, 2, 2}, {0, 0, 0}, {1, 1, 0}, {3, 2, 2}, {1, 1, 0}};
  for (const auto& s : steps) {
    QTest::mouseClick(w.BtnFFT[s.click], Qt::LeftButton);
    QCOMPARE(w.XMMVView_->ViewType(), s.viewType);
    QCOMPARE(p.modem->viewSelect, s.viewSelect);
    QCOMPARE(w.GetViewIndex(), qint16(s.click));
    QCOMPARE(pressed(w.BtnFFT), QList<int>{s.click});
    QCOMPARE(pressed(w.BtnBPF), QList<int>{0});
  }
  // A second click on the pressed button (which the click itself released) presses it again.
  QTest::mouseClick(w.BtnFFT[1], Qt::LeftButton);
  QCOMPARE(pressed(w.BtnFFT), QList<int>{1});
}

void ViewFiltersTest::viewTypeGoesToTheViewBeforeViewSelect() {
  ViewPanel p;
  QTest::mouseClick(p.w().BtnFFT[3], Qt::LeftButton);
  const QStringList calls = p.modem->calls;
  QVERIFY(calls.size() >= 2);
  QCOMPARE(calls.mid(0, 2), (QStringList{"ViewSelect=2", "(ViewType was 2)"}));
  // Then both groups are set from what the view and the modem report.
  QVERIFY(calls.mid(2).contains("ViewSelect"));
  QCOMPARE(calls.mid(2).filter("BpfIndex").size(), 4);
}

void ViewFiltersTest::filterButtons() {
  ViewPanel p;
  for (int i : {2, 3, 0, 1}) {
    p.modem->calls.clear();
    QTest::mouseClick(p.w().BtnBPF[i], Qt::LeftButton);
    QCOMPARE(p.modem->calls.first(), QStringLiteral("BpfIndex=%1").arg(i));
    QCOMPARE(pressed(p.w().BtnBPF), QList<int>{i});
    QCOMPARE(pressed(p.w().BtnFFT), QList<int>{0});
  }
}

void ViewFiltersTest::refusedValuesShowInBothGroups() {
  ViewPanel p;
  MainWindow& w = p.w();
  p.modem->bpfIndex = 1;
  p.modem->viewSelect = 0;
  p.modem->refuseSettings = true;

  // The modem keeps filter 1 when "BPF3" is clicked: "BPF2" stays the pressed one.
  QTest::mouseClick(w.BtnBPF[2], Qt::LeftButton);
  QVERIFY(p.modem->calls.contains("BpfIndex=2"));
  QCOMPARE(pressed(w.BtnBPF), QList<int>{1});
  QCOMPARE(pressed(w.BtnFFT), QList<int>{0});

  // "SYN": the view takes type 2, the modem keeps ViewSelect 0, so the view shows W.F.'s
  // index and W.F. is the pressed view button.
  QTest::mouseClick(w.BtnFFT[2], Qt::LeftButton);
  QCOMPARE(w.XMMVView_->ViewType(), 2);
  QCOMPARE(p.modem->viewSelect, 0);
  QCOMPARE(pressed(w.BtnFFT), QList<int>{1});
  QCOMPARE(pressed(w.BtnBPF), QList<int>{1});

  // A modem whose filter reads outside 0..3: no filter button is pressed.
  p.modem->bpfIndex = 5;
  QTest::mouseClick(w.BtnBPF[0], Qt::LeftButton);
  QCOMPARE(pressed(w.BtnBPF), QList<int>{});
  QCOMPARE(pressed(w.BtnFFT), QList<int>{1});
}

void ViewFiltersTest::scrollBarSetsTheScale() {
  ViewPanel p;
  MainWindow& w = p.w();
  QCOMPARE(w.HSW->value(), 3000);
  // One click on the arrow towards the minimum is one step.
  QTest::mouseClick(w.HSW, Qt::LeftButton, {}, arrow(w.HSW, QStyle::SC_ScrollBarSubLine));
  QCOMPARE(w.HSW->value(), 2000);
  QCOMPARE(w.XMMVView_->ViewScale(), 2000);
  QTest::mouseClick(w.HSW, Qt::LeftButton, {}, arrow(w.HSW, QStyle::SC_ScrollBarSubLine));
  QCOMPARE(w.XMMVView_->ViewScale(), 1000);
  QTest::mouseClick(w.HSW, Qt::LeftButton, {}, arrow(w.HSW, QStyle::SC_ScrollBarSubLine));
  QCOMPARE(w.XMMVView_->ViewScale(), 1000);  // at the minimum: no change
  // A drag can leave any position between the ends; it is handed over unchanged.
  w.HSW->setSliderPosition(1725);
  QCOMPARE(w.XMMVView_->ViewScale(), 1725);
  QTest::mouseClick(w.HSW, Qt::LeftButton, {}, arrow(w.HSW, QStyle::SC_ScrollBarAddLine));
  QCOMPARE(w.XMMVView_->ViewScale(), 2725);
  QCOMPARE(p.modem->calls, QStringList{});  // the scale is the view's alone
}

void ViewFiltersTest::refreshAllDrawsInOrder() {
  ViewPanel p;
  MainWindow& w = p.w();
  FixedDisplay display(p.modem);
  display.numbered = true;
  w.view_handle = display.handle;
  p.modem->signalNoise = 17;
  emit p.modem->OnRefreshAll(0, 0);
  // The view, the meter, the AFC display, each from the window's display handle, then S/N.
  QCOMPARE(p.modem->calls, (QStringList{"snapshot#1", "snapshot#2", "snapshot#3", "SignalNoise(0)"}));
  QCOMPARE(w.XMMVView_->snapshotForTest().frameSerial, 1u);
  QCOMPARE(w.XMMVLvl_->levelDb(), -98.0f);
  QCOMPARE(w.AFCLvl->snapshotForTest().frameSerial, 3u);
  QCOMPARE(w.Label->text(), QStringLiteral("S/N=17dB"));
}

void ViewFiltersTest::refreshViewDrawsOnlyTheView() {
  ViewPanel p;
  MainWindow& w = p.w();
  FixedDisplay display(p.modem);
  display.numbered = true;
  w.view_handle = display.handle;
  emit p.modem->OnRefreshAll(0, 0);
  p.modem->calls.clear();
  p.modem->signalNoise = 30;
  emit p.modem->OnRefreshView(1, 2, 3);
  QCOMPARE(p.modem->calls, QStringList{"snapshot#4"});
  QCOMPARE(w.XMMVView_->snapshotForTest().frameSerial, 4u);
  QCOMPARE(w.XMMVLvl_->levelDb(), -98.0f);
  QCOMPARE(w.AFCLvl->snapshotForTest().frameSerial, 3u);
  QCOMPARE(w.Label->text(), QStringLiteral("S/N=0dB"));
}

void ViewFiltersTest::signalNoiseCaption_data() {
  QTest::addColumn<double>("db");
  QTest::addColumn<QString>("caption");
  QTest::newRow("12") << 12.0 << "S/N=12dB";
  QTest::newRow("-3") << -3.0 << "S/N=-3dB";
  QTest::newRow("12.5 to even") << 12.5 << "S/N=12dB";
  QTest::newRow("13.5 to even") << 13.5 << "S/N=14dB";
  QTest::newRow("-0.4 no minus zero") << -0.4 << "S/N=0dB";
  QTest::newRow("beyond 16 bits") << 40000.0 << "S/N=32767dB";
  QTest::newRow("far below") << -1e9 << "S/N=-32768dB";
  QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "S/N=32767dB";
  QTest::newRow("no reading keeps the caption") << std::nan("") << "Label1";
}

void ViewFiltersTest::signalNoiseCaption() {
  QFETCH(double, db);
  QFETCH(QString, caption);
  ViewPanel p;
  p.modem->signalNoise = db;
  emit p.modem->OnRefreshAll(0, 0);
  QCOMPARE(p.w().Label->text(), caption);
}

void ViewFiltersTest::timingCaption_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("flag");
  QTest::addColumn<QString>("caption");
  QTest::newRow("1234 ms") << 1234 << 1 << " 12.34ms";
  QTest::newRow("1200 ms") << 1200 << 1 << " 12ms";
  QTest::newRow("-250 ms") << -250 << 1 << "-2.5ms";
  QTest::newRow("5 ppm") << 5 << 0 << " 5ppm";
  QTest::newRow("-3 ppm") << -3 << 0 << "-3ppm";
  QTest::newRow("0 ppm") << 0 << 0 << " 0ppm";
  QTest::newRow("0 ms") << 0 << 1 << " 0ms";
  QTest::newRow("-50 ms, zero before the point") << -50 << 1 << "-0.5ms";
  QTest::newRow("7 ms") << 7 << 1 << " 0.07ms";
  QTest::newRow("any non-zero flag") << 1234 << -2 << " 12.34ms";
  QTest::newRow("32-bit top ms") << 2147483647 << 1 << " 21474836.47ms";
  QTest::newRow("32-bit bottom ppm") << int(-2147483647 - 1) << 0 << "-2147483648ppm";
}

void ViewFiltersTest::timingCaption() {
  QFETCH(int, value);
  QFETCH(int, flag);
  QFETCH(QString, caption);
  ViewPanel p;
  emit p.modem->OnTimingReport(0, value, qint16(flag));
  QCOMPARE(p.w().LTiming->text(), caption);
  QCOMPARE(p.modem->calls, QStringList{});
}

void ViewFiltersTest::timingForChannelOneIgnored() {
  ViewPanel p;
  emit p.modem->OnTimingReport(0, 5, 0);
  emit p.modem->OnTimingReport(1, 1234, 1);
  emit p.modem->OnTimingReport(-1, 9, 0);
  QCOMPARE(p.w().LTiming->text(), QStringLiteral(" 5ppm"));
}

void ViewFiltersTest::captionsUnderCommaLocale() {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  CommaLocale comma;
  {
    ViewPanel p;
    emit p.modem->OnTimingReport(0, -250, 1);
    QCOMPARE(p.w().LTiming->text(), QStringLiteral("-2.5ms"));
    emit p.modem->OnTimingReport(0, 1234, 1);
    QCOMPARE(p.w().LTiming->text(), QStringLiteral(" 12.34ms"));
    emit p.modem->OnTimingReport(0, 123456, 1);
    QCOMPARE(p.w().LTiming->text(), QStringLiteral(" 1234.56ms"));  // no grouping either
  }
  QLocale::setDefault(previous);
  if (!comma.active()) QSKIP("only the Qt default locale was German: no comma-decimal C locale here");
}

QTEST_MAIN(ViewFiltersTest)
#include "view_filters_test.moc"
