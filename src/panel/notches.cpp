// Front-panel handlers (placeholder until the unit is written).
#include "panel/notches.h"

#include "shell/main_window.h"

Notches::Notches(MainWindow& window) : w(window) {}
