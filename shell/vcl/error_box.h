// The message box that shows an error to the user.
#pragma once

#include <QMargins>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <string>

namespace vcl {

/// The box text for an error message: a "." is appended when the message's last byte sorts
/// above "." (so every text ending in a multi-byte character gets it); an empty message stays
/// empty.
std::string ErrorBoxText(const std::string& message);

/// A modal box for the whole program with the stop icon and one "OK" button, centred with its
/// frame on a given monitor.
class ErrorBox : public QMessageBox {
  Q_OBJECT

 public:
  /// A box over the parent window (none for a box of its own), to stand on the screen.
  ErrorBox(const QString& caption, const QString& text, QWidget* parent, QScreen* screen);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static constexpr int kFramesToLookFor = 100;

  void LookForOwnFrame();
  void CentreBy(const QMargins& frame);

  QPointer<QScreen> screen_;
  QSize size_;
  QTimer frameWatch_;
  int framesLookedFor_ = 0;
  QMargins lastFrame_;
};

}  // namespace vcl
