// Mutated naming templates: each parses or is refused with TemplateError,
// and what parses always renders a usable name: one path component of
// valid UTF-8 (within 255 bytes for a file name), never empty, "." or
// "..", with no separator; a folder template renders components of the
// same kind. Values
// are hostile too: the camera, lens and original name are mutated with it.
#include <gtest/gtest.h>

#include "export/naming/filename_template.h"
#include "export/naming/folder_template.h"
#include "platform/core/unicode.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

// `limit`: the longest the name may be (a base name is cut only as part of its file name).
void expectUsableComponent(const std::string& name, std::size_t limit = 255) {
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, ".");
  EXPECT_NE(name, "..");
  EXPECT_LE(name.size(), limit) << name;
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find('\0'), std::string::npos);
  EXPECT_TRUE(isValidUTF8(name)) << name;
}

TEST(NamingFuzz, MutatedTemplatesParseOrAreRefusedAndRenderUsableNames) {
  const std::vector<std::string> seeds = {
      "{date:yyyy-MM-dd}_{seq:4}_{camera}",   "{name}-{lens}-{rating}{label}.{ext}",
      "{{literal}} {id} {DATE:EEEE d MMMM y HH.mm.ss.SSS zzzz}", "{seq:12}{date:'quoted'' text'}",
  };
  std::uint64_t state = 7;
  fuzz::run("naming-template", seeds, 2000, [&](const std::string& in) {
    TemplateContext ctx;
    ctx.originalName = fuzz::mutate("IMG_0001", state);
    ctx.camera = fuzz::mutate("Canon EOS R5", state);
    ctx.lens = fuzz::mutate("RF24-70mm F2.8 L IS USM", state);
    ctx.label = "Red";
    ctx.rating = static_cast<int>(state % 7) - 1;
    ctx.sequence = static_cast<int>(state % 100000);
    ctx.imageID = static_cast<std::int64_t>(state >> 1);
    ctx.fileExtension = "jpg";
    ctx.captureDate = std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(state % 4'000'000'000)));
    ctx.timeZone = TemplateTimeZone::named(state % 2 ? "Europe/Berlin" : "Not/AZone");
    try {
      const FilenameTemplate t = FilenameTemplate::parse(in);
      expectUsableComponent(t.fileName(ctx));
      expectUsableComponent(t.baseName(ctx), std::string::npos);
      EXPECT_EQ(FilenameTemplate::parse(t.source()), t);  // its stored form reads back
    } catch (const TemplateError&) {
    }
    try {
      for (const std::string& folder : FolderTemplate::parse(in).render(ctx)) expectUsableComponent(folder);
    } catch (const TemplateError&) {
    }
  });
}

}  // namespace
}  // namespace zelto
