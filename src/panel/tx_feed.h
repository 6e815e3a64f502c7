// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class TxFeed : public QObject {
  Q_OBJECT

 public:
  explicit TxFeed(MainWindow& window);

 private:
  MainWindow& w;
};
