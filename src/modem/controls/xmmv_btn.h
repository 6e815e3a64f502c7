// The modem panel's button: latching or push, with a caption, a value and two click events.
#pragma once

#include <QString>
#include <QWidget>

/// A panel button. A latching button flips its `Value` between 0 and 1 on each left click, before
/// `Click` is raised; a push button keeps its value. A right click raises `AltClick`. Writing
/// `Value` or `Caption` raises no event. Space or Enter with the focus acts as a left click.
/// Pressed buttons are drawn as a blue sunken face, released ones as a light raised face; a
/// caption is drawn in the button's font (bold where the window sets it). A screen reader sees a
/// button (a toggle button when it latches) named by its accessible name, or by its caption.
class XMMVBtn : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Latching, Push };

  explicit XMMVBtn(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return m_kind; }
  QString Caption() const { return m_caption; }
  void setCaption(const QString& caption);
  /// Pressed when non-zero; any number is kept as written.
  int Value() const { return m_value; }
  void setValue(int value);
  /// Draws the caption in bold.
  void setBold(bool bold);

  /// Drawn pressed: Value is non-zero, or the left button is held down over it.
  bool isDown() const { return m_value != 0 || m_mouseDown; }

  QSize sizeHint() const override;

  /// A screen reader's press: a left click.
  void accessiblePress();

 signals:
  void Click();
  void AltClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void leftClick();

  Kind m_kind;
  QString m_caption;
  int m_value = 0;
  bool m_mouseDown = false;  // pushed down under the pointer, not yet released
};
