// The multi-line text box of the transmit and receive windows, with line breaks as CR LF.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QString>
#include <QTimer>
#include <functional>

/// A plain-text box whose positions count a line break as the two characters CR (13) and LF (10),
/// as the operator's text is sent and received. Any other character is one position.
///
/// Inside the document a CR is a block break and an LF an invisible character at the start of the
/// next block, so positions map one to one and every operation here costs O(log n), never a copy
/// of the whole text. The operator cannot put the caret between a CR and its LF; Enter inserts
/// CR LF, and backspace or delete removes a CR LF pair as one line break.
///
/// Read-only (the receive window), it takes no typing, pasting or dropping; the operator can still
/// select and copy, with the pointer and the keyboard. The program's own members edit it as ever.
///
/// Text put in at the end while the caret is there (received text, a character at a time) is
/// gathered and handed to the document once per pass of the event loop, so the line it lands on is
/// laid out once per pass instead of once per character. Every member here sees the gathered text
/// at once; the document and the screen catch up before the operator's next key or click and
/// before the next paint. Read the text through these members, not through the document.
class TextBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr);

  /// The whole text (CR LF line breaks). Copies: not for per-character use.
  QString text() const;
  /// Replaces the whole text; the caret goes to the end.
  void setText(const QString& text);
  /// Number of characters, line breaks counting two.
  int length() const;
  /// The character at `pos` (0 <= pos < length()), or a null QChar outside.
  QChar charAt(int pos) const;

  /// Start of the selection (the caret position).
  int selStart() const;
  /// Puts the caret at `pos` (clamped to 0..length()) with nothing selected.
  void setSelStart(int pos);
  int selLength() const;
  /// Selects `n` characters from the caret (clamped to the end of the text).
  void setSelLength(int n);
  QString selText() const;
  /// Replaces the selection with `text` (CR and LF kept as given); the caret follows it.
  void setSelText(const QString& text);

  /// Character set of the font (kept as a number; 0 is Latin-1).
  int charset() const { return m_charset; }
  void setCharset(int charset) { m_charset = charset; }

  /// Maps between the box's characters and the document's.
  static QString toDocument(const QString& text);
  static QString fromDocument(const QString& doc);

  /// Hands gathered text to the document now (it otherwise happens once per event-loop pass).
  void flush();

  /// What the operator's typing and pasting turn into before the box takes it (for instance,
  /// characters the transmitter cannot send shown as what it will send). Line breaks are already
  /// CR LF when it is called. Unset: text is taken as it comes.
  void setInputFilter(std::function<QString(const QString&)> filter) { m_inputFilter = std::move(filter); }
  /// The operator's edits never change the text before this position, except through backspace
  /// (whose keyPress handler decides what it takes back): typing and pasting there go to the end
  /// of the text, and delete or cut there do nothing. Read afresh at every key. Unset: 0.
  void setEditBoundary(std::function<int()> boundary) { m_boundary = std::move(boundary); }
  /// The first `n` characters have gone to the transmitter: they are drawn in the sent colour,
  /// the rest in the text colour, so the operator sees what still waits. 0 (the default): all
  /// in the text colour. Call it whenever the count moves; edits of the text keep the colouring
  /// on the first `n` characters of the text as it then is.
  void setSentLength(int n);
  int sentLength() const { return m_sent; }
  /// Colour of sent text: a muted blue, apart from the text colour and readable on the base.
  static QColor sentColour();
  /// Text that arrives at the end of one very long line (a receiver printing for hours without a
  /// line break) costs the same per character however long the line: the document splits such a
  /// line where it wraps anyway, invisibly, and the box's positions and text skip the split.
  void setSplitLongLines(bool on) { m_splitLongLines = on; }

 signals:
  /// A key that produces a character (a typed character, Enter as 13, backspace as 8), before
  /// the box takes it. Handlers may read the code; the box then processes the key as usual,
  /// except a backspace whose code a handler set to 0, which does nothing.
  void keyPress(int& code);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  /// Moves a caret that rests between a CR and its LF: back before the CR when it was moving
  /// left, else on after the LF.
  void keepCaretOffLineBreak(bool movingLeft = false);
  /// Typed or pasted text: filtered, announced key by key through keyPress (typed text only),
  /// kept off the protected text, then put in place of the selection.
  void insertOperatorText(const QString& text, bool typed);
  /// True when an edit of the selection (or at the caret) would change protected text.
  bool touchesProtectedText() const;
  int boundary() const { return m_boundary ? m_boundary() : 0; }
  int documentLength() const { return document()->characterCount() - 1; }
  /// The box's characters in the document (the document less its splits).
  int boxLength() const;
  /// Box position to document position and back (a split is no box position).
  int toDoc(int pos) const;
  int toBox(int doc) const;
  /// The document's character at `doc` as the box's (CR, LF); a split reads as a CR.
  QChar docChar(int doc) const;
  /// Whether the document's break at `doc` is a split.
  bool splitAt(int doc) const;
  /// The box's text between two document positions.
  QString boxText(int from, int to) const;
  void splitLongLine();
  void countSplits() const;
  bool caretAtDocumentEnd() const;
  /// Draws the first m_sent characters of the document as it now is in the sent colour.
  void updateSentColour();

  int m_charset = 0;
  int m_sent = 0;
  int m_sentShownDoc = 0;  // document characters drawn in the sent colour now
  std::function<QString(const QString&)> m_inputFilter;
  std::function<int()> m_boundary;
  bool m_splitLongLines = false;
  mutable int m_hidden = 0;          // splits in the document
  mutable int m_lastHiddenDoc = -1;  // document position of the last split's break
  mutable int m_lastHiddenBox = -1;  // ...and the box position there
  mutable bool m_countStale = false;
  QString m_pending;  // text at the end, caret after it, not yet in the document
  QTimer* m_flushTimer = nullptr;
};
