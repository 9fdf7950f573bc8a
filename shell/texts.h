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
/// that completed, to be read without the window: %1 its throughput in megabytes per second, %2
/// its time in seconds, %3 the source's file name, last where a server clips the body; a failed
/// or stopped copy's body is its error box's text.
inline constexpr char kCopyDoneSummary[] = "コピーが終わりました";
inline constexpr char kCopyDoneBody[] = "%1 MB/秒、%2 秒 — %3";
inline constexpr char kCopyFailedSummary[] = "コピーできませんでした";
inline constexpr char kCopyStoppedSummary[] = "コピーを中止しました";
/// The notification's default action, where a notification server shows it.
inline constexpr char kShowWindowAction[] = "ウィンドウを表示";

/// The notification's action that opens the rate curve of the copy it tells of.
inline constexpr char kShowCurveAction[] = "速さの曲線を表示";

/// The rate curve: the speed boxes' menu item that opens it, and its window's title.
inline constexpr char kShowCurveItem[] = "速さの曲線を表示(&G)";
inline constexpr char kCurveCaption[] = "速さの曲線 — ルミナカ";
/// What a screen reader calls the curve and its summary below it.
inline constexpr char kCurvePlotName[] = "速さの曲線";
inline constexpr char kCurveSummaryName[] = "速さの曲線の概要";
/// The choice of what the curve runs along, and the two it offers.
inline constexpr char kCurveAxisLabel[] = "横軸(&X):";
inline constexpr char kCurveAlongTime[] = "時間 (秒)";
inline constexpr char kCurveAlongAmount[] = "書いた量 (MB)";
/// Which copy the curve is of: %1 the source's file name, %2 the time of day it began.
inline constexpr char kCurveCopy[] = "%1 のコピー (%2 開始)";
/// The along axis's unit, for each of its two choices.
inline constexpr char kCurveSecondsUnit[] = "秒";
inline constexpr char kCurveMegabytesUnit[] = "MB";
/// The rate axis's unit, the average line's label (%1 the figure) and the fall's (%1 its text).
inline constexpr char kCurveRateUnit[] = "MB/秒";
inline constexpr char kCurveAverageLine[] = "平均 %1 MB/秒";
/// Where no curve is: before any copy of 2 seconds or more.
inline constexpr char kCurveNone[] = "2 秒以上かかったコピーの速さを、ここに曲線で表示します";
/// The summary: the average (or that the copy runs), the fastest and the slowest stretch, and
/// what became of the rate.
inline constexpr char kCurveSummary[] = "%1、%2、%3。%4";
/// The summary, then what the copy's two ends were.
inline constexpr char kCurveSummaryWithEnds[] = "%1。%2";
inline constexpr char kCurveRunning[] = "コピー中";
inline constexpr char kCurveAverage[] = "平均 %1 MB/秒";
inline constexpr char kCurveFastest[] = "最も速い区間 %1 MB/秒 (%2 秒から)";
inline constexpr char kCurveSlowest[] = "最も遅い区間 %1 MB/秒 (%2 秒から)";
inline constexpr char kCurveFell[] = "速さが落ちたところ: %1";
inline constexpr char kCurveDidNotFall[] = "速さは最初の半分より下に落ちたままにはなっていません";
/// The two ways to save the curve and their dialogs' file names.
inline constexpr char kSavePictureButton[] = "画像を保存(&P)...";
inline constexpr char kSavePointsButton[] = "CSV を保存(&S)...";
inline constexpr char kPictureFileName[] = "速さの曲線.png";
inline constexpr char kPointsFileName[] = "速さの曲線.csv";

}  // namespace texts
