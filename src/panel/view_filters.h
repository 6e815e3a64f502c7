// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class ViewFilters : public QObject {
  Q_OBJECT

 public:
  explicit ViewFilters(MainWindow& window);

 private:
  MainWindow& w;
};
