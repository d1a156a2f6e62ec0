#include "convert/package_writer.h"

#include "base/codepage.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "convert/package_record.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace quorlin {

namespace {

// The comma is placed by looking at the text gathered so far, so the first cell must not be empty:
// {"a", "b"} gives "a,b", while {"", "b"} would give "b" and shift the columns.
std::string joined(std::initializer_list<const char*> cells) {
    std::string out;
    for (const char* cell : cells) {
        if (!out.empty()) {
            out += ',';
        }
        out += cell;
    }
    return out;
}

// The header as it stands in the file: tabs between the cells.
std::string headerText(const std::string& header) {
    // Works on a copy, because the template is shared. Each comma becomes a tab, those of the
    // padding in the first line included, so a cell name must not hold an ASCII comma itself.
    std::string text = header;
    replaceAll(text, ",", "\t");
    return text;
}

// A missing path or a folder gives false, and so does a size that cannot be read. The error-code
// overloads keep a file that vanishes between the two calls from throwing.
bool isEmptyFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec;
}

const std::string& headerOf(PackageKind kind) {
    return kind == PackageKind::Taobao ? taobaoPackageHeader() : alibabaPackageHeader();
}

// The kinds as the start commands name them.
std::string kindName(PackageKind kind) {
    return kind == PackageKind::Taobao ? "淘宝助理" : "阿里巴巴商机助理";
}

// The bytes a package of the header starts with.
std::string packageStart(const std::string& header) {
    // The mark is given as raw bytes because only the header text passes through the conversion.
    // No line end is added here: startsPackage accepts the start both with and without one after
    // it.
    return "\xFF\xFE" + utf8ToUtf16Le(headerText(header));
}

// Expects bytes cut to at most four more than start, since what follows the header is compared as
// a whole. With more of the first row left in, a good package would not match.
bool startsPackage(const std::string& bytes, const std::string& start) {
    // The length is given because the text holds zero bytes: built from the literal alone, the
    // string would stop after "\r".
    static const std::string lineEnd("\r\0\n\0", 4);
    // The prefix test comes first, so substr is reached only when bytes is at least as long as
    // start and cannot throw. Half a line end, such as two bytes after the header, is no match.
    return bytes.starts_with(start) &&
           (bytes.size() == start.size() || bytes.substr(start.size()) == lineEnd);
}

} // namespace

std::filesystem::path absoluteNormalPath(const std::filesystem::path& path) {
    // Answered before the system is asked, so the result for an empty path does not depend on what
    // the library makes of one.
    if (path.empty()) {
        return path;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // On an error the path as given is normalised instead, so the result can still be relative.
    // For example, "a/./b/../c" becomes "a/c" in that case.
    return (ec ? path : absolute).lexically_normal();
}

// Goes through the UTF-8 conversions in both directions, because a path built directly from a
// std::string is read in the platform's own narrow encoding, which on Windows need not be UTF-8.
std::string absolutePackagePath(const std::string& saveFile) {
    return utf8FromPath(absoluteNormalPath(pathFromUtf8(saveFile)));
}

const std::string& taobaoPackageHeader() {
    // The 49 commas after the version text make 50 cells, as many as each of the two name lines
    // below has. A column added or removed must change all three lines. writePackage does not
    // match fields to names, so a record has to bring its fields in this order. The last line has
    // no line end, because the writer adds it before the row.
    static const std::string header = "version 1.00" + std::string(49, ',') + "\r\n" +
                                      joined({"title",
                                              "cid",
                                              "seller_cids",
                                              "stuff_status",
                                              "location_state",
                                              "location_city",
                                              "item_type",
                                              "price",
                                              "auction_increment",
                                              "num",
                                              "valid_thru",
                                              "freight_payer",
                                              "post_fee",
                                              "ems_fee",
                                              "express_fee",
                                              "has_invoice",
                                              "has_warranty",
                                              "approve_status",
                                              "has_showcase",
                                              "list_time",
                                              "description",
                                              "cateProps",
                                              "postage_id",
                                              "has_discount",
                                              "modified",
                                              "upload_fail_msg",
                                              "picture_status",
                                              "auction_point",
                                              "picture",
                                              "video",
                                              "skuProps",
                                              "inputPids",
                                              "inputValues",
                                              "outer_id",
                                              "propAlias",
                                              "auto_fill",
                                              "num_id",
                                              "local_cid",
                                              "navigation_type",
                                              "user_name",
                                              "syncStatus",
                                              "is_lighting_consigment",
                                              "is_xinpin",
                                              "foodparame",
                                              "features",
                                              "global_stock_type",
                                              "sub_stock_type",
                                              "item_size",
                                              "item_weight",
                                              "sell_promise"}) +
                                      "\r\n" + joined({"宝贝名称",     "宝贝类目",     "店铺类目",
                                                       "新旧程度",     "省",           "城市",
                                                       "出售方式",     "宝贝价格",     "加价幅度",
                                                       "宝贝数量",     "有效期",       "运费承担",
                                                       "平邮",         "EMS",          "快递",
                                                       "发票",         "保修",         "放入仓库",
                                                       "橱窗推荐",     "开始时间",     "宝贝描述",
                                                       "宝贝属性",     "邮费模版ID",   "会员打折",
                                                       "修改时间",     "上传状态",     "图片状态",
                                                       "返点比例",     "新图片",       "视频",
                                                       "销售属性组合", "用户输入ID串", "用户输入名-值对",
                                                       "商家编码",     "销售属性别名", "代充类型",
                                                       "数字ID",       "本地ID",       "宝贝分类",
                                                       "用户名称",     "宝贝状态",     "闪电发货",
                                                       "新品",         "食品专项",     "尺码库",
                                                       "库存类型",     "库存计数",     "物流体积",
                                                       "物流重量",     "退换货承诺"});
    return header;
}

const std::string& alibabaPackageHeader() {
    // The first line is one cell, its parts set apart by semicolons, and 24 commas, which makes 25
    // cells like the two name lines. The parentheses around "sub" are ASCII in the English name
    // and full-width in the Chinese one; packageFileContent compares them byte for byte.
    static const std::string header =
        "appname:alizhuli;version:6.2.20.33894;loginid:b2b-velmont" + std::string(24, ',') + "\r\n" +
        joined({"offerId",
                "subject",
                "postCategryId",
                "imageList",
                "sendGoodsAddressId",
                "freightTemplateId",
                "termOfferProcess",
                "details",
                "details(sub)",
                "productFeatureList",
                "customizedFeatureList",
                "skuArray",
                "skuPics",
                "productUnitWeight",
                "amount",
                "amountOnSale",
                "priceRanges",
                "unitPrice",
                "isSupportOnlineTrade",
                "isSupportMix",
                "isSkuOffer",
                "isSkuTradeSupported",
                "isProcessingOffer",
                "isPicAuthOffer",
                "isPriceAuthOffer"}) +
        "\r\n" +
        joined({"产品ID",         "标题",         "类目",         "产品图片",         "发货地址",
                "运费设置",       "有效期",       "产品详情",     "产品详情（sub）",  "产品属性",
                "自定义类目属性", "SKU属性",      "SKU图片",      "单位重量",         "供货总量",
                "可售数量",       "价格区间",     "单价",         "是否支持网上交易", "是否支持混批",
                "是否SKU信息",    "是否规格报价", "是否加工定制", "是否图片授权",     "是否价格授权"});
    return header;
}

std::string packageRowBytes(PackageKind kind, const std::string& record, const std::filesystem::path& path,
                            PackageWriteMode mode) {
    const std::string row = recordRowText(record);
    if (mode == PackageWriteMode::Append && !isEmptyFile(path)) {
        return utf8ToUtf16Le("\r\n" + row);
    }
    // A new file, or an empty one written in place (a failed write leaves it empty as it was):
    // the byte-order mark FF FE, the header, the row.
    return "\xFF\xFE" + utf8ToUtf16Le(headerText(headerOf(kind)) + "\r\n" + row);
}

Status writePackageBytes(PackageKind kind, const std::string& bytes, const std::filesystem::path& path,
                         PackageWriteMode mode) {
    if (mode == PackageWriteMode::Create) {
        return saveFileBytes(path, bytes);
    }
    std::error_code ec;
    // A missing file is left to the append, which says why it cannot write.
    if (std::filesystem::exists(path, ec)) {
        if (std::string refusal = packageAppendRefusal(path, kind); !refusal.empty()) {
            return Failure{std::move(refusal)};
        }
    }
    return appendFileBytes(path, bytes);
}

Status writeTaobaoRow(const std::string& record, const std::filesystem::path& path, PackageWriteMode mode) {
    return writePackageBytes(PackageKind::Taobao, packageRowBytes(PackageKind::Taobao, record, path, mode),
                             path, mode);
}

Status writeAlibabaRow(const std::string& record, const std::filesystem::path& path, PackageWriteMode mode) {
    return writePackageBytes(PackageKind::Alibaba, packageRowBytes(PackageKind::Alibaba, record, path, mode),
                             path, mode);
}

PackageFileContent packageFileContent(const std::filesystem::path& path) {
    // Both starts are converted once and kept, so later calls only read and compare.
    static const std::string taobao = packageStart(taobaoPackageHeader());
    static const std::string alibaba = packageStart(alibabaPackageHeader());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return PackageFileContent::Other;
    }
    // Binary mode matters on Windows, where text mode would change CR LF byte pairs and could stop
    // at a 0x1A byte, either of which can occur inside UTF-16 text.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return PackageFileContent::Other;
    }
    // Enough for the longer header and the line end after it.
    std::string bytes(std::max(taobao.size(), alibaba.size()) + 4, '\0');
    // A file shorter than the buffer sets the end and fail bits but not the bad bit, so a short
    // read goes on to the comparison and only a real read error ends in Other.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return PackageFileContent::Other;
    }
    // Cuts off the zero bytes that the read did not fill; otherwise a file holding just the header
    // would seem to have something after it.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty()) {
        return PackageFileContent::Empty;
    }
    // The buffer is sized for the longer header, so it is cut again for each kind. A file shorter
    // than the cut is simply taken whole and then fails the prefix test.
    if (startsPackage(bytes.substr(0, taobao.size() + 4), taobao)) {
        return PackageFileContent::Taobao;
    }
    if (startsPackage(bytes.substr(0, alibaba.size() + 4), alibaba)) {
        return PackageFileContent::Alibaba;
    }
    return PackageFileContent::Other;
}

std::string packageAppendRefusal(const std::filesystem::path& path, PackageKind kind) {
    const PackageFileContent content = packageFileContent(path);
    if (content == PackageFileContent::Empty) {
        return {};
    }
    if (content == PackageFileContent::Other) {
        return "该文件不是本程序生成的数据包,不能追加。";
    }
    const PackageKind fileKind =
        content == PackageFileContent::Taobao ? PackageKind::Taobao : PackageKind::Alibaba;
    if (fileKind == kind) {
        return {};
    }
    return "该文件是" + kindName(fileKind) + "数据包,不能追加" + kindName(kind) + "数据。";
}

} // namespace quorlin
