// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class RxDisplay : public QObject {
  Q_OBJECT

 public:
  explicit RxDisplay(MainWindow& window);

 private:
  MainWindow& w;
};
