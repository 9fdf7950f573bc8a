// One empty top-level window and the event loop, nothing else: the floor of a Qt Widgets start-up.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.show();
  return application.exec();
}
