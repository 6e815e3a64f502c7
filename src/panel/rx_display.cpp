// Front-panel handlers (placeholder until the unit is written).
#include "panel/rx_display.h"

#include "shell/main_window.h"

RxDisplay::RxDisplay(MainWindow& window) : w(window) {}
