// The front panel: the station's controls by the names its handlers use, and what they share.
#pragma once

#include <QtGlobal>
#include <array>

class Modem;
class PttLink;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QScrollBar;
class QWidget;
class TextBox;
class XMMVBtn;
class XMMVLvl;
class XMMVView;

/// The controls of the front panel and the window-level variables shared by its handlers (the
/// panel units). The window that builds the controls derives from it; the panel units see the
/// panel, never the window's class.
class FrontPanel {
 public:
  /// The view buttons (FFT, W.F., SYN, WAV), one for each thing the spectrum view can show.
  static constexpr int kViewCount = 4;

  FrontPanel(const FrontPanel&) = delete;
  FrontPanel& operator=(const FrontPanel&) = delete;

  /// The active view button, from the view's ViewType and the modem's ViewSelect.
  qint16 GetViewIndex() const;
  /// Presses exactly the view button and the filter button that the view and the modem report.
  void UpdateGroupButtons();

  PttLink& link() { return *m_link; }
  /// The widget that holds the panel (the main window): a handler that runs a loop of its own
  /// watches it for closing and deletion.
  QWidget& panelWidget() { return *m_widget; }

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
  std::array<XMMVBtn*, kViewCount> BtnFFT{};
  XMMVView* AFCLvl = nullptr;
  QScrollBar* HSW = nullptr;
  XMMVLvl* XMMVLvl_ = nullptr;    ///< the level meter `XMMVLvl` (the class has the same name)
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

 protected:
  /// `widget` is the window holding the controls; `modem` and `link` are the window's own.
  FrontPanel(QWidget& widget, Modem* modem, PttLink* link) : MMVARI(modem), m_link(link), m_widget(&widget) {}
  ~FrontPanel() = default;

  PttLink* m_link = nullptr;

 private:
  QWidget* m_widget = nullptr;
};
