/*
 * Builds the Chinese texts of a download run from plain values: its questions, progress lines, row
 * remarks and closing counts. Nothing here keeps state or reads the clock; callers pass in the
 * time, the elapsed time and the counts. The small builders feed the larger ones: remarkTime
 * stamps the row remarks, timeLeftText ends the progress line, and runCountLines supplies the
 * lines of runFinishedQuestion. Several phrases, such as NoPriceText, go into both a row's remark
 * and the closing counts, so changing one changes both.
 */
#include "acquire/run_texts.h"

#include "base/platform.h"
#include "base/text_utils.h"

#include <algorithm>

namespace quorlin {

namespace {

// Fills with zeros on the left, 7 at width 2 giving "07"; a value already as wide as asked or
// wider comes back whole.
std::string padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

} // namespace

std::string startQuestion(PackageKind kind, bool pagePrice, int checkedRows) {
    std::string text = "是否开始下载勾选的 " + std::to_string(checkedRows) + " 个宝贝?";
    text += kind == PackageKind::Taobao ? "-生成 [淘宝助理] 数据包" : "-生成 [阿里巴巴商机助理] 数据包";
    if (pagePrice) {
        text += "\r\n\r\n警告:勾选了采用页面价格,下载时,宝贝的价格将会统一处理成列表中的页面价格(含SKU价格)";
    }
    return text;
}

std::string quotaShortLine(int checkedRows, long long remaining) {
    return "勾选了 " + std::to_string(checkedRows) + " 项,剩余次数只有 " + std::to_string(remaining) + "。";
}

std::string progressLine(int done, int total, std::chrono::milliseconds elapsed) {
    const std::string line = std::to_string(done) + " / " + std::to_string(total);
    const std::string left = timeLeftText(done, total, elapsed);
    return left.empty() ? line : line + "," + left;
}

std::string timeLeftText(int done, int total, std::chrono::milliseconds elapsed) {
    // Nothing can be estimated before the first offer, and this return also keeps done = 0 away
    // from the division below.
    if (done <= 0 || done >= total) {
        return {};
    }
    // Rounded up to whole seconds: "about 0 seconds left" while offers remain would read wrong.
    const long long leftMs = elapsed.count() * (total - done) / done;
    // 3 of 40 done in 6500 ms leaves 6500 * 37 / 3 = 80166 ms, which becomes 81 s, shown as 1 分 21
    // 秒. The floor of 1 covers a result of 0, as when elapsed is still 0.
    const long long left = std::max<long long>(1, (leftMs + 999) / 1000);
    std::string line = "剩余约 ";
    // From an hour up the seconds are left out: 3725 s reads 1 小时 2 分.
    if (left >= 3600) {
        line += std::to_string(left / 3600) + " 小时 " + std::to_string(left % 3600 / 60) + " 分";
    } else if (left >= 60) {
        line += std::to_string(left / 60) + " 分 " + std::to_string(left % 60) + " 秒";
    } else {
        line += std::to_string(left) + " 秒";
    }
    return line;
}

std::string runCancelledMessage(int written) {
    return std::string(kRunCancelledLine) + ",本次已写入 " + std::to_string(written) + " 个宝贝。";
}

std::string processingCaption(int ordinal, int total) {
    return "正在处理中...(" + std::to_string(ordinal) + "/" + std::to_string(total) + ")";
}

std::string remarkTime(std::chrono::system_clock::time_point now) {
    const std::tm local = localTime(now);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    return padded(local.tm_year + 1900, 4) + ":" + padded(local.tm_mon + 1, 2) + ":" +
           padded(local.tm_mday, 2) + " " + padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2) + ":" +
           padded(local.tm_sec, 2);
}

std::string doneRemark(std::chrono::system_clock::time_point now, const std::string& categoryCaption,
                       int failedPictures, bool lookupsFailed, bool noCategory, bool noPrice, bool titleKept,
                       const std::vector<std::string>& descriptionBanned,
                       const std::vector<std::string>& ownTitleBanned) {
    // An offer without a product category says so: an empty caption would leave "::" in the remark.
    const std::string caption = trimBlanks(categoryCaption).empty() ? std::string("无") : categoryCaption;
    // The parts follow in a fixed order, each bringing its own leading colon, so an absent one
    // leaves no gap. A row whose only lacks are a price and 2 pictures ends in ":无价格:2 张图片下载失败".
    std::string remark = "完成-" + remarkTime(now) + ":产品类别:" + caption;
    if (noCategory) {
        remark += ":" + std::string(NoCategoryText);
    }
    if (noPrice) {
        remark += ":" + std::string(NoPriceText);
    }
    if (titleKept) {
        remark += ":" + std::string(TitleKeptText);
    }
    if (lookupsFailed) {
        remark += ":" + std::string(LookupsFailedText);
    }
    if (failedPictures > 0) {
        remark += ":" + failedPicturesText(failedPictures);
    }
    if (!descriptionBanned.empty()) {
        remark += ":描述含违禁词: ";
        for (std::size_t i = 0; i < descriptionBanned.size(); ++i) {
            // The separator goes before each word but the first, so the list has none at its end.
            remark += (i == 0 ? "" : "、") + descriptionBanned[i];
        }
    }
    if (!ownTitleBanned.empty()) {
        remark += ":自定标题含违禁词,已去除: ";
        for (std::size_t i = 0; i < ownTitleBanned.size(); ++i) {
            remark += (i == 0 ? "" : "、") + ownTitleBanned[i];
        }
    }
    return remark;
}

std::string failedPicturesText(int failedPictures) {
    return std::to_string(failedPictures) + " 张图片下载失败";
}

std::string noOfferRemark(std::chrono::system_clock::time_point now) {
    return "失败-" + remarkTime(now) + ":没有找到宝贝数据";
}

std::string unreadableOfferRemark(std::chrono::system_clock::time_point now) {
    return "失败-" + remarkTime(now) + ":" + kUnreadableOfferText;
}

std::string takenDownRemark(std::chrono::system_clock::time_point now) {
    return stoppedRemark(now, "宝贝不存在或已下架");
}

// takenDownRemark comes through here too. noOfferRemark and unreadableOfferRemark spell out the
// same prefix themselves, so all three must change together.
std::string stoppedRemark(std::chrono::system_clock::time_point now, const std::string& reason) {
    return FailedRemarkPrefix + remarkTime(now) + ":" + reason;
}

std::string saveFailedMessage(const std::string& error) {
    return "保存失败,错误:" + error + ",请关闭.";
}

std::string lookupsFailedLine(int lookupsFailed) {
    return "其中 " + std::to_string(lookupsFailed) + " 个宝贝" + LookupsFailedText + ".";
}

std::vector<std::string> runCountLines(const RunCounts& counts, bool withWritten) {
    std::vector<std::string> lines;
    const auto n = [](int value) { return std::to_string(value); };
    if (withWritten) {
        lines.push_back("已写入 " + n(counts.written) + " 个宝贝.");
    }
    if (counts.noCategory > 0) {
        lines.push_back("其中 " + n(counts.noCategory) + " 个宝贝" + NoCategoryText + ".");
    }
    if (counts.noPrice > 0) {
        lines.push_back("其中 " + n(counts.noPrice) + " 个宝贝" + NoPriceText + ".");
    }
    if (counts.titleKept > 0) {
        lines.push_back("其中 " + n(counts.titleKept) + " 个宝贝" + TitleKeptText + ".");
    }
    if (counts.lookupsFailed > 0) {
        lines.push_back(lookupsFailedLine(counts.lookupsFailed));
    }
    // This line counts pictures rather than offers, hence its different opening words.
    if (counts.failedPictures > 0) {
        lines.push_back("另有 " + failedPicturesText(counts.failedPictures) + ",数据包中缺少这些图片.");
    }
    if (counts.skipped > 0) {
        std::string kinds;
        const auto add = [&](int count, const char* what) {
            if (count > 0) {
                kinds += (kinds.empty() ? "" : ",") + std::string(what) + " " + n(count);
            }
        };
        add(counts.takenDown, "宝贝不存在或已下架");
        // What is neither taken down nor unreadable had no data: 5 skipped with 2 taken down and 1
        // unreadable leaves 2. Both counts must be included in skipped, or this remainder can go
        // negative and add drops it.
        add(counts.skipped - counts.takenDown - counts.unreadable, "没有找到宝贝数据");
        add(counts.unreadable, kUnreadableOfferText);
        lines.push_back("已跳过 " + n(counts.skipped) + " 个宝贝(" + kinds + ").");
    }
    return lines;
}

std::string runFinishedQuestion(const RunCounts& counts) {
    std::string text = RunFinishedQuestion;
    // The written line would be there even for a run with nothing to report, so this test leaves
    // it out.
    if (runCountLines(counts, false).empty()) {
        return text; // every checked row written as it is: nothing more to tell
    }
    for (const std::string& line : runCountLines(counts, true)) {
        text += "\r\n" + line;
    }
    return text;
}

} // namespace quorlin
