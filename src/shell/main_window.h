// The station's one window: every control of the front panel, start-up and shutdown.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <array>
#include <memory>
#include <vector>

#include "modem/controls/xmmv_btn.h"
#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/xmmv_view.h"
#include "shell/text_box.h"

class Modem;
class PttLink;
class RigPtt;

/// The main window. Controls carry the names the handlers use; the handlers themselves live in
/// the panel units, which the window creates and which hold on to the controls they serve.
///
/// The window owns its modem and its PTT link; both live exactly as long as the window.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// Takes ownership of `modem` and `link`.
  MainWindow(Modem* modem, PttLink* link, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Start-up: takes the modem's values into the window, hands the window's settings to the
  /// modem, sets it running and opens the PTT link. Run once, before the window first shows.
  void Form_Load();
  /// Shutdown: ends the PTT link ("Stop"), then releases the rig, if there is one (waiting at
  /// most 2 s for it). Runs once, when the window closes.
  void Form_Unload();

  /// Adds the rig PTT path: the rig follows the modem's transmit reports as the link does, and
  /// is released at shutdown. Takes ownership of `rig`. Call before Form_Load, at most once.
  void setRig(RigPtt* rig);

  /// The active view button, from the view's ViewType and the modem's ViewSelect.
  qint16 GetViewIndex() const;
  /// Presses exactly the view button and the filter button that the view and the modem report.
  void UpdateGroupButtons();

  PttLink& link() { return *m_link; }
  /// The rig PTT path; null when there is none.
  RigPtt* rig() { return m_rig; }
  /// Longest wait at shutdown for the rig to confirm PTT off [ms].
  static constexpr int kRigReleaseBoundMs = 2000;

  /// Client-area size [px at 96 dpi].
  static constexpr int kClientWidth = 652;
  static constexpr int kClientHeight = 389;
  /// Twips to pixels at 96 dpi.
  static constexpr int twips(int t) { return (t + 7) / 15; }

  // The modem.
  Modem* MMVARI = nullptr;

  // Upper band.
  XMMVBtn* BtnTX = nullptr;
  XMMVBtn* BtnTXOFF = nullptr;
  XMMVBtn* BtnCW = nullptr;
  QComboBox* CBMode = nullptr;
  std::array<XMMVBtn*, 4> BtnBPF{};
  QComboBox* CBRX = nullptr;
  QComboBox* CBTX = nullptr;
  QComboBox* CBSpeed = nullptr;
  QLabel* LLang = nullptr;
  QLabel* Label = nullptr;
  QLabel* LTiming = nullptr;
  XMMVBtn* BtnAFC = nullptr;
  XMMVBtn* BtnNET = nullptr;
  std::array<XMMVBtn*, 4> BtnFFT{};
  XMMVView* AFCLvl = nullptr;
  QScrollBar* HSW = nullptr;
  XMMVLvl* XMMVLvl_ = nullptr;  ///< the level meter `XMMVLvl` (the class has the same name)
  XMMVView* XMMVView_ = nullptr;  ///< the spectrum view `XMMVView`

  // Middle band.
  TextBox* RxWindow = nullptr;
  TextBox* TxWindow = nullptr;

  // Lower band.
  QGroupBox* Frame1 = nullptr;
  std::array<QRadioButton*, 4> Option{};  ///< Option1 .. Option4
  QLabel* Label5 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label6 = nullptr;

  // The popup menu of the spectrum view.
  QMenu* mnuPopup = nullptr;
  QAction* mnuSetNotch = nullptr;
  QAction* mnuDelAllNotches = nullptr;
  QAction* mnuS1 = nullptr;
  QAction* mnuTxCarrier = nullptr;

  // Window-level variables shared by the handlers.
  qint32 view_handle = 0;  ///< the modem's display handle, read once at start-up
  qint32 tx_sent = 0;      ///< characters at the start of TxWindow already handed to the modem
  qint16 popup_freq = 0;   ///< frequency of the view click that opened the popup menu [Hz]

  /// Every control by name, in the order of their tab positions (for tests and tools).
  struct ControlInfo {
    QWidget* widget;
    int tabIndex;
  };
  const std::vector<ControlInfo>& controls() const { return m_controls; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildMenu();
  void setTabOrderFromTable();
  void createHandlers();
  void Option_Click(int n);

  PttLink* m_link = nullptr;
  RigPtt* m_rig = nullptr;
  std::vector<ControlInfo> m_controls;
  std::vector<std::unique_ptr<QObject>> m_handlers;  // panel units, created once
  bool m_unloaded = false;
  int m_selectedSdr = 1;
};
