// The spectrum view, level meter, AFC display, S/N and timing labels, and the view and filter buttons.
#pragma once

#include <QObject>

class FrontPanel;

/// Redraws the display controls on the modem's refresh events, writes the S/N and timing labels,
/// and serves the two button groups (BtnFFT: what the view shows; BtnBPF: the modem's band-pass
/// filter) and the scale bar HSW.
///
/// After a click in either group both groups are set anew from what the view and the modem
/// report (FrontPanel::UpdateGroupButtons), so a value the modem refuses never shows as chosen.
class ViewFilters : public QObject {
  Q_OBJECT

 public:
  /// Connects the eight buttons, HSW and the modem's refresh and timing events.
  explicit ViewFilters(FrontPanel& window);

  /// View kind `index` (0 FFT, 1 W.F., 2 SYN, 3 WAV): the view's ViewType first, then the
  /// modem's ViewSelect; then both groups follow what they report.
  void BtnFFT_Click(qint16 index);
  /// The modem's BpfIndex = `index` (0..3); then both groups follow what they report.
  void BtnBPF_Click(qint16 index);
  /// The view's ViewScale = HSW's position [Hz of span, 1000..3000].
  void HSW_Change();
  /// Redraws the view from the data it has (carriers or notches moved); nothing else.
  void MMVARI_OnRefreshView(int a, int b, int c);
  /// A new frame: the view, the level meter, the AFC display, in that order, then "S/N=12dB".
  void MMVARI_OnRefreshAll(int a, int b);
  /// Channel 0 only: LTiming shows the symbol timing (flag non-zero, `value` in 0.01 ms, as
  /// " 12.34ms") or the clock offset (flag 0, `value` in ppm, as "-3ppm").
  void MMVARI_OnTimingReport(qint16 ch, qint32 value, qint16 flag);

 private:
  FrontPanel& w;
};
