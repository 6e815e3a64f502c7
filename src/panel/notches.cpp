// Notches and the transmit carrier set by clicking the spectrum view.
#include "panel/notches.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <cmath>

#include "modem/controls/xmmv_view.h"
#include "modem/modem.h"
#include "panel/front_panel.h"
#include "panel/number_text.h"
#include "panel/value_convert.h"

Notches::Notches(FrontPanel& window) : w(window) {
  connect(w.XMMVView_, &XMMVView::OnClickFreq, this, &Notches::XMMVView_OnClickFreq);
  connect(w.mnuPopup, &QMenu::aboutToShow, this, &Notches::mnuPopup_Click);
  connect(w.mnuSetNotch, &QAction::triggered, this, &Notches::mnuSetNotch_Click);
  connect(w.mnuDelAllNotches, &QAction::triggered, this, &Notches::mnuDelAllNotches_Click);
  connect(w.mnuTxCarrier, &QAction::triggered, this, &Notches::mnuTxCarrier_Click);
}

void Notches::XMMVView_OnClickFreq(qint16 hz) {
  if (toInt16(w.XMMVView_->NotchHit()) != 0) {
    w.MMVARI->DeleteNotch(toInt16(qint64(toInt16(w.XMMVView_->NotchHit())) - 1));
    return;
  }
  w.popup_freq = hz;
  w.XMMVView_->setMarkFreq(hz);
  // The menu waits in an event loop of its own, and the window may close meanwhile (its close
  // button, Ctrl-C or SIGTERM from the terminal). Deleted in there, the window would take the
  // menu, the view and this unit with it while their code is still on the stack: its deletion
  // waits until the menu's loop has returned, and a close closes the menu first.
  m_deletionWaits = false;
  w.panelWidget().installEventFilter(this);
  w.mnuPopup->exec(QCursor::pos());
  w.panelWidget().removeEventFilter(this);
  w.XMMVView_->setMarkFreq(0);
  if (m_deletionWaits) w.panelWidget().deleteLater();  // now from the loop that called us
}

bool Notches::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &w.panelWidget()) {
    if (event->type() == QEvent::DeferredDelete) {
      m_deletionWaits = true;
      return true;
    }
    if (event->type() == QEvent::Close) w.mnuPopup->close();
  }
  return QObject::eventFilter(watched, event);
}

void Notches::mnuPopup_Click() { w.mnuDelAllNotches->setEnabled(toInt16(w.MMVARI->NotchCount()) != 0); }

void Notches::mnuSetNotch_Click() {
  // The notch goes onto the carrier the operator clicked: a carrier shows in one or two pixel
  // columns, each several hertz wide at the widest span, and a notch set at the centre of the
  // farther one would miss it.
  const double hz = w.XMMVView_->carrierNear(w.popup_freq);
  w.MMVARI->AddNotch(std::isfinite(hz) ? NumberText::saturateInt16(std::round(hz)) : w.popup_freq);
}

void Notches::mnuDelAllNotches_Click() { w.MMVARI->DeleteNotch(-1); }

void Notches::mnuTxCarrier_Click() { w.MMVARI->setTxCarrier(qint16(w.popup_freq)); }
