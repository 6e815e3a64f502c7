// Shrinks a drop-down list's font, when it must, so that its longest row shows in full when closed.
#pragma once

class QComboBox;

/// Gives `box` the largest size of its font, in quarter points from its own size down to
/// `minPoints`, at which every row fits the box's text field when the list is closed. The box's
/// size is fixed by the window's layout and the rows come from the modem ("MFSK16" is one
/// character wider than the box shows in its font); the open list keeps the box's own font.
/// Called once, when the rows are filled.
void fitComboRows(QComboBox* box, double minPoints);
