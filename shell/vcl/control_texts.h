// The texts our control layer shows of its own, in one place for the code and its tests (UTF-8).
#pragma once

namespace vcl::texts {

/// The caption of a close button; "&" marks the mnemonic.
inline constexpr char kCloseCaption[] = "閉じる(&C)";

/// The one button of an error box, whatever language Qt's own texts are in.
inline constexpr char kOk[] = "OK";

/// The caption of the box for an error that no handler caught.
inline constexpr char kFatalErrorCaption[] = "アプリケーション エラー";
/// Its text: %1 the executable, %2 the kind of error, %3 the box text of its message.
inline constexpr char kFatalErrorText[] = "モジュール %1 で例外 %2 が発生しました。\n%3";

}  // namespace vcl::texts
