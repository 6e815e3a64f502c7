// The spectrum view (and, in its second role, the AFC level display) of the modem panel.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "modem/display_data.h"

/// Shows what the modem hears: a spectrum line (ViewType 0), a waterfall (1), or with ViewType 2
/// the modem display that the modem's ViewSelect picks (1 phase scope, 2 waveform). Draws only
/// when asked to (Draw, DrawAlt, DrawAfcLevel), from the display data the handle names.
class XMMVView : public QWidget {
  Q_OBJECT

 public:
  explicit XMMVView(QWidget* parent = nullptr);

  /// Span of the view [Hz], 1000..3000: 0..3000 Hz at 3000, else centred on the receive carrier.
  int ViewScale() const { return m_viewScale; }
  void setViewScale(int hz);
  int ViewType() const { return m_viewType; }
  void setViewType(int type);
  /// Frequency to mark [Hz]; 0 removes the mark.
  int MarkFreq() const { return m_markFreq; }
  void setMarkFreq(int hz);
  /// The notch under the last click: its index + 1, or 0.
  int NotchHit() const { return m_notchHit; }

  /// Draws the newest display data (a new frame).
  void Draw(std::int32_t& handle);
  /// Redraws the view from the data it has, with carriers and notches as they are now.
  void DrawAlt(std::int32_t& handle);
  /// Draws the AFC level display.
  void DrawAfcLevel(std::int32_t& handle, std::int16_t unused);

  /// Lowest and highest frequency shown [Hz].
  double lowHz() const;
  double highHz() const;
  /// Frequency under pixel column x, and the column of a frequency.
  double xToHz(double x) const;
  double hzToX(double hz) const;
  /// Pixel distance within which a click hits a notch.
  static constexpr int kNotchHitPixels = 4;

  const DisplaySnapshot& snapshotForTest() const { return m_snap; }

 signals:
  /// The operator clicked the view at this frequency [Hz].
  void OnClickFreq(std::int16_t hz);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool fetch(std::int32_t handle);
  void paintSpectrum(class QPainter& p);
  void paintWaterfall(class QPainter& p);
  void paintScope(class QPainter& p);
  void paintWaveform(class QPainter& p);
  void paintAfc(class QPainter& p);
  void paintMarkers(class QPainter& p);
  void addWaterfallLine();

  int m_viewScale = 3000;
  int m_viewType = 0;
  int m_markFreq = 0;
  int m_notchHit = 0;
  bool m_afcRole = false;
  bool m_haveData = false;
  std::uint64_t m_lastSerial = 0;
  DisplaySnapshot m_snap;
  QImage m_waterfall;
  int m_waterfallTop = 0;  // ring-buffer row of the newest line
};
