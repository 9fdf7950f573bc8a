// The texts the core puts before the user: its error messages and the reasons they give, the
// rate and time left of a running copy, and where the rate of a copy fell.
#pragma once

#include <string>

namespace measure {

struct Discarded;
struct EndStorage;

/// The text both throughput boxes show after a copy of less than a tenth of a second.
inline constexpr const char* kFastText = "とっても速い";

/// The note below the figures of a copy whose source the device does not hold as it reads: much
/// of it holes or space allocated but never written, which no device is read for; or stored
/// compressed, so that the device moves less than the copy counts.
inline constexpr const char* kUnallocatedSourceNote =
    "コピー元の多くにデータがなく、デバイスの速さではありません";
inline constexpr const char* kCompressedSourceNote =
    "コピー元の多くは圧縮されていて、デバイスの速さではありません";

/// The line below the figures that says what each end of the copy was, short enough for the
/// window: the source's part, then the destination's (each "NAME の…"), and what screen readers
/// say of it in full, each end's sentence with its name and type.
inline constexpr const char* kStorageLineText = "%s → %s";
inline constexpr const char* kInternalEndText = "%s のキャッシュ";
inline constexpr const char* kExternalEndText = "%s のデバイス";
inline constexpr const char* kNetworkEndText = "%s のサーバー";
inline constexpr const char* kNotFollowedEndText = "%s の下";
inline constexpr const char* kCompressedEndText = "%s で圧縮";
inline constexpr const char* kInternalSourceSpoken =
    "コピー元は内蔵ディスク %s (%s) で、ページキャッシュにあればキャッシュから読んでいます";
inline constexpr const char* kExternalSourceSpoken =
    "コピー元は外部ストレージ %s (%s) で、デバイスから読んでいます";
inline constexpr const char* kNetworkSourceSpoken =
    "コピー元はネットワーク共有 %s (%s) で、サーバーとネットワークから読んでいます";
inline constexpr const char* kNotFollowedSourceSpoken =
    "コピー元はたどれない %s (%s) の上にあり、下にあるものから読んでいます。"
    "捨てられないキャッシュが残っていることがあります";
inline constexpr const char* kInternalDestinationSpoken =
    "コピー先は内蔵ディスク %s (%s) で、ページキャッシュへの書き込みです";
inline constexpr const char* kExternalDestinationSpoken =
    "コピー先は外部ストレージ %s (%s) で、デバイスまで書き込んでいます";
inline constexpr const char* kNetworkDestinationSpoken =
    "コピー先はネットワーク共有 %s (%s) で、サーバーと回線への書き込みです";
inline constexpr const char* kNotFollowedDestinationSpoken =
    "コピー先はたどれない %s (%s) の上にあり、下にあるものまで書き込んでいます。"
    "捨てられないキャッシュが残っていることがあります";
/// What a destination whose copy was stored compressed adds to its sentence.
inline constexpr const char* kCompressedDestinationSpoken =
    "データは圧縮して保存されたので、デバイスが受け取ったのはコピーした量より少なく、"
    "デバイスの速さではありません";
/// Between the note on the source and the storage's sentences, and between those.
inline constexpr const char* kSpokenJoin = "。";

/// A source that cannot be opened for its size; %s is the source path as typed.
inline constexpr const char* kCannotOpenMessage = "ファイル %s は開けません";
/// A copy that did not complete; the source, the destination and the reason.
inline constexpr const char* kCannotCopyMessage = "ファイル %s を %s にコピーできません (%s)";
/// A destination that is the source itself; %s is the destination path.
inline constexpr const char* kSameFileMessage = "ファイル %s はコピー元と同じファイルです";
/// A removal that turned out to take a name of the source, which was put back.
inline constexpr const char* kSourceRestoredMessage =
    "ファイル %s はコピー元と同じファイルでした。削除されたコピー元を %s に戻しました";
/// The same, where the name could not be put back; the reason last.
inline constexpr const char* kSourceNotRestoredMessage =
    "ファイル %s はコピー元と同じファイルでした。削除されたコピー元を %s に戻せません (%s)";
/// A copy stopped on request; %s is the destination, which the run removed.
inline constexpr const char* kCopyStoppedMessage =
    "ファイル %s へのコピーを中止しました。作りかけのコピーは削除しました";
/// The same, where the destination was a file of the user's that could not be removed and was
/// emptied instead.
inline constexpr const char* kCopyStoppedEmptiedMessage =
    "ファイル %s へのコピーを中止しました。作りかけのコピーは空にしました";
/// The same, where the name stands for another file by now, which was left alone.
inline constexpr const char* kCopyStoppedReplacedMessage =
    "ファイル %s へのコピーを中止しました。その名前はもう作りかけのコピーを指していないので、"
    "そのままにしました";
/// The same, where the partial copy could be neither removed nor emptied; the reason last.
inline constexpr const char* kCopyStoppedLeftMessage =
    "ファイル %s へのコピーを中止しました。作りかけのコピーを削除できません (%s)";
/// The same, where the device is gone and the partial copy stays under its temporary name, the
/// second %s.
inline constexpr const char* kCopyStoppedStrandedMessage =
    "ファイル %s へのコピーを中止しました。デバイスが取り外されたか応答しないため、"
    "作りかけのコピーは %s という名前で残っています。デバイスをつなぎ直すまで削除できません";
/// What a failed copy adds where its device is gone and the partial copy stays under its
/// temporary name: the failure's message, then that name.
inline constexpr const char* kCopyStrandedMessage =
    "%s。デバイスが取り外されたか応答しないため、"
    "作りかけのコピーは %s という名前で残っています。デバイスをつなぎ直すまで削除できません";
/// The beginning all five share: the copy was stopped, before it was undone.
inline constexpr const char* kCopyStoppingMessage = "ファイル %s へのコピーを中止しました";
/// A file of the program's own that was not saved, the name left as it was; the path, the reason.
inline constexpr const char* kCannotSaveMessage = "ファイル %s に保存できません (%s)";
/// A clock reading that no date-time value can hold.
inline constexpr const char* kInvalidDateMessage = "日付に変換できない値が渡されました";

/// A running copy's rate in decimal megabytes per second; %s is the figure.
inline constexpr const char* kRateText = "%s MegByte/sec";
/// The rate and the time left at it.
inline constexpr const char* kRateAndTimeLeftText = "%s、%s";
/// The time left: seconds; minutes and seconds; hours and minutes.
inline constexpr const char* kSecondsLeftText = "残り %s 秒";
inline constexpr const char* kMinutesLeftText = "残り %s 分 %s 秒";
inline constexpr const char* kHoursLeftText = "残り %s 時間 %s 分";
/// The time left beyond what the hours and minutes above are shown up to.
inline constexpr const char* kVeryLongLeftText = "残り 100 時間以上";

/// Where a copy's rate fell: the amount copied by then, the rates before and after in decimal
/// megabytes per second.
inline constexpr const char* kRateFallText = "%s の後 %s → %s MB/秒";
/// An amount copied in decimal megabytes and gigabytes.
inline constexpr const char* kAmountMegabytesText = "%s MB";
inline constexpr const char* kAmountGigabytesText = "%s GB";
/// The first line of a copy's points saved as CSV.
inline constexpr const char* kCurveCsvHeader = "seconds,bytes,MB/s";

/// Reasons for a copy that is refused before anything is written, or that went wrong.
inline constexpr const char* kNotARegularFileReason =
    "デバイス、FIFO、ソケットなど、通常のファイルではありません";
inline constexpr const char* kSymbolicLinkReason = "シンボリックリンクの先には書き込みません";
inline constexpr const char* kOtherNamesReason =
    "ほかの名前 (ハードリンク) を持つファイルには書き込みません";
inline constexpr const char* kOtherOwnerReason = "ほかのユーザーのファイルには書き込みません";
inline constexpr const char* kSizeChangedReason = "コピーしたバイト数がコピー元の大きさと違います";

/// The reason for errno in the user's words; the system's own words for rare errors.
std::string ReasonText(int errorNumber);

/// kCannotOpenMessage for the source path.
std::string CannotOpenMessage(const std::string& from);
/// kCannotCopyMessage for the two paths and the reason.
std::string CannotCopyMessage(const std::string& from, const std::string& to,
                              const std::string& reason);
/// kSameFileMessage for the destination path.
std::string SameFileMessage(const std::string& to);
/// kSourceRestoredMessage: the removed destination path, then where the source is again.
std::string SourceRestoredMessage(const std::string& removed, const std::string& restoredAt);
/// kSourceNotRestoredMessage: the removed destination path, the name not given back, the reason.
std::string SourceNotRestoredMessage(const std::string& removed, const std::string& name,
                                     const std::string& reason);
/// kCannotSaveMessage for the path and the reason.
std::string CannotSaveMessage(const std::string& path, const std::string& reason);
/// The short line naming what each end was, each name cut to what the window holds.
std::string StorageLine(const EndStorage& from, const EndStorage& to);
/// The same in full sentences, for screen readers.
std::string StorageSpoken(const EndStorage& from, const EndStorage& to);
/// The stop message for what undoing the destination did.
std::string CopyStoppedMessage(const std::string& to, const Discarded& discarded);
/// kCopyStrandedMessage: a failed copy's message, then where its partial copy was left.
std::string CopyStrandedMessage(const std::string& failure, const Discarded& discarded);

}  // namespace measure
