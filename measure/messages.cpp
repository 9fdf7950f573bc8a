// The reasons of failed copies in the user's words.
#include "measure/messages.h"

#include <cerrno>
#include <cstring>

namespace measure {

std::string ReasonText(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return "ファイルまたはフォルダーが見つかりません";
    case EACCES:
    case EPERM:
      return "アクセスが拒否されました";
    case ENOSPC:
      return "ディスクの空き領域が足りません";
    case EDQUOT:
      return "ディスクの使用量の上限を超えました";
    case EROFS:
      return "読み取り専用のファイルシステムです";
    case EISDIR:
      return "フォルダーです";
    case ENOTDIR:
      return "パスの途中にフォルダーでないものがあります";
    case ENAMETOOLONG:
      return "パスが長すぎます";
    case ELOOP:
      return "シンボリックリンクの階層が深すぎます";
    case EFBIG:
      return "ファイルが大きすぎます";
    case EIO:
      return "入出力エラーが起きました";
    default: {
      char buffer[256];
      return std::string(strerror_r(errorNumber, buffer, sizeof buffer));
    }
  }
}

}  // namespace measure
