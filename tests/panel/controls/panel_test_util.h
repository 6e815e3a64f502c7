// Shared by the front-panel tests: a window on a recording modem, row picks, a popup-menu driver.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "link/ptt_link.h"
#include "modem/chain/display_data.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"

/// A main window around a RecordingModem (or a subclass of it), shown on the offscreen screen but
/// not started: no Form_Load, so no datagram leaves. The modem's calls are empty at the start.
template <class M = RecordingModem>
struct PanelWindow {
  M* modem = new M;
  std::unique_ptr<MainWindow> window;

  PanelWindow() : window(std::make_unique<MainWindow>(modem, new PttLink({20, 200}))) {
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the main window was never exposed");
    modem->calls.clear();
  }
  MainWindow& w() { return *window; }
};

/// Picks row `row` of `combo` the way the operator does with the pointer: opens the list and
/// clicks the row. Returns false if the list did not open or did not close on the click.
inline bool pickRow(QComboBox* combo, int row) {
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  if (!QTest::qWaitFor([list] { return list->isVisible(); }, 2000)) return false;
  list->scrollTo(combo->model()->index(row, 0));
  const QRect r = list->visualRect(combo->model()->index(row, 0));
  // The list ignores a release that follows its opening too closely (the press that opened it,
  // released over a row); an operator's pick comes later than that.
  QTest::qWait(QApplication::doubleClickInterval() / 4);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  return QTest::qWaitFor([list] { return !list->isVisible(); }, 2000);
}

/// Runs `act` on the popup menu as soon as one is open (from within the menu's own wait), so a
/// test can look at the open menu and choose from it with the keyboard. If a menu is still open
/// `giveUpMs` after the action (or after the start, if none ever opened), it is closed and the
/// driver reports it, so that a fault cannot hang the test.
class PopupDriver : public QObject {
 public:
  using Action = std::function<void(QMenu*)>;

  explicit PopupDriver(Action act, int giveUpMs = 3000) : m_act(std::move(act)), m_giveUpMs(giveUpMs) {
    connect(&m_timer, &QTimer::timeout, this, &PopupDriver::poll);
    m_timer.start(5);
    m_clock.start();
  }

  /// The action ran on an open menu.
  bool acted() const { return m_acted; }
  /// A menu was still open after the action and had to be closed by force.
  bool leftOpen() const { return m_leftOpen; }

 private:
  void poll() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu && !m_acted) {
      m_acted = true;
      m_clock.restart();
      m_act(menu);
      return;
    }
    if (m_clock.elapsed() < m_giveUpMs) return;
    if (menu) {
      m_leftOpen = true;
      menu->close();
    }
    m_timer.stop();
  }

  Action m_act;
  int m_giveUpMs;
  bool m_acted = false;
  bool m_leftOpen = false;
  QTimer m_timer;
  QElapsedTimer m_clock;
};

/// A display source with fixed contents, registered for as long as it lives. Each snapshot can
/// be numbered and logged into a modem's calls ("snapshot#1"), so a test sees which drawing call
/// fetched what, in which order relative to the modem's members.
class FixedDisplay : public DisplaySource {
 public:
  explicit FixedDisplay(RecordingModem* log = nullptr) : m_log(log) { handle = DisplayRegistry::add(this); }
  ~FixedDisplay() override { DisplayRegistry::remove(handle); }

  void snapshot(DisplaySnapshot& out) const override {
    ++m_taken;
    out = data;
    if (numbered) {
      out.frameSerial = std::uint64_t(m_taken);
      out.levelDb = -100.0f + float(m_taken);
      out.afcErrorHz = float(m_taken);
    }
    if (m_log) m_log->calls.append(QStringLiteral("snapshot#%1").arg(m_taken));
  }
  int taken() const { return m_taken; }

  std::int32_t handle = 0;
  DisplaySnapshot data;
  bool numbered = false;  ///< snapshot n carries frameSerial n, levelDb -100 + n, afcErrorHz n

 private:
  RecordingModem* m_log;
  mutable int m_taken = 0;
};
