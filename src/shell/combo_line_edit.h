// The text line of the editable combo boxes (carriers, speed): typing changes its text only.
#pragma once

#include <QLineEdit>

/// The line edit of an editable combo box whose rows are settings. A combo box takes Enter, or the
/// focus leaving the line, on a text that equals a row as a pick of that row; here typing runs
/// nothing: Enter does nothing and leaving the line picks nothing. The arrow keys and the list
/// still pick rows as usual.
class ComboLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit ComboLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
