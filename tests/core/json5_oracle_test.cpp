// Compares the JSON5 reader with the `json5` npm package over a generated corpus (see
// oracle/gen_corpus.mjs): every text must be accepted or refused alike, and accepted texts must
// give equal values. Two differences are intended: integers beyond the signed 64-bit range and
// lone surrogates are refused here, with their own messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/json5.hpp"
#include "json_canonical.hpp"

namespace narvi {
namespace {

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(Json5Oracle, AgreesWithTheReferencePackage) {
  const char* path = std::getenv("NARVI_JSON5_CORPUS");
  ASSERT_NE(path, nullptr) << "NARVI_JSON5_CORPUS names the generated corpus";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;

  std::size_t accepted = 0, refused = 0, intended = 0, mismatches = 0;
  std::string line;
  while (std::getline(in, line)) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    const std::string text = from_hex(entry["t"]);
    const bool ok = entry["ok"];
    const Result<json::Value> parsed = json5::parse(text);
    std::string problem;
    if (!ok) {
      ++refused;
      if (parsed.ok())
        problem = "accepted, the package refuses; read as " + test::canonical(parsed.value(), true);
    } else {
      ++accepted;
      const bool big = entry["big"], lone = entry["lone"];
      if (!parsed.ok()) {
        const bool range =
            parsed.error().find("out of the signed 64-bit range") != std::string::npos;
        const bool surrogate = parsed.error().starts_with("lone surrogate");
        if ((big && range) || (lone && surrogate))
          ++intended;
        else
          problem = "refused (" + parsed.error() + "), the package accepts";
      } else if (const std::string mine = test::canonical(parsed.value(), true);
                 mine != entry["v"]) {
        problem = "value " + mine + ", the package reads " + entry["v"].get<std::string>();
      }
    }
    if (!problem.empty() && ++mismatches <= 25)
      ADD_FAILURE() << "text " << testing::PrintToString(text) << ": " << problem;
  }
  EXPECT_EQ(mismatches, 0u);
  // A corpus that lost its texts would agree trivially.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(refused, 1000u);
  std::cout << "json5 oracle: " << accepted << " accepted (" << intended << " refused on purpose), "
            << refused << " refused\n";
}

}  // namespace
}  // namespace narvi
