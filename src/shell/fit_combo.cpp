// Shrinks a drop-down list's font, when it must, so that its longest row shows in full when closed.
#include "shell/fit_combo.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionComboBox>

void fitComboRows(QComboBox* box, double minPoints) {
  const QFont own = box->font();
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = box->isEditable();
  opt.rect = QRect(QPoint(0, 0), box->size());
  const double room =
      box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
  QFont f = own;
  auto widest = [box](const QFont& font) {
    const QFontMetricsF m(font);
    double w = 0.0;
    for (int i = 0; i < box->count(); ++i) w = std::max(w, m.horizontalAdvance(box->itemText(i)));
    return w;
  };
  // A quarter point at a time: one character too many takes a point or so.
  while (widest(f) > room && f.pointSizeF() - 0.25 >= minPoints) f.setPointSizeF(f.pointSizeF() - 0.25);
  box->setFont(f);
  box->view()->setFont(own);
}
