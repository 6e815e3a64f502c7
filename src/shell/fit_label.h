// A small label that shrinks its font, when it must, so that its whole text shows.
#pragma once

#include <QFont>
#include <QLabel>

/// A one-line plain-text label of fixed size whose text is always shown in full: when the text
/// is wider than the label in the label's font, it is drawn in a smaller size of that font (down
/// to kMinPoints), never clipped. The S/N and timing readings are written many times a second
/// and may take more room than the window gives them ("S/N=-20dB").
class FitLabel : public QLabel {
  Q_OBJECT

 public:
  static constexpr double kMinPoints = 5.0;

  explicit FitLabel(QWidget* parent = nullptr);

  /// The font the current text is drawn in.
  QFont fittedFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  mutable QString m_fittedText;  // the text m_fitted was found for
  mutable QFont m_fitted;
  mutable int m_fittedWidth = -1;
};
