// The boundary every event handler of our forms runs inside.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace vcl {

/// Runs an event handler to its end. An error it raises is shown in the application's error box
/// right here, so that no exception unwinds through Qt's frames, and the program goes on; what it
/// throws that is no std::exception goes to the ending policy (EndingPolicy::TakeThrown).
void RunHandler(const std::function<void()>& handler) noexcept;

/// Connects a signal to a form's handler, which then runs inside RunHandler.
template <class Sender, class Signal, class Form>
QMetaObject::Connection ConnectHandler(const Sender* sender, Signal signal, Form* form,
                                       void (Form::*handler)()) {
  return QObject::connect(sender, signal, form,
                          [form, handler] { RunHandler([form, handler] { (form->*handler)(); }); });
}

}  // namespace vcl
