#pragma once

// The texts a download run shows: the start checks, the busy panel's caption, the row remarks,
// and the end of a run.

#include "convert/offer_conversion.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quorlin {

inline constexpr const char* kRunCaption = "提示";
inline constexpr const char* NoCheckedRowMessage = "请勾选要下载的宝贝.";
inline constexpr const char* DownloadingRemark = "正在下载中...";
inline constexpr const char* SavingRemark = "完成下载,正在保存中...";
inline constexpr const char* RunFinishedQuestion = "完成下载并生成数据包.现在是否要打开文件位置?";
inline constexpr const char* kFailureLead = "下载失败.\r\n错误原因: ";

// The start question: whether to download the checked rows, with the package kind and, when the
// option is on, the page-price warning.
std::string startQuestion(PackageKind kind, bool pagePrice, int checkedRows);

// The start question's line when the checked rows need more units than the quota last read:
// "勾选了 N 项,剩余次数只有 M。"
std::string quotaShortLine(int checkedRows, long long remaining);

// The run's progress line: "done / total", and once an offer is done the time the rest will take
// at the pace so far: "3 / 40,剩余约 1 分 20 秒".
std::string progressLine(int done, int total, std::chrono::milliseconds elapsed);
// The time part alone ("剩余约 1 分 20 秒"; empty before the first offer and after the last): the
// run panel's caption already counts the offers, and one count is enough there.
std::string timeLeftText(int done, int total, std::chrono::milliseconds elapsed);
// The run panel's last line once cancel was asked for, and the message when the run has ended.
inline constexpr const char* kRunCancelledLine = "已取消下载";
// "已取消下载,本次已写入 N 个宝贝。"
std::string runCancelledMessage(int written);

// The busy panel's caption while the run works on the offer at ordinal of total.
std::string processingCaption(int ordinal, int total);

// Local time as "yyyy:mm:dd hh:mm:ss".
std::string remarkTime(std::chrono::system_clock::time_point now);
// Why a written row has no sale properties: every table look-up of the offer failed.
inline constexpr const char* LookupsFailedText = "属性查询失败,未生成销售属性";
// What a written row lacks, each added to its remark.
inline constexpr const char* NoCategoryText = "未匹配淘宝类目";
inline constexpr const char* NoPriceText = "无价格";
// The title rules left nothing of the title, so the row carries the offer's own.
inline constexpr const char* TitleKeptText = "标题规则结果为空,保留原标题";
// The remark of a written row: the time and the category caption, then, each after a colon, what
// the row lacks: a Taobao category (NoCategoryText), a price (NoPriceText), a title of the rules'
// making (TitleKeptText), every look-up (LookupsFailedText), pictures (failedPicturesText); and
// the banned words its description still holds ("描述含违禁词: 最低价、第一") and those taken out
// of the reseller's own title ("自定标题含违禁词,已去除: 最、第一").
std::string doneRemark(std::chrono::system_clock::time_point now, const std::string& categoryCaption,
                       int failedPictures = 0, bool lookupsFailed = false, bool noCategory = false,
                       bool noPrice = false, bool titleKept = false,
                       const std::vector<std::string>& descriptionBanned = {},
                       const std::vector<std::string>& ownTitleBanned = {});
// The remark part that tells how many of a row's pictures failed.
std::string failedPicturesText(int failedPictures);
// The remark, with the time, of a row whose offer the service had no data for.
std::string noOfferRemark(std::chrono::system_clock::time_point now);
// The remark, with the time, of a row whose reply could not be read.
std::string unreadableOfferRemark(std::chrono::system_clock::time_point now);
// The remark, with the time, of a row whose offer the service does not know (any more).
std::string takenDownRemark(std::chrono::system_clock::time_point now);
// The remark, with the time and the reason, of a row the run took and then had to give up (cancel,
// an error).
std::string stoppedRemark(std::chrono::system_clock::time_point now, const std::string& reason);
inline constexpr const char* CancelledReason = "已取消";
// Stored with a row as the run takes it: what the row says when the run never comes back to it
// (the program was killed). Writing or stopping the row replaces it.
inline constexpr const char* InterruptedReason = "下载中断";
// The start of every remark of a row that the last run skipped or stopped (the 失败 filter).
inline constexpr const char* FailedRemarkPrefix = "失败-";
// The reason of a run ended by unreadable replies, one after the other.
inline constexpr const char* UnreadableRepliesReason =
    "连续3个宝贝的数据都无法读取,数据服务的回复有误,请稍后再试";
// The message when the package could not be saved, with the error.
std::string saveFailedMessage(const std::string& error);
// What a run did, for its end: rows written (and of them, those without a Taobao category, without
// a price, with all look-ups failed), offers skipped (of them, taken down and unreadable; the rest
// had no offer data) and pictures of the written rows that failed.
struct RunCounts {
    int written = 0;
    int skipped = 0;
    int takenDown = 0;
    int unreadable = 0;
    int noCategory = 0;
    int noPrice = 0;
    int titleKept = 0;
    int lookupsFailed = 0;
    int failedPictures = 0;
};
// The count lines of a run's end, one per count that is not zero (the written line only when
// withWritten): "已写入 N 个宝贝.", "其中 N 个宝贝未匹配淘宝类目.", "其中 N 个宝贝无价格.",
// "其中 N 个宝贝标题规则结果为空,保留原标题.", lookupsFailedLine, "另有 " + failedPicturesText +
// ",数据包中缺少这些图片.", and "已跳过 N 个宝贝(" + each kind with its number + ").".
std::vector<std::string> runCountLines(const RunCounts& counts, bool withWritten);
// The end question: RunFinishedQuestion, then, when anything besides the written rows is to be
// told, the count lines (the written line first), each on a line of its own.
std::string runFinishedQuestion(const RunCounts& counts);
// The end's count line of the written rows whose every look-up failed.
std::string lookupsFailedLine(int lookupsFailed);

} // namespace quorlin
