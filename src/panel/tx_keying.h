// Front-panel handlers (placeholder until the unit is written).
#pragma once

#include <QObject>

class MainWindow;

class TxKeying : public QObject {
  Q_OBJECT

 public:
  explicit TxKeying(MainWindow& window);

 private:
  MainWindow& w;
};
