// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class ModemSettings : public QObject {
  Q_OBJECT

 public:
  explicit ModemSettings(MainWindow& window);

 private:
  MainWindow& w;
};
