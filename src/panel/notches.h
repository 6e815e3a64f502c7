// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class Notches : public QObject {
  Q_OBJECT

 public:
  explicit Notches(MainWindow& window);

 private:
  MainWindow& w;
};
