// Notches and the transmit carrier set by clicking the spectrum view.
#include "panel/notches.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>

#include "modem/modem.h"
#include "shell/main_window.h"
#include "shell/value_convert.h"

Notches::Notches(MainWindow& window) : w(window) {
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
  // The menu runs its own event loop; the window may be closed and deleted meanwhile (the
  // terminal's SIGTERM closes it), and with it this unit. Touch only what is known to be alive.
  QPointer<XMMVView> view = w.XMMVView_;
  w.mnuPopup->exec(QCursor::pos());
  if (view) view->setMarkFreq(0);
}

void Notches::mnuPopup_Click() { w.mnuDelAllNotches->setEnabled(toInt16(w.MMVARI->NotchCount()) != 0); }

void Notches::mnuSetNotch_Click() { w.MMVARI->AddNotch(w.popup_freq); }

void Notches::mnuDelAllNotches_Click() { w.MMVARI->DeleteNotch(-1); }

void Notches::mnuTxCarrier_Click() { w.MMVARI->setTxCarrier(qint16(w.popup_freq)); }
