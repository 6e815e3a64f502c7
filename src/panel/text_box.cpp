// The multi-line text box of the transmit and receive windows.
#include "panel/text_box.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {
constexpr QChar kCr(13);
constexpr QChar kLf(10);
constexpr QChar kDocBreak(QChar::ParagraphSeparator);  // a CR in the document
constexpr QChar kDocLf(0x2060);                        // an LF in the document: word joiner, invisible
// A block whose break before it is the box's own (a long line split where it wraps anyway), not a
// line break of the text: it is no position of the box and no character of its text.
constexpr int kContinuation = 1;
// A line of the document that grows past this many characters is split at the start of its last
// visual line, so that what arrives is laid out with at most this much text around it.
constexpr int kSplitAt = 400;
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
  connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
    // An edit at or before the last split moves the splits: count them again when next needed.
    if (m_hidden > 0 && from <= m_lastHiddenDoc) m_countStale = true;
    if (m_sent > 0 || m_sentShownDoc > 0) updateSentColour();
  });
}

QColor TextBox::sentColour() { return QColor(40, 96, 176); }  // 6:1 against white

void TextBox::setSentLength(int n) {
  n = std::max(0, n);
  if (n == m_sent) return;
  m_sent = n;
  updateSentColour();
}

void TextBox::updateSentColour() {
  // What the document holds of the sent text; text still gathered at the end joins at the flush.
  const int doc = m_sent > 0 ? toDoc(std::min(m_sent, boxLength())) : 0;
  // The selection's cursor moves with edits by itself (text typed at its end joins it): compare
  // with where it stands now.
  const QList<QTextEdit::ExtraSelection> now = extraSelections();
  const int shown = now.isEmpty() ? 0 : now.first().cursor.selectionEnd();
  if (doc == shown && (doc > 0) == !now.isEmpty()) return;
  m_sentShownDoc = doc;
  QList<QTextEdit::ExtraSelection> selections;
  if (doc > 0) {
    QTextEdit::ExtraSelection sent;
    sent.cursor = QTextCursor(document());
    sent.cursor.setPosition(doc, QTextCursor::KeepAnchor);
    sent.format.setForeground(sentColour());
    selections.append(sent);
  }
  setExtraSelections(selections);
}

void TextBox::countSplits() const {
  if (!m_countStale) return;
  m_countStale = false;
  m_hidden = 0;
  m_lastHiddenDoc = m_lastHiddenBox = -1;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b.userState() != kContinuation) continue;
    m_lastHiddenDoc = b.position() - 1;
    m_lastHiddenBox = m_lastHiddenDoc - m_hidden;
    ++m_hidden;
  }
}

int TextBox::toDoc(int pos) const {
  countSplits();
  if (m_hidden == 0) return pos;
  if (pos >= m_lastHiddenBox) return pos + m_hidden;
  int hidden = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b.userState() != kContinuation) continue;
    if (b.position() - 1 - hidden > pos) break;
    ++hidden;
  }
  return pos + hidden;
}

int TextBox::toBox(int doc) const {
  countSplits();
  if (m_hidden == 0) return doc;
  if (doc > m_lastHiddenDoc) return doc - m_hidden;
  int hidden = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b.userState() != kContinuation) continue;
    if (b.position() - 1 >= doc) break;
    ++hidden;
  }
  return doc - hidden;
}

bool TextBox::splitAt(int doc) const {
  const QTextBlock next = document()->findBlock(doc + 1);
  return next.isValid() && next.position() == doc + 1 && next.userState() == kContinuation;
}

QChar TextBox::docChar(int doc) const {
  const QChar c = document()->characterAt(doc);
  if (c == kDocBreak) return kCr;
  if (c == kDocLf) return kLf;
  return c;
}

QString TextBox::boxText(int from, int to) const {
  countSplits();
  if (m_hidden == 0) {
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    return fromDocument(c.selectedText());
  }
  QString out;
  int pos = from;
  for (QTextBlock b = document()->findBlock(from); b.isValid() && pos < to; b = b.next()) {
    const int end = b.position() + b.length() - 1;  // where its break is
    const int upTo = std::min(to, end);
    if (upTo > pos) out += b.text().mid(pos - b.position(), upTo - pos);
    if (to > end && b.next().isValid() && b.next().userState() != kContinuation) out += kDocBreak;
    pos = end + 1;
  }
  return fromDocument(out);
}

void TextBox::splitLongLine() {
  const QTextBlock last = document()->lastBlock();
  if (last.length() - 1 < kSplitAt) return;
  const QTextLayout* layout = last.layout();
  if (!layout || layout->lineCount() < 2) return;
  // The start of its last visual line: the lines before it are final, so they look the same in
  // a block of their own; only the line still growing is laid out again as text arrives.
  const int at = layout->lineAt(layout->lineCount() - 1).textStart();
  if (at <= 0 || last.text().at(at) == kDocLf) return;
  countSplits();
  QTextCursor c(document());
  c.setPosition(last.position() + at);
  c.insertBlock();
  c.block().setUserState(kContinuation);
  m_lastHiddenDoc = last.position() + at;
  m_lastHiddenBox = m_lastHiddenDoc - m_hidden;
  ++m_hidden;
  m_countStale = false;
}

void TextBox::flush() {
  m_flushTimer->stop();
  if (m_pending.isEmpty()) return;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(toDocument(m_pending));
  m_pending.clear();
  if (m_splitLongLines) {
    splitLongLine();
    c.movePosition(QTextCursor::End);
  }
  setTextCursor(c);
  ensureCursorVisible();
}

bool TextBox::caretAtDocumentEnd() const {
  const QTextCursor c = textCursor();
  return !c.hasSelection() && c.position() == documentLength();
}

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

QString TextBox::fromDocument(const QString& doc) {
  QString out = doc;
  for (QChar& c : out) {
    if (c == kDocBreak) c = kCr;
    else if (c == kDocLf) c = kLf;
  }
  return out;
}

QString TextBox::text() const {
  countSplits();
  if (m_hidden == 0) return fromDocument(document()->toRawText()) + m_pending;
  return boxText(0, documentLength()) + m_pending;
}

void TextBox::setText(const QString& text) {
  m_pending.clear();
  m_flushTimer->stop();
  QTextCursor c(document());
  c.select(QTextCursor::Document);
  c.insertText(toDocument(text));
  document()->firstBlock().setUserState(-1);  // the splits went with the old text
  m_hidden = 0;
  m_lastHiddenDoc = m_lastHiddenBox = -1;
  m_countStale = false;
  setTextCursor(c);
}

int TextBox::boxLength() const {
  countSplits();
  return documentLength() - m_hidden;
}

int TextBox::length() const { return boxLength() + int(m_pending.size()); }

QChar TextBox::charAt(int pos) const {
  if (pos < 0 || pos >= length()) return QChar();
  const int inDocument = boxLength();
  if (pos >= inDocument) return m_pending[pos - inDocument];
  return docChar(toDoc(pos));
}

int TextBox::selStart() const { return m_pending.isEmpty() ? toBox(textCursor().selectionStart()) : length(); }

void TextBox::setSelStart(int pos) {
  if (!m_pending.isEmpty() && pos >= length()) return;  // already there
  flush();
  QTextCursor c = textCursor();
  c.setPosition(toDoc(std::clamp(pos, 0, length())));
  setTextCursor(c);
}

int TextBox::selLength() const {
  if (!m_pending.isEmpty()) return 0;
  const QTextCursor c = textCursor();
  return toBox(c.selectionEnd()) - toBox(c.selectionStart());
}

void TextBox::setSelLength(int n) {
  if (!m_pending.isEmpty() && n <= 0) return;  // nothing selected at the end already
  flush();
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(toDoc(std::clamp(toBox(start) + std::max(0, n), 0, length())), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QString TextBox::selText() const {
  if (!m_pending.isEmpty()) return QString();
  const QTextCursor c = textCursor();
  return boxText(c.selectionStart(), c.selectionEnd());
}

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

void TextBox::keepCaretOffLineBreak(bool movingLeft) {
  QTextCursor c = textCursor();
  const int pos = c.position();
  if (pos > 0 && docChar(pos - 1) == kCr && docChar(pos) == kLf) {
    c.setPosition(movingLeft ? pos - 1 : pos + 1, c.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
  }
}

bool TextBox::touchesProtectedText() const {
  const int b = boundary();
  return b > 0 && selStart() < b;
}

void TextBox::insertOperatorText(const QString& text, bool typed) {
  if (isReadOnly()) return;
  const QString t = m_inputFilter ? m_inputFilter(text) : text;
  if (t.isEmpty()) return;
  if (typed) {
    int code = t == QStringLiteral("\r\n") ? 13 : t[0].unicode();
    emit keyPress(code);
  }
  // What has gone out stays as it went: new text goes where it will be sent next.
  if (touchesProtectedText()) setSelStart(length());
  QTextCursor c = textCursor();
  c.insertText(toDocument(t));
  setTextCursor(c);
  ensureCursorVisible();
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  flush();
  if (isReadOnly()) {
    // Moving, selecting and copying only; the box itself has the rules for that.
    QPlainTextEdit::keyPressEvent(event);
    keepCaretOffLineBreak();
    return;
  }
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();

  if (key == Qt::Key_Return || key == Qt::Key_Enter) {  // with Shift too: always a line break
    insertOperatorText(QStringLiteral("\r\n"), true);
    return;
  }
  // Backspace and delete take one character (a line break counts as one) whatever the modifiers:
  // the transmitter takes back a character at a time, so Ctrl+Backspace may not take a word.
  if (key == Qt::Key_Backspace) {
    int code = 8;
    emit keyPress(code);
    if (code == 0) return;         // the handler cancelled the key
    QTextCursor c = textCursor();  // the handler may have moved it
    if (c.hasSelection()) {
      if (touchesProtectedText()) return;
      c.removeSelectedText();
    } else if (c.position() >= 2 && docChar(c.position() - 1) == kLf && docChar(c.position() - 2) == kCr) {
      c.setPosition(c.position() - 2, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      if (c.position() > 0 && splitAt(c.position() - 1)) c.setPosition(c.position() - 1);  // over a split
      c.deletePreviousChar();
    }
    setTextCursor(c);
    return;
  }
  if (key == Qt::Key_Delete && !(mods & Qt::ShiftModifier)) {  // Shift+Delete is cut
    if (touchesProtectedText()) return;
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
      c.removeSelectedText();
    } else if (docChar(c.position()) == kCr && docChar(c.position() + 1) == kLf) {
      c.setPosition(c.position() + 2, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      if (splitAt(c.position())) c.setPosition(c.position() + 1);  // over a split
      c.deleteChar();
    }
    setTextCursor(c);
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    if (touchesProtectedText()) copy();  // what has gone out is not taken out of the window
    else cut();
    return;
  }
  // Keys that would take a word or a line at once (Ctrl+K, Ctrl+U, ...) do nothing here.
  if (event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine) ||
      event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord))
    return;

  const QString typed = event->text();
  const bool shortcut = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!shortcut && !typed.isEmpty() && (typed[0].isPrint() || typed[0].isSurrogate())) {
    insertOperatorText(typed, true);
    return;
  }

  // Moving left from the start of a line crosses its line break, as in any text box.
  const bool wordLeft =
      event->matches(QKeySequence::MoveToPreviousWord) || event->matches(QKeySequence::SelectPreviousWord);
  const int before = textCursor().position();
  QPlainTextEdit::keyPressEvent(event);
  // Between a CR and its LF: coming from just after the LF the caret was leaving the line, so it
  // goes on to the end of the one before; from further on it was going to the line's start.
  const int now = textCursor().position();
  const bool leftTheLine = (key == Qt::Key_Left || wordLeft) && before == now + 1;
  keepCaretOffLineBreak(leftTheLine);
  if (wordLeft && leftTheLine && docChar(now) == kLf && docChar(now - 1) == kCr) {
    // From the start of a line to the end of the one before: on to the start of its last word.
    QPlainTextEdit::keyPressEvent(event);
    keepCaretOffLineBreak(true);
  }
}

void TextBox::inputMethodEvent(QInputMethodEvent* event) {
  if (isReadOnly()) {
    event->ignore();
    return;
  }
  const QString commit = event->commitString();
  if (commit.isEmpty()) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // A composed character goes the way of a typed one; the box shows any text still composing.
  QInputMethodEvent composing(event->preeditString(), event->attributes());
  QPlainTextEdit::inputMethodEvent(&composing);
  insertOperatorText(commit, true);
  event->accept();
}

void TextBox::mouseReleaseEvent(QMouseEvent* event) {
  flush();
  QPlainTextEdit::mouseReleaseEvent(event);
  keepCaretOffLineBreak();
}

void TextBox::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source->hasText()) return;
  flush();
  // Pasted text: any line break (CR LF, LF or CR) becomes CR LF; the document's own markers go.
  QString t = source->text();
  t.remove(kDocBreak).remove(kDocLf);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(kCr, kLf);
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  insertOperatorText(t, false);
}

QMimeData* TextBox::createMimeDataFromSelection() const {
  // Plain text, with the line breaks the operator sees and none of the document's markers.
  const QTextCursor c = textCursor();
  QString t = boxText(c.selectionStart(), c.selectionEnd());
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(kCr, kLf);
  auto* data = new QMimeData;
  data->setText(t);
  return data;
}
