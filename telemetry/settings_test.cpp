// telemetry/settings_test.cpp: configuration, consent store and device context.
#include <gtest/gtest.h>

#include "telemetry/consent_store.h"
#include "telemetry/device_context.h"
#include "telemetry/telemetry_config.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(TelemetryConfig, LoadsFromBundleThenEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> key, host, envKey, envHost;
    std::optional<std::string> apiKey;  // nullopt: no configuration
    std::string batch;
  };
  const std::string dflt = "https://us.i.posthog.com/batch/";
  const Case cases[] = {
      {"trimmed key, default host", " phc_1\n", {}, {}, {}, "phc_1", dflt},
      {"empty host text", "k", "", {}, {}, "k", dflt},
      {"no key", {}, "https://h.example", {}, {}, {}, ""},
      {"blank key", " \t\n", {}, {}, {}, {}, ""},
      {"unexpanded key", "$(ZELTO_POSTHOG_KEY)", {}, {}, {}, {}, ""},
      {"unexpanded host", "k", "$(ZELTO_POSTHOG_HOST)", {}, {}, {}, ""},
      {"host without scheme", "k", "h.example/x", {}, {}, {}, ""},
      {"host that is no URL", "k", "not a url", {}, {}, "k", dflt},
      {"http localhost with port", "k", "http://localhost:8000", {}, {}, "k", "http://localhost:8000/batch/"},
      {"http loopback", "k", "http://127.0.0.1/", {}, {}, "k", "http://127.0.0.1/batch/"},
      {"http elsewhere", "k", "http://h.example", {}, {}, {}, ""},
      {"http IPv6 loopback", "k", "http://[::1]:8000", {}, {}, {}, ""},
      {"ftp", "k", "ftp://h.example", {}, {}, {}, ""},
      {"https with folder", "k", "https://h.example/ingest", {}, {}, "k", "https://h.example/ingest/batch/"},
      {"https trailing slash", "k", "https://h.example/ingest/", {}, {}, "k", "https://h.example/ingest/batch/"},
      {"environment fills both", {}, {}, "ek", "http://127.0.0.1:9", "ek", "http://127.0.0.1:9/batch/"},
      {"bundle wins over environment", "bk", "https://b.example", "ek", "http://127.0.0.1:9", "bk",
       "https://b.example/batch/"},
      {"empty bundle key falls back", "", {}, "ek", {}, "ek", dflt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BundleInfo bundle;
    if (c.key) bundle.values["ZeltoPostHogKey"] = *c.key;
    if (c.host) bundle.values["ZeltoPostHogHost"] = *c.host;
    Environment env;
    if (c.envKey) env["ZELTO_POSTHOG_KEY"] = *c.envKey;
    if (c.envHost) env["ZELTO_POSTHOG_HOST"] = *c.envHost;
    const auto config = TelemetryConfig::load(bundle, env);
    ASSERT_EQ(config.has_value(), c.apiKey.has_value());
    if (!config) continue;
    EXPECT_EQ(config->apiKey, *c.apiKey);
    EXPECT_EQ(config->batchURL().text(), c.batch);
  }
}

TEST(ConsentStore, ReadsOnlyTheExactStoredForms) {
  InMemoryDefaults defaults;
  ConsentStore store{&defaults};
  const std::pair<Json, TelemetryConsent> cases[] = {
      {"in", TelemetryConsent::optedIn},   {"out", TelemetryConsent::optedOut}, {"IN", TelemetryConsent::undecided},
      {" in", TelemetryConsent::undecided}, {"yes", TelemetryConsent::undecided}, {1, TelemetryConsent::undecided},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.dump());
    defaults.set(ConsentStore::consentKey, stored);
    EXPECT_EQ(store.consent(), expected);
  }
  EXPECT_EQ(telemetryConsentFromString("optedIn"), TelemetryConsent::optedIn);
  EXPECT_EQ(telemetryConsentFromString("in"), std::nullopt);
}

TEST(ConsentStore, OptInStampsTheDateOnceAndOptOutLeavesTheRest) {
  InMemoryDefaults defaults;
  ConsentStore store{&defaults};
  store.setConsent(TelemetryConsent::optedIn);
  const auto first = store.optedInDate();
  ASSERT_TRUE(first);
  defaults.set(ConsentStore::optedInDateKey, 1000.0);
  store.setConsent(TelemetryConsent::optedIn);
  EXPECT_EQ(store.optedInDate(), TimePoint(std::chrono::seconds(1000)));

  const std::string id = store.ensureInstallID();
  EXPECT_EQ(store.ensureInstallID(), id);
  store.setConsent(TelemetryConsent::optedOut);
  EXPECT_EQ(defaults.value(ConsentStore::consentKey), Json("out"));
  EXPECT_EQ(store.installID(), id);
  EXPECT_TRUE(store.optedInDate());
  store.setConsent(TelemetryConsent::optedIn);  // from "out": a new date
  EXPECT_NE(store.optedInDate(), TimePoint(std::chrono::seconds(1000)));

  store.setConsent(TelemetryConsent::undecided);
  EXPECT_FALSE(defaults.value(ConsentStore::consentKey));
  EXPECT_EQ(store.installID(), id);

  defaults.remove(ConsentStore::installIDKey);
  const std::string fresh = store.ensureInstallID();
  EXPECT_NE(fresh, id);
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh.find_first_of("ABCDEF"), std::string::npos);

  defaults.set(ConsentStore::optedInDateKey, "2025-01-01");
  EXPECT_FALSE(store.optedInDate());
}

TEST(DeviceContext, ReadsFixtureTreesWithTheirFallbacks) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    HardwareFacts expected;
    const char* osVersion;
  };
  const Case cases[] = {
      {"hybrid desktop",
       {{"proc/cpuinfo", "processor\t: 0\nmodel name\t: 12th Gen Intel(R) Core(TM) i7-12700\nprocessor\t: 1\nmodel name\t: other\n"},
        {"sys/devices/virtual/dmi/id/product_name", "OptiPlex 7000\n"},
        {"sys/devices/cpu_core/cpus", "0-15\n"},
        {"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"}},
       {"12th Gen Intel(R) Core(TM) i7-12700", "OptiPlex 7000", 16, std::nullopt},
       "12.0.0"},
      {"Debian point release",
       {{"etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n"},
        {"etc/debian_version", "12.11\n"}},
       {"unknown", "unknown", 20, std::nullopt},
       "12.11.0"},
      {"Debian testing names no point release",
       {{"etc/os-release", "ID=debian\nVERSION_ID=\"13\"\n"}, {"etc/debian_version", "trixie/sid\n"}},
       {"unknown", "unknown", 20, std::nullopt},
       "13.0.0"},
      {"another distribution's debian_version is not its release",
       {{"etc/os-release", "ID=ubuntu\nVERSION_ID=\"24.04\"\n"}, {"etc/debian_version", "trixie/sid\n"}},
       {"unknown", "unknown", 20, std::nullopt},
       "24.4.0"},
      {"nothing readable", {}, {"unknown", "unknown", 20, std::nullopt}, "0.0.0"},
      {"empty model name, two-part version",
       {{"proc/cpuinfo", "model name\t: \n"}, {"sys/devices/cpu_core/cpus", "0-3,8,10-11\n"},
        {"etc/os-release", "VERSION_ID=14.5\n"}},
       {"", "unknown", 7, std::nullopt},
       "14.5.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    for (const auto& [path, text] : c.files) writeTestFile(root.path() / path, text);
    EXPECT_EQ(HardwareFacts::read(root.path(), 20, nullptr), c.expected);
    EXPECT_EQ(readOSVersion(root.path()), c.osVersion);
  }
}

TEST(DeviceContext, PropertiesAndMemoryRounding) {
  EXPECT_EQ(roundedGiB(17'179'869'184), 16);
  EXPECT_EQ(roundedGiB(13'421'772'800), 13);
  EXPECT_EQ(roundedGiB(0), 0);

  const HardwareFacts facts{"chip", "model", 8, std::nullopt};
  DeviceContext c = DeviceContext::make(BundleInfo{}, "beta", "12.0.0", facts, {17'179'869'184, 8});
  EXPECT_EQ(c.appVersion, "dev");
  EXPECT_EQ(c.build, "0");
  EXPECT_EQ(c.performanceCores, c.cpuCores);
  JSONObject p = c.properties();
  EXPECT_EQ(p.size(), 10u);
  EXPECT_FALSE(p.count("gpu"));
  EXPECT_EQ(p["ram_gb"], JSONValue(16));
  EXPECT_EQ(p["hw_model"], JSONValue("model"));
  c.gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  EXPECT_EQ(c.properties().size(), 11u);
  EXPECT_EQ(c.versionProperties(),
            (JSONObject{{"app_version", "dev"}, {"build", "0"}, {"channel", "beta"}, {"os_version", "12.0.0"}}));
}

TEST(DeviceContext, ThisMachineKeepsItsHardwareFacts) {
  const DeviceContext a = DeviceContext::current(BundleInfo::main(), "stable");
  const DeviceContext b = DeviceContext::current(BundleInfo::main(), "stable");
  EXPECT_EQ(a, b);
  EXPECT_GT(a.cpuCores, 0);
  EXPECT_EQ(a.appVersion, BundleInfo::main().text("CFBundleShortVersionString"));
  EXPECT_EQ(bundleVersionProperties(BundleInfo::main(), "stable"), a.versionProperties());
}

}  // namespace
}  // namespace zelto
