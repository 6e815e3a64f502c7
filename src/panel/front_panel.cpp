// The front panel's own logic: which view and filter buttons show pressed.
#include "panel/front_panel.h"

#include "modem/controls/xmmv_btn.h"
#include "modem/controls/xmmv_view.h"
#include "modem/modem.h"
#include "panel/value_convert.h"

qint16 FrontPanel::GetViewIndex() const {
  const qint16 t = toInt16(XMMVView_->ViewType());
  if (t < 2) return toInt16(XMMVView_->ViewType());
  // One more than the modem's selection; held at the top of the range rather than wrapping.
  return toInt16(qint64(toInt16(MMVARI->ViewSelect())) + 1);
}

void FrontPanel::UpdateGroupButtons() {
  for (int i = 0; i < kViewCount; ++i) BtnFFT[i]->setValue(GetViewIndex() == i ? 1 : 0);
  for (int i = 0; i < 4; ++i) BtnBPF[i]->setValue(toInt16(MMVARI->BpfIndex()) == i ? 1 : 0);
}
