// The message box that shows an error to the user.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <string>

namespace vcl {

/// The box text for an error message: a "." is appended when the message's last byte sorts
/// above "." (so every text ending in a multi-byte character gets it); an empty message stays
/// empty.
std::string ErrorBoxText(const std::string& message);

/// A modal box for the whole program with the stop icon and one "OK" button, centred on a
/// given monitor once it has laid itself out.
class ErrorBox : public QMessageBox {
  Q_OBJECT

 public:
  /// A box over the parent window (none for a box of its own), to stand on the screen.
  ErrorBox(const QString& caption, const QString& text, QWidget* parent, QScreen* screen);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QScreen> screen_;
};

}  // namespace vcl
