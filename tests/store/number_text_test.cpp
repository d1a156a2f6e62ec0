#include "store/database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// The list reads its number columns without SQLite's own conversion: every value must still read
// exactly as SQLite writes it, whatever was stored in a column of numeric affinity.
TEST(NumberTextTest, NumbersReadAsSqliteWritesThem) {
    const test::TempDir dir;
    const Database db = Database::open(dir / "numbers.db", "x'" + std::string(64, 'a') + "'", true);
    db.exec("create table t (v money)");

    std::vector<double> reals = {
        12.5,
        25.0,
        0.1,
        0.05,
        0.0001,
        0.00001,
        99.99,
        100.0,
        1e14,
        1.5e14,
        999999999999999.0,
        1e15,
        123456789012345.6,
        0.1 + 0.2,
        1.0 / 3.0,
        -7.25,
        -0.001,
        2.675,
        1e-300,
        1e300,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        0.0,
        -0.0,
    };
    std::mt19937_64 random(11);
    for (int i = 0; i < 3000; ++i) {
        // Prices with up to four decimals, and values of any bit pattern (most of which no short
        // decimal reads back as).
        reals.push_back(static_cast<double>(random() % 100000000) /
                        std::pow(10.0, static_cast<double>(i % 5)));
        const std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) {
            reals.push_back(any);
        }
    }
    Transaction tx(db);
    Statement insert = db.prepare("insert into t(v) values(?)");
    for (const double value : reals) {
        insert.bind(1, value).run();
        insert.reset();
    }
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1234567}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        insert.bind(1, value).run();
        insert.reset();
    }
    // Texts that are numbers become numbers in the column; others stay texts.
    for (const char* text : {"12.50", "0025", " 3 ", "abc", ""}) {
        insert.bind(1, text).run();
        insert.reset();
    }
    tx.commit();

    Statement st = db.prepare("select v, typeof(v) from t");
    std::string text = "kept";
    int numbers = 0;
    while (st.step()) {
        const std::string type = st.text(1);
        text = "kept";
        const bool isNumber = st.numberText(0, text);
        EXPECT_EQ(isNumber, type == "integer" || type == "real") << st.text(0);
        if (isNumber) {
            ++numbers;
            EXPECT_EQ(text, st.text(0)) << type;
        } else {
            EXPECT_EQ(text, "kept") << "a text value leaves the target alone";
        }
    }
    EXPECT_GT(numbers, 3000);
}

} // namespace
} // namespace quorlin
