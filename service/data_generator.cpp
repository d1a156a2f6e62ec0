/*
 * Writes a synthetic data set into one output folder: category and property tables, pictures, one
 * JSON file per offer, one offer list per shop and a few fixed texts. The category tree is built
 * first, because each offer takes its category from the leaves. The shop lists fill up while the
 * offers are written, so the shop files can only follow them. One seeded random sequence serves
 * pictures and offers in turn, so an added, removed or moved draw changes the values after it.
 */
#include "data_generator.h"

#include "fault_plan.h"
#include "png_image.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace quorlin::service {

namespace fs = std::filesystem;

namespace {

// Each value is mixBits of the one before, starting from the seed; the state is simply the last
// value given out.
class Random {
  public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() { return m_state = mixBits(m_state); }
    // Gives 0 to n - 1. For n of 0 or less it gives 0 and draws nothing, so the sequence does not
    // advance. The remainder is taken unsigned, so the result cannot be negative.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t m_state;
};

void writeText(const fs::path& path, const std::string& text) {
    // Binary mode matters because the PNG files are written through here too, and it keeps line
    // ends as they are given. An existing file is replaced; its folder must already exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

const std::vector<std::string> kColourNames = {
    "白色",   "黑色",   "红色",   "粉红色", "天蓝色", "深灰色", "米白色", "卡其色", "杏色",   "军绿色",
    "柠檬黄", "紫罗兰", "酒红色", "藏青色", "浅灰色", "咖啡色", "橘色",   "宝蓝色", "墨绿色", "香槟色"};
const std::vector<std::string> kSizeNames = {"XS", "S", "M", "L", "XL", "XXL", "XXXL", "4XL", "5XL", "均码"};
const std::vector<std::string> kTopNames = {"女装/女士精品",
                                            "男装",
                                            "童装/婴儿装/亲子装",
                                            "女鞋",
                                            "流行男鞋",
                                            "箱包皮具/热销女包/男包",
                                            "服饰配件/皮带/帽子/围巾",
                                            "女士内衣/男士内衣/家居服",
                                            "运动服/休闲服装",
                                            "居家日用",
                                            "床上用品",
                                            "饰品/流行首饰/时尚饰品"};
const std::vector<std::string> kWords = {"时尚", "韩版", "修身", "宽松", "百搭", "新款", "复古", "简约",
                                         "休闲", "加厚", "纯棉", "雪纺", "针织", "印花", "条纹", "格子"};
const std::vector<std::string> kThings = {"连衣裙", "T恤",    "衬衫", "卫衣", "外套", "半身裙",
                                          "休闲裤", "牛仔裤", "毛衣", "风衣", "马甲", "打底衫"};
// Paired by index with kOtherValues: 面料 goes with 棉, 风格 with 通勤. The loops run over this list and
// index the other, so a new feature needs a value at the same place.
const std::vector<std::string> kOtherFeatures = {"面料", "风格", "袖长", "领型", "图案", "适用季节"};
const std::vector<std::string> kOtherValues = {"棉", "通勤", "长袖", "圆领", "纯色", "春秋"};

std::string colourName(int i) {
    const size_t n = kColourNames.size();
    const size_t index = static_cast<size_t>(i);
    // Past the list the names start again with a number that keeps them distinct: index 20 gives
    // 白色2 and index 41 gives 黑色3.
    return index < n ? kColourNames[index] : kColourNames[index % n] + std::to_string(index / n + 1);
}

std::string sizeName(int i) {
    const size_t n = kSizeNames.size();
    const size_t index = static_cast<size_t>(i);
    // Past the ten named sizes come numbers in steps of 5: index 10 gives 150 and index 12 gives
    // 160.
    return index < n ? kSizeNames[index] : std::to_string(150 + 5 * (i - static_cast<int>(n)));
}

// Needs an amount that is not negative, as the remainder would carry its own minus sign. 1505
// gives 15.05; the padding keeps the zero. The lowest amount passed is 1300, from the cheapest
// offer's second price range.
std::string priceText(int cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", cents / 100, cents % 100);
    return buffer;
}

} // namespace

void generateDataSet(const GenerateOptions& o) {
    // Checked before anything is written. The offer loop divides by the number of shops, and at
    // least one category is needed for a leaf to exist. No offers at all is allowed and gives
    // shops with empty lists.
    if (o.offers < 0 || o.shops < 1 || o.categories < 1 || o.colours < 0 || o.sizes < 0 ||
        o.mainPictures < 0 || o.descPictures < 0) {
        throw std::invalid_argument(
            "generate: counts must not be negative (shops and categories at least 1)");
    }
    Random random(o.seed);
    const fs::path out(o.outDir);
    for (const char* sub : {"offers", "shops", "pictures", "update"}) {
        fs::create_directories(out / sub);
    }

    // Category tree: a few top levels, a middle level, the rest leaves.
    const int tops = std::max(1, std::min<int>(static_cast<int>(kTopNames.size()), o.categories / 40));
    // 100 categories give 2 top levels, 98 / 12 = 8 middles and 90 leaves. With 12 or fewer there
    // is one top level and no middle, so the other categories hang directly under it.
    const int middles = std::max(0, std::min(o.categories - tops, (o.categories - tops) / 12));
    struct Cat {
        long long cid;
        long long parent;
        std::string name;
        int layer;
        int sort;
        bool parentFlag = false;
    };
    // Parents come before their children here, so a parent's index is already filled when a child
    // looks it up.
    std::vector<Cat> cats;
    std::vector<int> childCount(static_cast<size_t>(o.categories), 0);
    for (int i = 0; i < o.categories; ++i) {
        Cat c{50000000LL + i, 0, {}, 1, 0};
        int parentIndex = -1;
        if (i < tops) {
            c.name = kTopNames[static_cast<size_t>(i)];
        } else if (i < tops + middles) {
            // Middles are dealt to the top levels in turn: with 2 of them, index 2 goes under 0,
            // index 3 under 1 and index 4 under 0 again.
            parentIndex = (i - tops) % tops;
            c.layer = 2;
            c.name = kTopNames[static_cast<size_t>(parentIndex) % kTopNames.size()] + "-" +
                     kWords[static_cast<size_t>(i) % kWords.size()] + "分类" + std::to_string(i);
        } else {
            parentIndex = middles > 0 ? tops + (i - tops - middles) % middles : (i - tops) % tops;
            c.layer = middles > 0 ? 3 : 2;
            c.name = kWords[static_cast<size_t>(i) % kWords.size()] +
                     kThings[static_cast<size_t>(i / 3) % kThings.size()] + "类目" + std::to_string(i) + "号";
        }
        if (parentIndex >= 0) {
            c.parent = cats[static_cast<size_t>(parentIndex)].cid;
            // A category becomes a parent only when a child arrives, so the flags are final only
            // after this loop. That is why the leaves and the text are made in a second one.
            cats[static_cast<size_t>(parentIndex)].parentFlag = true;
            c.sort = ++childCount[static_cast<size_t>(parentIndex)];
        } else {
            c.sort = i + 1;
        }
        cats.push_back(c);
    }
    // Never empty: the last category made has no child. Choosing an offer's leaf by remainder
    // relies on this.
    std::vector<size_t> leaves;
    std::string catText = "# cid\tparent_cid\tname\tis_parent\tlayer_level\tstatus\tsort_order\n";
    for (size_t i = 0; i < cats.size(); ++i) {
        const Cat& c = cats[i];
        if (!c.parentFlag) {
            leaves.push_back(i);
        }
        catText += std::to_string(c.cid) + '\t' + std::to_string(c.parent) + '\t' + c.name + '\t' +
                   (c.parentFlag ? "true" : "false") + '\t' + std::to_string(c.layer) + "\tnormal\t" +
                   std::to_string(c.sort) + '\n';
    }
    writeText(out / "categories.tsv", catText);

    // Property tables: shared by every category.
    std::string props = "# P\tcid\tpid\tname  |  V\tcid\tpid\tvid\tname  (cid * = any category)\n";
    // 1627207 is listed under two names, 颜色 and 颜色分类, so either name leads to the same pid.
    props += "P\t*\t1627207\t颜色\nP\t*\t1627207\t颜色分类\nP\t*\t20509\t尺码\nP\t*\t20000\t品牌\nP\t*"
             "\t13021751\t货号\n";
    props += "P\t*\t122216347\t适用性别\nV\t*\t122216347\t3267192\t女\nV\t*\t122216347\t3267193\t男\n";
    // Value names come from colourName and sizeName, as do the offers' features and SKUs, so the
    // texts match exactly. Colour 0 is vid 28300.
    for (int i = 0; i < o.colours; ++i) {
        props += "V\t*\t1627207\t" + std::to_string(28300 + i) + '\t' + colourName(i) + '\n';
    }
    for (int i = 0; i < o.sizes; ++i) {
        props += "V\t*\t20509\t" + std::to_string(28380 + i) + '\t' + sizeName(i) + '\n';
    }
    props += "V\t*\t20000\t3275069\t悦衣坊\n";
    for (size_t i = 0; i < kOtherFeatures.size(); ++i) {
        const std::string pid = std::to_string(20600 + i);
        props += "P\t*\t" + pid + '\t' + kOtherFeatures[i] + '\n';
        props += "V\t*\t" + pid + '\t' + std::to_string(3000000 + i) + '\t' + kOtherValues[i] + '\n';
    }
    writeText(out / "props.tsv", props);

    // Pictures: a few distinct files, shared by address name across offers.
    for (int j = 0; j < o.mainPictures; ++j) {
        // The mask keeps 24 bits, one RGB colour. Each picture takes a draw before the first
        // offer, so changing the picture counts also changes the offers for the same seed.
        const auto a = static_cast<std::uint32_t>(random.next() & 0xFFFFFF);
        writeText(out / "pictures" / ("main-" + std::to_string(j) + ".png"), makePng(48, 48, a, 0xFFFFFF, j));
    }
    for (int j = 0; j < o.descPictures; ++j) {
        const auto a = static_cast<std::uint32_t>(random.next() & 0xFFFFFF);
        writeText(out / "pictures" / ("desc-" + std::to_string(j) + ".png"),
                  makePng(64, 32, a, 0xF0F0F0, j + 1));
    }

    // Each list starts as an empty array, so that a shop without offers is written as [] and not
    // as null.
    std::vector<nlohmann::ordered_json> shopLists(static_cast<size_t>(o.shops),
                                                  nlohmann::ordered_json::array());
    for (int i = 0; i < o.offers; ++i) {
        const std::string offerId = std::to_string(620000000000LL + i);
        const std::string thing =
            kThings[static_cast<size_t>(random.below(static_cast<int>(kThings.size())))];
        // The 16 is the length of kWords and must not exceed it. Both draws are independent, so a
        // word can appear twice.
        const std::string subject = "2024" + kWords[static_cast<size_t>(random.below(16))] +
                                    kWords[static_cast<size_t>(random.below(16))] + thing + " 款号" +
                                    std::to_string(1000 + i);
        // Offers go round the leaves in order: with 90 leaves, offer 90 uses the first one again.
        const Cat& leaf = cats[leaves[static_cast<size_t>(i) % leaves.size()]];
        // From 15.00 to 214.99.
        const int cents = 1500 + random.below(20000);

        nlohmann::ordered_json features = nlohmann::ordered_json::array();
        int fid = 1;
        // The fid counts up with each call, so the order of calls is part of the data. Colours and
        // sizes come last because they can be absent; the ten features before them then keep fids
        // 1 to 10.
        auto feature = [&](const std::string& name, const std::string& value) {
            features.push_back({{"fid", std::to_string(fid++)}, {"name", name}, {"value", value}});
        };
        std::string colours;
        for (int c = 0; c < o.colours; ++c) {
            colours += (c ? "|" : "") + colourName(c);
        }
        std::string sizes;
        for (int s = 0; s < o.sizes; ++s) {
            sizes += (s ? "|" : "") + sizeName(s);
        }
        feature("品牌", "悦衣坊");
        feature("货号", "YF" + std::to_string(1000 + i));
        feature("产品类别", leaf.name);
        feature("适用性别", "女");
        for (size_t f = 0; f < kOtherFeatures.size(); ++f) {
            feature(kOtherFeatures[f], kOtherValues[f]);
        }
        if (o.colours > 0) {
            feature("颜色", colours);
        }
        if (o.sizes > 0) {
            feature("尺码", sizes);
        }

        nlohmann::ordered_json images = nlohmann::ordered_json::array();
        for (int j = 0; j < o.mainPictures; ++j) {
            images.push_back({{"originalImageURI", "http://img.demo-pictures.example/img/ibank/" + offerId +
                                                       "/main-" + std::to_string(j) + ".png"}});
        }
        std::string details = "<p>" + subject + "</p>";
        for (int j = 0; j < o.descPictures; ++j) {
            details += "<p><img src=\"http://desc.demo-pictures.example/img/desc/" + offerId + "/desc-" +
                       std::to_string(j) + ".png\" /></p>";
        }
        nlohmann::ordered_json skuArray = nlohmann::ordered_json::array();
        // Colours are the outer level and sizes their children: 3 colours and 4 sizes give 12
        // priced entries. Without colours there are no SKUs, even if sizes are set; without sizes
        // each colour has an empty child list.
        for (int c = 0; c < o.colours; ++c) {
            nlohmann::ordered_json children = nlohmann::ordered_json::array();
            for (int s = 0; s < o.sizes; ++s) {
                children.push_back({{"fid", "450"},
                                    {"value", sizeName(s)},
                                    {"canBookCount", "100"},
                                    {"price", priceText(cents)},
                                    {"retailPrice", priceText(cents * 2)}});
            }
            skuArray.push_back({{"fid", "3216"}, {"value", colourName(c)}, {"children", children}});
        }
        // The ordered type keeps the keys in this order in the file. The id is a number here but a
        // string in the shop list. The second price range is 2.00 cheaper than the first.
        nlohmann::ordered_json offer = {
            {"offerId", std::stoll(offerId)},
            {"subject", subject},
            {"details", details},
            {"postCategryId", 1031910},
            {"amountOnSale", 1000 + random.below(9000)},
            {"priceRanges",
             {{{"range", "2-49"}, {"convertPrice", priceText(cents)}, {"price", priceText(cents)}},
              {{"range", "≥50"},
               {"convertPrice", priceText(cents - 200)},
               {"price", priceText(cents - 200)}}}},
            {"skuArray", skuArray},
            {"productFeatureList", features},
            {"imageList", images},
            {"sendGoodsAddressId", 11843522},
            {"freightTemplateId", 3350121},
            {"termOfferProcess", 1},
            {"customizedFeatureList", nlohmann::ordered_json::array()},
            {"skuPics", nlohmann::ordered_json::array()},
            {"productUnitWeight", "0.3"},
            {"amount", 1000},
            {"unitPrice", priceText(cents)},
            {"isSupportOnlineTrade", true},
            {"isSupportMix", true},
            {"isSkuOffer", o.colours > 0},
            {"isSkuTradeSupported", o.colours > 0},
            {"isProcessingOffer", false},
            {"isPicAuthOffer", false},
            {"isPriceAuthOffer", false}};
        writeText(out / "offers" / (offerId + ".json"), offer.dump() + "\n");
        // Offers are dealt to the shops in turn: with 3 shops, offer index 4 lands in list 1,
        // which is written as shop2.
        shopLists[static_cast<size_t>(i % o.shops)].push_back({{"offerId", offerId},
                                                               {"title", subject},
                                                               {"booked", std::to_string(random.below(500))},
                                                               {"price", priceText(cents)}});
    }
    for (int s = 0; s < o.shops; ++s) {
        // Layouts alternate, starting with column for shop1, so two or more shops cover both.
        nlohmann::ordered_json shop = {{"layout", s % 2 == 0 ? "column" : "window"},
                                       {"page_size", 20},
                                       {"offers", shopLists[static_cast<size_t>(s)]}};
        writeText(out / "shops" / ("shop" + std::to_string(s + 1) + ".1688.com.json"), shop.dump(2) + "\n");
    }

    writeText(out / "users.json",
              "{\"users\": [{\"codeid\": \"demo\", \"app_key\": \"demo-app-key\", \"quota\": 100000000, "
              "\"flow_script\": true}]}\n");
    writeText(out / "tips.txt", "欢迎使用,这是生成的测试数据集.\n");
    // Written without a line end, unlike the other text files.
    writeText(out / "update" / "versioninfo.txt", "1.1.0.1");
}

} // namespace quorlin::service
