// The spectrum view, meters and labels, and the view and filter button groups of the front panel.
#include "panel/view_filters.h"

#include <QLabel>
#include <QScrollBar>

#include "modem/controls/xmmv_btn.h"
#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/xmmv_view.h"
#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/number_text.h"
#include "panel/value_convert.h"

namespace {

struct ViewKind {
  int viewType;    // the view's ViewType
  int viewSelect;  // the modem's ViewSelect
};
// FFT, W.F., SYN, WAV: the two modem displays (phase scope, waveform) need the view in type 2.
constexpr ViewKind kViewKinds[FrontPanel::kViewCount] = {{0, 0}, {1, 0}, {2, 1}, {2, 2}};

}  // namespace

ViewFilters::ViewFilters(FrontPanel& window) : w(window) {
  for (qint16 i = 0; i < FrontPanel::kViewCount; ++i)
    connect(w.BtnFFT[i], &XMMVBtn::Click, this, [this, i] { BtnFFT_Click(i); });
  for (qint16 i = 0; i < qint16(w.BtnBPF.size()); ++i)
    connect(w.BtnBPF[i], &XMMVBtn::Click, this, [this, i] { BtnBPF_Click(i); });
  connect(w.HSW, &QScrollBar::valueChanged, this, &ViewFilters::HSW_Change);
  connect(w.MMVARI, &Modem::OnRefreshView, this, &ViewFilters::MMVARI_OnRefreshView);
  connect(w.MMVARI, &Modem::OnRefreshAll, this, &ViewFilters::MMVARI_OnRefreshAll);
  connect(w.MMVARI, &Modem::OnTimingReport, this, &ViewFilters::MMVARI_OnTimingReport);
}

void ViewFilters::BtnFFT_Click(qint16 index) {
  if (index < 0 || index >= FrontPanel::kViewCount) return;
  w.XMMVView_->setViewType(kViewKinds[index].viewType);
  w.MMVARI->setViewSelect(kViewKinds[index].viewSelect);
  w.UpdateGroupButtons();
}

void ViewFilters::BtnBPF_Click(qint16 index) {
  w.MMVARI->setBpfIndex(index);
  w.UpdateGroupButtons();
}

void ViewFilters::HSW_Change() { w.XMMVView_->setViewScale(toInt16(w.HSW->value())); }

void ViewFilters::MMVARI_OnRefreshView(int, int, int) { w.XMMVView_->DrawAlt(w.view_handle); }

void ViewFilters::MMVARI_OnRefreshAll(int, int) {
  w.XMMVView_->Draw(w.view_handle);
  w.XMMVLvl_->DrawLevel(w.view_handle, 0);
  w.AFCLvl->DrawAfcLevel(w.view_handle, 0);
  // A reading beyond 16 bits shows at the end of the range; no reading at all (NaN) leaves the
  // last one standing.
  if (const auto db = NumberText::roundToInt16Clamped(w.MMVARI->SignalNoise(0)))
    w.Label->setText(QStringLiteral("S/N=%1dB").arg(QString::fromStdString(NumberText::fromInt(*db))));
}

void ViewFilters::MMVARI_OnTimingReport(qint16 ch, qint32 value, qint16 flag) {
  if (ch != 0) return;
  const std::string text =
      flag != 0 ? NumberText::signBlank(double(value) * 0.01) + "ms" : NumberText::signBlankInt(value) + "ppm";
  w.LTiming->setText(QString::fromStdString(text));
}
