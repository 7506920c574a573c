#include "app/color_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace narvi::color_scheme {
namespace {

TEST(ColorScheme, PortalValues) {
  EXPECT_EQ(from_portal_value(0), Preference::none);
  EXPECT_EQ(from_portal_value(1), Preference::prefer_dark);
  EXPECT_EQ(from_portal_value(2), Preference::prefer_light);
  EXPECT_EQ(from_portal_value(3), Preference::none);
  EXPECT_EQ(from_portal_value(0xffffffffu), Preference::none);
}

class PreferDark : public ::testing::TestWithParam<std::tuple<Preference, bool, bool>> {};

TEST_P(PreferDark, FollowsThePortalAndGivesTheThemeBackForNone) {
  const auto [preference, theme_default, expected] = GetParam();
  EXPECT_EQ(prefer_dark(preference, theme_default), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreferDark,
    ::testing::Values(std::tuple{Preference::none, false, false}, std::tuple{Preference::none, true, true},
                      std::tuple{Preference::prefer_dark, false, true}, std::tuple{Preference::prefer_dark, true, true},
                      std::tuple{Preference::prefer_light, false, false},
                      std::tuple{Preference::prefer_light, true, false}));

// Variants are built floating and sunk here, as the portal's replies arrive owned.
std::optional<Preference> parse(GVariant* value) {
  g_variant_ref_sink(value);
  auto result = from_variant(value);
  g_variant_unref(value);
  return result;
}

TEST(ColorScheme, ReadsTheShapesThePortalSends) {
  // SettingChanged: the value in one variant.
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_uint32(1))), Preference::prefer_dark);
  // Read's reply: a tuple holding a variant holding a variant.
  EXPECT_EQ(parse(g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(2)))), Preference::prefer_light);
  // ReadOne's reply: a tuple holding a variant.
  EXPECT_EQ(parse(g_variant_new("(v)", g_variant_new_uint32(0))), Preference::none);
  EXPECT_EQ(parse(g_variant_new_uint32(1)), Preference::prefer_dark);
}

TEST(ColorScheme, IgnoresAnythingElse) {
  EXPECT_EQ(from_variant(nullptr), std::nullopt);
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_string("dark"))), std::nullopt);
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_int32(1))), std::nullopt);
  EXPECT_EQ(parse(g_variant_new("(uu)", 1u, 1u)), std::nullopt);
  // Nested deeper than any portal sends.
  GVariant* deep = g_variant_new_uint32(1);
  for (int i = 0; i < 8; ++i) deep = g_variant_new_variant(deep);
  EXPECT_EQ(parse(deep), std::nullopt);
}

}  // namespace
}  // namespace narvi::color_scheme
