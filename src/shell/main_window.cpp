// The station's one window: its controls as they are created, and the panel units behind them.
#include "shell/main_window.h"

#include <QCloseEvent>
#include <QFont>

#include "link/ptt_link.h"
#include "modem/modem.h"
#include "panel/modem_settings.h"
#include "panel/notches.h"
#include "panel/rx_display.h"
#include "panel/tx_feed.h"
#include "panel/tx_keying.h"
#include "panel/view_filters.h"
#include "rig/rig_ptt.h"
#include "shell/combo_line_edit.h"
#include "shell/fit_label.h"

namespace {

QFont arial(double pointSize, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(pointSize);
  f.setBold(bold);
  return f;
}

}  // namespace

MainWindow::MainWindow(Modem* modem, PttLink* link, QWidget* parent)
    : QMainWindow(parent), FrontPanel(*this, modem, link) {
  MMVARI->setParent(this);
  m_link->setParent(this);
  setObjectName(QStringLiteral("MainWindow"));
  // Fixed single border: the operator cannot resize, minimise or maximise the window.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(arial(9));
  setWindowTitle(QStringLiteral("Keyline"));
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  setFixedSize(kClientWidth, kClientHeight);
  buildControls();
  buildMenu();
  setTabOrderFromTable();
  m_link->setLabels(Label1, Label2, Label6);
  createHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
  QWidget* client = centralWidget();
  auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height, int tab) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(twips(left), twips(top), twips(width), twips(height));
    w->setProperty("tabIndex", tab);
    m_controls.push_back({w, tab});
  };
  auto button = [&](XMMVBtn::Kind kind, const char* name, const char* caption, int l, int t, int w, int h,
                    int tab) {
    auto* b = new XMMVBtn(kind, client);
    b->setFont(arial(9));
    b->setCaption(QString::fromLatin1(caption));
    place(b, name, l, t, w, h, tab);
    return b;
  };
  auto label = [&](const char* name, const QString& caption, int l, int t, int w, int h, int tab,
                   QWidget* parent, const QFont& font, bool fit = false) {
    QLabel* lb = fit ? new FitLabel(parent) : new QLabel(parent);
    lb->setTextFormat(Qt::PlainText);  // may show text from outside: never rich text
    lb->setFont(font);
    lb->setText(caption);
    lb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(lb, name, l, t, w, h, tab);
    return lb;
  };
  auto combo = [&](const char* name, bool editable, const QStringList& rows, int l, int t, int w, int h,
                   int tab) {
    auto* cb = new QComboBox(client);
    if (editable) {
      // Typing changes the text and nothing else: no completion, and neither Enter nor leaving
      // the box counts as picking a row. Only a row picked from the list reaches the modem.
      cb->setLineEdit(new ComboLineEdit(cb));
      cb->setCompleter(nullptr);
    }
    cb->setInsertPolicy(QComboBox::NoInsert);  // typing changes the text only, never the list
    cb->addItems(rows);
    cb->setCurrentIndex(-1);  // text empty, nothing selected
    place(cb, name, l, t, w, h, tab);
    return cb;
  };

  using K = XMMVBtn::Kind;
  BtnTX = button(K::Latching, "BtnTX", "TX", 0, 60, 1035, 315, 4);
  BtnTXOFF = button(K::Push, "BtnTXOFF", "TXOFF", 0, 420, 1035, 315, 16);
  BtnCW = button(K::Push, "BtnCW", "73", 0, 780, 1035, 315, 18);
  for (XMMVBtn* b : {BtnTX, BtnTXOFF, BtnCW}) b->setBold(true);
  CBMode = combo("CBMode", false, {}, 0, 1140, 1035, 345, 2);
  const char* bpfNames[] = {"BtnBPF(0)", "BtnBPF(1)", "BtnBPF(2)", "BtnBPF(3)"};
  const char* bpfCaptions[] = {"BPF1", "BPF2", "BPF3", "BPF4"};
  for (int i = 0; i < 4; ++i)
    BtnBPF[i] = button(K::Latching, bpfNames[i], bpfCaptions[i], 1080, 60 + 360 * i, 555, 315, 19 + i);
  const QStringList carriers{"1200", "1500", "1750", "2000"};
  CBRX = combo("CBRX", true, carriers, 1650, 60, 1035, 345, 12);
  CBTX = combo("CBTX", true, carriers, 1650, 420, 1035, 345, 13);
  CBSpeed = combo("CBSpeed", true, {"15.625", "31.25", "45.45", "62.5", "125.0", "250.0"}, 1650, 780, 1035,
                  345, 23);
  const QFont small = arial(8.25);
  LLang = label("LLang", QStringLiteral("Label1"), 1680, 1140, 1035, 195, 25, client, small);
  // The two readings shrink their font rather than lose a character ("S/N=-20dB", " -12.34ms").
  Label = label("Label", QStringLiteral("Label1"), 1680, 1320, 735, 195, 3, client, small, true);
  LTiming = label("LTiming", QStringLiteral("Label1"), 2460, 1320, 735, 195, 6, client, small, true);
  BtnAFC = button(K::Latching, "BtnAFC", "AFC", 2700, 60, 495, 315, 14);
  BtnNET = button(K::Latching, "BtnNET", "NET", 2700, 420, 495, 315, 15);
  BtnAFC->setValue(1);
  BtnNET->setValue(1);
  const char* fftNames[] = {"BtnFFT(0)", "BtnFFT(1)", "BtnFFT(2)", "BtnFFT(3)"};
  const char* fftCaptions[] = {"FFT", "W.F.", "SYN", "WAV"};
  const int fftTabs[] = {8, 9, 10, 24};
  for (int i = 0; i < 4; ++i)
    BtnFFT[i] = button(K::Latching, fftNames[i], fftCaptions[i], 3270, 60 + 270 * i, 435, 255, fftTabs[i]);
  AFCLvl = new XMMVView(client);
  place(AFCLvl, "AFCLvl", 3270, 1140, 435, 165, 26);
  HSW = new QScrollBar(Qt::Horizontal, client);
  HSW->setRange(1000, 3000);
  HSW->setSingleStep(1000);
  HSW->setPageStep(1000);
  HSW->setInvertedControls(false);  // the arrow keys move the way the arrows point
  HSW->setFocusPolicy(Qt::TabFocus);  // the keyboard reaches the scale; a click leaves the focus
  HSW->setValue(3000);
  place(HSW, "HSW", 3270, 1320, 435, 195, 17);
  XMMVLvl_ = new XMMVLvl(client);
  place(XMMVLvl_, "XMMVLvl", 3750, 60, 195, 1455, 5);
  XMMVView_ = new XMMVView(client);
  place(XMMVView_, "XMMVView", 3930, 60, 5805, 1455, 7);

  RxWindow = new TextBox(client);
  RxWindow->setSplitLongLines(true);  // it may print for hours without a line break
  place(RxWindow, "RxWindow", 0, 1560, 9735, 2415, 11);
  TxWindow = new TextBox(client);
  place(TxWindow, "TxWindow", 0, 3930, 9765, 855, 1);

  Frame1 = new QGroupBox(QStringLiteral("SDR number (same computer)"), client);
  place(Frame1, "Frame1", 120, 4800, 3135, 975, 31);
  const char* optionNames[] = {"Option1", "Option2", "Option3", "Option4"};
  const char* optionCaptions[] = {"1 (port 8062)", "2 (port 8063)", "3 (port 8064)", "4 (port 8065)"};
  const int optionLeft[] = {120, 120, 1560, 1560};
  const int optionTop[] = {240, 600, 240, 600};
  for (int i = 0; i < 4; ++i) {
    Option[i] = new QRadioButton(QString::fromLatin1(optionCaptions[i]), Frame1);
    Option[i]->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where the operator types
    place(Option[i], optionNames[i], optionLeft[i], optionTop[i], 1455, 255, 32 + i);
  }
  Option[0]->setChecked(true);

  const QFont normal = arial(9);
  Label5 = label("Label5", QStringLiteral("UDP received:"), 3360, 4800, 1455, 255, 29, client, normal);
  Label2 = label("Label2", QString(), 3360, 5160, 4215, 615, 27, client, normal);
  Label3 = label("Label3", QStringLiteral("UDP sent:"), 7920, 4800, 975, 255, 28, client, normal);
  Label1 = label("Label1", QString(), 9000, 4800, 375, 255, 36, client, normal);
  Label6 = label("Label6", QString(), 7920, 5160, 1695, 615, 30, client, normal);
  Label2->setWordWrap(true);
  Label6->setWordWrap(true);

  std::stable_sort(m_controls.begin(), m_controls.end(),
                   [](const ControlInfo& a, const ControlInfo& b) { return a.tabIndex < b.tabIndex; });
}

void MainWindow::buildMenu() {
  // Never on a menu bar: the window has none. It only opens at the pointer over the view.
  mnuPopup = new QMenu(QStringLiteral("Popup"), this);
  mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
  mnuSetNotch = mnuPopup->addAction(QStringLiteral("&Set notch on here"));
  mnuSetNotch->setObjectName(QStringLiteral("mnuSetNotch"));
  mnuDelAllNotches = mnuPopup->addAction(QStringLiteral("&Delete all notches"));
  mnuDelAllNotches->setObjectName(QStringLiteral("mnuDelAllNotches"));
  mnuS1 = mnuPopup->addSeparator();
  mnuS1->setObjectName(QStringLiteral("mnuS1"));
  mnuTxCarrier = mnuPopup->addAction(QStringLiteral("Set &TX Carrier on here"));
  mnuTxCarrier->setObjectName(QStringLiteral("mnuTxCarrier"));
}

void MainWindow::setTabOrderFromTable() {
  QWidget* previous = nullptr;
  for (const ControlInfo& c : m_controls) {
    if (c.widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, c.widget);
    previous = c.widget;
  }
}

void MainWindow::createHandlers() {
  m_handlers.push_back(std::make_unique<TxKeying>(*this));
  m_handlers.push_back(std::make_unique<TxFeed>(*this));
  m_handlers.push_back(std::make_unique<RxDisplay>(*this));
  m_handlers.push_back(std::make_unique<ModemSettings>(*this));
  m_handlers.push_back(std::make_unique<ViewFilters>(*this));
  m_handlers.push_back(std::make_unique<Notches>(*this));
  for (int i = 0; i < 4; ++i)
    connect(Option[i], &QRadioButton::clicked, this, [this, i] { Option_Click(i + 1); });
}

void MainWindow::Option_Click(int n) {
  // A click on the SDR number already in use changes nothing: the link stays as it is.
  if (n == m_selectedSdr) return;
  m_selectedSdr = n;
  m_link->LinkSelectSdr(n);
}

void MainWindow::setRig(RigPtt* rig) {
  m_rig = rig;
  m_rig->setParent(this);
  connect(MMVARI, &Modem::OnTxState, m_rig, &RigPtt::reportTxState);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
}
