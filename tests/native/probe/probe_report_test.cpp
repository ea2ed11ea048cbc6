// The report's JSON: keys in their order, floats that read back as the same float,
// null where JSON has no number, and any bytes of a name written as valid JSON.
#include "report/probe_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Fills one report with values that are hard to write as JSON, serialises it with jsonReport and
// checks both the raw text and the parsed document. The parse uses ordered_json, because the
// default nlohmann object sorts its keys and would hide a wrong order.
TEST(ProbeReportJson, KeysInOrderFloatsExactNullForNonFinite) {
    ProbeReport report;
    report.name = std::string("g\xff\xfe" "ame.exe");  // not UTF-8
    report.base = 0x140000000;
    report.size = 0x1000;
    report.haveValues = true;
    // The set includes 1/3, which has no exact decimal form, the subnormal 1e-40 and the largest
    // finite float.
    const float samples[] = {0.8f, 1.0f / 3.0f, -2885.0f, 1e-40f, std::numeric_limits<float>::max()};
    for (std::size_t u = 0; u < kUniformCount; ++u)
        for (std::size_t c = 0; c < 4; ++c) report.values[u][c] = samples[(u + c) % 5];
    report.values[3][0] = std::numeric_limits<float>::quiet_NaN();
    report.values[3][1] = std::numeric_limits<float>::infinity();
    report.values[3][2] = -std::numeric_limits<float>::infinity();

    const std::string text = jsonReport(report);
    const auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"image", "camera", "weather", "fallback", "uniforms"}));
    EXPECT_EQ(json["image"]["name"], "g\xef\xbf\xbd\xef\xbf\xbd" "ame.exe");
    EXPECT_EQ(json["image"]["base"], "0x140000000");
    // Checked on the raw text, since parsing would hide the extra digits of 0.8f widened to double
    // (0.800000011920929). The comma rules out such a longer number.
    EXPECT_NE(text.find("0.8,"), std::string::npos) << "the float's shortest form";
    ASSERT_EQ(json["uniforms"].size(), kUniformCount);
    for (std::size_t u = 0; u < kUniformCount; ++u) {
        const auto& four = json["uniforms"][kUniformNames[u]];
        ASSERT_EQ(four.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            const float v = report.values[u][c];
            // EXPECT_EQ on a NaN would fail even when the output is right.
            if (std::isfinite(v))
                EXPECT_EQ(four[c].get<float>(), v) << kUniformNames[u] << "[" << c << "]";
            else
                EXPECT_TRUE(four[c].is_null()) << kUniformNames[u] << "[" << c << "]";
        }
    }
}

}  // namespace
