/*
 * Checks how the desktop portal's colour preference is decoded, turned into a dark or light
 * choice, and followed over D-Bus. The first tests call the conversions directly on numbers and
 * GVariants. The later ones start a private bus with two connections: one plays the portal, the
 * other is handed to the follower under test. Replies, signals and name ownership are handled on
 * the default main context, so nothing arrives unless a test spins it.
 */
#include "app/color_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace narvi::color_scheme {
namespace {

// Numbers outside the known 0 to 2 count as no preference instead of failing.
TEST(ColorScheme, PortalValues) {
  EXPECT_EQ(from_portal_value(0), Preference::none);
  EXPECT_EQ(from_portal_value(1), Preference::prefer_dark);
  EXPECT_EQ(from_portal_value(2), Preference::prefer_light);
  EXPECT_EQ(from_portal_value(3), Preference::none);
  EXPECT_EQ(from_portal_value(0xffffffffu), Preference::none);
}

// The tuple holds the preference, the theme's own default, and the expected answer.
class PreferDark : public ::testing::TestWithParam<std::tuple<Preference, bool, bool>> {};

TEST_P(PreferDark, FollowsThePortalAndGivesTheThemeBackForNone) {
  const auto [preference, theme_default, expected] = GetParam();
  EXPECT_EQ(prefer_dark(preference, theme_default), expected);
}

// Each preference is paired with both theme defaults: only none lets the default through, while
// the other two override it.
INSTANTIATE_TEST_SUITE_P(Table, PreferDark,
                         ::testing::Values(std::tuple{Preference::none, false, false},
                                           std::tuple{Preference::none, true, true},
                                           std::tuple{Preference::prefer_dark, false, true},
                                           std::tuple{Preference::prefer_dark, true, true},
                                           std::tuple{Preference::prefer_light, false, false},
                                           std::tuple{Preference::prefer_light, true, false}));

// Variants are built floating and sunk here, as the portal's replies arrive owned.
std::optional<Preference> parse(GVariant* value) {
  // Turns the floating reference into an owned one, so that the unref below releases the value.
  g_variant_ref_sink(value);
  auto result = from_variant(value);
  g_variant_unref(value);
  return result;
}

TEST(ColorScheme, ReadsTheShapesThePortalSends) {
  // SettingChanged: the value in one variant.
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_uint32(1))), Preference::prefer_dark);
  // Read's reply: a tuple holding a variant holding a variant.
  EXPECT_EQ(parse(g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(2)))),
            Preference::prefer_light);
  // ReadOne's reply: a tuple holding a variant.
  EXPECT_EQ(parse(g_variant_new("(v)", g_variant_new_uint32(0))), Preference::none);
  // A bare number with no wrapping is accepted as well.
  EXPECT_EQ(parse(g_variant_new_uint32(1)), Preference::prefer_dark);
}

TEST(ColorScheme, IgnoresAnythingElse) {
  EXPECT_EQ(from_variant(nullptr), std::nullopt);
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_string("dark"))), std::nullopt);
  // The right number in the wrong type: a signed 1 is not read as prefer_dark.
  EXPECT_EQ(parse(g_variant_new_variant(g_variant_new_int32(1))), std::nullopt);
  EXPECT_EQ(parse(g_variant_new("(uu)", 1u, 1u)), std::nullopt);
  // Nested deeper than any portal sends.
  GVariant* deep = g_variant_new_uint32(1);
  // Each pass wraps the value once more, so the number ends up inside eight variants, against the
  // two of Read's reply.
  for (int i = 0; i < 8; ++i) deep = g_variant_new_variant(deep);
  EXPECT_EQ(parse(deep), std::nullopt);
}

}  // namespace
}  // namespace narvi::color_scheme

// The follower against a portal of our own on a private bus (GLib's test bus runs dbus-daemon).
namespace narvi::color_scheme {
namespace {

// Declares just Read and SettingChanged, so GDBus itself answers a call of any other method on
// this interface with an error.
constexpr const char* kPortalXml = R"XML(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)XML";

// Spins the default main context until `done` holds or five seconds pass.
template <typename Done>
bool spin_until(Done done) {
  // The monotonic clock keeps the deadline right even if the system time is changed during the
  // test.
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    // The iteration does not block, so the deadline is still checked when no event comes; the
    // short sleep keeps the idle loop from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  // Asks once more, so a condition met by the last iteration counts even if the time has run out.
  return done();
}

// Spins the default main context for a while, for things that must not happen.
void spin_for_half_a_second() {
  // The condition is the clock itself, and half a second lies well within the five that spin_until
  // allows.
  const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  spin_until([end] { return g_get_monotonic_time() > end; });
}

// Members start null or zero because TearDown runs even when SetUp skips the test, and it releases
// only what was really made.
class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // The address exists only once the bus is up, and the string belongs to bus_, so it is not
    // freed here.
    address_ = g_test_dbus_get_bus_address(bus_);
    server_ = connect();
    client_ = connect();
  }

  // The object and the name are withdrawn while server_ is still alive, then both connections are
  // released, and the bus they talk to is stopped last.
  void TearDown() override {
    if (registration_ != 0) g_dbus_connection_unregister_object(server_, registration_);
    if (name_ != 0) g_bus_unown_name(name_);
    if (client_ != nullptr) g_object_unref(client_);
    if (server_ != nullptr) g_object_unref(server_);
    if (answer_ != nullptr) g_variant_unref(answer_);
    if (bus_ != nullptr) {
      g_test_dbus_down(bus_);
      g_object_unref(bus_);
    }
  }

  // Opens a connection of its own at each call, so portal and follower are separate peers. The
  // message bus flag makes GDBus register with the daemon, without which the connection could
  // neither own a name nor be called by one.
  GDBusConnection* connect() {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_NE(connection, nullptr) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return connection;
  }

  // Publishes the portal's Settings object, answering Read with `answer` (taken).
  void publish_portal(GVariant* answer) {
    // Kept until TearDown, since every Read is answered from this same value.
    answer_ = g_variant_ref_sink(answer);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<PortalBus*>(data);
          ++self->reads_;
          // answer_ is no longer floating, so the tuple takes its own reference and answer_ stays
          // usable for another call. The "v" adds a layer: an answer that is already a variant
          // goes out as a variant in a variant.
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", self->answer_));
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered before the name is requested, so a client that sees the name appear
    // can call Read at once.
    registration_ =
        g_dbus_connection_register_object(server_, "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    ASSERT_NE(registration_, 0u);
    name_ = g_bus_own_name_on_connection(
        server_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<PortalBus*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    // Ownership is reported through the main context, so it has to be spun before the flag can
    // change.
    ASSERT_TRUE(spin_until([this] { return owned_; }));
  }

  // A floating `value` is consumed by the tuple, which also wraps it in a variant: passing a plain
  // number gives the signal's "v" argument. The null destination broadcasts the signal to whoever
  // subscribed.
  void emit_change(const char* name_space, GVariant* value) {
    g_dbus_connection_emit_signal(
        server_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "SettingChanged", g_variant_new("(ssv)", name_space, "color-scheme", value), nullptr);
    g_dbus_connection_flush_sync(server_, nullptr, nullptr);
  }

  GTestDBus* bus_ = nullptr;
  const gchar* address_ = nullptr;
  GDBusConnection* server_ = nullptr;
  GDBusConnection* client_ = nullptr;
  guint registration_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  int reads_ = 0;
  GVariant* answer_ = nullptr;
};

TEST_F(PortalBus, ReadsThePreferenceThenFollowsItsChanges) {
  publish_portal(g_variant_new_variant(g_variant_new_uint32(1)));
  std::vector<Preference> heard;
  {
    // The inner scope ends the follower while the bus and `heard` live on, so a callback made too
    // late would still show up in the list.
    PortalFollower follower(client_,
                            [&heard](Preference preference) { heard.push_back(preference); });
    ASSERT_TRUE(spin_until([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0], Preference::prefer_dark);

    emit_change("org.freedesktop.other", g_variant_new_uint32(2));
    emit_change("org.freedesktop.appearance", g_variant_new_uint32(2));
    ASSERT_TRUE(spin_until([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], Preference::prefer_light);
  }
  // Gone: a later change reaches nobody.
  emit_change("org.freedesktop.appearance", g_variant_new_uint32(0));
  spin_for_half_a_second();
  EXPECT_EQ(heard.size(), 2u);
  // One Read gave the first value; the change was taken from the signal without asking again.
  EXPECT_EQ(reads_, 1);
}

// Nobody owns the portal's name here. The callback must stay silent rather than report none as if
// the portal had answered.
TEST_F(PortalBus, HearsNothingWithoutAPortal) {
  std::vector<Preference> heard;
  PortalFollower follower(client_,
                          [&heard](Preference preference) { heard.push_back(preference); });
  spin_for_half_a_second();
  EXPECT_TRUE(heard.empty());
}

// The main context is not spun between construction and destruction, so the answer to Read cannot
// have been handled while the follower lived. The spin afterwards gives a late reply the chance to
// arrive, and it must reach no callback.
TEST_F(PortalBus, ToleratesBeingDestroyedBeforeTheAnswer) {
  publish_portal(g_variant_new_variant(g_variant_new_uint32(1)));
  std::vector<Preference> heard;
  {
    PortalFollower follower(client_,
                            [&heard](Preference preference) { heard.push_back(preference); });
  }
  spin_for_half_a_second();
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace narvi::color_scheme
