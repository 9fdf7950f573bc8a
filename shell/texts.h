// The texts of the program's window, in one place for the code and its tests (UTF-8).
#pragma once

namespace texts {

inline constexpr char kFormMainCaption[] = "ルミナカ";

inline constexpr char kLabel1[] = "コピー元";
inline constexpr char kLabel2[] = "コピー先";
inline constexpr char kLabel3[] = "コピー時間";
inline constexpr char kLabel4[] = "時間：分：秒. ミリセカンド";
inline constexpr char kLabel5[] = "転送速度";
inline constexpr char kLabel6[] = "MegByte/sec";
inline constexpr char kLabel7[] = "バイト";
inline constexpr char kLabel8[] = "サイズ";
inline constexpr char kLabel9[] = "転送速度";
inline constexpr char kLabel10[] = "MegBit/sec";

/// What the boxes hold until the user or a copy writes them.
inline constexpr char kEditFromHint[] = "コピー元のファイルを指定してください。";
inline constexpr char kEditToHint[] = "コピー先のファイルを指定してください。";
inline constexpr char kEditResultHint[] = "計測時間を表示";
inline constexpr char kEditSpeedHint[] = "転送速度を表示";
inline constexpr char kEditSizeHint[] = "ファイルサイズを表示";
inline constexpr char kEditSpeedBitHint[] = "転送速度を表示";

inline constexpr char kBtnCopyCaption[] = "コピー開始";

/// What a screen reader calls the boxes and the picture buttons.
inline constexpr char kEditFromName[] = "コピー元";
inline constexpr char kEditToName[] = "コピー先";
inline constexpr char kEditSizeName[] = "サイズ (バイト)";
inline constexpr char kEditResultName[] = "コピー時間 (時間:分:秒.ミリセカンド)";
inline constexpr char kEditSpeedName[] = "転送速度 (MegByte/sec)";
inline constexpr char kEditSpeedBitName[] = "転送速度 (MegBit/sec)";
inline constexpr char kSpeedButton1Name[] = "コピー元のファイルを選ぶ";
inline constexpr char kSpeedButton2Name[] = "コピー先のファイルを選ぶ";

/// The title during a copy: %1 the whole percent copied, %2 the window's caption.
inline constexpr char kProgressCaption[] = "%1% — %2";
/// Beside the bar in place of the rate, while nothing of the copy has arrived for some seconds.
inline constexpr char kProgressStalled[] = "数秒間、書き込みが進んでいません";
/// What a screen reader calls the bar of a running copy.
inline constexpr char kProgressBarName[] = "コピーの進み具合";
/// What a screen reader calls the note on the figures of a copy, below the buttons.
inline constexpr char kResultNoteName[] = "転送速度についての注意";

/// The desktop notification at the end of a long copy: its summary, and the body of a copy
/// that completed, to be read without the window: %1 the source's file name, %2 its throughput
/// in megabytes per second, %3 its time in seconds; a failed or stopped copy's body is its error
/// box's text.
inline constexpr char kCopyDoneSummary[] = "コピーが終わりました";
inline constexpr char kCopyDoneBody[] = "%1: %2 MB/秒、%3 秒";
inline constexpr char kCopyFailedSummary[] = "コピーできませんでした";
inline constexpr char kCopyStoppedSummary[] = "コピーを中止しました";
/// The notification's default action, where a notification server shows it.
inline constexpr char kShowWindowAction[] = "ウィンドウを表示";

}  // namespace texts
