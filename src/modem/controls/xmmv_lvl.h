// The level meter of the modem panel.
#pragma once

#include <QWidget>
#include <cstdint>

/// A vertical bar of the receive input level with the overload point marked.
class XMMVLvl : public QWidget {
  Q_OBJECT

 public:
  explicit XMMVLvl(QWidget* parent = nullptr);

  /// Draws the level from the display data the handle names.
  void DrawLevel(std::int32_t& handle, std::int16_t unused);

  float levelDb() const { return m_levelDb; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float m_levelDb = -120.0f;
  float m_overloadDb = -1.0f;
};
