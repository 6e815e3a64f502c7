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
constexpr QChar kDocBreak(QChar::ParagraphSeparator);  // a CR in the document
constexpr QChar kDocLf(0x2060);                        // an LF in the document: word joiner, invisible
}  // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(false);  // the transmitter's boundary cannot follow an undo
}

QString TextBox::toDocument(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c == kCr) c = kDocBreak;
    else if (c == kLf) c = kDocLf;
  }
  return out;
}

QString TextBox::fromDocument(const QString& doc) {
  QString out = doc;
  for (QChar& c : out) {
    if (c == kDocBreak) c = kCr;
    else if (c == kDocLf) c = kLf;
  }
  return out;
}

QString TextBox::text() const { return fromDocument(document()->toRawText()); }

void TextBox::setText(const QString& text) {
  QTextCursor c(document());
  c.select(QTextCursor::Document);
  c.insertText(toDocument(text));
  setTextCursor(c);
}

int TextBox::length() const { return document()->characterCount() - 1; }

QChar TextBox::charAt(int pos) const {
  if (pos < 0 || pos >= length()) return QChar();
  const QChar c = document()->characterAt(pos);
  if (c == kDocBreak) return kCr;
  if (c == kDocLf) return kLf;
  return c;
}

int TextBox::selStart() const { return textCursor().selectionStart(); }

void TextBox::setSelStart(int pos) {
  QTextCursor c = textCursor();
  c.setPosition(std::clamp(pos, 0, length()));
  setTextCursor(c);
}

int TextBox::selLength() const {
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TextBox::setSelLength(int n) {
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + std::max(0, n), 0, length()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QString TextBox::selText() const { return fromDocument(textCursor().selectedText()); }

void TextBox::setSelText(const QString& text) {
  QTextCursor c = textCursor();
  c.insertText(toDocument(text));
  setTextCursor(c);
}

void TextBox::keepCaretOffLineBreak() {
  QTextCursor c = textCursor();
  const int pos = c.position();
  if (pos > 0 && charAt(pos - 1) == kCr && charAt(pos) == kLf) {
    c.setPosition(pos + 1, c.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
  }
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool backspace = event->key() == Qt::Key_Backspace;
  const bool del = event->key() == Qt::Key_Delete;
  const QString typed = event->text();
  const bool modifierCombo = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool printable = !modifierCombo && typed.size() == 1 && typed[0].isPrint();

  if (enter || backspace || printable) {
    int code = enter ? 13 : backspace ? 8 : typed[0].unicode();
    emit keyPress(code);
  }

  QTextCursor c = textCursor();
  if (enter) {
    c.insertText(toDocument(QStringLiteral("\r\n")));
    setTextCursor(c);
    ensureCursorVisible();
    return;
  }
  if (backspace && !c.hasSelection() && c.position() >= 2 && charAt(c.position() - 1) == kLf &&
      charAt(c.position() - 2) == kCr) {
    c.setPosition(c.position() - 2, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    return;
  }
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
  QPlainTextEdit::mouseReleaseEvent(event);
  keepCaretOffLineBreak();
}

void TextBox::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  // Pasted text: any line break (CR LF, LF or CR) becomes CR LF; the document's own markers go.
  QString t = source->text();
  t.remove(kDocBreak).remove(kDocLf);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(kCr, kLf);
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  setSelText(t);
  ensureCursorVisible();
}
