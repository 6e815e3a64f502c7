// The multi-line text box of the transmit and receive windows.
#include "shell/text_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
constexpr QChar kCr(13);
constexpr QChar kLf(10);
// Each marker stands for exactly one character, so a position in the document is also a position
// in the text, and a CR LF takes two of them.
constexpr QChar kDocBreak(QChar::ParagraphSeparator);  // a CR in the document
constexpr QChar kDocLf(0x2060);                        // an LF in the document: word joiner, invisible
}  // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(false);  // the transmitter's boundary cannot follow an undo
  m_flushTimer = new QTimer(this);
  m_flushTimer->setSingleShot(true);
  m_flushTimer->setInterval(0);
  connect(m_flushTimer, &QTimer::timeout, this, &TextBox::flush);
}

// Moves the gathered text to the document's end and leaves the caret after it. With nothing
// pending it leaves caret and scroll position alone, so callers may call it at any time.
void TextBox::flush() {
  m_flushTimer->stop();
  if (m_pending.isEmpty()) return;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(toDocument(m_pending));
  m_pending.clear();
  setTextCursor(c);
  ensureCursorVisible();
}

bool TextBox::caretAtDocumentEnd() const {
  const QTextCursor c = textCursor();
  return !c.hasSelection() && c.position() == documentLength();
}

// Keys, input methods and focus act on the document's own caret, so the gathered text has to be in
// before the base class sees the event.
bool TextBox::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
      flush();
      break;
    default:
      break;
  }
  return QPlainTextEdit::event(event);
}

// Mouse positions and painting depend on the laid-out document, so pending text goes in first here
// too.
bool TextBox::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::Paint:
      flush();
      break;
    default:
      break;
  }
  return QPlainTextEdit::viewportEvent(event);
}

QString TextBox::toDocument(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c == kCr) c = kDocBreak;
    else if (c == kLf) c = kDocLf;
  }
  return out;
}

// A paragraph separator or word joiner that was in the original text would also come back as CR or
// LF, which is why pasting strips them.
QString TextBox::fromDocument(const QString& doc) {
  QString out = doc;
  for (QChar& c : out) {
    if (c == kDocBreak) c = kCr;
    else if (c == kDocLf) c = kLf;
  }
  return out;
}

// Raw text keeps the paragraph separators that fromDocument looks for; toPlainText would turn them
// into LF.
QString TextBox::text() const { return fromDocument(document()->toRawText()) + m_pending; }

void TextBox::setText(const QString& text) {
  m_pending.clear();
  m_flushTimer->stop();
  QTextCursor c(document());
  c.select(QTextCursor::Document);
  c.insertText(toDocument(text));
  setTextCursor(c);
}

int TextBox::length() const { return documentLength() + int(m_pending.size()); }

// Positions run through the document and on into the pending text: with 10 characters in the
// document and 3 pending, position 11 reads m_pending[1]. Outside the text the result is a null
// QChar, so callers may look past either end.
QChar TextBox::charAt(int pos) const {
  if (pos < 0 || pos >= length()) return QChar();
  if (pos >= documentLength()) return m_pending[pos - documentLength()];
  const QChar c = document()->characterAt(pos);
  if (c == kDocBreak) return kCr;
  if (c == kDocLf) return kLf;
  return c;
}

// While text is pending the caret counts as standing after it, although the document's cursor has
// not moved yet.
int TextBox::selStart() const { return m_pending.isEmpty() ? textCursor().selectionStart() : length(); }

void TextBox::setSelStart(int pos) {
  // Returning without a flush lets a caller set the caret to the end before each append and still
  // have the appends gathered.
  if (!m_pending.isEmpty() && pos >= length()) return;  // already there
  flush();
  QTextCursor c = textCursor();
  c.setPosition(std::clamp(pos, 0, length()));
  setTextCursor(c);
}

int TextBox::selLength() const {
  // Gathering starts only with no selection, so pending text implies an empty one.
  if (!m_pending.isEmpty()) return 0;
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TextBox::setSelLength(int n) {
  if (!m_pending.isEmpty() && n <= 0) return;  // nothing selected at the end already
  flush();
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  // A negative n selects nothing, and the end stops at the text's end: with length 10, start 8 and
  // n 5, two characters are selected.
  c.setPosition(std::clamp(start + std::max(0, n), 0, length()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QString TextBox::selText() const {
  return m_pending.isEmpty() ? fromDocument(textCursor().selectedText()) : QString();
}

// Replaces the selection, or inserts at the caret. Once text is pending, more text joins it
// whatever the document's cursor says, which keeps the order.
void TextBox::setSelText(const QString& text) {
  if (!m_pending.isEmpty() || caretAtDocumentEnd()) {
    // Text at the end with the caret there: gather it, the document takes it once per pass.
    m_pending += text;
    if (!m_flushTimer->isActive()) m_flushTimer->start();
    return;
  }
  QTextCursor c = textCursor();
  c.insertText(toDocument(text));
  setTextCursor(c);
}

// Moves a caret that landed between CR and LF past the LF, so later typing cannot split the pair.
// In "ab\r\nc" position 3 becomes 4. With a selection the anchor stays and only the caret's end
// moves.
void TextBox::keepCaretOffLineBreak() {
  QTextCursor c = textCursor();
  const int pos = c.position();
  if (pos > 0 && charAt(pos - 1) == kCr && charAt(pos) == kLf) {
    c.setPosition(pos + 1, c.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
  }
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  flush();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool backspace = event->key() == Qt::Key_Backspace;
  const bool del = event->key() == Qt::Key_Delete;
  const QString typed = event->text();
  const bool modifierCombo = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // A character that needs two UTF-16 units has size 2 and so sends no keyPress.
  const bool printable = !modifierCombo && typed.size() == 1 && typed[0].isPrint();

  if (enter || backspace || printable) {
    int code = enter ? 13 : backspace ? 8 : typed[0].unicode();
    emit keyPress(code);
  }

  // Taken after the signal, because a directly connected slot has run by now and may have moved
  // the caret.
  QTextCursor c = textCursor();
  if (enter) {
    // The base class would only start a new block, which reads back as a CR without its LF.
    c.insertText(toDocument(QStringLiteral("\r\n")));
    setTextCursor(c);
    ensureCursorVisible();
    return;
  }
  // Removes both halves of the break; the default would delete the LF alone and leave a lone CR.
  // In "ab\r\nc" with the caret at 4, positions 2 and 3 go.
  if (backspace && !c.hasSelection() && c.position() >= 2 && charAt(c.position() - 1) == kLf &&
      charAt(c.position() - 2) == kCr) {
    c.setPosition(c.position() - 2, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    return;
  }
  // The same for Delete, ahead of the caret. At the text's end charAt gives a null QChar, so the
  // test fails without a bounds check.
  if (del && !c.hasSelection() && charAt(c.position()) == kCr && charAt(c.position() + 1) == kLf) {
    c.setPosition(c.position() + 2, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
  keepCaretOffLineBreak();
}

void TextBox::mouseReleaseEvent(QMouseEvent* event) {
  flush();
  QPlainTextEdit::mouseReleaseEvent(event);
  // Runs after the base class has settled the caret, since a click at a line's start can land
  // before the invisible LF.
  keepCaretOffLineBreak();
}

void TextBox::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  flush();
  // Pasted text: any line break (CR LF, LF or CR) becomes CR LF; the document's own markers go.
  QString t = source->text();
  t.remove(kDocBreak).remove(kDocLf);
  // CR LF must shrink to LF before lone CRs are converted, or each pair would count as two breaks.
  // "a\r\nb\rc" becomes "a\nb\nc", and then each LF gets its CR.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(kCr, kLf);
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  setSelText(t);
  ensureCursorVisible();
}
