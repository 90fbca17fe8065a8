/*
 * Pins the stored JSON form of the archive settings in both directions, along with the texts of
 * the enumerations. Decoding cases feed small literals and compare fields against the defaults,
 * while the round trip goes through dumped text and so covers the writer and the parser too. The
 * cases share no state and can run in any order.
 */
#include "archive/archive_settings.h"

#include <gtest/gtest.h>

namespace zelto {

TEST(ArchiveSettings, EmptyObjectIsTheDefaultsAndDefaultsEncodeAllKeys) {
  EXPECT_EQ(archiveSettingsFromJSON(Json::object()), ArchiveSettings());
  Json j = toJSON(ArchiveSettings());
  EXPECT_EQ(j, Json::parse(R"({"enabled":false,"rootPath":"","networkURL":"",
      "layoutTemplate":"{year}/{event folder name}","exportLayoutTemplate":"","includeOriginals":true,
      "includeExports":true,"verification":"sizeAndHash","afterVerify":"keepLocal",
      "deleteLocalWithoutAsking":false,"backUpExports":false,"exportBackupRootPath":"","parallelism":2})"));
}

TEST(ArchiveSettings, DecodesKeyByKey) {
  // One object mixes several cases: the null layoutTemplate keeps its default, the unknown key is
  // skipped, and parallelism 99 comes through without being clamped.
  ArchiveSettings s = archiveSettingsFromJSON(Json::parse(
      R"({"enabled":true,"rootPath":"/mnt/nas/Photos","layoutTemplate":null,"unknown":[1],"parallelism":99,
          "verification":"sizeOnly","afterVerify":"moveToArchive"})"));
  EXPECT_TRUE(s.isConfigured());
  EXPECT_EQ(s.layoutTemplate, "{year}/{event folder name}");
  EXPECT_EQ(s.parallelism, 99);
  EXPECT_EQ(s.verification, ArchiveVerification::sizeOnly);
  EXPECT_EQ(s.afterVerify, ArchiveAfterVerify::moveToArchive);
  EXPECT_EQ(s.rootURL(), std::filesystem::path("/mnt/nas/Photos"));
  EXPECT_EQ(s.exportBackupRootURL(), std::nullopt);
  // Unlike null, an empty string is a value and replaces the default.
  EXPECT_EQ(archiveSettingsFromJSON(Json::parse(R"({"layoutTemplate":""})")).layoutTemplate, "");
  EXPECT_EQ(archiveSettingsFromJSON(Json::parse(R"({"parallelism":0})")).parallelism, 0);
}

TEST(ArchiveSettings, WrongTypesFailTheWholeDecoding) {
  // Each text spoils one thing: a flag, the integer, an enumeration, a path or the outer object.
  // 2.5 must fail rather than be cut to 2.
  for (const char* text : {R"({"enabled":"yes"})", R"({"parallelism":2.5})", R"({"parallelism":"2"})",
                           R"({"verification":"sha"})", R"({"verification":1})", R"({"afterVerify":"delete"})",
                           R"({"rootPath":7})", R"([])"}) {
    EXPECT_THROW(archiveSettingsFromJSON(Json::parse(text)), JsonError) << text;
  }
}

TEST(ArchiveSettings, IsConfiguredNeedsBothEnabledAndARoot) {
  ArchiveSettings s;
  s.enabled = true;
  EXPECT_FALSE(s.isConfigured());
  s.enabled = false;
  // A single space counts as a root, because only emptiness is tested and nothing is trimmed.
  s.rootPath = " ";
  EXPECT_FALSE(s.isConfigured());
  s.enabled = true;
  EXPECT_TRUE(s.isConfigured());
}

TEST(ArchiveSettings, RoundTripsAndEnumerationsReadTheirTexts) {
  ArchiveSettings s;
  s.enabled = true;
  s.rootPath = "/mnt/nas";
  s.networkURL = "smb://nas/photos";
  s.exportLayoutTemplate = "export/{export folder name}";
  s.includeExports = false;
  s.verification = ArchiveVerification::sizeOnly;
  s.backUpExports = true;
  s.exportBackupRootPath = "/mnt/backup";
  // Even a negative number must come back unchanged: decoding checks the type, not the range.
  s.parallelism = -3;
  EXPECT_EQ(archiveSettingsFromJSON(Json::parse(toJSON(s).dump())), s);
  EXPECT_EQ(archiveVerificationFromRaw("sizeAndHash"), ArchiveVerification::sizeAndHash);
  // Matching is case-sensitive, so a capital S finds nothing.
  EXPECT_EQ(archiveVerificationFromRaw("SizeOnly"), std::nullopt);
  EXPECT_EQ(archiveAfterVerifyFromRaw("keepLocal"), ArchiveAfterVerify::keepLocal);
  EXPECT_EQ(allArchiveVerifications.front(), ArchiveVerification::sizeAndHash);
}

}  // namespace zelto
