// luminaka's window as plain Qt widgets: the same ten labels, six boxes and two buttons, their
// texts and places, in IPA P Gothic, and nothing of our own layer, resources or dialogs.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace {

// The window becomes the label's parent and deletes it. Only the position is fixed; the size
// follows from text and font when the label is first shown.
void AddLabel(const QString& text, int left, int top, QWidget* window) {
  auto* label = new QLabel(text, window);
  label->move(left, top);
}

void AddBox(const QString& text, const QRect& geometry, QWidget* window) {
  auto* box = new QLineEdit(text, window);
  box->setGeometry(geometry);
}

void AddButton(const QString& text, const QRect& geometry, QWidget* window) {
  auto* button = new QPushButton(text, window);
  button->setGeometry(geometry);
}

}  // namespace

// The window is declared after the application, so it is destroyed first, as Qt requires of
// widgets, and takes its children with it.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("ルミナカ"));
  QFont font(QStringLiteral("IPAPGothic"));
  // A size in pixels keeps the text in step with the fixed pixel geometry below, whatever the
  // screen's resolution; the children inherit the font.
  font.setPixelSize(12);
  window.setFont(font);
  window.resize(362, 261);

  AddLabel(QStringLiteral("コピー元"), 8, 16, &window);
  AddLabel(QStringLiteral("コピー先"), 8, 48, &window);
  AddLabel(QStringLiteral("コピー時間"), 8, 104, &window);
  AddLabel(QStringLiteral("時間：分：秒. ミリセカンド"), 216, 112, &window);
  AddLabel(QStringLiteral("転送速度"), 8, 128, &window);
  AddLabel(QStringLiteral("MegByte/sec"), 216, 136, &window);
  AddLabel(QStringLiteral("バイト"), 216, 88, &window);
  AddLabel(QStringLiteral("サイズ"), 8, 80, &window);
  AddLabel(QStringLiteral("転送速度"), 8, 152, &window);
  AddLabel(QStringLiteral("MegBit/sec"), 216, 160, &window);
  AddBox(QStringLiteral("コピー元のファイルを指定してください。"), {72, 16, 241, 20}, &window);
  AddBox(QStringLiteral("コピー先のファイルを指定してください。"), {72, 48, 241, 20}, &window);
  // Creation order is also the Tab order: the two path boxes, these buttons, then the result
  // boxes.
  AddButton(QStringLiteral("コピー開始"), {64, 192, 75, 25}, &window);
  AddButton(QStringLiteral("閉じる(&C)"), {208, 192, 75, 25}, &window);
  // Left, top, width, height: the box ends at 72 + 137 = 209, 7 pixels before the unit labels at
  // 216.
  AddBox(QStringLiteral("計測時間を表示"), {72, 104, 137, 20}, &window);
  AddBox(QStringLiteral("転送速度を表示"), {72, 128, 137, 20}, &window);
  AddBox(QStringLiteral("ファイルサイズを表示"), {72, 80, 137, 20}, &window);
  AddBox(QStringLiteral("転送速度を表示"), {72, 152, 137, 20}, &window);

  // Children created after this call would stay hidden until shown themselves.
  window.show();
  return application.exec();
}
