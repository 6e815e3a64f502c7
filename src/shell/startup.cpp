// Start-up and shutdown of the main window.
#include "link/ptt_link.h"
#include "modem/modem.h"
#include "rig/rig_ptt.h"
#include "shell/fit_combo.h"
#include "shell/fit_label.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"
#include "panel/value_convert.h"

void MainWindow::Form_Load() {
  view_handle = MMVARI->DisplayHandle();
  setWindowTitle(
      QStringLiteral("Keyline: the modem station for the SDR program's external-program interface, PTT over UDP/IP"));
  RxWindow->setCharset(toInt16(MMVARI->TextCharset()));
  TxWindow->setCharset(toInt16(MMVARI->TextCharset()));
  XMMVView_->setViewScale(toInt16(HSW->value()));
  CBMode->clear();
  const qint16 n = toInt16(MMVARI->ModeCount());
  for (qint16 i = 0; i < n; ++i) CBMode->addItem(MMVARI->ModeName(i));
  CBMode->setCurrentIndex(-1);  // the modem's mode report selects the row
  fitComboRows(CBMode, FitLabel::kMinPoints);
  MMVARI->setRxCharset(0, toInt16(RxWindow->charset()));
  UpdateGroupButtons();
  MMVARI->setNet(BtnNET->Value() != 0);
  MMVARI->setAfc(0, BtnAFC->Value() != 0);
  MMVARI->setRunning(true);
  m_link->LinkStart();
}

void MainWindow::Form_Unload() {
  if (m_unloaded) return;  // the window closes once; a second close request sends no second "Stop"
  m_unloaded = true;
  // A way out that passed no close (a crash on another thread, say) may have had the signal
  // bridge say the "Stop" already: the SDR program hears it once.
  if (SignalBridge::takeLastWord(m_link)) m_link->LinkShutdown();
  // After the link, which is quick: the rig may take up to its bound to confirm the release.
  if (m_rig) m_rig->shutdown(kRigReleaseBoundMs);
}
