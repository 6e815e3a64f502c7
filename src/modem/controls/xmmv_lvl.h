// The level meter of the modem panel.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "modem/chain/display_data.h"

/// A vertical bar of the receive input level from -80 to 0 dBFS with the overload point marked:
/// green well below it, yellow in the last 12 dB before it, red above it. Over the scale sits an
/// overload lamp that lights when the level reaches the mark and stays lit for about a second,
/// so that a short overload is not missed. A thin line holds the recent peak and falls back
/// slowly. Everything moves only on DrawLevel (once per frame); the meter has no timer of its own.
class XMMVLvl : public QWidget {
  Q_OBJECT

 public:
  explicit XMMVLvl(QWidget* parent = nullptr);

  /// Draws the level from the display data the handle names.
  void DrawLevel(std::int32_t& handle, std::int16_t unused);

  /// Level shown [dBFS].
  float levelDb() const { return m_levelDb; }
  /// Level at which the input overloads [dBFS].
  float overloadDb() const { return m_overloadDb; }
  /// The held peak [dBFS].
  float peakDb() const { return m_peakDb; }
  /// True while the overload zone is lit (for a while after the level reached the mark).
  bool overloadShown() const { return m_overloadFrames > 0; }
  /// Row of a level on the scale [px from the top]; the lamp is above kLampHeight.
  int levelY(float db) const;

  /// Bottom and top of the scale [dBFS].
  static constexpr float kFloorDb = -80.0f;
  static constexpr float kTopDb = 0.0f;
  /// Frames the overload zone stays lit after an overload.
  static constexpr int kOverloadHoldFrames = 15;
  /// How far the held peak falls per frame [dB].
  static constexpr float kPeakFallDb = 0.7f;
  /// Height of the overload lamp over the scale [px].
  static constexpr int kLampHeight = 5;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateImages();

  DisplaySnapshot m_snap;  // kept between frames so that its vectors keep their capacity
  float m_levelDb = -120.0f;
  float m_overloadDb = -1.0f;
  float m_peakDb = -120.0f;
  int m_overloadFrames = 0;
  // The meter all dark and all lit, drawn once per size; a frame is two partial copies.
  QImage m_dark, m_lit;
  float m_imagesOverloadDb = 1.0f;
  double m_imagesDpr = 0.0;
};
