// The spectrum view (and, in its second role, the AFC level display) of the modem panel.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "modem/chain/display_data.h"

class QPainter;

/// Shows what the modem hears: a spectrum line (ViewType 0), a waterfall (1), or with ViewType 2
/// the modem display that the modem's ViewSelect picks (1 phase scope, 2 waveform). Below the
/// spectrum and the waterfall runs a frequency axis in Hz with the receive and transmit carriers
/// and the notches marked, and the receive band-pass filter in force is bracketed (in RTTY it
/// holds both tones). The phase scope and the waveform have no frequency axis: they fill the
/// whole view, mark no frequency, and take no clicks.
///
/// The spectrum line and the waterfall show, for each pixel column, the strongest bin under it,
/// with the small frame-to-frame changes of noise smoothed over a few frames; both follow the
/// noise floor (the median of each frame), so the picture looks the same at any receiver gain.
///
/// Draws only when asked to (Draw, DrawAlt, DrawAfcLevel), from the display data the handle
/// names, and when Qt repaints it; it has no timer of its own. The waterfall keeps one line per
/// spectrum frame in a ring of rows, and every row remembers the span it was drawn for, so that
/// history stays at its frequency when the span or the receive carrier moves.
///
/// A left click is the window's: the view notes the notch under the pointer (NotchHit) and
/// raises OnClickFreq. A right click is the view's own: it tunes the receiver there, through the
/// display source of the handle it last drew (the modem then reports the new carrier).
///
/// The same class serves as the AFC level display: once DrawAfcLevel has been called on an
/// instance, it shows the receiver's frequency error and lock instead, and ignores clicks.
class XMMVView : public QWidget {
  Q_OBJECT

 public:
  explicit XMMVView(QWidget* parent = nullptr);

  /// Span of the view [Hz], 1000..3000 (values outside are clamped): 0..3000 Hz at 3000, else a
  /// window of that width centred on the receive carrier and kept inside 0..3000 Hz.
  int ViewScale() const { return m_viewScale; }
  void setViewScale(int hz);
  /// 0 spectrum, 1 waterfall, 2 the modem display named by the modem's ViewSelect.
  int ViewType() const { return m_viewType; }
  void setViewType(int type);
  /// Frequency to mark [Hz]; 0 removes the mark.
  int MarkFreq() const { return m_markFreq; }
  void setMarkFreq(int hz);
  /// The notch under the last click: its index + 1, or 0. Set before OnClickFreq is raised.
  int NotchHit() const { return m_notchHit; }

  /// Takes the newest display data; a new spectrum frame adds one waterfall line.
  void Draw(std::int32_t& handle);
  /// Redraws the view from the newest data, with carriers and notches as they are now, without
  /// adding a waterfall line.
  void DrawAlt(std::int32_t& handle);
  /// Draws the AFC level display (and makes this instance one).
  void DrawAfcLevel(std::int32_t& handle, std::int16_t unused);

  /// Lowest and highest frequency shown [Hz]; highHz() - lowHz() == ViewScale().
  double lowHz() const;
  double highHz() const;
  /// Frequency at pixel column x [Hz] (x from 0 to width() - 1 covers lowHz()..highHz()), and
  /// the column of a frequency; exact inverses of each other. A click on pixel x (whose mouse
  /// position is x) means xToHz(x); the spectrum's column x shows the bins within half a pixel
  /// of it, and a tick or mark for hz is drawn on pixel std::round(hzToX(hz)).
  double xToHz(double x) const;
  double hzToX(double hz) const;
  /// The steady carrier nearest `hz` that the spectrum shows within a pixel and a half of it (or
  /// a bin and a half, zoomed in), at its peak between the bins [Hz]; `hz` itself when no carrier
  /// stands kCarrierOverFloorDb over the noise there. A carrier is drawn in one or two columns,
  /// and a notch set for a click on either must take it out whole.
  double carrierNear(double hz) const;
  /// How far over the noise floor a peak must stand to count as a carrier [dB].
  static constexpr float kCarrierOverFloorDb = 12.0f;
  /// Whether the view shows frequencies now (spectrum or waterfall, not a modem display).
  bool showsFrequencies() const;

  /// Pixel distance within which a click hits a notch.
  static constexpr int kNotchHitPixels = 4;
  /// Height of the frequency axis under the picture [px].
  static constexpr int kAxisHeight = 14;

  /// The noise floor the waterfall and the spectrum's scale follow (median of recent frames) [dB].
  float noiseFloorDb() const { return m_floorDb; }
  /// Number of waterfall lines added since the last resize.
  std::uint64_t waterfallLines() const { return m_waterfallLines; }

  const DisplaySnapshot& snapshotForTest() const { return m_snap; }

 signals:
  /// The operator left-clicked the view at this frequency [Hz].
  void OnClickFreq(std::int16_t hz);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// What the cached background depends on; it is redrawn when any of these changes.
  struct BackdropKey {
    int width = -1, height = -1, kind = -1;
    double dpr = 0, lowHz = -1, highHz = -1;
    float dbBottom = 0;
    bool operator==(const BackdropKey& o) const {
      return width == o.width && height == o.height && kind == o.kind && dpr == o.dpr && lowHz == o.lowHz &&
             highHz == o.highHz && dbBottom == o.dbBottom;
    }
  };
  enum Kind { kSpectrum = 0, kWaterfall = 1, kScope = 2, kWaveform = 3 };

  bool fetch(std::int32_t handle);
  /// The middle of the pixel that shows `hz`, for a line one pixel wide.
  double pixelCentre(double hz) const { return std::round(hzToX(hz)) + 0.5; }
  int kind() const;
  int plotHeight() const { return std::max(1, height() - kAxisHeight); }
  /// Height of the picture: above the axis, or the whole view for the modem displays.
  int pictureHeight() const { return showsFrequencies() ? plotHeight() : std::max(1, height()); }
  double scopeRadius() const { return std::max(4.0, pictureHeight() / 2.0 - 7.0); }
  double devicePixelRatioForImages() const;
  void updateDevicePixelRatio();
  void ensureImages();
  void updateColumns();
  void updateFloor();
  void addWaterfallLine();
  void updateBackdrop();
  void paintBackdrop(QPainter& p, int kind);
  void paintSpectrum(QPainter& p);
  void paintWaterfall(QPainter& p);
  void paintScope(QPainter& p);
  void paintWaveform(QPainter& p);
  void paintMarkers(QPainter& p);
  void paintAfc(QPainter& p);

  double m_dpr = 1.0;  // device pixels per logical pixel, as found at the last resize or paint
  int m_viewScale = 3000;
  int m_viewType = 0;
  int m_markFreq = 0;
  int m_notchHit = 0;
  bool m_afcRole = false;
  std::int32_t m_handle = 0;  // of the display data last drawn: a right click tunes its source
  bool m_haveData = false;
  std::uint64_t m_lastSerial = 0;   // frame of the newest waterfall line
  std::uint64_t m_floorSerial = 0;  // frame the floor was last updated from
  DisplaySnapshot m_snap;

  // Spectrum resampled to the view's device-pixel columns (the highest bin under each column).
  double m_colLowHz = -1, m_colHighHz = -1, m_colBinHz = 0;
  std::size_t m_colBins = 0;
  std::uint64_t m_colSerial = 0;
  std::vector<int> m_colFirstBin, m_colLastBin;
  std::vector<float> m_colDb;
  std::vector<QPointF> m_line;  // the spectrum polyline, reused between frames
  std::vector<QPointF> m_fill;  // the shade under it, as pairs of points

  // Noise floor: the median of each new frame, smoothed over frames.
  std::vector<float> m_medianScratch;
  float m_floorDb = -100.0f;
  bool m_haveFloor = false;
  float m_dbBottom = -120.0f;  // bottom of the spectrum's dB scale, in steps of 10 dB

  // Waterfall: a ring of rows at device-pixel width; m_waterfallTop is the newest row.
  QImage m_waterfall;
  int m_waterfallTop = 0;
  std::vector<double> m_rowLowHz, m_rowHighHz;  // span each row was drawn for; high < 0: empty
  std::uint64_t m_waterfallLines = 0;
  std::array<QRgb, 256> m_palette{};

  // Waveform: the peak the trace is scaled to.
  float m_wavePeak = 0.0f;

  // Scope: text beside the circle, rebuilt only when its numbers change.
  QString m_scopeText;
  std::int64_t m_scopeTextKey = -1;

  QImage m_backdrop;
  QImage m_dbLabels;  // the spectrum's dB labels, drawn over the trace
  BackdropKey m_backdropKey;
  QFont m_axisFont;
};
