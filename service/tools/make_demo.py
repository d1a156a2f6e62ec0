#!/usr/bin/env python3
"""Writes service/demo/: the small hand-made data set quorlin2-service serves by default.

Run it from anywhere: python3 service/tools/make_demo.py. The output is committed; rerun it after
editing the tables below. Only the standard library is used.
"""
import json
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "demo")
IMG = "http://img.demo-pictures.example"
DESC = "http://desc.demo-pictures.example"

# ---------------------------------------------------------------- categories
# (cid, parent, name, status) ; is_parent, layer and sort order are derived.
TREE = [
    (16, "女装/女士精品", [
        (50010850, "连衣裙"), (50000671, "T恤"), (162104, "衬衫"), (50000697, "毛衣"), (50008901, "针织衫"),
        (1623, "半身裙"), (162201, "休闲裤"), (162205, "牛仔裤"), (50008898, "卫衣/绒衫"), (50011277, "风衣"),
        (50013194, "毛呢外套"), (50011404, "短外套"), (50008899, "羽绒服"), (50008900, "棉衣/棉服"),
        (162116, "蕾丝衫/雪纺衫"), (50008904, "小背心/小吊带"), (50008905, "西装"), (50008906, "马夹"),
        (50000852, "中老年服装"), (1629, "大码女装"), (50007068, "打底裤"), (50022566, "皮衣"),
        (50026651, "皮草"), (50008903, "抹胸"), (50013196, "旗袍"), (50011412, "婚纱/礼服"),
        (50010167, "套装/学生校服/工作制服"),
    ]),
    (30, "男装", [
        (50000436, "T恤"), (50011123, "衬衫"), (50020237, "Polo衫"), (50010158, "夹克"), (3035, "休闲裤"),
        (50010167 + 1, "牛仔裤"), (50010159, "卫衣"), (50000557, "毛衣"), (50011153, "针织衫"),
        (50011130, "西服"), (50011131, "西裤"), (50011159, "风衣"), (50011167, "羽绒服"), (50011165, "棉衣"),
        (50011161, "马甲"), (50011127, "背心"), (50011129, "皮衣"), (50025883, "中老年男装"),
        (50011134, "民族服装"), (50025885, "卫裤"), (50023868, "短裤"),
    ]),
    (50008165, "童装/婴儿装/亲子装", [
        (50010537, "连衣裙"), (50010539, "T恤"), (50010540, "衬衫"), (50010542, "裤子"), (50010543, "套装"),
        (50013618, "外套/夹克/大衣"), (50010544, "卫衣/绒衫"), (50010545, "毛衣/针织衫"), (50010546, "羽绒服饰"),
        (50010547, "棉袄/棉服"), (50012308, "亲子装/亲子时装"), (50010548, "婴儿礼盒"), (50010549, "爬服/哈衣"),
        (50010550, "肚兜/肚围/护脐带"), (50010551, "儿童泳装"), (50010552, "校服/校服定制"),
        (50010553, "Kids' 演出服"), (50010554, "儿童内衣裤"), (50010555, "儿童睡衣"),
    ]),
    (50006843, "女鞋", [
        (50012027, "低帮鞋"), (50012028, "高帮鞋"), (50012032, "凉鞋"), (50012033, "拖鞋"), (50012825, "靴子"),
        (50012042, "帆布鞋"), (50012043, "雪地靴"), (50012044, "雨鞋"), (50012045, "布鞋"), (50012046, "鞋垫"),
        (50012047, "鞋带"), (50012048, "鞋油/护理"),
    ]),
    (50011740, "流行男鞋", [
        (50011745, "低帮鞋"), (50011746, "高帮鞋"), (50011747, "凉鞋"), (50011748, "拖鞋"), (50011749, "靴子"),
        (50011750, "帆布鞋"), (50011751, "布鞋"), (50011752, "皮鞋"),
    ]),
    (50006842, "箱包皮具/热销女包/男包", [
        (50012010, "女士包袋"), (50012019, "男士包袋"), (50012017, "双肩背包"), (50012020, "旅行箱"),
        (50012018, "钱包"), (50012021, "卡包/名片夹"), (50012022, "钥匙包"), (50012023, "手机包"),
        (50012024, "腰包/胸包"), (50012025, "电脑包"), (50012026, "旅行袋"), (50012029, "箱包配件"),
    ]),
    (50010404, "服饰配件/皮带/帽子/围巾", [
        (50009032, "围巾/丝巾/披肩"), (50009047, "帽子"), (50009037, "腰带/皮带/腰链"), (50009036, "手套"),
        (50009039, "领带"), (50009040, "领结"), (50009041, "袖扣"), (50009042, "耳套"), (50009043, "口罩"),
        (50009044, "假领"), (50009045, "鞋花"), (50009046, "婚纱礼服配件"), (50009048, "防晒袖套"),
    ]),
    (1625, "女士内衣/男士内衣/家居服", [
        (50008881, "文胸"), (50008882, "女式内裤"), (50008883, "男式内裤"), (50012772, "睡衣/家居服套装"),
        (50012773, "睡裙"), (50012774, "睡袍/浴袍"), (50008885, "保暖套装"), (50008886, "塑身衣"),
        (50006846, "袜子"), (50008888, "吊带/背心/T恤"), (50008889, "打底裤/安全裤"), (50008890, "抹胸"),
    ]),
    (50011699, "运动服/休闲服装", [
        (50011717, "运动套装"), (50011718, "运动T恤"), (50011719, "运动裤"), (50011720, "运动卫衣/套头衫"),
        (50011721, "运动茄克/外套"), (50011722, "运动羽绒服"), (50011723, "运动棉衣"), (50011724, "运动背心"),
        (50011725, "运动连衣裙"), (50011726, "运动短裤"), (50011727, "运动风衣"), (50011728, "健身服"),
    ]),
    (21, "居家日用&amp;收纳", [
        (50016349, "收纳袋"), (50016350, "收纳盒"), (50016351, "衣架"), (50016352, "防尘罩"),
        (50016353, "雨伞/雨具"), (50016354, "晾衣架"), (50016355, "鞋架"), (50016356, "挂钩"),
        (50016357, "真空压缩袋"), (50016358, "洗衣袋"),
    ]),
    (50008163, "床上用品", [
        (50008171, "床单"), (50008172, "被套"), (50008173, "枕头/枕芯"), (50008174, "床笠"), (50008175, "蚊帐"),
        (50008176, "凉席"), (50008177, "毛毯"), (50008178, "被子"), (50008179, "床品套件/四件套"),
        (50008180, "抱枕"), (50008181, "床垫"),
    ]),
    (50013864, "饰品/流行首饰/时尚饰品", [
        (50013865, "项链"), (50013866, "手链"), (50013867, "耳环"), (50013868, "戒指/指环"), (50013869, "发饰"),
        (50013870, "胸针"), (50013871, "脚链"), (50013872, "手镯"), (50013873, "吊坠"), (50013874, "饰品套装"),
        (50013875, "D'Or 古典饰品"), (50013876, "头饰"),
    ]),
]
# Extra third-level branches so the tree has depth 3 in places.
DEEP = {
    50012010: [(50012101, "单肩包"), (50012102, "手提包"), (50012103, "斜挎包"), (50012104, "手拿包"),
               (50012105, "链条包"), (50012106, "水桶包"), (50012107, "托特包"), (50012108, "贝壳包")],
    50012019: [(50012201, "男士单肩包"), (50012202, "男士手提包"), (50012203, "男士斜挎包"), (50012204, "男士手包")],
    50013869: [(50013901, "发箍"), (50013902, "发夹"), (50013903, "发圈"), (50013904, "发带")],
    50012772: [(50012801, "长袖家居服"), (50012802, "短袖家居服"), (50012803, "吊带家居服")],
}
# A few rows the category download's value rules care about.
STATUS = {50026651: "deleted", 50013875: "3"}

def build_categories():
    rows = []
    for top_sort, (cid, name, leaves) in enumerate(TREE, 1):
        rows.append([cid, 0, name, "true", 1, "normal", top_sort])
        for sort, (leaf, leaf_name) in enumerate(leaves, 1):
            deep = DEEP.get(leaf, [])
            rows.append([leaf, cid, leaf_name, "true" if deep else "false", 2, STATUS.get(leaf, "normal"), sort])
            for deep_sort, (child, child_name) in enumerate(deep, 1):
                rows.append([child, leaf, child_name, "false", 3, "normal", deep_sort])
    # Enough filler leaves, named like the marketplace's long tail, to make a tree of a few hundred.
    filler_parent = {16: "女装", 30: "男装", 50008165: "童装", 21: "居家", 50008163: "床品"}
    next_cid = 50030000
    for parent, prefix in filler_parent.items():
        for i in range(1, 21):
            rows.append([next_cid, parent, f"{prefix}其他款式{i:02d}", "false", 2, "normal", 100 + i])
            next_cid += 1
    cids = [r[0] for r in rows]
    assert len(cids) == len(set(cids)), "duplicate cid"
    return rows

# ---------------------------------------------------------------- properties
P_COLOUR, P_SIZE, P_BRAND, P_ARTNO, P_GENDER = 1627207, 20509, 20000, 13021751, 122216347
P_SHOE_SIZE = 20549
COLOURS = {"白色": 28320, "黑色": 28341, "红色": 28326, "粉红色": 3232480, "天蓝色": 28340, "深灰色": 3232478,
           "米白色": 4266701, "卡其色": 28331, "杏色": 30156, "军绿色": 3232483, "黄色": 28324, "紫色": 28329,
           "酒红色": 3743022, "藏青色": 28338, "浅灰色": 28332, "咖啡色": 129819, "橘色": 90554, "宝蓝色": 3594022}
SIZES = {"XS": 28381, "S": 28314, "M": 28315, "L": 28316, "XL": 28317, "XXL": 28318, "XXXL": 28319,
         "均码": 28383, "90cm": 6145171, "100cm": 3727387, "110cm": 3267943, "120cm": 3267944, "130cm": 3267945,
         "140cm": 3267946}
SHOE_SIZES = {"35": 28345, "36": 28346, "37": 28347, "38": 28348, "39": 28349, "40": 28350}
OTHER = {  # name: (pid, {value: vid})
    "品牌": (P_BRAND, {"朵芮": 3275069, "森语": 3275070, "童趣坊": 3275071}),
    "货号": (P_ARTNO, {}),
    "适用性别": (P_GENDER, {"女": 3267192, "男": 3267193, "中性": 3267194}),
    "面料": (20021, {"棉": 105255, "涤纶": 3253880, "雪纺": 28102, "真丝": 29534, "羊毛": 29532, "亚麻": 28100,
                     "牛仔布": 28106, "针织": 3267797}),
    "风格": (20608, {"通勤": 3267945, "韩版": 29535, "街头": 3267946, "淑女": 29536, "简约": 3267947}),
    "袖长": (20663, {"短袖": 29445, "长袖": 29444, "七分袖": 29446, "无袖": 29447}),
    "领型": (20664, {"圆领": 29541, "V领": 29542, "翻领": 29543, "立领": 29544, "娃娃领": 29545}),
    "图案": (20603, {"纯色": 29454, "格子": 29455, "条纹": 29456, "印花": 29457, "碎花": 29458}),
    "适用季节": (122276111, {"春季": 20213, "夏季": 20214, "秋季": 20215, "冬季": 20216, "四季": 20217}),
    "鞋头款式": (20667, {"圆头": 3267701, "尖头": 3267702}),
    "材质": (20677, {"PU": 3267801, "帆布": 3267802, "头层牛皮": 3267803}),
}
SHOE_CID = 50012027  # 女鞋 > 低帮鞋 uses its own size property

def build_props():
    lines = ["# Property and value tables for the table queries.",
             "# P<TAB>cid<TAB>pid<TAB>name        a property of a category (cid * = every category)",
             "# V<TAB>cid<TAB>pid<TAB>vid<TAB>name  a value of a property"]
    lines += [f"P\t*\t{P_COLOUR}\t颜色", f"P\t*\t{P_COLOUR}\t颜色分类", f"P\t*\t{P_SIZE}\t尺码",
              f"P\t{SHOE_CID}\t{P_SHOE_SIZE}\t尺码"]
    lines += [f"V\t*\t{P_COLOUR}\t{vid}\t{name}" for name, vid in COLOURS.items()]
    lines += [f"V\t*\t{P_SIZE}\t{vid}\t{name}" for name, vid in SIZES.items()]
    lines += [f"V\t{SHOE_CID}\t{P_SHOE_SIZE}\t{vid}\t{name}" for name, vid in SHOE_SIZES.items()]
    for name, (pid, values) in OTHER.items():
        lines.append(f"P\t*\t{pid}\t{name}")
        lines += [f"V\t*\t{pid}\t{vid}\t{value}" for value, vid in values.items()]
    return "\n".join(lines) + "\n"

# ---------------------------------------------------------------- pictures
def png(width, height, a, b, pattern):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            if pattern == 0:
                first = ((x // 6) + (y // 6)) % 2 == 0
            elif pattern == 1:
                first = (y // 5) % 2 == 0
            else:
                first = (x + y) % 12 < 6
            raw += bytes(a if first else b)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
        chunk(b"IEND", b"")

PALETTE = [(220, 60, 60), (60, 120, 220), (240, 200, 80), (90, 170, 110), (160, 90, 200), (40, 40, 40),
           (250, 160, 180), (120, 200, 220), (200, 140, 90)]
pictures = {}

def picture(name, seed):
    if name not in pictures:
        a = PALETTE[seed % len(PALETTE)]
        b = (250, 250, 250) if seed % 2 == 0 else PALETTE[(seed * 5 + 3) % len(PALETTE)]
        pictures[name] = png(40, 40, a, b, seed % 3)
    return name

# ---------------------------------------------------------------- offers
def main_images(offer_id, count, seed):
    urls = []
    for i in range(count):
        name = picture(f"{offer_id}_{i}.png", seed + i)
        # The marketplace escapes slashes in its JSON; a JSON reader turns them back.
        urls.append({"originalImageURI": f"{IMG}/img/ibank/2024/{offer_id % 1000:03d}/{name}"})
    return urls

def desc_html(offer_id, subject, seed, extra=""):
    a = picture(f"desc_{offer_id}_a.png", seed + 3)
    b = picture(f"desc_{offer_id}_b.png", seed + 4)
    bg = picture(f"bg_{offer_id}.png", seed + 5)
    return (f'<table width="750" background="{IMG}/img/ibank/bg/{bg}"><tr><td>'
            f'<p><span style="font-size:14px;">{subject} &nbsp;实拍图,质量保证 &amp; 七天无理由退换</span></p>'
            f'<p><img src="{DESC}/img/ibank/2024/desc/{a}" alt="" /></p>'
            f'<p><a href="http://detail.1688.com/offer/{offer_id}.html" target="_blank">'
            f'<img src="{DESC}/img/ibank/2024/desc/{b}" /></a></p>'
            f'<p>&lt;尺码表&gt; 请按&quot;平铺测量&quot;选择尺码</p>{extra}</td></tr></table>')

def features(pairs):
    return [{"fid": str(fid), "name": name, "value": value} for fid, name, value in pairs]

def sku_array(colours, sizes, price, count=50):
    return [{"fid": "3216", "value": c,
             "children": [{"fid": "450", "value": s, "canBookCount": str(count), "price": price,
                           "retailPrice": f"{float(price) * 2:.2f}"} for s in sizes]} for c in colours]

def ranges(*pairs):
    return [{"range": r, "convertPrice": p, "price": p} for r, p in pairs]

def offer(offer_id, subject, feats, price_ranges, *, images=4, seed=0, sku=None, details=None, **extra):
    o = {
        "offerId": offer_id,
        "subject": subject,
        "details": details if details is not None else desc_html(offer_id, subject, seed),
        "postCategryId": 1031910,
        "amountOnSale": 1200 + seed * 37,
        "priceRanges": price_ranges,
        "skuArray": sku,
        "productFeatureList": feats,
        "imageList": main_images(offer_id, images, seed) if isinstance(images, int) else images,
        "sendGoodsAddressId": 11843522,
        "freightTemplateId": 3350121,
        "termOfferProcess": 1,
        "customizedFeatureList": [],
        "skuPics": [],
        "productUnitWeight": "0.35",
        "amount": 9999,
        "unitPrice": price_ranges[0]["price"] if price_ranges else "0",
        "isSupportOnlineTrade": True,
        "isSupportMix": True,
        "isSkuOffer": sku is not None,
        "isSkuTradeSupported": sku is not None,
        "isProcessingOffer": False,
        "isPicAuthOffer": False,
        "isPriceAuthOffer": False,
    }
    if sku is None:
        del o["skuArray"]
    o.update(extra)
    return {k: v for k, v in o.items() if v is not ...}

C_W = ["白色", "黑色", "粉红色"]
S_W = ["S", "M", "L", "XL"]

def women_offers():
    out = []
    base = 520381706
    def fid_feats(*pairs):
        return features([(i + 1, n, v) for i, (n, v) in enumerate(pairs)])
    # 1: everything resolvable, two price ranges with a ≥ range
    out.append(offer(base + 1, "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子",
                     fid_feats(("品牌", "朵芮"), ("货号", "DR-8801"), ("产品类别", "连衣裙"), ("适用性别", "女"),
                               ("面料", "雪纺"), ("风格", "韩版"), ("袖长", "短袖"), ("图案", "碎花"),
                               ("颜色", "|".join(C_W)), ("尺码", "|".join(S_W))),
                     ranges(("2-9", "68.00"), ("≥10", "62.50")), seed=1,
                     sku=sku_array(C_W, S_W, "68.00")))
    # 2: 颜色分类, brand unknown to Taobao (inputPids), one ≥ range only
    out.append(offer(base + 2, "纯棉短袖T恤女宽松百搭学生韩版上衣ins潮",
                     fid_feats(("品牌", "衣之语"), ("货号", "YZY-T023"), ("产品类别", "T恤"), ("适用性别", "女"),
                               ("面料", "棉"), ("颜色分类", "白色|黑色|天蓝色|黄色"), ("尺码", "均码")),
                     ranges(("≥3", "19.80")), seed=2, sku=sku_array(["白色", "黑色", "天蓝色", "黄色"], ["均码"], "19.80")))
    # 3: trailing "|" and a colour Taobao does not know (its sizes carry the previous reference)
    out.append(offer(base + 3, "春秋新款女装长袖衬衫 职业OL通勤白衬衣",
                     fid_feats(("品牌", "森语"), ("货号", "SY-C105"), ("产品类别", "衬衫"), ("适用性别", "女"),
                               ("领型", "翻领"), ("颜色", "白色|雾霾蓝|浅灰色|"), ("尺码", "S|M|L|")),
                     ranges(("2-49", "45.00"), ("50-199", "42.00"), ("≥200", "39.00")), seed=3,
                     sku=sku_array(["白色", "雾霾蓝", "浅灰色"], ["S", "M", "L"], "45.00")))
    # 4: colours without sizes: colour references and aliases, no SKU entries
    out.append(offer(base + 4, "羊毛针织开衫女短款外搭毛衣外套",
                     fid_feats(("品牌", "朵芮"), ("货号", "DR-M332"), ("产品类别", "针织衫"), ("适用性别", "女"),
                               ("面料", "羊毛"), ("颜色", "米白色|卡其色|酒红色")),
                     ranges(("1-9", "88.00"), ("≥10", "79.00")), seed=4))
    # 5: sizes without colours: nothing from them
    out.append(offer(base + 5, "高腰A字半身裙女秋冬百褶中长裙",
                     fid_feats(("品牌", "森语"), ("货号", "SY-Q018"), ("产品类别", "半身裙"), ("适用性别", "女"),
                               ("尺码", "S|M|L")),
                     ranges(("2-9", "55.00"), ("≥10", "50.00")), seed=5))
    # 6: no features, no price ranges, an empty picture address at position 1 and a repeated one
    pics = main_images(base + 6, 3, 6)
    pics[1] = {"originalImageURI": ""}
    pics.append(dict(pics[0]))
    out.append(offer(base + 6, "清仓特价 女式打底裤 九分弹力显瘦", [], [], images=pics, seed=6))
    # 7: first price as a number, not a string
    o7 = offer(base + 7, "加厚毛呢外套女中长款双面呢大衣",
               fid_feats(("品牌", "朵芮"), ("货号", "DR-W771"), ("产品类别", "毛呢外套"), ("适用性别", "女"),
                         ("颜色", "驼色|黑色"), ("尺码", "M|L")),
               [{"range": "1-4", "convertPrice": 268.0, "price": 268.0},
                {"range": "≥5", "convertPrice": 258.0, "price": 258.0}], seed=7,
               sku=sku_array(["驼色", "黑色"], ["M", "L"], "268.00"))
    o7["unitPrice"] = 268.0
    out.append(o7)
    # 8: Alibaba-side oddities: unitPrice object, flags in mixed case, empty sendGoodsAddressId,
    #    a customized feature list with quotes
    out.append(offer(base + 8, "真丝印花吊带裙女夏 桑蚕丝度假沙滩裙",
                     fid_feats(("品牌", "森语"), ("货号", "SY-D260"), ("产品类别", "连衣裙"), ("适用性别", "女"),
                               ("面料", "真丝"), ("颜色", "红色|藏青色"), ("尺码", "S|M")),
                     ranges(("1-2", "158.00"), ("≥3", "149.00")), seed=8,
                     sku=sku_array(["红色", "藏青色"], ["S", "M"], "158.00"),
                     unitPrice={"amount": 158.5, "currency": "CNY", "unit": "件"},
                     isSupportOnlineTrade="FALSE", isSupportMix="TRUE", isSkuOffer="True",
                     isSkuTradeSupported="true", isProcessingOffer="yes", sendGoodsAddressId="",
                     customizedFeatureList=[{"name": "印花", "value": "\"玫瑰\"满印"}]))
    # 9: a SKU array whose elements have no children
    out.append(offer(base + 9, "小吊带背心女内搭 冰丝无痕打底",
                     fid_feats(("品牌", "朵芮"), ("货号", "DR-V09"), ("产品类别", "小背心/小吊带"),
                               ("适用性别", "女"), ("颜色", "白色|黑色")),
                     ranges(("≥10", "9.90")), seed=9,
                     sku=[{"fid": "3216", "value": "白色", "children": []},
                          {"fid": "3216", "value": "黑色", "children": []}]))
    # 10: 品牌名 is not the brand; 产品类别 given twice (the later one wins)
    out.append(offer(base + 10, "韩版宽松连帽卫衣女加绒加厚外套",
                     fid_feats(("品牌名", "衣之语"), ("货号", "YZY-W55"), ("产品类别", "外套"),
                               ("产品类别", "卫衣/绒衫"), ("适用性别", "女"), ("颜色", "粉红色|深灰色"),
                               ("尺码", "M|L|XL")),
                     ranges(("2-9", "59.00"), ("≥10", "55.00")), seed=10,
                     sku=sku_array(["粉红色", "深灰色"], ["M", "L", "XL"], "59.00")))
    # 11: many colours and sizes (10 x 7)
    many_c = ["白色", "黑色", "红色", "粉红色", "天蓝色", "深灰色", "米白色", "卡其色", "杏色", "军绿色"]
    many_s = ["XS", "S", "M", "L", "XL", "XXL", "XXXL"]
    out.append(offer(base + 11, "基础款纯色圆领T恤女 多色可选 工厂直销",
                     fid_feats(("品牌", "森语"), ("货号", "SY-T001"), ("产品类别", "T恤"), ("适用性别", "女"),
                               ("面料", "棉"), ("领型", "圆领"), ("颜色", "|".join(many_c)),
                               ("尺码", "|".join(many_s))),
                     ranges(("2-99", "12.00"), ("100-999", "10.50"), ("≥1000", "9.80")), seed=11,
                     sku=sku_array(many_c, many_s, "12.00", 500)))
    # 12: description picture addresses with a query string, a trailing "/", the same last segment in
    #     two folders, one missing on the server, and one address that begins another
    same = picture("same_name.png", 12)
    q = picture(f"desc_{base + 12}_q.png", 13)
    extra = (f'<p><img src="{DESC}/img/ibank/2024/a/{same}" /><img src="{DESC}/img/ibank/2024/b/{same}" /></p>'
             f'<p><img src="{DESC}/img/ibank/2024/desc/{q}?x-oss-process=style/w750" /></p>'
             f'<p><img src="{DESC}/img/ibank/2024/desc/{q}" /></p>'
             f'<p><img src="{DESC}/img/ibank/2024/folder/" /></p>'
             f'<p><img src="{DESC}/img/ibank/2024/desc/missing_{base + 12}.png" /></p>')
    out.append(offer(base + 12, "复古格子西装外套女秋季小西服",
                     fid_feats(("品牌", "朵芮"), ("货号", "DR-X12"), ("产品类别", "西装"), ("适用性别", "女"),
                               ("图案", "格子"), ("颜色", "卡其色|黑色"), ("尺码", "S|M|L")),
                     ranges(("2-9", "128.00"), ("≥10", "118.00")), seed=12,
                     sku=sku_array(["卡其色", "黑色"], ["S", "M", "L"], "128.00"),
                     details=desc_html(base + 12, "复古格子西装外套女秋季小西服", 12, extra)))
    # 13: entity and link edge cases: &amp;lt;, a lower-case closing tag, <A ...> links, "" attributes
    extra13 = ('<p>面料成分: 棉&amp;lt;95%&amp;gt; 氨纶5%</p>'
               '<p><A HREF="http://detail.1688.com/offer/520381701.html">搭配连衣裙</A> '
               '<a href="http://shop1.1688.com/">进店看看</a> <A>空链接</A></p>'
               '<p><img src="" alt="" title=""></p>')
    out.append(offer(base + 13, "高腰直筒牛仔裤女 显瘦九分阔腿裤",
                     fid_feats(("品牌", "森语"), ("货号", "SY-J313"), ("产品类别", "牛仔裤"), ("适用性别", "女"),
                               ("面料", "牛仔布"), ("颜色", "天蓝色|藏青色"), ("尺码", "S|M|L|XL")),
                     ranges(("2-9", "79.00"), ("≥10", "72.00")), seed=13,
                     sku=sku_array(["天蓝色", "藏青色"], ["S", "M", "L", "XL"], "79.00"),
                     details=desc_html(base + 13, "高腰直筒牛仔裤女 显瘦九分阔腿裤", 13, extra13)))
    # 14: a product category with no Taobao leaf of that name
    out.append(offer(base + 14, "潮流个性手绘帆布托特包 文艺女包",
                     fid_feats(("品牌", "衣之语"), ("货号", "YZY-B14"), ("产品类别", "潮流文创周边"),
                               ("适用性别", "女"), ("颜色", "米白色|黑色")),
                     ranges(("≥2", "25.00")), seed=14))
    # 15: a plain offer with a single picture
    out.append(offer(base + 15, "法式复古碎花长袖连衣裙女秋 收腰显瘦",
                     fid_feats(("品牌", "朵芮"), ("货号", "DR-F15"), ("产品类别", "连衣裙"), ("适用性别", "女"),
                               ("图案", "碎花"), ("袖长", "长袖"), ("颜色", "杏色|藏青色"), ("尺码", "S|M|L")),
                     ranges(("2-9", "99.00"), ("≥10", "92.00")), images=1, seed=15,
                     sku=sku_array(["杏色", "藏青色"], ["S", "M", "L"], "99.00")))
    return out

def men_kids_offers():
    out = []
    base = 610452300
    def fid_feats(*pairs):
        return features([(i + 1, n, v) for i, (n, v) in enumerate(pairs)])
    table = [
        ("男士纯棉短袖T恤 夏季圆领半袖体恤", "T恤", "男", "白色|黑色|藏青色", "M|L|XL|XXL", "25.00", "22.00"),
        ("商务休闲长袖衬衫男 免烫修身白衬衣", "衬衫", "男", "白色|天蓝色", "M|L|XL", "69.00", "63.00"),
        ("男士翻领Polo衫 短袖纯色商务", "Polo衫", "男", "黑色|宝蓝色|酒红色", "M|L|XL|XXL", "49.00", "45.00"),
        ("春秋款男士夹克外套 立领工装", "夹克", "男", "军绿色|黑色|卡其色", "L|XL|XXL", "139.00", "129.00"),
        ("男士休闲裤宽松直筒 弹力长裤", "休闲裤", "男", "卡其色|黑色|深灰色", "M|L|XL|XXL|XXXL", "75.00", "69.00"),
        ("加绒加厚连帽卫衣男 冬季潮牌", "卫衣", "男", "黑色|浅灰色|咖啡色", "L|XL|XXL", "89.00", "82.00"),
        ("儿童连衣裙女童公主裙 夏季纯棉", "连衣裙", "童", "粉红色|黄色|白色", "100cm|110cm|120cm|130cm", "39.00", "35.00"),
        ("男童短袖T恤 卡通印花纯棉上衣", "T恤", "童", "白色|天蓝色|橘色", "90cm|100cm|110cm|120cm", "15.80", "13.80"),
        ("儿童羽绒服中长款 男童女童加厚", "羽绒服饰", "童", "红色|藏青色", "110cm|120cm|130cm|140cm", "168.00", "158.00"),
        ("婴儿爬服连体衣 新生儿哈衣纯棉", "爬服/哈衣", "童", "白色|黄色", "", "29.00", "26.00"),
        ("女士小白鞋 百搭板鞋学生运动休闲鞋", "低帮鞋", "女", "白色|黑色", "35|36|37|38|39|40", "59.00", "55.00"),
        ("男士真皮商务皮鞋 系带正装鞋", "皮鞋", "男", "黑色|咖啡色", "", "199.00", "189.00"),
        ("亲子装一家三口 夏装母女装T恤", "亲子装/亲子时装", "中性", "白色|黄色|粉红色", "S|M|L", "35.00", "32.00"),
        ("男士运动套装 春秋卫衣两件套", "运动套装", "男", "黑色|深灰色|藏青色", "L|XL|XXL|XXXL", "119.00", "109.00"),
        ("冰丝防晒袖套 户外骑行男女款", "防晒袖套", "中性", "白色|黑色|浅灰色", "均码", "3.50", "2.80"),
    ]
    for i, (title, category, gender, colours, sizes, p1, p2) in enumerate(table, 1):
        brand = "童趣坊" if gender == "童" else ("森语" if i % 3 else "悦步")
        pairs = [("品牌", brand), ("货号", f"MK-{300 + i}"), ("产品类别", category), ("适用性别", gender)]
        if category in ("低帮鞋", "皮鞋"):
            pairs += [("鞋头款式", "圆头"), ("材质", "头层牛皮" if category == "皮鞋" else "PU")]
        else:
            pairs += [("面料", "棉"), ("适用季节", "四季")]
        if colours:
            pairs.append(("颜色", colours))
        if sizes:
            pairs.append(("尺码", sizes))
        cs = colours.split("|") if colours else []
        ss = sizes.split("|") if sizes else []
        out.append(offer(base + i, title, fid_feats(*pairs), ranges(("2-19", p1), ("≥20", p2)), seed=20 + i,
                         images=3 + i % 3, sku=sku_array(cs, ss, p1) if cs and ss else None))
    return out

# ---------------------------------------------------------------- shops, users, tips, update
def listing(o, booked, title=None):
    price = o["priceRanges"][0]["price"] if o["priceRanges"] else "面议"
    return {"offerId": str(o["offerId"]), "title": title or o["subject"], "booked": str(booked),
            "price": f"{price:.2f}" if isinstance(price, float) else price}

def write(path, data, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8", "newline": "\n"})) as f:
        f.write(data)

def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    women = women_offers()
    men = men_kids_offers()
    for o in women + men:
        text = json.dumps(o, ensure_ascii=False, separators=(",", ":"))
        if o["offerId"] % 2:  # some offers carry the marketplace's escaped slashes
            text = text.replace("/", "\\/")
        write(os.path.join(OUT, "offers", f"{o['offerId']}.json"), text + "\n")

    rows = build_categories()
    write(os.path.join(OUT, "categories.tsv"),
          "# cid\tparent_cid\tname\tis_parent\tlayer_level\tstatus\tsort_order\n" +
          "".join("\t".join(str(v) for v in r) + "\n" for r in rows))
    write(os.path.join(OUT, "props.tsv"), build_props())

    shop1 = [listing(o, 30 + 17 * i) for i, o in enumerate(women)]
    # Titles with entities and commas, as shop pages show them.
    shop1[1]["title"] = "纯棉短袖T恤女, 宽松百搭 <学生款> \"韩版\" 上衣 & ins潮"
    shop1[5]["price"] = "面议"
    shop1[5]["booked"] = "--"
    write(os.path.join(OUT, "shops", "shop1.1688.com.json"),
          json.dumps({"layout": "column", "page_size": 8, "offers": shop1}, ensure_ascii=False, indent=1) + "\n")
    shop2 = [listing(o, 5 + 11 * i) for i, o in enumerate(men)]
    write(os.path.join(OUT, "shops", "shop2.1688.com.json"),
          json.dumps({"layout": "window", "page_size": 6, "offers": shop2}, ensure_ascii=False, indent=1) + "\n")
    # A small shop without the offer-count figure, listing one offer twice and one offer that has been
    # taken down since (the data service no longer knows it).
    shop3 = [listing(women[0], 12), listing(women[0], 12), dict(listing(women[0], 12), price="60.00"),
             listing(men[0], 40),
             {"offerId": "599999999", "title": "已下架的宝贝 测试", "booked": "0", "price": "1.00"}]
    write(os.path.join(OUT, "shops", "shop3.1688.com.json"),
          json.dumps({"layout": "column", "page_size": 4, "offer_count_figure": False, "offers": shop3},
                     ensure_ascii=False, indent=1) + "\n")
    # A shop whose page-count figure is not a number (the parser's error path).
    write(os.path.join(OUT, "shops", "shop4.1688.com.json"),
          json.dumps({"layout": "window", "page_size": 10, "page_count_text": "下一页",
                      "offers": [listing(men[1], 3)]}, ensure_ascii=False, indent=1) + "\n")

    write(os.path.join(OUT, "users.json"), json.dumps({"users": [
        {"codeid": "demo", "app_key": "demo-app-key", "quota": 100000, "flow_script": True},
        {"codeid": "demo-empty", "app_key": "demo-app-key", "quota": 0},
        {"codeid": "演示 用户", "app_key": "demo-app-key", "quota": 500},
    ]}, ensure_ascii=False, indent=1) + "\n")
    write(os.path.join(OUT, "tips.txt"),
          "小提示: 勾选宝贝后点击\"开始下载\"即可生成淘宝助理数据包.\r\n"
          "小提示: 在\"工具\"菜单中可以下载淘宝商品类目.\r\n"
          "小提示: 搜索对方店铺时可输入关键字只添加需要的宝贝.\r\n")
    write(os.path.join(OUT, "update", "versioninfo.txt"), "1.1.0.1")
    write(os.path.join(OUT, "update", "Quorlin2"), "#!/bin/sh\necho 'demo placeholder build'\n")
    for name, data in pictures.items():
        write(os.path.join(OUT, "pictures", name), data, "wb")
    print(f"wrote {OUT}: {len(women) + len(men)} offers, {len(rows)} categories, {len(pictures)} pictures")

if __name__ == "__main__":
    main()
